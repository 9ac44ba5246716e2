// A test of the real engine: one session on a store inside a temporary tree, with HOME pointed
// at a folder of that tree for the test's length.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "EngineTestSupport.h"
#include "LinuxHidingEngine.h"
#include "ScopedEnv.h"
#include "TestFiles.h"

namespace quillmere::test {

class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tree / "home/u");
    home_.Set("HOME", tree / "home/u");
    storeFolder = tree / "store/engine";
    engine = std::make_unique<LinuxHidingEngine>(storeFolder);
    ASSERT_TRUE(calls().Open());
  }
  EngineCalls calls() { return EngineCalls{*engine}; }
  std::string Reason() const { return engine->LastFailureReason(); }
  // A second session on the same store, as a restart or another process would open it.
  std::unique_ptr<LinuxHidingEngine> Reopen() {
    auto other = std::make_unique<LinuxHidingEngine>(storeFolder);
    EXPECT_TRUE(EngineCalls{*other}.Open());
    return other;
  }

  TempTree tree;
  fs::path storeFolder;
  std::unique_ptr<LinuxHidingEngine> engine;

 private:
  ScopedEnv home_;
};

}  // namespace quillmere::test
