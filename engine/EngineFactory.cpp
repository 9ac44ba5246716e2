/*
 * Pairs the engine with the store folder its own class names as default.
 */
#include "EngineFactory.h"

namespace quillmere {

std::unique_ptr<LinuxHidingEngine> MakeHidingEngine() {
  return std::make_unique<LinuxHidingEngine>(LinuxHidingEngine::DefaultStoreFolder());
}

}  // namespace quillmere
