// GTK's recent-file list as GLib reads and writes it, for tests that say what a list holds.
#pragma once

#include <glib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::test {

using GlibBookmarks = std::unique_ptr<GBookmarkFile, decltype(&g_bookmark_file_free)>;

inline GlibBookmarks LoadBookmarks(const std::string& text, std::string* why = nullptr) {
  GlibBookmarks list(g_bookmark_file_new(), &g_bookmark_file_free);
  GError* error = nullptr;
  if (!g_bookmark_file_load_from_data(list.get(), text.data(), text.size(), &error)) {
    if (why) *why = error ? error->message : "refused";
    if (error) g_error_free(error);
    list.reset();
  }
  return list;
}

inline std::vector<std::string> UrisOf(const GlibBookmarks& list) {
  gsize count = 0;
  gchar** uris = g_bookmark_file_get_uris(list.get(), &count);
  std::vector<std::string> hrefs(uris, uris + count);
  g_strfreev(uris);
  return hrefs;
}

// The hrefs GLib reads from an XBEL document, in order; nullopt when it cannot read it.
inline std::optional<std::vector<std::string>> GlibHrefs(const std::string& text) {
  const GlibBookmarks list = LoadBookmarks(text);
  if (!list) return std::nullopt;
  return UrisOf(list);
}

// The hrefs of the list in the file at `path`, read as GTK reads its recent files; nullopt when
// GLib cannot read it.
inline std::optional<std::vector<std::string>> GlibHrefsOfFile(const std::string& path) {
  GlibBookmarks list(g_bookmark_file_new(), &g_bookmark_file_free);
  if (!g_bookmark_file_load_from_file(list.get(), path.c_str(), nullptr)) return std::nullopt;
  return UrisOf(list);
}

// The document as GLib writes it after reading it (empty when it cannot read it).
inline std::string AsGlibWrites(const std::string& text) {
  const GlibBookmarks list = LoadBookmarks(text);
  if (!list) return "";
  gchar* data = g_bookmark_file_to_data(list.get(), nullptr, nullptr);
  std::string out = data ? data : "";
  g_free(data);
  return out;
}

}  // namespace quillmere::test
