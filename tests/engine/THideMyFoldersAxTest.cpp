// The checked wrapper over the real engine: a failed call asks the user, and the answer decides.
#include "THideMyFoldersAx.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "LinuxHidingEngine.h"

namespace quillmere::test {
namespace {

// Drives the wrapper over a real engine and answers its question box from a recording stub, so a
// test sees both what was asked and what each answer leads to. The fixture gives the wrapper the
// stub that the tests keep hold of: a test sets the answer, makes its calls, then reads the
// recorded captions and texts. Failures come from calling an engine that has no session, or from a
// damaged store file, while opening a sound store first gives the contrasting calls that succeed.
class RecordingPrompt : public FailedCallPrompt {
 public:
  Answer answer = Answer::No;
  std::vector<std::string> captions, texts;
  Answer Ask(const std::string& caption, const std::string& text) override {
    captions.push_back(caption);
    texts.push_back(text);
    return answer;
  }
};

constexpr const char* kAdvice = "Press [Y]es to terminate, [N]o to continue and [C]ancel to Debug";

bool EndsWith(const std::string& text, const std::string& tail) {
  // The length test must come first: for a text shorter than the tail the subtraction would wrap
  // to a huge position and compare would throw.
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class WrapperTest : public ::testing::Test {
 protected:
  // The engine has no session yet, so every call fails as a call.
  TempTree tree;
  // Declared before the wrapper, so that it and the tree are destroyed after it.
  RecordingPrompt prompt;
  THideMyFoldersAx hf{std::make_unique<LinuxHidingEngine>(tree / "store"), prompt};
};

TEST_F(WrapperTest, NoOrCancelLetsTheFailedCallReturnFalse) {
  for (const auto answer : {FailedCallPrompt::Answer::No, FailedCallPrompt::Answer::Cancel}) {
    prompt.answer = answer;
    // Only the texts are emptied between answers, as their count is checked; the captions pile up,
    // so the last one is read.
    prompt.texts.clear();
    WideString path = u"left over";
    EXPECT_FALSE(hf.SetItemState(0, 1));
    EXPECT_FALSE(hf.GetItemFile(0, path));
    EXPECT_EQ(path, u"") << "no out-value survives a failed call";
    ASSERT_EQ(prompt.texts.size(), 2u);
    EXPECT_EQ(prompt.captions.back(), "HRCHECK: ");
    EXPECT_NE(prompt.texts[0].find("SetItemState"), std::string::npos) << prompt.texts[0];
    EXPECT_NE(prompt.texts[0].find(HResultText(E_UNEXPECTED)), std::string::npos);
    EXPECT_TRUE(EndsWith(prompt.texts[0], kAdvice)) << prompt.texts[0];
    EXPECT_NE(prompt.texts[1].find("GetItemFile"), std::string::npos);
  }
}

TEST_F(WrapperTest, YesRaisesAnOleExceptionWithTheBoxText) {
  prompt.answer = FailedCallPrompt::Answer::Yes;
  try {
    hf.AddItem(u"/tmp", 0);
    FAIL() << "no exception";
  } catch (const EOleException& e) {
    ASSERT_EQ(prompt.texts.size(), 1u);
    EXPECT_EQ(e.what(), prompt.texts[0]);
    EXPECT_EQ(e.Code(), E_UNEXPECTED);
  }
}

TEST_F(WrapperTest, AFailedItemCountRaisesWithoutAsking) {
  // Zero is a valid count, so only an exception can tell a failure apart.
  EXPECT_THROW(hf.ItemCount(), EOleException);
  EXPECT_TRUE(prompt.texts.empty());
}

TEST_F(WrapperTest, SuccessfulCallsAskNothing) {
  ASSERT_TRUE(hf.SetCurrentHidingEngine(u"quillmere-test"));
  EXPECT_EQ(hf.ItemCount(), 0);
  EXPECT_FALSE(hf.SetItemState(0, 1)) << "a refusal is an answer, not a failed call";
  EXPECT_TRUE(prompt.texts.empty());
}

TEST_F(WrapperTest, ACorruptStoreShowsTheSqliteErrorInTheBox) {
  fs::create_directories(tree / "store");
  // These 2048 bytes lack the header that starts every SQLite database, so SQLite rejects the file
  // by its content.
  WriteFile(tree / "store/quillmere-test.sqlite", std::string(2048, '#'), 0600);
  EXPECT_FALSE(hf.SetCurrentHidingEngine(u"quillmere-test"));
  ASSERT_EQ(prompt.texts.size(), 1u);
  EXPECT_NE(prompt.texts[0].find("SetCurrentHidingEngine"), std::string::npos);
  EXPECT_NE(prompt.texts[0].find("file is not a database"), std::string::npos) << prompt.texts[0];
}

}  // namespace
}  // namespace quillmere::test
