// A secret (a key, a passphrase) in memory that is locked out of swap, kept out of core dumps
// and wiped when it goes: libsodium's guarded allocation. Move-only, so it is never copied.
#pragma once

#include <sodium.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

namespace quillmere {

class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t size) : size_(size) {
    if (size_ == 0) return;
    if (sodium_init() < 0) throw std::bad_alloc();
    data_ = static_cast<unsigned char*>(sodium_malloc(size_));
    if (data_ == nullptr) throw std::bad_alloc();
    sodium_memzero(data_, size_);
  }
  // Copies `text` into locked memory; the caller wipes its own copy.
  static SecretBytes From(std::string_view text) {
    SecretBytes secret(text.size());
    if (!text.empty()) std::memcpy(secret.data(), text.data(), text.size());
    return secret;
  }
  SecretBytes(SecretBytes&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  SecretBytes& operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
      Wipe();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  ~SecretBytes() { Wipe(); }

  unsigned char* data() { return data_; }
  const unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Compares in constant time.
  bool operator==(const SecretBytes& other) const {
    return size_ == other.size_ && (size_ == 0 || sodium_memcmp(data_, other.data_, size_) == 0);
  }

  // sodium_free overwrites the memory before it gives it back.
  void Wipe() {
    if (data_ != nullptr) sodium_free(data_);
    data_ = nullptr;
    size_ = 0;
  }

 private:
  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace quillmere
