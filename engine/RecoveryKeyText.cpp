#include "RecoveryKeyText.h"

#include <sodium.h>

#include <cstring>
#include <string>

namespace quillmere {

namespace {

constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr std::size_t kChecksumBytes = 3;
constexpr std::size_t kPayloadBytes = kRecoveryKeyBytes + kChecksumBytes;  // 280 bits
constexpr std::size_t kSymbols = kPayloadBytes * 8 / 5;                    // 56, no padding
constexpr std::size_t kGroup = 4;

// The checksum: the first bytes of an unkeyed BLAKE2b of the key.
void Checksum(const unsigned char* key, unsigned char* out) {
  unsigned char digest[crypto_generichash_BYTES_MIN];
  crypto_generichash(digest, sizeof digest, key, kRecoveryKeyBytes, nullptr, 0);
  for (std::size_t i = 0; i < kChecksumBytes; ++i) out[i] = digest[i];
  sodium_memzero(digest, sizeof digest);
}

// The 5-bit value of a character, -1 for one that is skipped, -2 for one that has no place.
int SymbolValue(char c) {
  if (c == '-' || c == ' ' || c == '\t' || c == '\n' || c == '\r') return -1;
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c == 'O') return 0;
  if (c == 'I' || c == 'L') return 1;
  for (int value = 0; value < 32; ++value) {
    if (kAlphabet[value] == c) return value;
  }
  return -2;
}

}  // namespace

SecretBytes FormatRecoveryKey(const SecretBytes& key) {
  SecretBytes payload(kPayloadBytes);
  std::memcpy(payload.data(), key.data(), kRecoveryKeyBytes);
  Checksum(key.data(), payload.data() + kRecoveryKeyBytes);
  SecretBytes text(kSymbols + kSymbols / kGroup - 1);
  std::size_t at = 0;
  for (std::size_t symbol = 0; symbol < kSymbols; ++symbol) {
    if (symbol > 0 && symbol % kGroup == 0) text.data()[at++] = '-';
    unsigned value = 0;
    for (std::size_t bit = symbol * 5; bit < symbol * 5 + 5; ++bit)
      value = (value << 1) | ((payload.data()[bit / 8] >> (7 - bit % 8)) & 1u);
    text.data()[at++] = static_cast<unsigned char>(kAlphabet[value]);
  }
  return text;
}

Result<SecretBytes> ParseRecoveryKey(std::string_view text) {
  SecretBytes payload(kPayloadBytes);
  std::size_t symbols = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int value = SymbolValue(text[i]);
    if (value == -1) continue;
    if (value == -2) {
      return Result<SecretBytes>::Failed(
          "the recovery key holds a character that no recovery key has (character " +
          std::to_string(i + 1) + "): it has only digits and letters, in groups of 4");
    }
    if (symbols < kSymbols) {
      for (int bit = 4; bit >= 0; --bit) {
        const std::size_t at = symbols * 5 + static_cast<std::size_t>(4 - bit);
        if ((value >> bit) & 1)
          payload.data()[at / 8] |= static_cast<unsigned char>(0x80u >> (at % 8));
      }
    }
    ++symbols;
  }
  if (symbols != kSymbols) {
    return Result<SecretBytes>::Failed("a recovery key has " + std::to_string(kSymbols) +
                                       " digits and letters; this one has " +
                                       std::to_string(symbols));
  }
  unsigned char expected[kChecksumBytes];
  Checksum(payload.data(), expected);
  const bool matches =
      sodium_memcmp(expected, payload.data() + kRecoveryKeyBytes, kChecksumBytes) == 0;
  sodium_memzero(expected, sizeof expected);
  if (!matches) {
    return Result<SecretBytes>::Failed(
        "the recovery key has a typing error: check every group against the written copy");
  }
  SecretBytes key(kRecoveryKeyBytes);
  std::memcpy(key.data(), payload.data(), kRecoveryKeyBytes);
  return key;
}

}  // namespace quillmere
