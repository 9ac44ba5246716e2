// A text of a listed item that is empty for nearly every item: its resolved location, its name
// while hidden, its backend, the journal of an encryption. One pointer, and nothing allocated
// while it is empty, where a std::string takes 32 bytes in every item of a long list. It reads
// as the std::string it holds.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

namespace quillmere {

class ItemText {
 public:
  ItemText() = default;
  // Implicit, as a std::string is made from its text.
  ItemText(std::string text) { Assign(std::move(text)); }  // NOLINT(google-explicit-constructor)
  ItemText(const char* text)
      : ItemText(std::string(text)) {}  // NOLINT(google-explicit-constructor)
  ItemText(const ItemText& other) : ItemText(other.str()) {}
  ItemText(ItemText&&) noexcept = default;
  ItemText& operator=(const ItemText& other) {
    if (this != &other) Assign(other.str());
    return *this;
  }
  ItemText& operator=(ItemText&&) noexcept = default;
  ItemText& operator=(std::string text) {
    Assign(std::move(text));
    return *this;
  }
  ItemText& operator=(const char* text) { return *this = std::string(text); }

  const std::string& str() const { return text_ ? *text_ : Empty(); }
  operator const std::string&() const { return str(); }  // NOLINT(google-explicit-constructor)
  bool empty() const { return text_ == nullptr; }
  std::size_t size() const { return str().size(); }
  const char* c_str() const { return str().c_str(); }
  void clear() { text_.reset(); }

  friend bool operator==(const ItemText& a, const ItemText& b) { return a.str() == b.str(); }
  friend bool operator==(const ItemText& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const ItemText& a, const char* b) { return a.str() == b; }
  friend std::string operator+(const ItemText& a, const std::string& b) { return a.str() + b; }
  friend std::string operator+(const std::string& a, const ItemText& b) { return a + b.str(); }
  friend std::string operator+(const ItemText& a, const char* b) { return a.str() + b; }
  friend std::string operator+(const char* a, const ItemText& b) { return a + b.str(); }
  friend std::ostream& operator<<(std::ostream& out, const ItemText& text) {
    return out << text.str();
  }

 private:
  void Assign(std::string text) {
    if (text.empty()) {
      text_.reset();
    } else if (text_) {
      *text_ = std::move(text);
    } else {
      text_ = std::make_unique<std::string>(std::move(text));
    }
  }
  static const std::string& Empty() {
    static const std::string empty;
    return empty;
  }

  std::unique_ptr<std::string> text_;
};

}  // namespace quillmere
