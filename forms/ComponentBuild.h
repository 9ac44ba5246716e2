// When a window that is not on the screen at start makes its components.
#pragma once

namespace quillmere {

// At once, or just before the window is first shown. Made late, they cost nothing at start-up
// while the window is not on the screen; until then its component pointers are null.
enum class ComponentBuild { Now, OnFirstShow };

}  // namespace quillmere
