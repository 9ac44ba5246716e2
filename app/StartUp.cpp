#include "StartUp.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "Application.h"
#include "ConfigLocation.h"
#include "RunningCopy.h"
#include "Translations.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Version.h"
#include "password.h"
#include "setpsw.h"

namespace quillmere {

namespace {

// Fills Qt's font database on a second thread while the windows are made: the first text they
// measure then waits for it rather than filling it itself, and reading the font configuration
// is most of a start. Qt's font database may be used from any thread. Where no thread can be
// started, the first text fills it, as it always did.
class FontDatabaseWarmUp {
 public:
  FontDatabaseWarmUp() {
    try {
      thread_ = std::jthread([] { QFontDatabase::families(); });
    } catch (const std::system_error&) {
    }
  }

 private:
  std::jthread thread_;  // joined before the application object goes
};

}  // namespace

int RunQuillmere() {
  try {
    TApplication application;
    // Before the first window: the windows take their texts when they are made.
    const Translations translations;
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLMERE_VERSION));
    QCoreApplication::setOrganizationName(QStringLiteral(QUILLMERE_COMPANY_NAME));
    // Lets Wayland desktops match the windows to the menu entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.Quillmere"));
    // One copy per user and configuration file: a later start brings that copy to the front
    // and ends. Without a configuration file to name, the first-show step says what is wrong.
    std::string configPath;
    try {
      configPath = LocateConfig().path;
    } catch (...) {
    }
    const RunningCopyPlace copyPlace =
        configPath.empty() ? RunningCopyPlace{} : RunningCopyFolder();
    const std::string& copyFolder = copyPlace.folder;
    const std::string copyName = RunningCopyName(configPath);
    auto copy = std::make_unique<RunningCopy>(copyFolder, copyName);
    if (copy->role() == RunningCopy::Role::Second) {
      if (copy->AskFirstToShow()) return 0;
      // The first may have ended meanwhile: then this start takes its place.
      copy = std::make_unique<RunningCopy>(copyFolder, copyName);
      if (copy->role() == RunningCopy::Role::Second) {
        std::fputs("Quillmere: the copy that is already running does not answer; starting anyway\n",
                   stderr);
      }
    }
    if (copy->role() == RunningCopy::Role::Unguarded && !configPath.empty()) {
      std::vector<std::string> reasons = copyPlace.refusals;
      if (!copy->UnguardedReason().empty()) reasons.push_back(copy->UnguardedReason());
      std::fputs(UnguardedNotice(reasons).c_str(), stderr);
    }
    // Only for the copy that opens a window: a second start ends above without a font.
    const FontDatabaseWarmUp fonts;
    QObject::connect(copy.get(), &RunningCopy::showRequested, &application,
                     [&application] { application.Guard([&] { application.BringToFront(); }); });
    try {
      application.SetTitle(QStringLiteral("Quillmere"));
      application.CreateForm(Form1);
      // Not on the screen until Help > About: its components are made then.
      application.CreateForm(frmAbout, TfrmAbout::Build::OnFirstShow);
      // The gate shows one of the two: each makes its components when first shown.
      application.CreateForm(frmSetpsw, PasswordWindow::Build::OnFirstShow);
      application.CreateForm(frmPassword, PasswordWindow::Build::OnFirstShow);
      application.Run();
      if (application.StartFailed()) return 1;
      if (Form1 != nullptr) Form1->SaveWindowPlace();
    } catch (...) {
      // The error box tells the user; the status tells whoever started the program.
      application.ShowException(std::current_exception());
      return 1;
    }
  } catch (const std::exception& e) {
    // Without an application object (or with an error box that failed) there is no window to
    // say why: the status says that the start failed.
    std::fprintf(stderr, "Quillmere: %s\n", e.what());
    return 1;
  } catch (...) {
    std::fputs("Quillmere: start-up failed\n", stderr);
    return 1;
  }
  return 0;
}

}  // namespace quillmere
