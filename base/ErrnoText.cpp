#include "ErrnoText.h"

#include <cstring>

std::string ErrnoText(int error, ErrnoCase letters) {
  std::string text = std::strerror(error);
  if (letters == ErrnoCase::Lower && !text.empty() && text[0] >= 'A' && text[0] <= 'Z')
    text[0] = static_cast<char>(text[0] + 32);
  return text;
}
