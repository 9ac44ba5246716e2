#pragma once

#include <string>

// How the system's text for an errno value begins: in lower case so that it reads well after a
// colon ("cannot open: permission denied"), or as the system writes it, for the texts that have
// always been shown that way ("Permission denied").
enum class ErrnoCase { Lower, AsSystem };

// The system's text for an errno value.
std::string ErrnoText(int error, ErrnoCase letters = ErrnoCase::Lower);
