// Where top-level windows open: always wholly on a screen, in the screen's own logical pixels,
// whatever the scale factor.
#pragma once

#include <QRect>

class QWidget;

namespace quillmere {

// `frame` moved (never resized) into `area` as far as it fits; a frame larger than the area
// keeps its top-left corner inside it.
QRect FitInto(QRect frame, const QRect& area);

// The part of the screen under `frame`'s centre that windows may use (the primary screen's when
// no screen lies there); an empty rectangle when there is no screen at all.
QRect AvailableAreaAt(const QRect& frame);

// Whether `rect` lies wholly on one of the screens there are now.
bool FitsOnAScreen(const QRect& rect);

// Moves a top-level window so that its frame is centred on `centre`, then pulls it wholly onto
// the screen there.
void CentreWindowOn(QWidget& window, const QPoint& centre);

}  // namespace quillmere
