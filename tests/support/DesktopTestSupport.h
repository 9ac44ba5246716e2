// Recent-file lists for the desktop helper tests; trees and snapshots are in TestFiles.h.
#pragma once

#include <string>

#include "TestFiles.h"

namespace quillmere::test {

// An XBEL list as GLib writes it, built from its entries so that tests can say which remain.
struct Xbel {
  static std::string Head() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<xbel version=\"1.0\"\n"
           "      xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
           "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\"\n"
           ">";
  }
  static std::string Entry(const std::string& href, const std::string& title = "") {
    return "\n  <bookmark href=\"" + href +
           "\" added=\"2024-03-01T10:00:00.000000Z\" modified=\"2024-03-01T10:00:00.000000Z\" "
           "visited=\"2024-03-01T10:00:00.000000Z\">\n" +
           (title.empty() ? "" : "    <title>" + title + "</title>\n") +
           "    <info>\n"
           "      <metadata owner=\"http://freedesktop.org\">\n"
           "        <mime:mime-type type=\"image/jpeg\"/>\n"
           "        <bookmark:applications>\n"
           "          <bookmark:application name=\"Image Viewer\" exec=\"&apos;eog %u&apos;\" "
           "modified=\"2024-03-01T10:00:00.000000Z\" count=\"1\"/>\n"
           "        </bookmark:applications>\n"
           "      </metadata>\n"
           "    </info>\n"
           "  </bookmark>";
  }
  static std::string Tail() { return "\n</xbel>"; }
};

}  // namespace quillmere::test
