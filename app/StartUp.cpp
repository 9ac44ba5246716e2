#include "StartUp.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>
#include <exception>

#include "Application.h"
#include "Translations.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Version.h"
#include "password.h"
#include "setpsw.h"

namespace quillmere {

int RunQuillmere() {
  try {
    TApplication application;
    // Before the first window: the windows take their texts when they are made.
    const Translations translations;
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLMERE_VERSION));
    QCoreApplication::setOrganizationName(QStringLiteral(QUILLMERE_COMPANY_NAME));
    // Lets Wayland desktops match the windows to the menu entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.Quillmere"));
    try {
      application.SetTitle(QStringLiteral("Quillmere"));
      application.CreateForm(Form1);
      application.CreateForm(frmAbout);
      application.CreateForm(frmSetpsw);
      application.CreateForm(frmPassword);
      application.Run();
    } catch (...) {
      application.ShowException(std::current_exception());
    }
  } catch (const std::exception& e) {
    // Without an application object there is no window to show it in.
    std::fprintf(stderr, "Quillmere: %s\n", e.what());
  } catch (...) {
    std::fputs("Quillmere: start-up failed\n", stderr);
  }
  return 0;
}

}  // namespace quillmere
