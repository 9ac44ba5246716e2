/*
 * Holds one hook for the whole process, never null, so announcing needs no check.
 */
#include "EngineStepHook.h"

namespace quillmere {

namespace {
void NoHook(const char*) {}
EngineStepHook g_hook = NoHook;
}  // namespace

void SetEngineStepHook(EngineStepHook hook) {
  g_hook = hook ? hook : NoHook;
}

void EngineStepDone(const char* step) {
  g_hook(step);
}

}  // namespace quillmere
