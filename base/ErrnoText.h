#pragma once

#include <string>

// The system's text for an errno value, starting in lower case so that it reads well after a
// colon ("cannot open: permission denied").
std::string ErrnoText(int error);
