#include "ListCommand.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "CommandReport.h"
#include "Escape.h"

namespace quillmere {

namespace {

void Print(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
}

// One line of the list, made in `line`: the same buffer serves every line of a long list.
const std::string& Line(std::string& line, std::size_t index, bool hidden,
                        const std::string* backend, const std::string& path) {
  line = std::to_string(index);
  line += hidden ? "\tHidden\t" : "\tVisible\t";
  if (backend) {
    AppendEscapedForLine(line, backend->empty() ? std::string("-") : *backend);
    line += '\t';
  }
  AppendEscapedForLine(line, path);
  line += '\n';
  return line;
}

}  // namespace

int ListCommand(LinuxHidingEngine& engine, bool withBackend) {
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  // The paths go out as the list stores them, bytes and all, with no round trip through the
  // interface's UTF-16 text: a long list prints as fast as SQLite reads it.
  if (!withBackend) {
    std::size_t index = 0;
    std::string line;
    const bool read = engine.ReadList([&](const std::string& path, bool hidden) {
      Print(Line(line, index++, hidden, nullptr, path));
    });
    return read ? 0 : Refuse(FailureText(engine, S_OK));
  }
  // The engine is asked each row's backend after the read: not from inside it.
  std::vector<std::pair<std::string, bool>> rows;
  if (!engine.ReadList(
          [&](const std::string& path, bool hidden) { rows.emplace_back(path, hidden); }))
    return Refuse(FailureText(engine, S_OK));
  std::string line;
  for (std::size_t index = 0; index < rows.size(); ++index) {
    const std::string backend = engine.EncryptionAt(static_cast<std::int32_t>(index));
    Print(Line(line, index, rows[index].second, &backend, rows[index].first));
  }
  return 0;
}

}  // namespace quillmere
