/*
 * Resolves a path to a list index by reading the list once, then trying three tests from strictest
 * to loosest. Each test goes through the items before the next begins, so an exact match late in
 * the list beats a looser one earlier. Within one test the first match wins.
 */
#include "ItemLookup.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "ListedItems.h"
#include "WideText.h"

namespace quillmere {

namespace {

// Works on the text alone and resolves no symbolic links: "/a/./b//" becomes "/a/b", while "/"
// keeps its slash.
std::string Tidy(const std::string& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return path;
  std::string tidy = absolute.lexically_normal().string();
  while (tidy.size() > 1 && tidy.back() == '/') tidy.pop_back();
  return tidy;
}

// stat follows symbolic links, so a link to a folder counts as that folder.
std::optional<struct stat> FolderAt(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return st;
}

}  // namespace

ItemChoice FindItemByPath(IHideMyFoldersAx& engine, const std::string& path) {
  ItemChoice choice;
  std::vector<std::pair<std::int32_t, std::string>> listed;
  const HRESULT hr = ReadListedItems(
      engine,
      [&](ListedItem& item) {
        // A path that cannot be converted is kept as an empty string, which `pick` skips, so an
        // empty argument cannot match it.
        listed.emplace_back(item.index, Utf16ToUtf8(item.path).value_or(std::string()));
      },
      {}, /*withState=*/false);
  if (FAILED(hr)) {
    choice.reason = engine.LastFailureReason();
    if (choice.reason.empty()) choice.reason = "could not read the list of folders";
    return choice;
  }
  const auto pick = [&](auto same) {
    for (const auto& [index, item] : listed) {
      if (!item.empty() && same(item)) {
        choice.found = true;
        choice.index = index;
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
