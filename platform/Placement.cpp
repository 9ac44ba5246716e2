/*
 * Keeps window frames on a screen: centring places the frame first, then looks up the usable area
 * under its centre and clamps the frame to it.
 */
#include "Placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace quillmere {

QRect FitInto(QRect frame, const QRect& area) {
  if (area.isEmpty()) return frame;
  // Left and top are clamped last, so they win when the frame is too large: x from 0 to 1199 in an
  // area from 0 to 999 first moves to -200, then back to 0.
  frame.moveRight(std::min(frame.right(), area.right()));
  frame.moveBottom(std::min(frame.bottom(), area.bottom()));
  frame.moveLeft(std::max(frame.left(), area.left()));
  frame.moveTop(std::max(frame.top(), area.top()));
  return frame;
}

QRect AvailableAreaAt(const QRect& frame) {
  QScreen* screen = QGuiApplication::screenAt(frame.center());
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect();
}

void CentreWindowOn(QWidget& window, const QPoint& centre) {
  // Both the frame and the screen are in logical pixels: QWidget and QScreen agree on them at
  // every scale factor.
  QRect frame(QPoint(), window.frameGeometry().size());
  frame.moveCenter(centre);
  window.move(FitInto(frame, AvailableAreaAt(frame)).topLeft());
}

bool FitsOnAScreen(const QRect& rect) {
  if (!rect.isValid()) return false;
  for (const QScreen* screen : QGuiApplication::screens()) {
    if (screen->geometry().contains(rect)) return true;
  }
  return false;
}

}  // namespace quillmere
