#pragma once

namespace quillmere {

// Starts Quillmere, runs it until it ends, and gives the process exit status: 1 when it could
// not start at all (no window could be made to say why), else 0.
int RunQuillmere();

}  // namespace quillmere
