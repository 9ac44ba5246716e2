#include "WindowFonts.h"

namespace quillmere {

QFont MainWindowFont() {
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(13);
  return font;
}

QFont DialogFont(int pixelSize) {
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixelSize);
  return font;
}

}  // namespace quillmere
