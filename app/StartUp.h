#pragma once

namespace quillmere {

// Starts Quillmere, runs it until it ends, and gives the process exit status.
int RunQuillmere();

}  // namespace quillmere
