#include "Application.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QMetaObject>
#include <QSettings>
#include <QStatusTipEvent>
#include <QTimer>
#include <QWindow>

#include <cassert>
#include <stdexcept>

#include "Dialogs.h"

namespace quillmere {

namespace {

TApplication* theApplication = nullptr;

// Time enough for the window system's answer to a property change to come back.
constexpr int kFocusDelay = 100;  // milliseconds

QEvent::Type TerminateEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

// The last net for exceptions raised while an event is handled: show them and go on.
class GuardedQApplication : public QApplication {
 public:
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (...) {
      auto error = std::current_exception();
      if (event->type() == QEvent::Paint) {
        // A modal box inside a paint event would paint recursively; show it afterwards.
        QMetaObject::invokeMethod(
            &TApplication::Instance(), [error] { TApplication::Instance().ShowException(error); },
            Qt::QueuedConnection);
      } else {
        TApplication::Instance().ShowException(error);
      }
      return false;
    }
  }
};

// The program keeps no settings, and Qt must not keep any for it either: its file dialog saves
// the folders the user browsed through QSettings when it is destroyed, which would tell anyone
// where the private folders are. Every settings location is put below the running executable's
// own link in /proc, a file that exists for as long as the program runs (start-up needs it), so
// that no folder can be made there and QSettings neither reads nor writes a file, whoever runs
// the program, root included.
void KeepQtFromStoringSettings() {
  const QString nowhere = QStringLiteral("/proc/self/exe/no-settings");
  for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
    for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
      QSettings::setPath(format, scope, nowhere);
  }
}

}  // namespace

TApplication::TApplication() {
  assert(theApplication == nullptr);
  theApplication = this;
  KeepQtFromStoringSettings();
  qtApp_ = std::make_unique<GuardedQApplication>(argc_, argv_);
  // Closing the main window ends the program through the terminate request instead; an error
  // box closing while no other window is shown must not end it.
  QApplication::setQuitOnLastWindowClosed(false);
  qtApp_->installEventFilter(this);
}

TApplication::~TApplication() {
  DestroyForms();
  qtApp_->removeEventFilter(this);
  qtApp_.reset();
  theApplication = nullptr;
}

TApplication& TApplication::Instance() {
  assert(theApplication != nullptr);
  return *theApplication;
}

void TApplication::SetTitle(const QString& title) {
  title_ = title;
  QApplication::setApplicationDisplayName(QString());
  QApplication::setApplicationName(title);
}

void TApplication::Adopt(QWidget* form, std::function<void()> clearReference) {
  if (mainForm_ == nullptr) mainForm_ = form;
  forms_.push_back({form, std::move(clearReference)});
}

void TApplication::DestroyForms() {
  for (auto it = forms_.rbegin(); it != forms_.rend(); ++it) {
    delete it->form;
    it->clearReference();
  }
  forms_.clear();
  mainForm_ = nullptr;
}

void TApplication::ClearTermination() {
  QCoreApplication::removePostedEvents(this, TerminateEventType());
  if (terminated_) {
    // exit() leaves Qt in a state where every new event loop returns at once; only
    // QCoreApplication::exec() clears it, so let it run for one turn.
    QMetaObject::invokeMethod(
        qtApp_.get(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    QCoreApplication::exec();
  }
  terminateRequested_ = false;
  startFailed_ = false;
  terminated_ = false;
}

void TApplication::Run() {
  if (terminated_) return;
  if (mainForm_ != nullptr) mainForm_->show();
  // QCoreApplication::exec() forgets an exit taken before it starts, so never enter it then.
  if (terminated_) return;
  QCoreApplication::exec();
}

void TApplication::Terminate() {
  if (terminateRequested_) return;
  terminateRequested_ = true;
  QCoreApplication::postEvent(this, new QEvent(TerminateEventType()));
}

bool TApplication::event(QEvent* e) {
  if (e->type() == TerminateEventType()) {
    terminated_ = true;
    QCoreApplication::exit(0);  // ends every running loop, nested ones included
    return true;
  }
  return QObject::event(e);
}

bool TApplication::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::StatusTip) {
    SetHint(static_cast<QStatusTipEvent*>(e)->tip());
    return true;
  }
  return QObject::eventFilter(watched, e);
}

void TApplication::SetHint(const QString& hint) {
  if (hint == hint_) return;
  hint_ = hint;
  emit HintChanged(hint_);
}

void TApplication::BringToFront() {
  QWidget* window = QApplication::activeModalWidget();
  if (window == nullptr) window = mainForm_;
  if (window == nullptr || !window->isVisible()) return;
  if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  window->raise();
  // X takes a request for the focus only with a time no older than the last change of focus,
  // and the window system's last event to us may be older than that: writing the title again
  // brings a property event with the present time, and the request follows it.
  if (QWindow* native = window->windowHandle()) native->setTitle(native->title());
  QTimer::singleShot(kFocusDelay, window, [window] {
    if (window->isVisible()) window->activateWindow();
  });
}

QString ErrorBoxText(const QString& message) {
  if (message.isEmpty() || message.endsWith(u'.')) return message;
  return message + u'.';
}

void TApplication::ShowException(const std::exception& e) {
  CurrentDialogs().Error(ErrorBoxText(QString::fromUtf8(e.what())));
}

void TApplication::ShowException(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& known) {
    ShowException(known);
  } catch (...) {
    CurrentDialogs().Error(QString());
  }
}

void TApplication::Guard(const std::function<void()>& handler) {
  try {
    handler();
  } catch (...) {
    ShowException(std::current_exception());
  }
}

int ShowModal(QDialog& dialog) {
  auto& application = TApplication::Instance();
  if (application.Terminated()) return QDialog::Rejected;
  const int result = dialog.exec();
  if (application.Terminated()) {
    // The loop was ended from outside: close the dialog as cancelled, without its close
    // handlers.
    dialog.hide();
    return QDialog::Rejected;
  }
  return result;
}

}  // namespace quillmere
