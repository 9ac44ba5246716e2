// Every window opens wholly on the screen, centred as its layout says, whatever the scale
// factor: the test runs once per factor (QT_SCALE_FACTOR or QT_FONT_DPI, set before the
// application exists) on an offscreen screen of 1280 x 1024 device pixels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <functional>

#include "Application.h"
#include "Dialogs.h"
#include "Placement.h"
#include "Unit1.h"
#include "Unit2.h"
#include "password.h"
#include "setpsw.h"

namespace quillmere {
namespace {

QRect Available() {
  return QGuiApplication::primaryScreen()->availableGeometry();
}

// Checks the window that is open at that moment, from inside its modal loop.
void ExpectWhollyOnScreen(const QWidget& window) {
  const QRect frame = window.frameGeometry();
  EXPECT_TRUE(Available().contains(frame))
      << window.windowTitle().toStdString() << ": frame " << frame.x() << "," << frame.y() << " "
      << frame.width() << "x" << frame.height() << " on a screen of " << Available().width() << "x"
      << Available().height() << " at scale " << window.devicePixelRatio();
}

void ExpectCentredOn(const QWidget& window, const QPoint& centre) {
  const QPoint offset = window.frameGeometry().center() - centre;
  EXPECT_LE(offset.manhattanLength(), 2) << window.windowTitle().toStdString()
                                         << " is off centre by " << offset.x() << "," << offset.y();
}

class WindowPlacementTest : public testing::Test {
 protected:
  // The windows as start-up creates them, once per process; the engine's store is under the
  // test run's temporary home.
  static void SetUpTestSuite() {
    auto& application = TApplication::Instance();
    application.CreateForm(Form1);
    application.CreateForm(frmAbout);
    application.CreateForm(frmSetpsw);
    application.CreateForm(frmPassword);
  }

  // Runs `inside` from within the next modal loop, then lets `close` end it.
  static void DuringNextModal(const std::function<void(QWidget&)>& inside) {
    QTimer::singleShot(0, [inside] {
      QWidget* open = QApplication::activeModalWidget();
      if (open == nullptr) {
        ADD_FAILURE() << "no modal window open";
        return;
      }
      inside(*open);
    });
  }
};

TEST_F(WindowPlacementTest, TheScaleFactorIsInForce) {
  const QByteArray factor = qgetenv("QT_SCALE_FACTOR");
  const QByteArray fontDpi = qgetenv("QT_FONT_DPI");
  const double expected =
      !factor.isEmpty() ? factor.toDouble() : (!fontDpi.isEmpty() ? fontDpi.toDouble() / 96 : 1.0);
  EXPECT_NEAR(QGuiApplication::primaryScreen()->devicePixelRatio(), expected, 0.01);
}

TEST_F(WindowPlacementTest, PasswordWindowsOpenCentredOverTheMainWindowAndOnScreen) {
  // The main window is not shown yet, as when the gate runs: its rectangle is the initial one,
  // which a large scale factor pushes past the screen's edge.
  const QRect main = Form1->frameGeometry();
  const QPoint centre = FitInto(main, Available()).center();
  for (PasswordWindow* window :
       {static_cast<PasswordWindow*>(frmPassword), static_cast<PasswordWindow*>(frmSetpsw)}) {
    SCOPED_TRACE(window->windowTitle().toStdString());
    window->show();
    ExpectWhollyOnScreen(*window);
    ExpectCentredOn(*window, centre);
    window->hide();
  }
  if (Available().contains(main)) {
    EXPECT_EQ(centre, main.center()) << "where it fits, exactly over the initial rectangle";
  }
}

TEST_F(WindowPlacementTest, StartUpShowsTheGateOnScreenThenTheMainWindowCentredOnScreen) {
  bool gateSeen = false;
  DuringNextModal([&](QWidget& gate) {
    gateSeen = &gate == frmSetpsw;  // no configuration under the temporary home
    ExpectWhollyOnScreen(gate);
    frmSetpsw->Button2->click();  // Cancel: the program opens without a password
  });
  Form1->show();
  EXPECT_TRUE(gateSeen);
  ExpectWhollyOnScreen(*Form1);
  ExpectCentredOn(*Form1, Available().center());
}

TEST_F(WindowPlacementTest, AboutAndMessageBoxesOpenOnScreen) {
  DuringNextModal([](QWidget& about) {
    ExpectWhollyOnScreen(about);
    ExpectCentredOn(about, QGuiApplication::primaryScreen()->geometry().center());
    frmAbout->bLater->click();
  });
  ShowModal(*frmAbout);

  DuringNextModal([](QWidget& box) {
    EXPECT_TRUE(qobject_cast<QMessageBox*>(&box) != nullptr);
    ExpectWhollyOnScreen(box);
    static_cast<QMessageBox&>(box).accept();
  });
  ShowMessage(QStringLiteral("Wrong password!"));
}

}  // namespace
}  // namespace quillmere
