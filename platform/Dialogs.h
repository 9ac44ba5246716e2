// Every modal box that the program opens on its own goes through Dialogs, so that tests can
// answer it beforehand.
#pragma once

#include <QString>

namespace quillmere {

class Dialogs {
 public:
  enum class Answer { Yes, No, Cancel };
  // The answers to the question before hiding several folders, some of them in use.
  enum class BusyAnswer { HideAll, SkipBusy, Cancel };

  virtual ~Dialogs() = default;

  // The plain message dialog: text, caption = application title, no icon, one OK button,
  // centred on the screen.
  virtual void Message(const QString& text) = 0;
  // The standard error box (text already with its full stop).
  virtual void Error(const QString& text) = 0;
  // A warning box: text, caption = application title, warning icon, one OK button.
  virtual void Warning(const QString& text) = 0;
  // A question: text, caption = application title, question icon, Yes and No with No the
  // default. True only for Yes.
  virtual bool AskYesNo(const QString& text) = 0;
  // The question before hiding several folders that programs partly use: text, caption =
  // application title, question icon, "Hide All", "Skip Busy Folders" (hide the others) and
  // "Cancel", the default, which Escape and closing the box give too.
  virtual BusyAnswer AskHideBusy(const QString& text) = 0;
  // The failed-call box: Yes / No / Cancel.
  virtual Answer FailedCall(const QString& caption, const QString& text) = 0;
  // The folder chooser, existing directories only, application-modal. False on cancel.
  virtual bool ChooseFolder(const QString& text, QString& folder) = 0;
  // Opens a file or address with the desktop's program for it; false when the desktop has no
  // program to open it with, and for a local file also when that program is not known to open
  // a window (xdg-mime names none, or its desktop entry runs it in a terminal).
  virtual bool ShellOpen(const QString& target) = 0;
};

// The dialogs in use: the real Qt ones unless a test has put others in place.
Dialogs& CurrentDialogs();
// Puts `dialogs` in place (not owned); nullptr puts the real ones back.
void SetDialogs(Dialogs* dialogs);

// Shorthands used by the windows.
inline void ShowMessage(const QString& text) {
  CurrentDialogs().Message(text);
}
bool ShellOpen(const QString& target);  // a local path or an address

}  // namespace quillmere
