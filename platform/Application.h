// The application object: title, windows, the message loop and the terminate request.
#pragma once

#include <QObject>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QApplication;
class QDialog;

namespace quillmere {

class TApplication : public QObject {
  Q_OBJECT

 public:
  // Creates the Qt application with the program name alone: the command line is never read.
  // There is one application object per process.
  TApplication();
  ~TApplication() override;

  // The one application object.
  static TApplication& Instance();

  void SetTitle(const QString& title);
  const QString& Title() const { return title_; }

  // Constructs a window owned by the application (from `args`) and stores it in `reference`. The
  // first window becomes the main window. An exception from the window's constructor leaves this
  // call.
  template <class Form, class... Args>
  void CreateForm(Form*& reference, Args&&... args) {
    reference = nullptr;
    auto* form = new Form(std::forward<Args>(args)...);
    reference = form;
    Adopt(form, [&reference] { reference = nullptr; });
  }

  QWidget* MainForm() const { return mainForm_; }

  // Shows the main window, then takes events until a terminate request is taken up. Does not
  // enter the loop at all when a terminate request was already taken up.
  void Run();

  // Posts a quit request and returns at once. Whichever event loop takes it up sets the
  // terminated flag and ends every running loop. Issuing it twice changes nothing.
  void Terminate();
  bool Terminated() const { return terminated_; }
  // True from the terminate request on, before any loop has taken it up.
  bool TerminateRequested() const { return terminateRequested_; }
  // A terminate request because the program could not start: it then ends with a non-zero
  // status, so that whoever started it can tell.
  void TerminateAfterFailedStart() {
    startFailed_ = true;
    Terminate();
  }
  bool StartFailed() const { return startFailed_; }

  // Forgets a terminate request and what it did to Qt's event loops, so that one process can
  // run windows again: a test run does this between its tests.
  void ClearTermination();

  // Destroys every window created through CreateForm, clearing their references, as the
  // application's destructor does; the next window created becomes the main window.
  void DestroyForms();

  // Brings the program to the front: the dialog the user must answer first when one is open
  // (the password prompt, say), else the main window, restored when minimised. Nothing before
  // the main window is first shown.
  void BringToFront();

  // The standard error box: critical icon, the message with a full stop added, caption = title.
  void ShowException(const std::exception& e);
  void ShowException(std::exception_ptr e);  // non-standard exceptions show an empty message

  // Runs a handler; an exception leaving it is shown in the error box and swallowed, so that
  // no exception crosses Qt's frames.
  void Guard(const std::function<void()>& handler);

  // The application's current hint: the status tip of whatever the mouse is over, in any
  // window of the program. The main window's status bar shows it.
  const QString& Hint() const { return hint_; }
  void SetHint(const QString& hint);

  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 signals:
  void HintChanged(const QString& hint);

 private:
  void Adopt(QWidget* form, std::function<void()> clearReference);

  // QApplication keeps a reference to argc, so both live as long as it does.
  int argc_ = 1;
  char programName_[10] = "quillmere";
  char* argv_[2] = {programName_, nullptr};
  std::unique_ptr<QApplication> qtApp_;
  QString title_;
  QWidget* mainForm_ = nullptr;
  struct OwnedForm {
    QWidget* form;
    std::function<void()> clearReference;
  };
  std::vector<OwnedForm> forms_;
  QString hint_;
  bool terminateRequested_ = false;
  bool startFailed_ = false;
  bool terminated_ = false;
};

// The message added to the error box: a full stop after a non-empty message that lacks one.
QString ErrorBoxText(const QString& message);

// Shows a dialog modally and waits. A dialog shown after the terminate request was taken up
// returns Rejected at once; one whose loop takes it up is hidden (its close handlers do not
// run) and returns Rejected.
int ShowModal(QDialog& dialog);

}  // namespace quillmere
