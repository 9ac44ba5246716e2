#include "Unit1.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QResource>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidgetItem>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>

#include "Application.h"
#include "ApplicationId.h"
#include "BusyFolderScan.h"
#include "ConfigLocation.h"
#include "DeferredIcon.h"
#include "EncryptionActions.h"
#include "EncryptionPrompts.h"
#include "EngineFactory.h"
#include "FolderListView.h"
#include "Handlers.h"
#include "HelpWindow.h"
#include "IniFile.h"
#include "ListedItems.h"
#include "LockAutostart.h"
#include "PasswordCode.h"
#include "Placement.h"
#include "ProgressWindow.h"
#include "ScreenLockWatcher.h"
#include "StatusMessageLabel.h"
#include "TraceCleaner.h"
#include "Unit2.h"
#include "WebAddresses.h"
#include "WindowFonts.h"
#include "WindowPlace.h"
#include "password.h"
#include "setpsw.h"

namespace quillmere {

TForm1* Form1 = nullptr;
int SortColumn = 0;
bool SortAscending = false;

namespace {

// The application icon in the sizes a window's icon is handed to the desktop, each drawn at its
// size: nothing to scale down.
QIcon ApplicationIcon() {
  QIcon icon;
  for (const int size : {16, 32, 64, 128})
    icon.addFile(QStringLiteral(":/pictures/quillmere-%1.png").arg(size), QSize(size, size));
  return icon;
}

// The button face's picture holds the normal image on the left, the disabled one on the right.
// It is kept as raw RGBA rows of kToolbarPictureWidth x kToolbarPictureHeight, so that making
// the window decodes nothing.
constexpr int kToolbarPictureWidth = 128;
constexpr int kToolbarPictureHeight = 64;

constexpr qint64 kToolbarPictureBytes = kToolbarPictureWidth * kToolbarPictureHeight * 4;

QIcon ToolbarIcon(const QString& picture) {
  const QByteArray rows = QResource(picture).uncompressedData();
  if (rows.size() != kToolbarPictureBytes) return {};
  // Converted as a decoded PNG would be, so that the window shows the same pixels.
  const QPixmap both = QPixmap::fromImage(QImage(reinterpret_cast<const uchar*>(rows.constData()),
                                                 kToolbarPictureWidth, kToolbarPictureHeight,
                                                 kToolbarPictureWidth * 4, QImage::Format_RGBA8888)
                                              .convertToFormat(QImage::Format_ARGB32));
  const int half = both.width() / 2;
  QIcon icon;
  icon.addPixmap(both.copy(0, 0, half, both.height()), QIcon::Normal);
  icon.addPixmap(both.copy(half, 0, half, both.height()), QIcon::Disabled);
  return icon;
}

}  // namespace

// Marks the window busy: the list watch does not rebuild the list meanwhile, not even while a
// box that the command shows is open.
class TForm1::BusyScope {
 public:
  explicit BusyScope(TForm1& window) : window_(window) { ++window_.busyDepth_; }
  ~BusyScope() { --window_.busyDepth_; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  TForm1& window_;
};

std::unique_ptr<IHideMyFoldersAx> TForm1::MakeDefaultEngine() {
  return MakeHidingEngine();
}

TForm1::TForm1(std::unique_ptr<IHideMyFoldersAx> engine)
    : lock_({.passwordIsSet = [this] { return PasswordIsSet(); },
             .working = [this] { return rebuildDepth_ > 0 || beside_.Running(); },
             .emptyWindow = [this] { EmptyWindow(); },
             .fillWindow = [this] { FillWindow(); }}) {
  setWindowTitle(tr("Quillmere 3.0"));
  setFont(MainWindowFont());
  BuildMenu();
  BuildLayout();
  // The outer 547 x 397 of the original frame leaves a 539 x 351 client area below the menu.
  resize(539, 351 + menuBar()->sizeHint().height());
  move(405, 246);

  try {
    watcherEngine_ = ExecutableFolder() + "quillmere-watch-lock";
  } catch (...) {
    // Without the executable's folder there is no watcher to start; the option says so when used.
  }
  HideOnLock1->setChecked(LockAutostart(XdgFolders::FromEnvironment(), watcherEngine_).IsOn());

  // Nothing works until the password gate lets the user in.
  SetAllCommandsEnabled(false);

  hf = std::make_unique<THideMyFoldersAx>(std::move(engine), failedCallPrompt_);
  auto& application = TApplication::Instance();
  try {
    FormCreate();
  } catch (...) {
    application.ShowException(std::current_exception());
  }

  // Whoever unlocks the session must not find the list open: the window locks with it, whether
  // or not the screen-lock option hides the folders too. Without a bus it hears nothing, and
  // File > Lock still works.
  sessionLock_ = new ScreenLockWatcher(this);
  connect(sessionLock_, &ScreenLockWatcher::locked, this, [this] {
    TApplication::Instance().Guard([this] {
      // Also without a password to lock the window with: whoever comes next needs the passphrase.
      ForgetMasterKey();
      LockWindow();
    });
  });
  sessionLock_->Start();

  // Another Quillmere or quillmere-engine may change the list at any time.
  listWatch_ = new QTimer(this);
  listWatch_->setInterval(ListWatchInterval);
  connect(listWatch_, &QTimer::timeout, this, [this] { WatchList(); });
  listWatch_->start();

  pendingLocks_ = new QTimer(this);
  pendingLocks_->setInterval(PendingLockInterval);
  connect(pendingLocks_, &QTimer::timeout, this,
          [this] { TApplication::Instance().Guard([this] { FinishPendingLocks(); }); });
}

TForm1::~TForm1() {
  // A clean still running reports to this window when it ends: let it end first.
  for (QFutureWatcher<QString>* clean : traceCleans_) clean->waitForFinished();
}

void TForm1::BuildMenu() {
  File1 = menuBar()->addMenu(tr("&File"));
  menuadd = File1->addAction(tr("&Add..."));
  menuremove = File1->addAction(tr("&Remove"));
  N2 = File1->addSeparator();
  menuhide = File1->addAction(tr("&Hide"));
  menuunhide = File1->addAction(tr("&UnHide"));
  menuhideall = File1->addAction(tr("Hide A&ll"));
  menuunhideall = File1->addAction(tr("U&nHide All"));
  N6 = File1->addSeparator();
  menuencrypt = File1->addAction(tr("&Encrypt Folder..."));
  menudecrypt = File1->addAction(tr("&Decrypt Folder..."));
  N5 = File1->addSeparator();
  Lock1 = File1->addAction(tr("Loc&k"));
  N1 = File1->addSeparator();
  Exit1 = File1->addAction(tr("E&xit"));
  Option1 = menuBar()->addMenu(tr("&Password"));
  ChangePassword1 = Option1->addAction(tr("&Set Password..."));
  EncryptionPassphrase1 = Option1->addAction(tr("Encryption &Passphrase..."));
  NewRecoveryKey1 = Option1->addAction(tr("New &Recovery Key..."));
  Options1 = menuBar()->addMenu(tr("&Options"));
  HideOnLock1 = Options1->addAction(tr("Hide All When the Screen &Locks"));
  HideOnLock1->setCheckable(true);
  Help1 = menuBar()->addMenu(tr("&Help"));
  Usermanual1 = Help1->addAction(tr("&Help"));
  Homepage1 = Help1->addAction(tr("Home&page"));
  N4 = Help1->addSeparator();
  About1 = Help1->addAction(tr("&About"));
  OpenInFileManager1 = new QAction(tr("&Open in File Manager"), this);
  CopyPath1 = new QAction(tr("&Copy Path"), this);

  // The menus show the first key of each; a disabled item's keys do nothing, as its click.
  menuadd->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_O), QKeySequence(Qt::Key_Insert)});
  menuremove->setShortcut(QKeySequence(Qt::Key_Delete));
  menuhide->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
  menuunhide->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
  menuhideall->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H));
  menuunhideall->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_U));
  Lock1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  Exit1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  Usermanual1->setShortcut(QKeySequence(Qt::Key_F1));

  BindHandler(menuadd, [this] { baddClick(); });
  BindHandler(menuremove, [this] { bemoveClick(); });
  BindHandler(menuhide, [this] { bhideClick(); });
  BindHandler(menuunhide, [this] { bvisibleClick(); });
  BindHandler(menuhideall, [this] { HideAll1Click(); });
  BindHandler(menuunhideall, [this] { UnHideAll1Click(); });
  BindHandler(HideOnLock1, [this] { HideOnLock1Click(); });
  BindHandler(Lock1, [this] { Lock1Click(); });
  BindHandler(Exit1, [this] { Exit1Click(); });
  BindHandler(ChangePassword1, [this] { ChangePassword1Click(); });
  BindHandler(menuencrypt, [this] { EncryptFolder1Click(); });
  BindHandler(menudecrypt, [this] { DecryptFolder1Click(); });
  BindHandler(EncryptionPassphrase1, [this] { EncryptionPassphrase1Click(); });
  BindHandler(NewRecoveryKey1, [this] { NewRecoveryKey1Click(); });
  BindHandler(Usermanual1, [this] { Usermanual1Click(); });
  BindHandler(Homepage1, [this] { Homepage1Click(); });
  BindHandler(About1, [this] { About1Click(); });
  BindHandler(OpenInFileManager1, [this] { OpenInFileManager1Click(); });
  BindHandler(CopyPath1, [this] { CopyPath1Click(); });
}

