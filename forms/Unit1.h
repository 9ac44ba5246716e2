// The main window: the folder list, the folder commands, the menus and the status bar.
#pragma once

#include <QFutureWatcher>
#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ConfigLocation.h"
#include "EngineDialogs.h"
#include "FolderActions.h"
#include "FolderListView.h"
#include "IHideMyFoldersAx.h"
#include "RunBeside.h"
#include "THideMyFoldersAx.h"
#include "WindowKeys.h"
#include "WindowLock.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QTimer;
class QToolButton;
class QTreeWidgetItem;

namespace quillmere {

class ScreenLockWatcher;
class StatusMessageLabel;
struct ConfigLocation;
class HelpWindow;

// The commands that act on the selected row's folder.
enum class FolderCommand { Remove = 1, Hide = 2, UnHide = 3 };

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  // Builds the window around the given engine (the real one by default) and runs FormCreate.
  explicit TForm1(std::unique_ptr<IHideMyFoldersAx> engine = MakeDefaultEngine());
  ~TForm1() override;

  static std::unique_ptr<IHideMyFoldersAx> MakeDefaultEngine();

  // Components.
  QMenu* File1;
  QAction* menuadd;
  QAction* menuremove;
  QAction* N2;
  QAction* menuhide;
  QAction* menuunhide;
  QAction* menuhideall;
  QAction* menuunhideall;
  QAction* N6;
  QAction* menuencrypt;  // for a visible folder that is not encrypted
  QAction* menudecrypt;  // for a visible encrypted folder
  QAction* N5;
  QAction* Lock1;  // locks the window until the password is typed again
  QAction* N1;
  QAction* Exit1;
  QMenu* Option1;
  QAction* ChangePassword1;
  QAction* EncryptionPassphrase1;  // sets the encryption passphrase, or changes it
  QAction* NewRecoveryKey1;
  QMenu* Options1;
  QAction* HideOnLock1;  // checkable: the screen-lock watcher runs for this user
  QMenu* Help1;
  QAction* Usermanual1;
  QAction* Homepage1;
  QAction* N4;
  QAction* About1;
  // Only in a row's context menu: the selected visible folder in the file manager, and the
  // selected row's path to the clipboard.
  QAction* OpenInFileManager1;
  QAction* CopyPath1;
  QFrame* Panel1;
  QFrame* Panel2;
  QFrame* Panel3;
  QToolButton* SpeedButton2;  // Add
  QToolButton* SpeedButton3;  // Remove
  QToolButton* SpeedButton5;  // Hide
  QToolButton* SpeedButton4;  // UnHide
  FolderListView* hidelist;
  QLabel* StatusBar1Panel;                 // the status bar's first panel: the hints
  StatusMessageLabel* StatusMessagePanel;  // the rest of the status bar: the program's messages

  // The hiding engine control.
  std::unique_ptr<THideMyFoldersAx> hf;

  // Set once by the first-show step; bytes, as the system gives them.
  std::string configpath;
  std::string helppath;
  std::string homepageurl;
  std::string mailtourl;

  // Handlers.
  void FormCreate();
  void FormShow();
  // Sets configpath and hands the configuration file to the password windows.
  void SetConfigLocation(const ConfigLocation& config);
  // Asks for the password (or offers to set one) before the window can be used. Throws when
  // the configuration file is there but cannot be read.
  void RunPasswordGate();
  void Exit1Click();
  // Keeps the window's size, place and maximised state in the configuration file, once the
  // window has been on the screen; a file that cannot be written is left as it is.
  void SaveWindowPlace();
  // Puts the window where the configuration file says it was, when that fits a screen there
  // is now; false when it does not, and the window stays where it is.
  bool RestoreWindowPlace();
  void baddClick();
  void bemoveClick();
  void bhideClick();
  void bvisibleClick();
  // The selected row's folder; none, once the user is told to select one, when no row is.
  std::optional<FolderListView::RowFolder> SelectedFolder();
  void DoFolderCommand(FolderCommand command);
  void HideAll1Click();
  void UnHideAll1Click();
  void HideOnLock1Click();
  // Hides every folder (locking the encrypted ones), forgets the master key, then locks the
  // window until the password is typed again.
  void Lock1Click();
  void EncryptFolder1Click();
  void DecryptFolder1Click();
  void EncryptionPassphrase1Click();
  void NewRecoveryKey1Click();
  // Ends the locks of encrypted folders hidden while programs still had files open in them;
  // the window asks every PendingLockInterval while any is waiting.
  void FinishPendingLocks();
  static constexpr int PendingLockInterval = 3000;  // milliseconds
  bool LocksPending() const;
  void RefreshList();
  void hidelistSelectItem(QTreeWidgetItem* Item, bool Selected);
  void hidelistColumnClick(int column);
  // The commands that fit `row` (nullptr: below the rows), the window's own actions as the
  // selection enables them; the caller owns the menu.
  QMenu* RowMenu(QTreeWidgetItem* row);
  // Opens a visible row's folder in the file manager; a hidden row's stays hidden.
  void OpenRowFolder(QTreeWidgetItem* row);
  void OpenInFileManager1Click();
  void CopyPath1Click();

