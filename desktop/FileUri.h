// Local paths and the file:// URIs that desktop programs record for them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

// Decodes %XX escapes (either case); a '%' not followed by two hex digits stays as it is.
std::string PercentDecode(std::string_view text);

// How a desktop library escapes a path in a file:// URI. GLib escapes every byte outside the
// unreserved and sub-delimiter sets (and ':', '@', '/'); Qt's QUrl does the same except that it
// keeps '[' and ']'.
enum class UriEscaping { Glib, Qt };

// The file:// URI of an absolute path.
std::string FileUriOfPath(std::string_view path, UriEscaping escaping = UriEscaping::Glib);

// The path part of a file: URI with a local or empty host, not yet decoded; nullopt otherwise.
std::optional<std::string_view> RawPathOfFileUri(std::string_view uri);

// True when `path` is `folder` itself or lies below it: "/x/Private2" is not under "/x/Private".
bool PathIsUnder(std::string_view path, std::string_view folder);

// Removes trailing slashes (the root stays "/").
std::string WithoutTrailingSlash(std::string path);

// The path of `path` with its parent folder's symbolic links resolved: "/home/ann/Private" when
// "/data" links to "/home/ann" and `path` is "/data/Private". The last name is kept as it is,
// so this also works once the folder itself is gone. nullopt when the parent cannot be resolved.
std::optional<std::string> PathThroughRealParent(const std::string& path);

// Tells whether a path or file URI names the folder or something inside it. A URI's path is
// always decoded before it is compared (a writer that escapes too much is matched too), and the
// folder's own name never is: "file:///x/My%20Files" names "/x/My Files", not "/x/My%20Files".
class FolderMatcher {
 public:
  explicit FolderMatcher(std::string folder);

  bool MatchesPath(std::string_view path) const { return PathIsUnder(path, folder_); }
  bool MatchesUri(std::string_view uri) const;
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
};

}  // namespace quillmere
