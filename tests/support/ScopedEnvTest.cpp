// ScopedEnv, which the other tests trust to leave the environment as they found it.
#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace quillmere::test {
namespace {

constexpr const char* kName = "QUILLMERE_SCOPED_ENV_TEST";
constexpr const char* kOther = "QUILLMERE_SCOPED_ENV_TEST_OTHER";

std::optional<std::string> Get(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

class ScopedEnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv(kName);
    ::unsetenv(kOther);
  }
  void TearDown() override {
    ::unsetenv(kName);
    ::unsetenv(kOther);
  }
};

// Each starting state (unset, empty, a value) against each change (set, set twice, unset,
// set then unset): the variable ends as it started, and holds the change inside the scope.
TEST_F(ScopedEnvTest, EveryTouchedVariableEndsAsItStarted) {
  enum class Change { Set, SetTwice, Unset, SetThenUnset };
  const std::optional<std::string> starts[] = {std::nullopt, "", "before"};
  const struct {
    const char* name;
    Change change;
    std::optional<std::string> inside;
  } cases[] = {
      {"set", Change::Set, "one"},
      {"set twice", Change::SetTwice, "two"},
      {"unset", Change::Unset, std::nullopt},
      {"set then unset", Change::SetThenUnset, std::nullopt},
  };
  for (const auto& start : starts) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", starting " + (start ? "\"" + *start + "\"" : "unset"));
      if (start)
        ::setenv(kName, start->c_str(), 1);
      else
        ::unsetenv(kName);
      {
        ScopedEnv env;
        if (c.change == Change::Set || c.change == Change::SetThenUnset) env.Set(kName, "one");
        if (c.change == Change::SetTwice) {
          env.Set(kName, "one");
          env.Set(kName, "two");
        }
        if (c.change == Change::Unset || c.change == Change::SetThenUnset) env.Unset(kName);
        EXPECT_EQ(Get(kName), c.inside);
      }
      EXPECT_EQ(Get(kName), start);
    }
  }
}

TEST_F(ScopedEnvTest, TheConstructorSetsOneAndOnlyTheTouchedOnesAreRestored) {
  ::setenv(kOther, "untouched", 1);
  {
    ScopedEnv env(kName, "value");
    EXPECT_EQ(Get(kName), "value");
    // Changed behind the object's back: not its to restore.
    ::setenv(kOther, "changed", 1);
  }
  EXPECT_EQ(Get(kName), std::nullopt);
  EXPECT_EQ(Get(kOther), "changed");
}

// Two objects over the same variable, ended inner first as scopes end.
TEST_F(ScopedEnvTest, NestedScopesUnwindInTurn) {
  ::setenv(kName, "outer start", 1);
  {
    ScopedEnv outer(kName, "outer");
    {
      ScopedEnv inner;
      inner.Unset(kName);
      EXPECT_EQ(Get(kName), std::nullopt);
    }
    EXPECT_EQ(Get(kName), "outer");
  }
  EXPECT_EQ(Get(kName), "outer start");
}

}  // namespace
}  // namespace quillmere::test
