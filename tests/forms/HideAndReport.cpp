// A helper program for the window tests that need another user: opens the main window over the
// real engine on the given store, adds the given folder, selects its row and presses Hide, then
// prints every box the window showed, one a line ("warning: ...", "message: ...").
// Usage: window_hide_and_report STORE_FOLDER FOLDER
#include <QAction>
#include <QTreeWidgetItem>
#include <QtGlobal>

#include <cstdio>
#include <memory>

#include "Application.h"
#include "FolderListView.h"
#include "LinuxHidingEngine.h"
#include "RecordingDialogs.h"
#include "Unit1.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s STORE_FOLDER FOLDER\n", argv[0]);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  quillmere::TApplication application;
  application.SetTitle("Quillmere");
  quillmere::RecordingDialogs dialogs;
  {
    quillmere::TForm1 window(std::make_unique<quillmere::LinuxHidingEngine>(argv[1]));
    window.Unlock();  // as the password gate does when it lets the user in
    dialogs.nextFolder = QString::fromLocal8Bit(argv[2]);
    window.menuadd->trigger();
    if (window.hidelist->topLevelItemCount() == 1) {
      window.hidelist->setCurrentItem(window.hidelist->topLevelItem(0));
      window.menuhide->trigger();
    }
  }
  for (const QString& text : dialogs.warnings) std::printf("warning: %s\n", qPrintable(text));
  for (const QString& text : dialogs.messages) std::printf("message: %s\n", qPrintable(text));
  for (const QString& text : dialogs.errors) std::printf("error: %s\n", qPrintable(text));
  return 0;
}
