#include "StartUp.h"

namespace quillmere {

int RunQuillmere() { return 0; }

}  // namespace quillmere