QToolButton* TForm1::AddSpeedButton(int left, const QString& caption, const QString& hint,
                                    const QString& picture) {
  auto* button = new QToolButton(Panel2);
  button->setGeometry(left, 0, 88, 90);
  button->setText(caption);
  // Made when the button is first drawn: the window is not on the screen while the gate runs.
  button->setIcon(DeferredIcon([picture] { return ToolbarIcon(picture); },
                               QResource(picture).uncompressedSize() == kToolbarPictureBytes));
  button->setIconSize(QSize(64, 64));
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setAutoRaise(true);  // the frame shows only under the mouse
  button->setFocusPolicy(Qt::NoFocus);
  button->setToolTip(hint);
  button->setStatusTip(hint);
  button->setAccessibleName(caption);
  button->setAccessibleDescription(hint);
  return button;
}

void TForm1::BuildLayout() {
  Panel1 = new QFrame(this);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  auto* column = new QVBoxLayout(Panel1);
  column->setContentsMargins(1, 1, 1, 1);
  column->setSpacing(0);

  Panel2 = new QFrame(Panel1);
  Panel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel2->setFixedHeight(90);
  SpeedButton2 = AddSpeedButton(0, tr("Add"), tr("Add a folder to hide list"),
                                QStringLiteral(":/pictures/add.rgba"));
  SpeedButton3 = AddSpeedButton(88, tr("Remove"), tr("Remove a folder from hide list"),
                                QStringLiteral(":/pictures/remove.rgba"));
  SpeedButton5 = AddSpeedButton(176, tr("Hide"), tr("Hide the selected folder"),
                                QStringLiteral(":/pictures/hide.rgba"));
  SpeedButton4 = AddSpeedButton(264, tr("UnHide"), tr("UnHide the selected folder"),
                                QStringLiteral(":/pictures/unhide.rgba"));
  column->addWidget(Panel2);

  Panel3 = new QFrame(Panel1);
  Panel3->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  auto* listArea = new QVBoxLayout(Panel3);
  listArea->setContentsMargins(1, 1, 1, 1);
  hidelist = new FolderListView(Panel3);
  hidelist->setAccessibleName(tr("Private folders"));
  hidelist->setAccessibleDescription(
      tr("The folders that Quillmere keeps, each with its status: Hidden or Visible"));
  listArea->addWidget(hidelist);
  column->addWidget(Panel3, 1);
  setCentralWidget(Panel1);

  StatusBar1Panel = new QLabel(QString::fromUtf8(kMakerWebAddress));
  StatusBar1Panel->setFixedWidth(180);
  statusBar()->setFixedHeight(19);
  statusBar()->setSizeGripEnabled(true);
  statusBar()->addWidget(StatusBar1Panel);
  // The program's own messages take the rest of the width, so that they are seen whole; the
  // hints replace only the first panel.
  StatusMessagePanel = new StatusMessageLabel;
  StatusMessagePanel->setAccessibleName(tr("Status"));
  statusBar()->addWidget(StatusMessagePanel, 1);
  connect(&TApplication::Instance(), &TApplication::HintChanged, this, &TForm1::ShowHint);

  auto& application = TApplication::Instance();
  BindHandler(SpeedButton2, [this] { baddClick(); });
  BindHandler(SpeedButton3, [this] { bemoveClick(); });
  BindHandler(SpeedButton5, [this] { bhideClick(); });
  BindHandler(SpeedButton4, [this] { bvisibleClick(); });
  hidelist->onSelectItem = [this, &application](QTreeWidgetItem* item, bool selected) {
    application.Guard([=, this] { hidelistSelectItem(item, selected); });
  };
  hidelist->onRowMenu = [this, &application](QTreeWidgetItem* row, const QPoint& globalPos) {
    application.Guard([=, this] {
      if (!Unlocked()) return;
      QMenu* menu = RowMenu(row);
      menu->setAttribute(Qt::WA_DeleteOnClose);
      menu->popup(globalPos);
    });
  };
  hidelist->onOpenRow = [this, &application](QTreeWidgetItem* row) {
    application.Guard([=, this] { OpenRowFolder(row); });
  };
  connect(hidelist->header(), &QHeaderView::sectionClicked, this, [this, &application](int column) {
    application.Guard([=, this] { hidelistColumnClick(column); });
  });

  SetCommandEnabled(SpeedButton3, menuremove, false);
  SetCommandEnabled(SpeedButton5, menuhide, false);
  SetCommandEnabled(SpeedButton4, menuunhide, false);
}

void TForm1::SetCommandEnabled(QToolButton* button, QAction* item, bool enabled) {
  button->setEnabled(enabled);
  item->setEnabled(enabled);
}

