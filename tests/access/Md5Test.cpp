// MD5 against the RFC 1321 test suite and against OpenSSL as an independent oracle.
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Md5.h"

namespace quillmere {
namespace {

std::string Hex(const Md5DigestBytes& d) {
  std::string s;
  char buf[3];
  for (std::uint8_t b : d) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    s += buf;
  }
  return s;
}

Md5DigestBytes OpenSslMd5(const std::string& data) {
  Md5DigestBytes out{};
  unsigned int len = 0;
  EXPECT_EQ(1, EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_md5(), nullptr));
  EXPECT_EQ(16u, len);
  return out;
}

std::string Repeat(const std::string& s, unsigned n) {
  std::string r;
  r.reserve(s.size() * n);
  for (unsigned i = 0; i < n; ++i) r += s;
  return r;
}

// RFC 1321, appendix A.5.
TEST(Md5, Rfc1321TestSuite) {
  const struct {
    const char* input;
    const char* digest;
  } suite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& t : suite) {
    const std::string in = t.input;
    EXPECT_EQ(t.digest, Hex(Md5Digest(in.data(), in.size(), 1))) << '"' << in << '"';
    // The same through the streaming context, one byte at a time.
    Md5Context ctx;
    for (char c : in) ctx.Update(&c, 1);
    EXPECT_EQ(t.digest, Hex(ctx.Finish())) << '"' << in << '"';
  }
}

TEST(Md5, RepeatCountLaysTheBytesEndToEnd) {
  // The last RFC vector is "1234567890" eight times.
  EXPECT_EQ("57edf4a22be3c955ac49da2e2107b67a", Hex(Md5Digest("1234567890", 10, 8)));
  // A repeat count of 0 digests nothing.
  EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", Hex(Md5Digest("abc", 3, 0)));
  EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", Hex(Md5Digest(nullptr, 0, 5)));
  // A million 'a' (a well-known vector).
  const std::string a(1000, 'a');
  EXPECT_EQ("7707d6ae4e027c70eea2a935c2296f21", Hex(Md5Digest(a.data(), a.size(), 1000)));
}

TEST(Md5, MatchesOpenSslOverRandomInputsWholeAndInPieces) {
  std::mt19937_64 rng(20240601);
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);  // every padding case
  for (std::size_t n : {447, 448, 449, 511, 512, 513, 1000, 4095, 4096, 4097, 65536, 100003})
    lengths.push_back(n);
  for (int i = 0; i < 40; ++i) lengths.push_back(rng() % 20000);

  for (std::size_t len : lengths) {
    std::string data(len, '\0');
    for (auto& c : data) c = static_cast<char>(rng());

    // Whole, with repeat counts 0, 1 and more.
    for (unsigned repeat : {0u, 1u, 2u, 3u, 7u}) {
      ASSERT_EQ(Hex(OpenSslMd5(Repeat(data, repeat))), Hex(Md5Digest(data.data(), len, repeat)))
          << "length " << len << " repeat " << repeat;
    }

    // In random pieces (zero-length pieces included).
    const std::string expected = Hex(OpenSslMd5(data));
    for (int round = 0; round < 3; ++round) {
      Md5Context ctx;
      std::size_t pos = 0;
      while (pos < len) {
        const std::size_t maxPiece = (round == 0) ? 3 : (round == 1 ? 70 : 1000);
        const std::size_t piece = std::min<std::size_t>(rng() % (maxPiece + 1), len - pos);
        ctx.Update(data.data() + pos, piece);
        pos += piece;
      }
      ASSERT_EQ(expected, Hex(ctx.Finish())) << "length " << len << " round " << round;
    }
  }
}

TEST(Md5, FinishClearsTheContextToZeros) {
  // The context's memory after Finish: inspect it through a byte copy of the object.
  alignas(Md5Context) unsigned char storage[sizeof(Md5Context)];
  auto* ctx = new (storage) Md5Context();
  ctx->Update("some secret password", 20);
  (void)ctx->Finish();
  for (unsigned char b : storage) EXPECT_EQ(0, b);
  ctx->~Md5Context();
  for (unsigned char b : storage) EXPECT_EQ(0, b);
}

}  // namespace
}  // namespace quillmere
