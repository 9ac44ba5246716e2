/*
 * Turns local paths into file URIs and back, and tells whether a path or URI lies inside a folder.
 * A URI is first cut down to its raw path by RawPathOfFileUri, then decoded by PercentDecode, and
 * only then compared by PathIsUnder, component by component. FolderMatcher ties these steps
 * together for one folder. Paths are treated as bytes, and apart from PathThroughRealParent
 * nothing here touches the disk.
 */
#include "FileUri.h"

#include <strings.h>

#include <climits>
#include <cstdlib>

#include "Hex.h"

namespace quillmere {
namespace {

// Explicit ranges keep the answer independent of the locale, unlike isalnum. '%' is not kept, so a
// literal one becomes %25 and decodes back to itself.
bool KeptInUri(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':  // unreserved
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':  // sub-delimiters
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '@':
    case '/':
      return true;
    default:
      return false;
  }
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  // The size is checked first because a string_view need not end in a zero where strncasecmp would
  // stop.
  return text.size() >= prefix.size() &&
         ::strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

}  // namespace

std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Needs two more characters: "%41" becomes "A", while "%4" at the end is copied as it stands.
    // Decoded output is not decoded again, so "%2541" gives "%41".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string FileUriOfPath(std::string_view path, UriEscaping escaping) {
  std::string uri = "file://";
  uri.reserve(uri.size() + path.size() * 3 / 2);
  for (const char ch : path) {
    // Bytes from 0x80 up would be negative in a signed char. Each byte is escaped by itself, so a
    // UTF-8 "é" becomes %C3%A9.
    const auto c = static_cast<unsigned char>(ch);
    if (KeptInUri(c) || (escaping == UriEscaping::Qt && (c == '[' || c == ']'))) {
      uri.push_back(ch);
    } else {
      uri.push_back('%');
      AppendHexByte(uri, c, HexCase::Upper);
    }
  }
  return uri;
}

std::optional<std::string_view> RawPathOfFileUri(std::string_view uri) {
  if (!StartsWithNoCase(uri, "file:")) return std::nullopt;
  std::string_view rest = uri.substr(5);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    // The length check keeps out longer hosts that merely begin with "localhost".
    if (!host.empty() && !(host.size() == 9 && StartsWithNoCase(host, "localhost")))
      return std::nullopt;
    rest.remove_prefix(slash);
  }
  if (!rest.starts_with('/')) return std::nullopt;
  return rest;
}

bool PathIsUnder(std::string_view path, std::string_view folder) {
  // The root needs its own case: in "/x" the character after the prefix "/" is 'x', not a slash.
  // Any other folder must come without a trailing slash.
  if (folder == "/") return path.starts_with('/');
  if (!path.starts_with(folder)) return false;
  return path.size() == folder.size() || path[folder.size()] == '/';
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::optional<std::string> PathThroughRealParent(const std::string& path) {
  const std::string plain = WithoutTrailingSlash(path);
  const std::size_t slash = plain.rfind('/');
  if (slash == std::string::npos || plain == "/") return std::nullopt;
  const std::string name = plain.substr(slash + 1);
  // These do not name an entry of the parent, so joining them to the resolved parent would not
  // give a real path.
  if (name == "." || name == "..") return std::nullopt;
  char resolved[PATH_MAX];
  if (!::realpath(slash == 0 ? "/" : plain.substr(0, slash).c_str(), resolved)) return std::nullopt;
  const std::string parent = resolved;
  // A parent of "/" is dropped so that "/Private" does not become "//Private".
  return (parent == "/" ? "" : parent) + "/" + name;
}

FolderMatcher::FolderMatcher(std::string folder)
    : folder_(WithoutTrailingSlash(std::move(folder))) {}

// The cut at '?' or '#' comes before decoding, so a name holding an escaped %3F or %23 stays
// whole.
bool FolderMatcher::MatchesUri(std::string_view uri) const {
  const auto raw = RawPathOfFileUri(uri);
  if (!raw) return false;
  // A '?' or '#' that was not escaped ends the path.
  return PathIsUnder(PercentDecode(raw->substr(0, raw->find_first_of("?#"))), folder_);
}

}  // namespace quillmere