void TForm1::SetAllCommandsEnabled(bool enabled) {
  // Disabled actions take no shortcut and ignore trigger(); the handlers check all the same.
  for (QAction* menu : menuBar()->actions()) {
    menu->setEnabled(enabled);
    if (menu->menu() == nullptr) continue;
    for (QAction* item : menu->menu()->actions()) item->setEnabled(enabled);
  }
  SpeedButton2->setEnabled(enabled);
  // No row is selected once the user is in: the row commands wait for a selection.
  SetCommandEnabled(SpeedButton3, menuremove, false);
  SetCommandEnabled(SpeedButton5, menuhide, false);
  SetCommandEnabled(SpeedButton4, menuunhide, false);
  menuencrypt->setEnabled(false);
  menudecrypt->setEnabled(false);
  OpenInFileManager1->setEnabled(false);
  CopyPath1->setEnabled(false);
  Lock1->setEnabled(enabled && PasswordIsSet());
  hidelist->SetEmptyText(enabled ? tr("No private folders yet. Add a folder with Add or Ctrl+O.")
                                 : QString());
}

bool TForm1::PasswordIsSet() const {
  if (configpath.empty()) return false;  // before the first-show step: the gate decides
  try {
    return !ReadPasswordCodeChecked(configpath).empty();
  } catch (...) {
    return true;  // a file that cannot be read may hold a password: lock rather than not
  }
}

void TForm1::Unlock() {
  lock_.Unlock();
}

void TForm1::FillWindow() {
  SetAllCommandsEnabled(true);
  if (!lockedStatus_.isEmpty()) StatusMessagePanel->SetMessage(std::exchange(lockedStatus_, {}));
  // A failed first fill is shown and leaves the window usable, as any failed rebuild does.
  TApplication::Instance().Guard([this] { RefreshList(); });
}

void TForm1::LockWindow() {
  lock_.Lock();
}

void TForm1::EmptyWindow() {
  ForgetMasterKey();
  SetAllCommandsEnabled(false);
  // A rebuild that is running empties the list itself when it ends.
  if (rebuildDepth_ == 0) ClearRows();
  lockedStatus_.clear();
  statusSubject_.reset();
  // Either may name a folder.
  StatusBar1Panel->setText(QString::fromUtf8(kMakerWebAddress));
  StatusMessagePanel->SetMessage({});
}

void TForm1::ClearRows() {
  FolderListView::Rebuild nothing(*hidelist);
}

void TForm1::Lock1Click() {
  if (!Unlocked()) return;
  // Without a password nobody would be asked for one: Lock does nothing then.
  const QString told = ReadyForCommand() && PasswordIsSet() ? HideAllForLock() : QString();
  ForgetMasterKey();
  LockWindow();
  // Held while locked: nothing of a folder shows over the locked window.
  if (!told.isEmpty()) ShowStatusMessage(told);
}

QString TForm1::HideAllForLock() {
  BusyScope busy(*this);
  const std::vector<SeenFolder> listed = ListedFolders();
  FailedCallNotes engine(hf->Engine());
  FolderCommandRun run(engine, FolderAction::Hide, FoldersToHide(listed));
  if (run.Outcomes().empty()) return {};
  {
    WaitCursor wait;
    // As the screen lock does: busy folders are hidden too, their locks finished later.
    RunBesideEngine([&run] { run.RunAll(false); });
  }
  hf->CheckFailedCalls(engine);
  QStringList told;
  const FolderReport report = run.Report();
  QStringList refused;
  for (const FolderOutcome& folder : report.left) {
    refused.append(tr("%1: %2").arg(FromWide(folder.folder.path),
                                    folder.reason.empty() ? tr("the engine gave no reason")
                                                          : QString::fromStdString(folder.reason)));
  }
  if (!refused.isEmpty()) told.append(tr("Lock could not hide %1.").arg(refused.join(u"; ")));
  const std::vector<const FolderOutcome*> pending = LocksPendingAfter(run);
  if (!pending.empty()) told.append(NoteLocksPending(pending));
  TraceClean clean = run.Clean();
  if (!clean.Empty()) {
    const std::vector<std::string>& folders = clean.Folders();
    CleanTracesInBackground(
        std::move(clean), folders.size() == 1
                              ? QString::fromStdString(folders.front())
                              : tr("%n hidden folders", nullptr, static_cast<int>(folders.size())));
  }
  return told.join(u' ');
}

void TForm1::ShowFolderStatusMessage(const QString& text, const QString& path) {
  ShowStatusMessage(text);
  // While locked there are no rows to compare with: the message waits as any other.
  if (Unlocked()) statusSubject_ = StatusSubject{path, RowOfPath(path)};
}

std::optional<FolderListView::RowFolder> TForm1::RowOfPath(const QString& path) const {
  const QTreeWidgetItem* row = hidelist->RowShowing(path);
  if (row == nullptr) return std::nullopt;
  return FolderListView::FolderOf(*row);
}

void TForm1::ForgetStaleFolderStatus() {
  if (!statusSubject_) return;
  const std::optional<FolderListView::RowFolder> now = RowOfPath(statusSubject_->path);
  const std::optional<FolderListView::RowFolder>& then = statusSubject_->row;
  const bool same = now.has_value() == then.has_value() &&
                    (!now || (now->hidden == then->hidden && now->encryption == then->encryption));
  if (same) return;
  statusSubject_.reset();
  StatusMessagePanel->SetMessage({});
}

void TForm1::ShowHint(const QString& hint) {
  StatusBar1Panel->setText(hint);
  // The hint panel keeps its width; a hint too long for it is read whole in the message section.
  const bool cut = StatusBar1Panel->fontMetrics().horizontalAdvance(hint) >
                   StatusBar1Panel->contentsRect().width();
  StatusMessagePanel->SetHint(cut ? hint : QString());
}

void TForm1::ShowStatusMessage(const QString& text) {
  statusSubject_.reset();
  if (Unlocked()) {
    StatusMessagePanel->SetMessage(text);
  } else {
    lockedStatus_ = text;
  }
}

void TForm1::FormCreate() {
  if (!hf->SetCurrentHidingEngine(kQuillmereApplicationId)) {
    ShowMessage(tr("ERROR: ErrorCode=5. Please contact the author."));
    TApplication::Instance().TerminateAfterFailedStart();
  }
  hf->AddCurProcessToWhiteAppList();
  hf->EnableHiding();
  // The first fill waits for the password gate.
}

void TForm1::FormShow() {
  // Either throws when the executable's folder cannot be found: the program then ends.
  SetConfigLocation(LocateConfig());
  helppath = LocateHelp();
  homepageurl = kHomePageUrl;
  mailtourl = kMailToUrl;
  RunPasswordGate();
}

void TForm1::SetConfigLocation(const ConfigLocation& config) {
  config_ = config;
  configpath = config.path;
  for (PasswordWindow* window :
       {static_cast<PasswordWindow*>(frmSetpsw), static_cast<PasswordWindow*>(frmPassword)}) {
    if (window != nullptr) window->SetConfig(config);
  }
}

