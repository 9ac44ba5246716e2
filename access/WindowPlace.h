// Where the main window was when the program last closed, kept in the configuration file in a
// section of its own beside the password code.
#pragma once

#include <optional>
#include <string>

#include "ConfigLocation.h"

namespace quillmere {

// The window's normal place and size (its inner area, in the screen's logical pixels), and
// whether it was maximised over them.
struct WindowPlace {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool maximized = false;

  bool operator==(const WindowPlace&) const = default;
};

// The place kept in the file; nothing when the file, the section or any value is missing, or a
// value is not a whole number (a size must be above 0, maximised 0 or 1). Never throws.
std::optional<WindowPlace> ReadWindowPlace(const std::string& configPath);

// Keeps the place, changing only the section's own values; every other line of the file stays
// as it was. Makes the user's configuration folder first when it is missing. Throws
// EIniFileException ("Unable to write to <path>") on failure.
void WriteWindowPlace(const ConfigLocation& location, const WindowPlace& place);

}  // namespace quillmere
