// Runs the tests inside one application object, on the offscreen platform unless a test run
// chose another. Home and the XDG folders point into a temporary folder, so that no test reads
// or writes the user's own configuration or store. Between tests the application's terminate
// request is forgotten, so that every test starts with a usable application.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QtGlobal>

#include <filesystem>
#include <string>

#include "Application.h"

namespace {

class ClearTerminationAfterEachTest : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo&) override {
    quillmere::TApplication::Instance().ClearTermination();
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  std::string home = (std::filesystem::temp_directory_path() / "quillmere-test-home-XXXXXX");
  if (::mkdtemp(home.data()) == nullptr) return 2;
  qputenv("HOME", home.c_str());
  qputenv("XDG_CONFIG_HOME", (home + "/.config").c_str());
  qputenv("XDG_DATA_HOME", (home + "/.local/share").c_str());
  qputenv("XDG_CACHE_HOME", (home + "/.cache").c_str());
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new ClearTerminationAfterEachTest);
  int status = 0;
  {
    quillmere::TApplication application;
    application.SetTitle("Quillmere");
    status = RUN_ALL_TESTS();
  }
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return status;
}