void TForm1::RunPasswordGate() {
  // A configuration file that is there but cannot be read throws, and the program ends: it
  // must never open as if no password were set.
  auto& application = TApplication::Instance();
  if (ReadPasswordCodeChecked(configpath).empty()) {
    // Set or not, the program opens once the dialog closes; unless it is ending already.
    if (frmSetpsw != nullptr) ShowModal(*frmSetpsw);
    if (!application.TerminateRequested()) Unlock();
    return;
  }
  if (frmPassword != nullptr) ShowModal(*frmPassword);
  // However the prompt ended, nobody gets in without the right password.
  if (!PasswordAccepted) {
    application.Terminate();
    return;
  }
  if (!application.TerminateRequested()) Unlock();
}

void TForm1::setVisible(bool visible) {
  if (visible && firstShowRunning_) return;  // shown once the step has ended
  if (visible && !shownOnce_ && !isVisible()) {
    shownOnce_ = true;
    // Before the components are shown: the gate's dialog reaches the screen without waiting for
    // the window's layout and the fonts of its list, and a program that ends at the gate never
    // lays them out.
    firstShowRunning_ = true;
    auto& application = TApplication::Instance();
    try {
      FormShow();
    } catch (...) {
      application.ShowException(std::current_exception());
      application.TerminateAfterFailedStart();  // the gate may not have run
    }
    firstShowRunning_ = false;
    if (application.TerminateRequested()) {
      // The program is ending: the window must never reach the screen.
      setAttribute(Qt::WA_DontShowOnScreen);
    } else {
      placePending_ = true;
    }
  }
  QMainWindow::setVisible(visible);
}

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!placePending_ || event->spontaneous()) return;
  placePending_ = false;
  // Only now that the window goes on the screen: it is not seen before, and the gate's dialog
  // need not wait for the pictures to be decoded.
  setWindowIcon(ApplicationIcon());
  onScreen_ = true;
  if (RestoreWindowPlace()) return;
  if (QScreen* where = screen()) CentreWindowOn(*this, where->availableGeometry().center());
}

bool TForm1::RestoreWindowPlace() {
  if (configpath.empty()) return false;
  const std::optional<WindowPlace> place = ReadWindowPlace(configpath);
  if (!place) return false;
  const QRect normal(place->left, place->top, place->width, place->height);
  // A screen that was there when it closed may be gone, or smaller now.
  if (!FitsOnAScreen(normal)) return false;
  setGeometry(normal);
  if (place->maximized) setWindowState(windowState() | Qt::WindowMaximized);
  return true;
}

void TForm1::SaveWindowPlace() {
  if (!onScreen_ || configpath.empty()) return;
  const QRect normal = isMaximized() ? normalGeometry() : geometry();
  if (!normal.isValid()) return;
  try {
    WriteWindowPlace(config_.path == configpath ? config_ : ConfigLocation{configpath, false},
                     {normal.x(), normal.y(), normal.width(), normal.height(), isMaximized()});
  } catch (const EIniFileException&) {
    // Only the place is lost: the next start opens the window where it opens the first time.
  }
}

void TForm1::closeEvent(QCloseEvent* event) {
  ForgetMasterKey();
  TApplication::Instance().Terminate();
  event->accept();
}

void TForm1::Exit1Click() {
  if (!Unlocked()) return;  // the password prompt has an Exit of its own
  ForgetMasterKey();
  TApplication::Instance().Terminate();
}

void TForm1::RefreshList() {
  if (!Unlocked()) {
    // No rows for anyone who has not typed the password.
    shownMark_ = 0;
    if (rebuildDepth_ == 0) ClearRows();
    return;
  }
  BusyScope busy(*this);                       // a failed-call box may open midway
  const std::int32_t count = hf->ItemCount();  // before anything is cleared
  IHideMyFoldersAx& engine = hf->Engine();
  // Once every item is shown, a refresh reads again only those changed since.
  std::vector<std::int32_t> changed;
  const bool onlyChanged = shownMark_ != 0 && hidelist->topLevelItemCount() == count &&
                           engine.ItemsChangedSince(shownMark_, changed);
  const std::uint64_t mark = engine.ListMark();
  shownMark_ = 0;  // until this rebuild has shown every item
  std::int32_t shown = 0;
  if (onlyChanged && changed.empty()) {
    shown = count;
    FollowSelection();  // as after any rebuild: the commands follow what is selected
  } else {
    ++rebuildDepth_;
    // Also when a failed read ends the rebuild early: the commands follow what is selected.
    struct Leave {
      TForm1& window;
      ~Leave() {
        --window.rebuildDepth_;
        window.FollowSelection();
      }
    } leave{*this};
    // The rows read so far stay, even on a throw; the sort and the selected folder stay too.
    FolderListView::Rebuild rows(*hidelist);
    ReadListedItems(
        *hf, count,
        [&](ListedItem& item) {
          rows.Append(QStringView(item.path), item.hidden, item.index,
                      engine.EncryptionAt(item.index));
          ++shown;
        },
        [this] { return Unlocked(); },
        [&](std::int32_t index) {
          const bool kept = onlyChanged &&
                            !std::binary_search(changed.begin(), changed.end(), index) &&
                            rows.Keep(index);
          if (kept) ++shown;
          return kept;
        });
  }
  // The window locked while a failed-call box was open midway.
  if (!Unlocked() && rebuildDepth_ == 0) ClearRows();
  if (Unlocked()) {
    ForgetStaleFolderStatus();
    if (shown == count) shownMark_ = mark;
  }
}

void TForm1::WatchList() {
  if (!Unlocked() || busyDepth_ > 0) return;
  BusyScope busy(*this);  // also while the error box of a failed rebuild is open
  TApplication::Instance().Guard([this] {
    if (hf->Engine().ListChangedElsewhere()) RefreshList();
  });
}

void TForm1::FollowSelection() {
  QTreeWidgetItem* row = hidelist->SelectedRow();
  hidelistSelectItem(row, row != nullptr);
}

void TForm1::hidelistSelectItem(QTreeWidgetItem* Item, bool Selected) {
  if (!Unlocked()) return;
  const bool any = Item != nullptr && Selected;
  const FolderListView::RowFolder folder =
      any ? FolderListView::FolderOf(*Item) : FolderListView::RowFolder{};
  const bool visible = any && !folder.hidden;
  SetCommandEnabled(SpeedButton3, menuremove, any);
  SetCommandEnabled(SpeedButton5, menuhide, visible);
  SetCommandEnabled(SpeedButton4, menuunhide, any && !visible);
  // A hidden folder is copied neither way: it would have to be shown for it.
  menuencrypt->setEnabled(visible && folder.encryption.empty());
  menudecrypt->setEnabled(visible && !folder.encryption.empty());
  OpenInFileManager1->setEnabled(visible);
  CopyPath1->setEnabled(any);
}

