// An icon whose pictures are made the first time it is drawn or measured, not when a button
// takes it: a window not yet on the screen then decodes nothing.
#pragma once

#include <QIcon>

#include <functional>

namespace quillmere {

// `make` gives the icon as it would have been made at once; it runs at most once, on the first
// use that needs its pictures. `present` answers isNull() until then, without making it.
QIcon DeferredIcon(std::function<QIcon()> make, bool present);

}  // namespace quillmere
