#include "ItemLookup.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "WideText.h"

namespace quillmere {

namespace {

std::string Tidy(const std::string& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return path;
  std::string tidy = absolute.lexically_normal().string();
  while (tidy.size() > 1 && tidy.back() == '/') tidy.pop_back();
  return tidy;
}

std::optional<struct stat> FolderAt(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return st;
}

}  // namespace

ItemChoice FindItemByPath(IHideMyFoldersAx& engine, const std::string& path) {
  ItemChoice choice;
  std::int32_t count = 0;
  if (FAILED(engine.get_ItemCount(&count))) {
    choice.reason = engine.LastFailureReason();
    if (choice.reason.empty()) choice.reason = "could not read the list of folders";
    return choice;
  }
  std::vector<std::string> listed(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    WideString wide;
    VARIANT_BOOL ok = 0;
    if (SUCCEEDED(engine.GetItemFile(i, &wide, &ok)) && ok)
      listed[static_cast<std::size_t>(i)] = Utf16ToUtf8(wide).value_or(std::string());
  }
  const auto pick = [&](auto same) {
    for (std::int32_t i = 0; i < count; ++i) {
      const std::string& item = listed[static_cast<std::size_t>(i)];
      if (!item.empty() && same(item)) {
        choice.found = true;
        choice.index = i;
        return true;
      }
    }
    return false;
  };
  if (pick([&](const std::string& item) { return item == path; })) return choice;
  const std::string tidy = Tidy(path);
  if (pick([&](const std::string& item) { return Tidy(item) == tidy; })) return choice;
  if (const auto wanted = FolderAt(path)) {
    const auto sameFolder = [&](const std::string& item) {
      const auto there = FolderAt(item);
      return there && there->st_dev == wanted->st_dev && there->st_ino == wanted->st_ino;
    };
    if (pick(sameFolder)) return choice;
  }
  choice.reason = path + " is not a listed folder";
  return choice;
}

}  // namespace quillmere