QMenu* TForm1::RowMenu(QTreeWidgetItem* row) {
  auto* menu = new QMenu(this);
  if (row == nullptr) {
    menu->addAction(menuadd);
    return menu;
  }
  const FolderListView::RowFolder folder = FolderListView::FolderOf(*row);
  menu->addAction(folder.hidden ? menuunhide : menuhide);
  if (!folder.hidden) menu->addAction(OpenInFileManager1);
  menu->addSeparator();
  menu->addAction(folder.encryption.empty() ? menuencrypt : menudecrypt);
  menu->addSeparator();
  menu->addAction(CopyPath1);
  menu->addAction(menuremove);
  return menu;
}

void TForm1::OpenRowFolder(QTreeWidgetItem* row) {
  if (!Unlocked() || row == nullptr) return;
  const FolderListView::RowFolder folder = FolderListView::FolderOf(*row);
  if (folder.hidden) return;  // opening it would show it by accident
  if (!QFileInfo(folder.path).isDir()) {
    ShowFolderStatusMessage(
        tr("%1 is not there any more: it was moved or deleted.").arg(folder.path), folder.path);
    return;
  }
  if (!ShellOpen(folder.path)) {
    ShowFolderStatusMessage(tr("No file manager could open %1.").arg(folder.path), folder.path);
  }
}

void TForm1::OpenInFileManager1Click() {
  OpenRowFolder(hidelist->SelectedRow());
}

void TForm1::CopyPath1Click() {
  if (!Unlocked()) return;
  const QTreeWidgetItem* row = hidelist->SelectedRow();
  if (row == nullptr) return;
  QGuiApplication::clipboard()->setText(FolderListView::FolderOf(*row).path);
}

void TForm1::baddClick() {
  if (!ReadyForCommand()) return;
  const std::uint64_t locks = lock_.Count();
  QString folder;
  if (!CurrentDialogs().ChooseFolder(QStringLiteral("Select folder to add"), folder)) return;
  if (lock_.LockedSince(locks)) return;
  BusyScope busy(*this);
  SeenFolder added;
  added.path = ToWide(folder);
  FailedCallNotes engine(hf->Engine());
  FolderCommandRun run(engine, FolderAction::Add, {std::move(added)});
  std::optional<CommandProblem> problem;
  {
    WaitCursor wait;
    RunBesideEngine([&run] { run.Apply(); });
    hf->CheckFailedCalls(engine);
    if (run.Outcomes().front().outcome == FolderResult::Done) {
      RefreshList();
    } else {
      problem = ProblemOf(run.Outcomes().front());
    }
  }
  if (problem && !lock_.LockedSince(locks)) Report(*problem);
}

void TForm1::bemoveClick() {
  DoFolderCommand(FolderCommand::Remove);
}
void TForm1::bhideClick() {
  DoFolderCommand(FolderCommand::Hide);
}
void TForm1::bvisibleClick() {
  DoFolderCommand(FolderCommand::UnHide);
}

std::optional<FolderListView::RowFolder> TForm1::SelectedFolder() {
  QTreeWidgetItem* row = hidelist->SelectedRow();
  if (row == nullptr) {
    ShowMessage(tr("Please select an item from the folders list."));
    return std::nullopt;
  }
  return FolderListView::FolderOf(*row);  // a copy: a rebuild deletes the row
}

void TForm1::DoFolderCommand(FolderCommand command) {
  if (!ReadyForCommand()) return;
  const std::uint64_t locks = lock_.Count();
  const std::optional<FolderListView::RowFolder> selected = SelectedFolder();
  if (!selected) return;
  BusyScope busy(*this);
  const FolderListView::RowFolder& folder = *selected;
  std::optional<CommandProblem> problem;
  TraceClean clean;
  {
    WaitCursor wait;
    problem = RunFolderCommand(command, {folder.engineIndex, ToWide(folder.path), folder.hidden},
                               locks, clean);
    RefreshList();  // whatever the engine answered, show what it now holds
  }
  if (problem) {
    // A box now would show a folder's name over the locked window.
    if (!lock_.LockedSince(locks)) Report(*problem);
  } else if (!clean.Empty()) {
    CleanTracesInBackground(std::move(clean), folder.path);
  }
  if (!pendingNote_.isEmpty() && !lock_.LockedSince(locks))
    CurrentDialogs().Message(std::exchange(pendingNote_, {}));
  pendingNote_.clear();
}

std::optional<TForm1::CommandProblem> TForm1::RunFolderCommand(FolderCommand command,
                                                               SeenFolder folder,
                                                               std::uint64_t locks,
                                                               TraceClean& clean) {
  const FolderAction action = command == FolderCommand::Remove ? FolderAction::Remove
                              : command == FolderCommand::Hide ? FolderAction::Hide
                                                               : FolderAction::UnHide;
  const QString path = FromWide(folder.path);
  const SeenFolder seen = folder;
  FailedCallNotes engine(hf->Engine());
  FolderCommandRun run(engine, action, {std::move(folder)});
  const FolderOutcome& outcome = run.Outcomes().front();
  // Only while the row's index still names its folder; the engine checks the same again under
  // its lock when it acts.
  RunBesideEngine([&run] {
    run.CheckList();
    run.ScanBusy();
  });
  if (outcome.outcome == FolderResult::ListChanged) return CommandProblem{true, {}};
  if (!outcome.programs.empty() && !ConfirmHideOfBusy(path, outcome.programs))
    return CommandProblem{false, {}, true};
  if (lock_.LockedSince(locks)) return CommandProblem{false, {}, true};
  RunBesideEngine([&run] { run.Apply(); });
  hf->CheckFailedCalls(engine);
  if (outcome.outcome == FolderResult::Refused && engine.LastFailureNeedsKey()) {
    // An encrypted folder shows only once its key is open: ask, then once more.
    if (!EnsureMasterKey(
            tr("%1 is encrypted. Type your encryption passphrase to show it.").arg(path), false) ||
        lock_.LockedSince(locks))
      return CommandProblem{false, {}, true};
    FailedCallNotes again(hf->Engine());
    FolderCommandRun retry(again, action, {seen});
    RunBesideEngine([&retry] {
      retry.CheckList();
      retry.Apply();
    });
    hf->CheckFailedCalls(again);
    return ProblemOf(retry.Outcomes().front());
  }
  if (outcome.outcome == FolderResult::Done) clean = run.Clean();
  if (action == FolderAction::Hide) {
    const std::vector<const FolderOutcome*> pending = LocksPendingAfter(run);
    if (!pending.empty()) pendingNote_ = NoteLocksPending(pending);
  }
  return ProblemOf(outcome);
}

std::optional<TForm1::CommandProblem> TForm1::ProblemOf(const FolderOutcome& outcome) {
  switch (outcome.outcome) {
    case FolderResult::ListChanged:
      return CommandProblem{true, {}};
    case FolderResult::Refused:
      if (outcome.reason.empty()) return std::nullopt;  // nothing to say
      return CommandProblem{false, QString::fromStdString(outcome.reason)};
    case FolderResult::Busy:
    case FolderResult::NotReached:
      return CommandProblem{false, {}, true};
    case FolderResult::Done:
      break;
  }
  return std::nullopt;
}

void TForm1::Report(const CommandProblem& problem) {
  if (problem.declined) return;
  if (problem.listChanged) {
    ShowMessage(tr("The list of folders was changed by another program. Select the folder again."));
  } else {
    CurrentDialogs().Warning(ErrorBoxText(tr("Quillmere %1").arg(problem.reason)));
  }
}

