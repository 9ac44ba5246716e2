#include "WindowLock.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <utility>

#include "Application.h"
#include "password.h"

namespace quillmere {

WindowLock::WindowLock(Steps steps) : steps_(std::move(steps)) {}

void WindowLock::Unlock() {
  unlocked_ = true;
  steps_.fillWindow();
}

void WindowLock::Lock() {
  if (!unlocked_ || !steps_.passwordIsSet()) return;
  unlocked_ = false;
  ++locks_;
  if (stopOnLock_) stopOnLock_->store(true);
  steps_.emptyWindow();
  CloseOpenBoxes();
  // Asked from the event loop, once the loops of the boxes just closed have ended.
  QMetaObject::invokeMethod(
      this, [this] { TApplication::Instance().Guard([this] { AskPasswordAgain(); }); },
      Qt::QueuedConnection);
}

void WindowLock::CloseOpenBoxes() {
  while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  for (QWidget* window : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QDialog*>(window);
    if (box == nullptr || box == frmPassword || !box->isVisible()) continue;
    if (box->windowModality() == Qt::NonModal) continue;  // the help window names no folder
    // Hiding ends the box's modal loop as cancelled, without its close handlers.
    box->hide();
  }
}

void WindowLock::AskPasswordAgain() {
  if (unlocked_ || askingAgain_ || frmPassword == nullptr) return;
  if (steps_.working()) {
    // A command's work still has the engine, or a rebuild stopped by the lock is still on the
    // way out of a closed box, its rows still there: ask once it has ended and emptied the list.
    QTimer::singleShot(10, this,
                       [this] { TApplication::Instance().Guard([this] { AskPasswordAgain(); }); });
    return;
  }
  askingAgain_ = true;
  const bool in = frmPassword->AskAgain();
  askingAgain_ = false;
  if (in) {
    Unlock();
  } else {
    TApplication::Instance().Terminate();  // the prompt did already; nobody gets in without it
  }
}

}  // namespace quillmere