  // Shows one of the program's own messages (what a command did) in the status bar's second
  // section, whole; while the window is locked it is held and shown once the user is in.
  void ShowStatusMessage(const QString& text);
  // Shows a hint in the hint panel, and whole in the message section when the panel cuts it.
  void ShowHint(const QString& hint);
  // A message about the folder at `path`: it goes once that folder's row changes (its state,
  // or the row itself) or the rows are taken away, as it then no longer tells what is shown.
  void ShowFolderStatusMessage(const QString& text, const QString& path);
  void ChangePassword1Click();
  void Usermanual1Click();
  void Homepage1Click();
  void About1Click();

  // Rebuilds the list when another program changed the engine's list; the window asks every
  // ListWatchInterval, except while one of its own commands or rebuilds runs.
  void WatchList();
  static constexpr int ListWatchInterval = 500;  // milliseconds

  // The quillmere-watch-lock that the screen-lock option starts: beside the executable by default.
  void SetWatcherEngine(std::string path) { watcherEngine_ = std::move(path); }
  // The work of deriving a key from a new passphrase; calibrated on this machine by default.
  void SetPassphraseCost(std::optional<PassphraseCost> cost) { passphraseCost_ = cost; }

  // Whether the user is in: from the password gate letting the user in until the window locks.
  // Otherwise the list holds no rows and no command does anything, however it is triggered.
  bool Unlocked() const { return lock_.Unlocked(); }
  // Lets the user in: enables the commands and fills the list. The password gate calls it once
  // the password is accepted, or when no password is set and the set-password dialog closed.
  void Unlock();
  // Locks the window when a password is set: the list is emptied, every command disabled, the
  // boxes the window opened are closed, and the password prompt asks again (from the event
  // loop) before anything is shown. Does nothing while locked or with no password set.
  void LockWindow();

  // Tells the window when the session locks; it locks itself then, whatever the screen-lock
  // option says. Where no bus can be reached it hears nothing.
  ScreenLockWatcher* SessionLockWatcher() const { return sessionLock_; }

  // The help window, once Help has needed it; nullptr before.
  HelpWindow* OpenedHelpWindow() const { return helpWindow_; }

  // The first showing runs the first-show step (and so the password gate) before the window and
  // its components are shown and laid out.
  void setVisible(bool visible) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildLayout();
  void BuildMenu();
  QToolButton* AddSpeedButton(int left, const QString& caption, const QString& hint,
                              const QString& picture);
  void SetCommandEnabled(QToolButton* button, QAction* item, bool enabled);
  // Every command of the menus and the toolbar on or off; on leaves the commands of the selected
  // row off, as with no row selected.
  void SetAllCommandsEnabled(bool enabled);
  bool PasswordIsSet() const;
  void ClearRows();
  // The window's part of a lock: every command off, the rows and the names of folders gone.
  void EmptyWindow();
  // The window's part of letting the user in: the commands on, the held status shown, the list
  // filled.
  void FillWindow();
  // The user is in and no command's work runs beside the window: a command may start.
  bool ReadyForCommand() const { return Unlocked() && !beside_.Running(); }
  // The row commands as the selected row allows them: off when no row is selected.
  void FollowSelection();