bool TForm1::ConfirmHideOfBusy(const QString& folder, const std::vector<BusyProcess>& programs) {
  NormalCursor cursor;
  return CurrentDialogs().AskYesNo(
      tr("These programs are using %1: %2. Hide it anyway?")
          .arg(folder, QString::fromStdString(BusyProcessList(programs))));
}

Dialogs::BusyAnswer TForm1::AskHideOfBusyFolders(const std::vector<const FolderOutcome*>& busy) {
  QStringList busyFolders;
  for (const FolderOutcome* folder : busy)
    busyFolders.append(tr("%1: %2").arg(FromWide(folder->folder.path),
                                        QString::fromStdString(BusyProcessList(folder->programs))));
  return CurrentDialogs().AskHideBusy(
      tr("These programs are using folders of the list:\n%1\nHide them anyway?")
          .arg(busyFolders.join(u'\n')));
}

std::vector<SeenFolder> TForm1::ListedFolders() {
  std::vector<SeenFolder> listed;
  const std::int32_t count = hf->ItemCount();
  ReadListedItems(*hf, count, [&](ListedItem& item) {
    listed.push_back({item.index, std::move(item.path), item.hidden});
  });
  return listed;
}

void TForm1::HideAll1Click() {
  if (!ReadyForCommand()) return;
  SetAllFolders(true);
}
void TForm1::UnHideAll1Click() {
  if (!ReadyForCommand()) return;
  SetAllFolders(false);
}

void TForm1::SetAllFolders(bool hidden) {
  const std::uint64_t locks = lock_.Count();
  BusyScope busy(*this);
  const std::vector<SeenFolder> listed = ListedFolders();  // read afresh
  FolderCommandRun run(hf->Engine(), hidden ? FolderAction::Hide : FolderAction::UnHide,
                       hidden ? FoldersToHide(listed) : FoldersToShow(listed));
  const std::size_t total = run.Outcomes().size();
  if (total == 0) {
    RefreshList();
    if (hidden) ForgetMasterKey();
    return;
  }
  if (!hidden && !hf->Engine().HoldsMasterKey()) {
    // Asked once for all of them; without it the encrypted folders stay hidden, saying why.
    const bool anyEncrypted = std::ranges::any_of(run.Outcomes(), [this](const FolderOutcome& f) {
      return !hf->Engine().EncryptionAt(f.folder.index).empty();
    });
    if (anyEncrypted)
      static_cast<void>(EnsureMasterKey(tr("Some of the folders are encrypted. Type your "
                                           "encryption passphrase to show them."),
                                        false));
    if (lock_.LockedSince(locks)) return;
  }

  // The window stays usable for nothing else but the progress window while the engine is busy.
  TProgressWindow progress(this, hidden, total);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  connect(&progress, &TProgressWindow::cancelRequested, this, [stop] { stop->store(true); });
  progress.show();
  RunBesideEngine([&run] {
    run.CheckList();
    run.ScanBusy();
  });
  if (hidden && !run.BusyFolders().empty()) {
    progress.hide();
    const Dialogs::BusyAnswer answer = AskHideOfBusyFolders(run.BusyFolders());
    if (answer == Dialogs::BusyAnswer::Cancel || lock_.LockedSince(locks)) return;
    if (answer == Dialogs::BusyAnswer::SkipBusy) run.SkipBusy();
    if (!stop->load()) progress.show();
  }
  // Showing stops at a lock, between two folders; hiding goes on, as it only makes things safer.
  if (lock_.LockedSince(locks)) {
    if (!hidden) return;
    progress.hide();
  }
  if (!hidden) lock_.StopOnLock(stop);
  RunBesideEngine([&run, &progress, stop] {
    run.Apply(
        [&progress](std::size_t done, std::size_t) {
          QMetaObject::invokeMethod(
              &progress, [&progress, done] { progress.SetDone(done); }, Qt::QueuedConnection);
        },
        stop.get());
  });
  lock_.StopOnLock(nullptr);
  progress.hide();

  const FolderReport report = run.Report();
  QStringList refused;
  for (const FolderOutcome& folder : report.left) {
    if (folder.outcome == FolderResult::Busy) continue;  // left by the user's choice
    const QString reason = folder.outcome == FolderResult::ListChanged
                               ? tr("the list of folders was changed by another program")
                           : folder.reason.empty() ? tr("the engine gave no reason")
                                                   : QString::fromStdString(folder.reason);
    refused.append(tr("%1: %2").arg(FromWide(folder.folder.path), reason));
  }
  {
    WaitCursor wait;
    RefreshList();
  }
  // A stop (Cancel, or a lock while showing) leaves folders untried: say how far it got.
  QString stopped;
  if (report.Count(FolderResult::NotReached) > 0) {
    const QString done = QString::number(report.done.size());
    stopped =
        (hidden ? tr("Hid %1 of %2 folders; stopped.") : tr("Showed %1 of %2 folders; stopped."))
            .arg(done, QString::number(total));
    ShowStatusMessage(stopped);
  }
  if (!refused.isEmpty() && !lock_.LockedSince(locks)) {
    CurrentDialogs().Warning((hidden ? tr("These folders could not be hidden:\n%1")
                                     : tr("These folders could not be made visible:\n%1"))
                                 .arg(refused.join(u'\n')));
  }
  if (hidden) {
    ForgetMasterKey();
    const std::vector<const FolderOutcome*> pending = LocksPendingAfter(run);
    if (!pending.empty() && !lock_.LockedSince(locks))
      CurrentDialogs().Message(NoteLocksPending(pending));
  }
  TraceClean clean = run.Clean();
  if (!clean.Empty()) {
    const std::vector<std::string>& folders = clean.Folders();
    const QString subject =
        folders.size() == 1 ? QString::fromStdString(folders.front())
                            : tr("%n hidden folders", nullptr, static_cast<int>(folders.size()));
    CleanTracesInBackground(std::move(clean), subject, stopped);
  }
}

void TForm1::CleanTracesInBackground(TraceClean clean, const QString& subject,
                                     const QString& stopped) {
  auto* watcher = new QFutureWatcher<QString>(this);
  traceCleans_.push_back(watcher);
  connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher, subject, stopped] {
    // The clean ends after the command: while the stop is still the news, both stay in view.
    if (!stopped.isEmpty() && Unlocked() && StatusMessagePanel->Message() == stopped)
      ShowStatusMessage(stopped + u' ' + watcher->result());
    // One folder's subject is its path; several folders' is a count.
    else if (subject.startsWith(u'/'))
      ShowFolderStatusMessage(watcher->result(), subject);
    else
      ShowStatusMessage(watcher->result());
    std::erase(traceCleans_, watcher);
    watcher->deleteLater();
  });
  watcher->setFuture(QtConcurrent::run([clean = std::move(clean), subject = subject.toStdString()] {
    return QString::fromStdString(TraceCleanStatusText(clean.Run(), subject));
  }));
}

