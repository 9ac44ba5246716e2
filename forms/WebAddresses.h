// The product's web addresses, shown and opened by the main window and the About box.
#pragma once

namespace quillmere {

inline constexpr const char* kHomePageUrl = "https://quillmere.example.org/";
inline constexpr const char* kAuthorEmail = "author@quillmere.example.org";
inline constexpr const char* kMailToUrl = "mailto:author@quillmere.example.org";
// The maker's address, shown in the status bar until the first hint.
inline constexpr const char* kMakerWebAddress = "quillmere.example.org";

}  // namespace quillmere
