/*
 * Saves a window's position, size and maximised state as five text values in one ini section, and
 * reads them back. Reading is all or nothing: one missing or malformed value discards the whole
 * place, so a caller gets either a complete WindowPlace or none.
 */
#include "WindowPlace.h"

#include <charconv>

#include "IniFile.h"

namespace quillmere {

namespace {

constexpr char kSection[] = "Window";

// The parse must use up the whole text: "12px" stops at the p and gives nothing, as do "+5", a
// leading space and a number too large for int, while "-5" is accepted.
std::optional<int> WholeNumber(const std::string& text) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace

std::optional<WindowPlace> ReadWindowPlace(const std::string& configPath) {
  const TIniFile ini(configPath);
  const auto read = [&](const char* key) { return WholeNumber(ini.ReadString(kSection, key, "")); };
  const auto left = read("Left");
  const auto top = read("Top");
  const auto width = read("Width");
  const auto height = read("Height");
  const auto maximized = read("Maximized");
  if (!left || !top || !width || !height || !maximized) return std::nullopt;
  // Left and top may be negative; only the sizes have a lower bound.
  if (*width <= 0 || *height <= 0 || (*maximized != 0 && *maximized != 1)) return std::nullopt;
  return WindowPlace{*left, *top, *width, *height, *maximized == 1};
}

void WriteWindowPlace(const ConfigLocation& location, const WindowPlace& place) {
  PrepareConfigFolder(location);
  // One write for the whole place: one flush at exit, and never half a place on disk.
  TIniFile(location.path)
      .WriteStrings(kSection, {{"Left", std::to_string(place.left)},
                               {"Top", std::to_string(place.top)},
                               {"Width", std::to_string(place.width)},
                               {"Height", std::to_string(place.height)},
                               {"Maximized", place.maximized ? "1" : "0"}});
}

}  // namespace quillmere
