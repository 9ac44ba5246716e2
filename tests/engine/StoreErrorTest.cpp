// The store's failures of system calls, word for word: users read them and scripts match them,
// so a store that cannot open says exactly what it said before.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "EngineStore.h"
#include "TestFiles.h"

namespace quillmere::test {
namespace {

constexpr const char* kId = "quillmere-test";

struct FailureCase {
  const char* name;
  std::function<void(const fs::path& folder)> prepare;
  std::function<std::string(const fs::path& folder)> message;
  int error;
};

TEST(StoreErrorTest, AStoreThatCannotOpenSaysWhichStepFailedOnWhichFile) {
  const FailureCase cases[] = {
      {"the list is a folder",
       [](const fs::path& folder) { fs::create_directories(folder / "quillmere-test.sqlite"); },
       [](const fs::path& folder) {
         return "could not open the folder list " + (folder / "quillmere-test.sqlite").string() +
                ": is a directory";
       },
       EISDIR},
      {"the list is a symbolic link",
       [](const fs::path& folder) {
         fs::create_symlink(folder / "elsewhere.sqlite", folder / "quillmere-test.sqlite");
       },
       [](const fs::path& folder) {
         return "could not open the folder list " + (folder / "quillmere-test.sqlite").string() +
                ": too many levels of symbolic links";
       },
       ELOOP},
      {"the lock file is a folder",
       [](const fs::path& folder) { fs::create_directories(folder / "quillmere-test.lock"); },
       [](const fs::path& folder) {
         return "could not open " + (folder / "quillmere-test.lock").string() + ": is a directory";
       },
       EISDIR},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    fs::create_directories(tree / "store");
    const fs::path folder = fs::canonical(tree / "store");
    c.prepare(folder);
    try {
      EngineStore store(folder, kId);
      ADD_FAILURE() << "the store opened";
    } catch (const StoreError& e) {
      EXPECT_EQ(std::string(e.what()), c.message(folder));
      EXPECT_EQ(e.Code(), HResultFromErrno(c.error));
      EXPECT_FALSE(e.Refusal());
    }
  }
}

}  // namespace
}  // namespace quillmere::test
