#pragma once

#include "OleTypes.h"

namespace quillmere {

// Names this product to the hiding engine; the desktop program and quillmere-engine share it,
// so both open the same store.
inline const WideString kQuillmereApplicationId = u"quillmere-desktop";

}  // namespace quillmere
