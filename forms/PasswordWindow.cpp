#include "PasswordWindow.h"

#include <QFont>
#include <QKeyEvent>
#include <QShowEvent>

#include "Placement.h"
#include "Unit1.h"
#include "WindowFonts.h"

namespace quillmere {

PasswordWindow::PasswordWindow(const QString& caption, int clientWidth, int clientHeight) {
  setWindowTitle(caption);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFixedSize(clientWidth, clientHeight);
  setFont(DialogFont(11));
}

void PasswordWindow::EnsureBuilt() {
  if (built_) return;
  built_ = true;
  BuildComponents();
}

void PasswordWindow::setVisible(bool visible) {
  // Made before the window is shown, so that they are shown with it.
  if (visible) EnsureBuilt();
  QDialog::setVisible(visible);
}

void PasswordWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous() || placed_) return;
  CentreOverMainWindow(*this);
  placed_ = true;
}

void PasswordWindow::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Cancel)) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void CentreOverMainWindow(QWidget& window) {
  if (Form1 == nullptr) {
    CentreWindowOn(window, AvailableAreaAt(window.frameGeometry()).center());
    return;
  }
  // Before the main window is shown its rectangle is the initial one, which need not lie on a
  // screen scaled up; the place it stands for does.
  const QRect main = Form1->frameGeometry();
  CentreWindowOn(window, FitInto(main, AvailableAreaAt(main)).center());
}

}  // namespace quillmere