void TForm1::HideOnLock1Click() {
  if (!Unlocked()) {
    // Whatever toggled the item changes nothing: it shows the option as it is.
    HideOnLock1->setChecked(LockAutostart(XdgFolders::FromEnvironment(), watcherEngine_).IsOn());
    return;
  }
  const bool on = HideOnLock1->isChecked();
  const LockAutostart autostart(XdgFolders::FromEnvironment(), watcherEngine_);
  const Outcome done = on ? autostart.TurnOn() : autostart.TurnOff();
  if (done.ok()) return;
  // No entry that would start at the next login what failed now.
  if (on) static_cast<void>(autostart.RemoveEntry());
  HideOnLock1->setChecked(autostart.IsOn());
  CurrentDialogs().Warning((on ? tr("Hiding when the screen locks could not be turned on: %1")
                               : tr("Hiding when the screen locks could not be turned off: %1"))
                               .arg(QString::fromStdString(done.reason())));
}

void TForm1::hidelistColumnClick(int column) {
  if (!Unlocked()) {
    hidelist->ShowSortIndicator();  // the click moved it; nothing was sorted
    return;
  }
  if (column == SortColumn) {
    SortAscending = !SortAscending;
  } else {
    SortColumn = column;
    SortAscending = true;
  }
  // Each row's key is made once for the sort, not at every comparison; the order is the one
  // CompareFolderRows gives.
  hidelist->SortBy(SortColumn, SortAscending);
}

void TForm1::ChangePassword1Click() {
  if (!Unlocked()) return;
  if (frmSetpsw != nullptr) ShowModal(*frmSetpsw);
  if (Unlocked()) Lock1->setEnabled(PasswordIsSet());  // Lock needs a password to ask for
}

void TForm1::Usermanual1Click() {
  if (!Unlocked()) return;
  const QString page = QString::fromStdString(helppath);
  // Help always opens: in the program's own window when the desktop has nothing to open it with.
  if (!ShellOpen(page)) ShowHelpWindow(page);
}

void TForm1::ShowHelpWindow(const QString& page) {
  if (helpWindow_ == nullptr) helpWindow_ = new HelpWindow(this);
  helpWindow_->ShowPage(page);
  helpWindow_->show();
  helpWindow_->raise();
  helpWindow_->activateWindow();
}

void TForm1::Homepage1Click() {
  if (!Unlocked()) return;
  ShellOpen(QString::fromStdString(homepageurl));
}

void TForm1::About1Click() {
  if (!Unlocked()) return;
  if (frmAbout != nullptr) ShowModal(*frmAbout);
}

void TForm1::RunBesideEngine(const std::function<void()>& work) {
  struct Leave {
    TForm1& window;
    ~Leave() {
      if (!window.beside_.Running() && std::exchange(window.forgetKeyAfterWork_, false))
        window.hf->Engine().ForgetMasterKey();
    }
  } leave{*this};
  beside_.Run(work);
}

void TForm1::ForgetMasterKey() {
  if (beside_.Running()) {
    forgetKeyAfterWork_ = true;  // the work has the engine until it ends
    return;
  }
  hf->Engine().ForgetMasterKey();
}

WindowKeys TForm1::Keys() {
  return WindowKeys(hf->Engine(), configpath, passphraseCost_);
}

bool TForm1::EnsureMasterKey(const QString& why, bool mayMakeFirst) {
  if (hf->Engine().HoldsMasterKey()) return true;
  WindowKeys keys = Keys();
  const auto matches = [&keys](const SecretBytes& passphrase) {
    return keys.MatchesStartUpPassword(passphrase);
  };
  EncryptionPrompts& prompts = CurrentEncryptionPrompts();
  // Without a key file the recovery key still opens the folders: the question is asked then too.
  if (mayMakeFirst && !keys.PassphraseIsSet()) {
    const SecretBytes passphrase = prompts.AskNewPassphrase(this, matches);
    if (passphrase.empty()) return false;
    Result<SecretBytes> recoveryKey = Failure{};
    {
      WaitCursor wait;  // the key derivation is calibrated to take about a second
      RunBesideEngine([&] { recoveryKey = keys.SetFirstPassphrase(passphrase); });
    }
    if (!recoveryKey) {
      CurrentDialogs().Warning(tr("The encryption passphrase could not be set: %1")
                                   .arg(QString::fromStdString(recoveryKey.reason())));
      return false;
    }
    // Shown before any folder depends on it: the one way back to a forgotten passphrase.
    prompts.ShowRecoveryKey(this, std::move(recoveryKey).value());
    return hf->Engine().HoldsMasterKey();
  }
  return prompts.AskPassphrase(
      this, why, [this, &keys](const SecretBytes& secret, bool recoveryKey) -> QString {
        Outcome opened = Outcome::Ok();
        WaitCursor wait;
        RunBesideEngine([&] { opened = keys.Unlock(secret, recoveryKey); });
        return opened ? QString() : QString::fromStdString(ReasonOrRefused(opened.reason()));
      });
}

void TForm1::EncryptFolder1Click() {
  CopySelectedFolder(true);
}
void TForm1::DecryptFolder1Click() {
  CopySelectedFolder(false);
}

void TForm1::CopySelectedFolder(bool encrypt) {
  if (!ReadyForCommand()) return;
  const std::uint64_t locks = lock_.Count();
  const std::optional<FolderListView::RowFolder> selected = SelectedFolder();
  if (!selected) return;
  BusyScope busy(*this);
  const FolderListView::RowFolder& folder = *selected;
  const SeenFolder seen{folder.engineIndex, ToWide(folder.path), folder.hidden};
  if (encrypt) {
    Result<EncryptionPlan> plan = Failure{};
    {
      WaitCursor wait;  // the plan walks the whole folder
      RunBesideEngine([&] { plan = PlanFolderEncryption(hf->Engine(), seen); });
    }
    if (lock_.LockedSince(locks)) return;
    if (!plan) {
      if (plan.listChanged()) {
        RefreshList();
        Report(CommandProblem{true, {}});
      } else {
        CurrentDialogs().Warning(
            tr("%1 cannot be encrypted: %2")
                .arg(folder.path, QString::fromStdString(ReasonOrRefused(plan.reason()))));
      }
      return;
    }
    if (!CurrentEncryptionPrompts().ConfirmEncrypt(this, folder.path, *plan)) return;
  } else {
    NormalCursor cursor;
    if (!CurrentDialogs().AskYesNo(
            tr("Decrypt %1? Its files are copied back out into an ordinary folder, which stays "
               "on the list; anyone who gets hold of the disk can read them again.")
                .arg(folder.path)))
      return;
  }
  if (lock_.LockedSince(locks)) return;
  if (!EnsureMasterKey(encrypt
                           ? tr("Type your encryption passphrase to encrypt %1.").arg(folder.path)
                           : tr("Type your encryption passphrase to decrypt %1.").arg(folder.path),
                       encrypt) ||
      lock_.LockedSince(locks))
    return;

  TProgressWindow progress(
      this, encrypt ? TProgressWindow::Copy::Encrypting : TProgressWindow::Copy::Decrypting,
      folder.path);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  connect(&progress, &TProgressWindow::cancelRequested, this, [stop] { stop->store(true); });
  progress.show();
  // A lock stops the copy too: the folder stays as it was, and the lock may hide it.
  lock_.StopOnLock(stop);
  Outcome done = Outcome::Ok();
  RunBesideEngine([&] {
    const CopyProgress report = [&progress](std::uint64_t copied, std::uint64_t total) {
      QMetaObject::invokeMethod(
          &progress, [&progress, copied, total] { progress.SetCopied(copied, total); },
          Qt::QueuedConnection);
    };
    done = encrypt ? EncryptSeenFolder(hf->Engine(), seen, report, stop.get())
                   : DecryptSeenFolder(hf->Engine(), seen, report, stop.get());
  });
  lock_.StopOnLock(nullptr);
  progress.hide();
  {
    WaitCursor wait;
    RefreshList();
  }
  if (lock_.LockedSince(locks)) return;
  if (done) {
    ShowFolderStatusMessage(encrypt
                                ? tr("%1 is encrypted.").arg(folder.path)
                                : tr("%1 is decrypted: an ordinary folder again.").arg(folder.path),
                            folder.path);
  } else if (stop->load()) {
    ShowStatusMessage(
        encrypt ? tr("Encrypting %1 was cancelled: the folder is as it was.").arg(folder.path)
                : tr("Decrypting %1 was cancelled: the folder is as it was.").arg(folder.path));
  } else if (done.listChanged()) {
    Report(CommandProblem{true, {}});
  } else {
    const QString reason = QString::fromStdString(ReasonOrRefused(done.reason()));
    CurrentDialogs().Warning(encrypt
                                 ? tr("%1 could not be encrypted: %2").arg(folder.path, reason)
                                 : tr("%1 could not be decrypted: %2").arg(folder.path, reason));
  }
}