  // What keeps a command from doing what the user asked: the list changed elsewhere, or the
  // engine refused and said why.
  struct CommandProblem {
    bool listChanged = false;
    QString reason;
    bool declined = false;  // the user said No: nothing was done and nothing to report
  };
  // Runs one command on the folder of a row; `clean` gets the traces to remove once it hid it.
  std::optional<CommandProblem> RunFolderCommand(FolderCommand command, SeenFolder folder,
                                                 std::uint64_t locks, TraceClean& clean);
  // What an outcome leaves to tell the user; nothing when it was done or the engine gave no
  // reason.
  static std::optional<CommandProblem> ProblemOf(const FolderOutcome& outcome);
  void Report(const CommandProblem& problem);
  // False when the user chose not to hide `folder`, which `programs` use.
  bool ConfirmHideOfBusy(const QString& folder, const std::vector<BusyProcess>& programs);
  // The answer to Hide All's question about the folders of the list that programs use.
  Dialogs::BusyAnswer AskHideOfBusyFolders(const std::vector<const FolderOutcome*>& busy);
  // The list as the engine holds it now: the indexes name the items seen at this count.
  std::vector<SeenFolder> ListedFolders();
  void SetAllFolders(bool hidden);
  // Removes the desktop's traces of hidden folders off the user-interface thread; the status
  // bar says what was removed once it is done.
  // A stopped Hide All's message (stopped) is kept in front of the clean's own.
  void CleanTracesInBackground(TraceClean clean, const QString& subject,
                               const QString& stopped = {});
  void ShowHelpWindow(const QString& page);

  // The engine's work beside the window; a forget of the master key asked meanwhile (by a lock)
  // happens as soon as it ends.
  void RunBesideEngine(const std::function<void()>& work);
  // Forgets the master key now, or once the work beside the window ends.
  void ForgetMasterKey();
  WindowKeys Keys();
  // The master key held by the engine, asked for when it is not: the passphrase (or the
  // recovery key), or a first passphrase when none is set and `mayMakeFirst`. False when the
  // user cancelled or the passphrase could not be set.
  bool EnsureMasterKey(const QString& why, bool mayMakeFirst);
  // Encrypt or Decrypt Folder of the selected row.
  void CopySelectedFolder(bool encrypt);
  // What to tell about encrypted folders hidden with files still open in them; from then on the
  // window asks the engine every PendingLockInterval to finish their locks.
  QString NoteLocksPending(const std::vector<const FolderOutcome*>& pending);
  // The encrypted folders `run` hid whose lock waits for programs to close their files.
  std::vector<const FolderOutcome*> LocksPendingAfter(const FolderCommandRun& run);
  // Hides every folder that can be hidden, without a question: the first step of Lock. Gives
  // what to tell once the user is in again: the folders it could not hide, and the locks that
  // wait for files to close.
  QString HideAllForLock();

  class BusyScope;

  DialogsFailedCallPrompt failedCallPrompt_;
  bool shownOnce_ = false;
  bool firstShowRunning_ = false;  // the first-show step runs: a show meanwhile waits for it
  bool placePending_ = false;      // the first showing has let the user in: icon and place next
  bool onScreen_ = false;          // the window was put on the screen, so it has a place to keep
  ConfigLocation config_;
  int busyDepth_ = 0;     // commands and rebuilds of this window that are running
  int rebuildDepth_ = 0;  // rebuilds running: the rows must not be taken away under them
  // The engine's mark of the list when the rows last showed every item; 0: none.
  std::uint64_t shownMark_ = 0;
  WindowLock lock_;
  QString lockedStatus_;  // a status text that came while locked, shown once the user is in
  // The folder the status message is about, as its row was when the message came; the path
  // alone when it had no row.
  struct StatusSubject {
    QString path;
    std::optional<FolderListView::RowFolder> row;
  };
  std::optional<StatusSubject> statusSubject_;
  std::optional<FolderListView::RowFolder> RowOfPath(const QString& path) const;
  // Takes the status message away once the folder it is about changed on the list.
  void ForgetStaleFolderStatus();
  ScreenLockWatcher* sessionLock_ = nullptr;
  QTimer* listWatch_ = nullptr;
  HelpWindow* helpWindow_ = nullptr;
  std::string watcherEngine_;
  std::vector<QFutureWatcher<QString>*> traceCleans_;
  QTimer* pendingLocks_ = nullptr;
  bool forgetKeyAfterWork_ = false;
  QString pendingNote_;  // the folder command's word on a lock that waits for files to close
  std::optional<PassphraseCost> passphraseCost_;  // waited for before the window goes
  // The engine is the work's while a command's work runs beside the window: nothing else of the
  // window may use it meanwhile.
  BesideWork beside_;
};

extern TForm1* Form1;

// The column and direction of the last sort by a header click.
extern int SortColumn;
extern bool SortAscending;

// Orders two rows of the folder list by SortColumn and SortAscending (negative: first row first).
int CompareFolderRows(QTreeWidgetItem* Item1, QTreeWidgetItem* Item2, int ParamSort);

}  // namespace quillmere
