// A point after each step of a folder operation where tests can stop the process, to show that
// a fresh session repairs whatever such a crash leaves behind.
#pragma once

namespace quillmere {

using EngineStepHook = void (*)(const char* step);

// Replaces the hook; nullptr restores the default, which does nothing.
void SetEngineStepHook(EngineStepHook hook);

// Announces a finished step, e.g. "hide:renamed".
void EngineStepDone(const char* step);

}  // namespace quillmere