void TForm1::EncryptionPassphrase1Click() {
  if (!ReadyForCommand()) return;
  const std::uint64_t locks = lock_.Count();
  BusyScope busy(*this);
  WindowKeys keys = Keys();
  if (!keys.PassphraseIsSet()) {
    if (EnsureMasterKey({}, true) && !lock_.LockedSince(locks))
      ShowStatusMessage(tr("The encryption passphrase is set."));
    return;
  }
  SecretBytes old, fresh;
  if (!CurrentEncryptionPrompts().AskPassphraseChange(
          this, [&keys](const SecretBytes& p) { return keys.MatchesStartUpPassword(p); }, old,
          fresh) ||
      lock_.LockedSince(locks))
    return;
  Outcome changed = Outcome::Ok();
  {
    WaitCursor wait;
    RunBesideEngine([&] { changed = keys.ChangePassphrase(old, fresh); });
  }
  if (lock_.LockedSince(locks)) return;
  if (changed) {
    ShowStatusMessage(
        tr("The encryption passphrase is changed: the folders open with the new one."));
  } else {
    CurrentDialogs().Warning(tr("The encryption passphrase was not changed: %1")
                                 .arg(QString::fromStdString(ReasonOrRefused(changed.reason()))));
  }
}

void TForm1::NewRecoveryKey1Click() {
  if (!ReadyForCommand()) return;
  const std::uint64_t locks = lock_.Count();
  BusyScope busy(*this);
  WindowKeys keys = Keys();
  if (!keys.PassphraseIsSet()) {
    ShowMessage(
        tr("No encryption passphrase is set yet. The recovery key is made with it, the "
           "first time a folder is encrypted."));
    return;
  }
  SecretBytes keyText;
  const bool made = CurrentEncryptionPrompts().AskPassphrase(
      this,
      tr("Type your encryption passphrase to make a new recovery key. The old one opens nothing "
         "from then on."),
      [this, &keys, &keyText](const SecretBytes& secret, bool recoveryKey) -> QString {
        Result<SecretBytes> fresh = Failure{};
        WaitCursor wait;
        RunBesideEngine([&] { fresh = keys.NewRecoveryKey(secret, recoveryKey); });
        if (!fresh) return QString::fromStdString(ReasonOrRefused(fresh.reason()));
        keyText = std::move(fresh).value();
        return {};
      });
  if (!made || lock_.LockedSince(locks)) return;
  CurrentEncryptionPrompts().ShowRecoveryKey(this, std::move(keyText));
}

QString TForm1::NoteLocksPending(const std::vector<const FolderOutcome*>& pending) {
  QStringList folders;
  for (const FolderOutcome* folder : pending) {
    folders.append(folder->programs.empty()
                       ? FromWide(folder->folder.path)
                       : tr("%1 (open in %2)")
                             .arg(FromWide(folder->folder.path),
                                  QString::fromStdString(BusyProcessList(folder->programs))));
  }
  pendingLocks_->start();
  return tr("Hidden, but the files that programs still have open stay readable until they close "
            "them: %1. Quillmere locks these folders as soon as they are closed.")
      .arg(folders.join(u"; "));
}

std::vector<const FolderOutcome*> TForm1::LocksPendingAfter(const FolderCommandRun& run) {
  const auto hidden = [](const FolderOutcome& folder) {
    return folder.outcome == FolderResult::Done;
  };
  const bool anyEncrypted = std::ranges::any_of(run.Outcomes(), [&](const FolderOutcome& folder) {
    return hidden(folder) && (folder.locked || folder.lockPending ||
                              !hf->Engine().EncryptionAt(folder.folder.index).empty());
  });
  if (!anyEncrypted) return {};
  // The engine knows which locks still wait for files to close: asking also retries them.
  const std::vector<std::string> waiting = hf->Engine().FinishPendingLocks();
  std::vector<const FolderOutcome*> pending;
  for (const FolderOutcome& folder : run.Outcomes()) {
    if (hidden(folder) &&
        (folder.lockPending || std::ranges::find(waiting, folder.path) != waiting.end()))
      pending.push_back(&folder);
  }
  return pending;
}

bool TForm1::LocksPending() const {
  return pendingLocks_->isActive();
}

void TForm1::FinishPendingLocks() {
  // A command's work has the engine: the next tick asks again.
  if (beside_.Running() || busyDepth_ > 0) return;
  const std::vector<std::string> waiting = hf->Engine().FinishPendingLocks();
  if (!waiting.empty()) return;
  pendingLocks_->stop();
  ShowStatusMessage(tr("The programs closed their files: every encrypted folder is locked now."));
}

int CompareFolderRows(QTreeWidgetItem* Item1, QTreeWidgetItem* Item2, int /*ParamSort*/) {
  // Column 0 is the caption; column c > 0 is the row's sub-item c - 1.
  if (Item1->columnCount() <= SortColumn || Item2->columnCount() <= SortColumn) return 0;
  const QByteArray first = Item1->text(SortColumn).toUtf8();
  const QByteArray second = Item2->text(SortColumn).toUtf8();
  const int r = CompareSortKeys({first.constData(), static_cast<std::size_t>(first.size())},
                                {second.constData(), static_cast<std::size_t>(second.size())});
  return SortAscending ? r : -r;
}

}  // namespace quillmere
