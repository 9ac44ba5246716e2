// The main window: the folder list, the folder commands, the menus and the status bar.
#pragma once

#include <QFutureWatcher>
#include <QMainWindow>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "EngineDialogs.h"
#include "IHideMyFoldersAx.h"
#include "THideMyFoldersAx.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QTimer;
class QToolButton;
class QTreeWidgetItem;

namespace quillmere {

class FolderListView;
struct ConfigLocation;
class THelpWindow;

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
  QAction* N1;
  QAction* Exit1;
  QMenu* Option1;
  QAction* ChangePassword1;
  QMenu* Options1;
  QAction* HideOnLock1;  // checkable: the screen-lock watcher runs for this user
  QMenu* Help1;
  QAction* Usermanual1;
  QAction* Homepage1;
  QAction* N4;
  QAction* About1;
  QFrame* Panel1;
  QFrame* Panel2;
  QFrame* Panel3;
  QToolButton* SpeedButton2;  // Add
  QToolButton* SpeedButton3;  // Remove
  QToolButton* SpeedButton5;  // Hide
  QToolButton* SpeedButton4;  // UnHide
  FolderListView* hidelist;
  QLabel* StatusBar1Panel;  // the status bar's one panel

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
  void baddClick();
  void bemoveClick();
  void bhideClick();
  void bvisibleClick();
  void DoFolderCommand(FolderCommand command);
  void HideAll1Click();
  void UnHideAll1Click();
  void HideOnLock1Click();
  void RefreshList();
  void hidelistSelectItem(QTreeWidgetItem* Item, bool Selected);
  void hidelistColumnClick(int column);
  void ChangePassword1Click();
  void Usermanual1Click();
  void Homepage1Click();
  void About1Click();

  // Rebuilds the list when another program changed the engine's list; the window asks every
  // ListWatchInterval, except while one of its own commands or rebuilds runs.
  void WatchList();
  static constexpr int ListWatchInterval = 500;  // milliseconds

  // The quillmere-engine that the screen-lock option starts: beside the executable by default.
  void SetWatcherEngine(std::string path) { watcherEngine_ = std::move(path); }

  // The help window, once Help has needed it; nullptr before.
  THelpWindow* HelpWindow() const { return helpWindow_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildLayout();
  void BuildMenu();
  QToolButton* AddSpeedButton(int left, const QString& caption, const QString& hint,
                              const QString& picture);
  void SetCommandEnabled(QToolButton* button, QAction* item, bool enabled);

  // What keeps a command from doing what the user asked: the list changed elsewhere, or the
  // engine refused and said why.
  struct CommandProblem {
    bool listChanged = false;
    QString reason;
    bool declined = false;  // the user said No: nothing was done and nothing to report
  };
  std::optional<CommandProblem> RunFolderCommand(FolderCommand command, const QTreeWidgetItem& row);
  // The engine's reason for the false answer it just gave, if it gave one.
  std::optional<CommandProblem> EngineProblem();
  void Report(const CommandProblem& problem);
  // False when programs use `folder` and the user chose not to hide it.
  bool ConfirmHideOfBusy(const QString& folder);
  void SetAllFolders(bool hidden);
  // Removes the desktop's traces of the folders off the user-interface thread; the status bar
  // says what was removed once it is done.
  void CleanTracesInBackground(std::vector<std::string> folders, const QString& subject);
  void ShowHelpWindow(const QString& page);

  class BusyScope;

  DialogsFailedCallPrompt failedCallPrompt_;
  bool shownOnce_ = false;
  int busyDepth_ = 0;  // commands and rebuilds of this window that are running
  QTimer* listWatch_ = nullptr;
  THelpWindow* helpWindow_ = nullptr;
  std::string watcherEngine_;
  std::vector<QFutureWatcher<QString>*> traceCleans_;  // waited for before the window goes
};

extern TForm1* Form1;

// The column and direction of the last sort by a header click.
extern int SortColumn;
extern bool SortAscending;

// Orders two rows of the folder list by SortColumn and SortAscending (negative: first row first).
int CompareFolderRows(QTreeWidgetItem* Item1, QTreeWidgetItem* Item2, int ParamSort);

// The byte-wise text comparison of the sort: folds only a-z, gives a difference.
int CompareSortKeys(std::string_view first, std::string_view second);

}  // namespace quillmere
