// MD5 throughput on 1 MiB, ours against OpenSSL's in the same run, and the time to read the
// password code from a 1 MB configuration file.
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "Md5.h"
#include "PasswordCode.h"

namespace {

// Filled once, on the first call, from a fixed seed, so both MD5 benchmarks hash the same bytes.
// They call it before their loops, which keeps the filling out of the timing.
const std::string& OneMiB() {
  static const std::string data = [] {
    std::string d(1 << 20, '\0');
    std::mt19937_64 rng(1);
    for (auto& c : d) c = static_cast<char>(rng());
    return d;
  }();
  return data;
}

void BM_Md5_Quillmere_1MiB(benchmark::State& state) {
  const std::string& data = OneMiB();
  for (auto _ : state) {
    auto digest = quillmere::Md5Digest(data.data(), data.size(), 1);
    benchmark::DoNotOptimize(digest);
  }
  // Iterations times 1,048,576 bytes lets the library report bytes per second, the figure to set
  // against the OpenSSL run.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_Md5_Quillmere_1MiB);

void BM_Md5_OpenSsl_1MiB(benchmark::State& state) {
  const std::string& data = OneMiB();
  EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);  // fetched once, as a fair comparison
  // The context is also made once and reused: each pass starts it afresh with EVP_DigestInit_ex,
  // so creating it is not timed.
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  for (auto _ : state) {
    unsigned char digest[16];
    unsigned int len = 0;
    EVP_DigestInit_ex(ctx, md5, nullptr);
    EVP_DigestUpdate(ctx, data.data(), data.size());
    EVP_DigestFinal_ex(ctx, digest, &len);
    benchmark::DoNotOptimize(digest);
  }
  EVP_MD_CTX_free(ctx);
  EVP_MD_free(md5);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_Md5_OpenSsl_1MiB);

void BM_MakePasswordCode(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(quillmere::MakePasswordCode("a password"));
}
BENCHMARK(BM_MakePasswordCode);

// A 1 MB configuration file of many sections, the entry at the very end (the worst case) or at
// the very start.
std::string MakeConfig(bool entryFirst) {
  std::string content;
  if (entryFirst) content += "[IniParas]\r\nmcode=B04FD23C98500190\r\n";
  // Section 0 takes 502 bytes (12 for its header, 490 for its 20 keys), so about 2,000 sections
  // are needed. The size is checked only between sections, so the content ends slightly above
  // 1,000,000 bytes.
  for (int s = 0; content.size() < 1000000; ++s) {
    content += "[Section" + std::to_string(s) + "]\r\n";
    for (int k = 0; k < 20; ++k) content += "Key" + std::to_string(k) + " = some value here\r\n";
  }
  if (!entryFirst) content += "[IniParas]\r\nmcode=B04FD23C98500190\r\n";
  return content;
}

void ReadBench(benchmark::State& state, bool entryFirst) {
  std::string dir = (std::filesystem::temp_directory_path() / "quillmere-bench-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in `dir`, so the file's path must be built after
  // it.
  if (::mkdtemp(dir.data()) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  const std::string path = dir + "/config.ini";
  {
    const std::string content = MakeConfig(entryFirst);
    // The stream is a temporary that closes at the end of this statement, so the writing is over
    // before the first timed read.
    std::ofstream(path, std::ios::binary)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  for (auto _ : state) {
    std::string code = quillmere::ReadPasswordCode(path);
    // A fast but wrong read must not count as a result; the comparison is part of the measured
    // time.
    if (code != "B04FD23C98500190") state.SkipWithError("wrong value read");
    benchmark::DoNotOptimize(code);
  }
  std::filesystem::remove_all(dir);
}

void BM_ReadPasswordCode_1MB_EntryLast(benchmark::State& state) {
  ReadBench(state, false);
}
BENCHMARK(BM_ReadPasswordCode_1MB_EntryLast)->Unit(benchmark::kMicrosecond);

void BM_ReadPasswordCode_1MB_EntryFirst(benchmark::State& state) {
  ReadBench(state, true);
}
BENCHMARK(BM_ReadPasswordCode_1MB_EntryFirst)->Unit(benchmark::kMicrosecond);

}  // namespace

// Supplies main, which must stand outside the unnamed namespace.
BENCHMARK_MAIN();
