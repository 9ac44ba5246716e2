// The recent-file lists of GTK (recently-used.xbel) and KDE (RecentDocuments/*.desktop): their
// entries are read and removed here. GTK's list is read and written by GLib, as GTK does; each
// KDE entry is a file of its own, deleted whole.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Result.h"

namespace quillmere {

struct XbelEdit {
  std::string text;  // the document without the removed entries
  int removed = 0;
};

// Removes every entry of an XBEL document whose href `remove` accepts, the document read and
// written again by GLib's bookmark-file code (when nothing is removed, the text stays as it
// was). An href counts as GLib reads it, and also as GLib reads it back once it has written the
// list: with each line feed, tab and carriage return turned into a space. Gives the reason
// instead when GLib cannot read the document, or could not write back an entry that stays; then
// nothing may be changed.
Result<XbelEdit> RemoveXbelBookmarks(std::string_view document,
                                     const std::function<bool(std::string_view href)>& remove);

struct RecentListOutcome {
  int removed = 0;
  std::optional<std::string> problem;  // why the list was left alone or partly cleaned
};

// Cleans `fileName` in the folder `folder` (which must exist) by rewriting it atomically: a
// temporary file beside it, synced, then put in its place with the same permission bits. When
// another program changed the list meanwhile, it is read again and cleaned again, so what it
// added stays. A missing file is nothing to do; a symbolic link or a file that does not parse
// is left alone.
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
