// The recent-file lists of GTK (recently-used.xbel) and KDE (RecentDocuments/*.desktop): their
// entries are read and removed here, every other byte left as it was.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quillmere {

struct XbelEdit {
  std::string text;  // the document without the removed entries
  int removed = 0;
};

// Removes every <bookmark> element of an XBEL document whose href `remove` accepts, cutting
// the element's bytes and the blank space before it and nothing else. Gives the reason
// instead when the document is not well-formed XBEL; then nothing may be changed.
std::variant<XbelEdit, std::string> RemoveXbelBookmarks(
    std::string_view document, const std::function<bool(std::string_view href)>& remove);

struct RecentListOutcome {
  int removed = 0;
  std::optional<std::string> problem;  // why the list was left alone or partly cleaned
};

// Cleans `fileName` in the folder `folder` (which must exist) by rewriting it atomically: a
// temporary file beside it, synced, then renamed over it with the same permission bits. A
// missing file is nothing to do; a symbolic link or a file that does not parse is left alone.
RecentListOutcome CleanXbelFile(const std::string& folder, const std::string& fileName,
                                const std::function<bool(std::string_view href)>& remove);

// The URL= (or URL[$e]=, with $HOME expanded) value of the [Desktop Entry] group of a KDE
// recent-document file, unescaped; nullopt when there is none.
std::optional<std::string> RecentDocumentUrl(std::string_view desktopFile, const std::string& home);

// Deletes the *.desktop files in `folder` whose URL `remove` accepts (a value is a URI or an
// absolute path). Symbolic links and other non-regular entries are left alone.
RecentListOutcome CleanRecentDocuments(const std::string& folder, const std::string& home,
                                       const std::function<bool(std::string_view url)>& remove);

}  // namespace quillmere
