// The home and XDG base folders from a table of environments.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "XdgBaseDirs.h"

namespace quillmere {
namespace {

// Runs one table of environments through XdgBaseDirs::Resolve and compares each resulting folder
// with the row's Expected. Both inputs are passed as callables, so the real environment and
// account play no part. Rows fill Expected by position, and as its fields are all strings, a
// swapped pair would compile and only show up as a wrong folder. An empty string stands for a
// folder that cannot be determined.
struct Expected {
  std::string home, configHome, dataHome, cacheHome, stateHome, runtimeDir;
};

TEST(XdgBaseDirs, EachVariableCountsOnlyWhenAbsolute) {
  const struct {
    // Printed through SCOPED_TRACE, since the expectations below are shared by the whole table.
    const char* what;
    std::map<std::string, std::string> environment;
    // Used when $HOME is unset, empty or relative. Empty here means that the account gives no home
    // either, and then only absolute XDG variables yield a folder.
    std::string accountHome;
    Expected expected;
  } cases[] = {
      {"only $HOME: the defaults under it",
       {{"HOME", "/home/ann"}},
       "/home/account",
       {"/home/ann", "/home/ann/.config", "/home/ann/.local/share", "/home/ann/.cache",
        "/home/ann/.local/state", ""}},
      {"every variable absolute",
       {{"HOME", "/home/ann"},
        {"XDG_CONFIG_HOME", "/c"},
        {"XDG_DATA_HOME", "/d"},
        {"XDG_CACHE_HOME", "/k"},
        {"XDG_STATE_HOME", "/s"},
        {"XDG_RUNTIME_DIR", "/run/user/1000"}},
       "/home/account",
       {"/home/ann", "/c", "/d", "/k", "/s", "/run/user/1000"}},
      {"relative and empty values are ignored",
       {{"HOME", "/home/ann"},
        {"XDG_CONFIG_HOME", "relative"},
        {"XDG_DATA_HOME", ""},
        {"XDG_CACHE_HOME", "./cache"},
        {"XDG_STATE_HOME", "~/state"},
        {"XDG_RUNTIME_DIR", "run"}},
       "/home/account",
       {"/home/ann", "/home/ann/.config", "/home/ann/.local/share", "/home/ann/.cache",
        "/home/ann/.local/state", ""}},
      {"$HOME unset: the account's home",
       {},
       "/home/account",
       {"/home/account", "/home/account/.config", "/home/account/.local/share",
        "/home/account/.cache", "/home/account/.local/state", ""}},
      {"$HOME relative: the account's home",
       {{"HOME", "home/ann"}},
       "/home/account",
       {"/home/account", "/home/account/.config", "/home/account/.local/share",
        "/home/account/.cache", "/home/account/.local/state", ""}},
      {"$HOME empty: the account's home",
       {{"HOME", ""}},
       "/home/account",
       {"/home/account", "/home/account/.config", "/home/account/.local/share",
        "/home/account/.cache", "/home/account/.local/state", ""}},
      {"no home at all: only what is set absolutely",
       {{"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "c"}},
       "",
       {"", "", "/d", "", "", ""}},
      {"$HOME with a final slash or the root: one slash",
       {{"HOME", "/home/ann/"}},
       "",
       {"/home/ann/", "/home/ann/.config", "/home/ann/.local/share", "/home/ann/.cache",
        "/home/ann/.local/state", ""}},
      {"$HOME is /",
       {{"HOME", "/"}},
       "",
       {"/", "/.config", "/.local/share", "/.cache", "/.local/state", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const XdgBaseDirs dirs = XdgBaseDirs::Resolve(
        [&](const char* name) -> const char* {
          const auto found = c.environment.find(name);
          // A missing name gives nullptr and an empty value gives "", as getenv does, so unset and
          // empty stay separate cases. The pointer refers to the row's own map, which outlives the
          // call.
          return found == c.environment.end() ? nullptr : found->second.c_str();
        },
        [&] { return c.accountHome; });
    // The home is kept as it was given, final slash included: "/home/ann/" stays so, while the
    // folders derived from it get a single slash, as in "/home/ann/.config".
    EXPECT_EQ(dirs.home, c.expected.home);
    EXPECT_EQ(dirs.configHome, c.expected.configHome);
    EXPECT_EQ(dirs.dataHome, c.expected.dataHome);
    EXPECT_EQ(dirs.cacheHome, c.expected.cacheHome);
    EXPECT_EQ(dirs.stateHome, c.expected.stateHome);
    // Has no default under the home, so it is empty unless XDG_RUNTIME_DIR is absolute.
    EXPECT_EQ(dirs.runtimeDir, c.expected.runtimeDir);
  }
}

}  // namespace
}  // namespace quillmere
