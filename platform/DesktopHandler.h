// Which program the desktop would open a kind of file with, as xdg-mime reports it, and whether
// that program opens a window of its own: a terminal program launched from a window shows the
// file's source in a terminal, or nothing at all when there is no terminal to run it in.
#pragma once

#include <QString>

namespace quillmere {

// The desktop file id of the default program for `mimeType` ("firefox-esr.desktop"), from
// `xdg-mime query default` on PATH; empty when xdg-mime is missing, fails or names none.
QString DefaultHandlerId(const QString& mimeType);

// The desktop entry file for `desktopId` in the applications/ folders of XDG_DATA_HOME and
// XDG_DATA_DIRS, the first found; empty when there is none.
QString FindDesktopEntry(const QString& desktopId);

// Whether the desktop entry at `path` can be launched into a window: it is readable, its
// [Desktop Entry] group is neither hidden nor Terminal=true.
bool EntryOpensAWindow(const QString& path);

// Whether the desktop's default program for `mimeType` is known and graphical. False when it
// cannot be told: then the caller shows the file itself.
bool DesktopOpensInAWindow(const QString& mimeType);

}  // namespace quillmere
