// Runs the tests inside one application object, on the offscreen platform unless a test run
// chose another.
#include <gtest/gtest.h>

#include <QtGlobal>

#include "Application.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  testing::InitGoogleTest(&argc, argv);
  quillmere::TApplication application;
  application.SetTitle("Quillmere");
  return RUN_ALL_TESTS();
}
