// The one place that decides which hiding engine the program and quillmere-engine use.
#pragma once

#include <memory>

#include "LinuxHidingEngine.h"

namespace quillmere {

// The real engine on the user's own store folder; its session is not open yet.
std::unique_ptr<LinuxHidingEngine> MakeHidingEngine();

}  // namespace quillmere
