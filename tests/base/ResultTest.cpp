// Result: a value or the words of a failure, and Outcome as the Result that carries no value.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

#include "Outcome.h"
#include "Result.h"

namespace quillmere {
namespace {

Result<int> Halved(int n) {
  if (n % 2 != 0) return Result<int>::Failed(std::to_string(n) + " is odd");
  return n / 2;
}

// Hands a failure of one kind of Result on as another.
Result<std::string> HalvedText(int n) {
  const Result<int> half = Halved(n);
  if (!half.ok()) return half.failure();
  return std::to_string(half.value());
}

TEST(Result, CarriesItsValueOrItsFailure) {
  const struct {
    int input;
    bool ok;
    std::string text;
    std::string reason;
  } cases[] = {
      {8, true, "4", ""},
      {0, true, "0", ""},
      {7, false, "", "7 is odd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const Result<std::string> result = HalvedText(c.input);
    EXPECT_EQ(result.ok(), c.ok);
    EXPECT_EQ(static_cast<bool>(result), c.ok);
    EXPECT_EQ(result.reason(), c.reason);
    EXPECT_FALSE(result.listChanged());
    if (c.ok) {
      EXPECT_EQ(result.value(), c.text);
    }
  }
}

TEST(Result, CarriesTheErrnoOfAFailedSystemCall) {
  const Result<int> failed = Result<int>::FromErrno(ENOENT);
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), ENOENT);
  EXPECT_EQ(failed.reason(), "");
  EXPECT_EQ(Outcome(failed.failure()).error(), ENOENT) << "handed on with its errno";
  EXPECT_EQ(Result<int>(3).error(), 0);
  EXPECT_EQ(Outcome::Failed("words").error(), 0);
}

TEST(Result, AskingAFailureForItsValueThrows) {
  Result<int> failed = Result<int>::ListChanged("the list changed");
  EXPECT_TRUE(failed.listChanged());
  EXPECT_THROW((void)failed.value(), BadResultAccess);
  EXPECT_THROW((void)*failed, BadResultAccess);
  EXPECT_THROW((void)std::move(failed).value(), BadResultAccess);
  try {
    (void)failed.value();
  } catch (const BadResultAccess& e) {
    EXPECT_NE(std::string(e.what()).find("the list changed"), std::string::npos) << e.what();
  }
}

TEST(Result, MovesAValueThatCannotBeCopied) {
  Result<std::unique_ptr<int>> result = std::make_unique<int>(5);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result.value(), 5);
  std::unique_ptr<int> taken = std::move(result).value();
  EXPECT_EQ(*taken, 5);
}

TEST(Outcome, IsResultOfVoid) {
  static_assert(std::is_same_v<Outcome, Result<void>>);
  const struct {
    const char* what;
    Outcome outcome;
    bool ok;
    const char* reason;
    bool listChanged;
  } cases[] = {
      {"ok", Outcome::Ok(), true, "", false},
      {"failed", Outcome::Failed("no room"), false, "no room", false},
      {"failed without words", Outcome::Failed(""), false, "", false},
      {"list changed", Outcome::ListChanged("moved"), false, "moved", true},
      {"handed on", Outcome(Result<int>::ListChanged("gone").failure()), false, "gone", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.outcome.ok(), c.ok);
    EXPECT_EQ(static_cast<bool>(c.outcome), c.ok);
    EXPECT_EQ(c.outcome.reason(), c.reason);
    EXPECT_EQ(c.outcome.listChanged(), c.listChanged);
  }
}

}  // namespace
}  // namespace quillmere
