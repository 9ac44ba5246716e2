// The fonts the windows ask for by name. Every window that wants a font of one style asks for it
// in the same words, so that the font database matches each name and size once and every later
// window and label reuses what it found.
#pragma once

#include <QFont>

namespace quillmere {

// "Tahoma", 13 pixels high: the main window.
QFont MainWindowFont();

// "MS Sans Serif" at the given pixel size: the dialogs. Where it is missing, a sans-serif font.
QFont DialogFont(int pixelSize);

}  // namespace quillmere
