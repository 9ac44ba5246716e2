// The main window's encrypted folders: the menu items for the selected row, the padlock of an
// encrypted row, Encrypt Folder with its first passphrase and recovery key, Cancel during the
// copy, the passphrase asked once at UnHide, the master key forgotten at Lock, Hide All and the
// window lock, a lock that waits for open files, and the passphrase's change. The keys are real
// key files and a real configuration file. The window's own steps run over a scripted engine,
// which shows every answer on demand; the round trips run over the real engine on both backends.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ApplicationId.h"
#include "BusyChild.h"
#include "EncryptionKeys.h"
#include "EncryptionPrompts.h"
#include "LinuxHidingEngine.h"
#include "PassphraseDialogs.h"
#include "PasswordCode.h"
#include "ProgressWindow.h"
#include "RecoveryKeyDialog.h"
#include "RecoveryKeyText.h"
#include "ScopedEnv.h"
#include "ScreenLockWatcher.h"
#include "ScriptedEngine.h"
#include "SmallExt4.h"
#include "StatusMessageLabel.h"
#include "TestFiles.h"
#include "WaitUntil.h"
#include "WindowFixture.h"

namespace quillmere {
namespace {

const std::string kStartUpPassword = "Open-Sesame-4711";
const std::string kPassphrase = "plum orbit cactus velvet drizzle";

std::string TextOf(const SecretBytes& secret) {
  return {reinterpret_cast<const char*>(secret.data()), secret.size()};
}

// What the scripted engine does about encryption, and what the window asked of it.
struct EncryptionScript {
  std::map<int, std::string> backends;  // by item index; absent: not encrypted
  Result<EncryptionPlan> plan = EncryptionPlan{"kernel", 3 * 1024 * 1024, 12, 1ULL << 30};
  bool copyWaitsForStop = false;
  std::atomic<bool> stopSeen = false;
  SecretBytes master;  // the key the engine holds; empty when none
  int forgets = 0;
  std::vector<std::string> copies;                    // "encrypt 0", "decrypt 1"
  std::deque<std::vector<std::string>> stillWaiting;  // FinishPendingLocks's answers, in turn
  int finishCalls = 0;
};

class EncryptingEngine : public ScriptedEngine {
 public:
  EncryptingEngine(EngineScript& script, EncryptionScript& encryption)
      : ScriptedEngine(script), items_(script), e_(encryption) {}

  HRESULT SetItemState(std::int32_t i, VARIANT_BOOL state, VARIANT_BOOL* ok) override {
    needsKey_ = state == 0 && e_.backends.contains(i) && e_.master.empty();
    if (!needsKey_) return ScriptedEngine::SetItemState(i, state, ok);
    items_.calls.push_back("SetItemState " + std::to_string(i) + " 0 needs the key");
    *ok = VARIANT_FALSE;
    return S_OK;
  }
  std::string LastFailureReason() const override {
    return needsKey_ ? "the folder is locked and its key is not open"
                     : ScriptedEngine::LastFailureReason();
  }
  bool LastFailureNeedsKey() const override { return needsKey_; }

  std::string EncryptionAt(std::int32_t i) override {
    const auto found = e_.backends.find(i);
    return found == e_.backends.end() ? std::string() : found->second;
  }
  Result<EncryptionPlan> PlanEncryption(std::int32_t) override { return e_.plan; }
  Outcome EncryptAt(std::int32_t i, const CopyProgress& progress,
                    const std::atomic<bool>* stop) override {
    return Copy("encrypt", i, progress, stop);
  }
  Outcome DecryptAt(std::int32_t i, const CopyProgress& progress,
                    const std::atomic<bool>* stop) override {
    return Copy("decrypt", i, progress, stop);
  }
  void UseMasterKey(SecretBytes master) override { e_.master = std::move(master); }
  void ForgetMasterKey() override {
    e_.master.Wipe();
    ++e_.forgets;
  }
  bool HoldsMasterKey() const override { return !e_.master.empty(); }
  std::vector<std::string> FinishPendingLocks() override {
    ++e_.finishCalls;
    if (e_.stillWaiting.empty()) return {};
    std::vector<std::string> waiting = std::move(e_.stillWaiting.front());
    e_.stillWaiting.pop_front();
    return waiting;
  }

 private:
  Outcome Copy(const std::string& what, std::int32_t i, const CopyProgress& progress,
               const std::atomic<bool>* stop) {
    e_.copies.push_back(what + " " + std::to_string(i));
    if (e_.master.empty()) return Outcome::Failed("the master key is not open");
    progress(0, 1000);
    if (e_.copyWaitsForStop) {
      while (stop == nullptr || !stop->load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      e_.stopSeen = true;
      return Outcome::Failed("stopped: the folder is as it was");
    }
    progress(1000, 1000);
    if (what == "encrypt") {
      e_.backends[i] = "kernel";
    } else {
      e_.backends.erase(i);
    }
    return Outcome::Ok();
  }

  EngineScript& items_;
  EncryptionScript& e_;
  bool needsKey_ = false;
};

// The encryption questions, answered beforehand.
class ScriptedPrompts : public EncryptionPrompts {
 public:
  ScriptedPrompts() { SetEncryptionPrompts(this); }
  ~ScriptedPrompts() override { SetEncryptionPrompts(nullptr); }

  bool ConfirmEncrypt(QWidget*, const QString& folder, const EncryptionPlan& plan) override {
    confirmed.append(folder + " " + QString::number(plan.entries));
    return confirmAnswer;
  }
  SecretBytes AskNewPassphrase(QWidget*, const StartUpPasswordMatch&) override {
    ++newAsked;
    return SecretBytes::From(newPassphrase);
  }
  bool AskPassphraseChange(QWidget*, const StartUpPasswordMatch&, SecretBytes& old,
                           SecretBytes& fresh) override {
    if (changes.empty()) return false;
    old = SecretBytes::From(changes.front().first);
    fresh = SecretBytes::From(changes.front().second);
    changes.pop_front();
    return true;
  }
  // Types the secrets in turn until one opens the key; cancels once none is left.
  bool AskPassphrase(QWidget*, const QString& why,
                     const TAskPassphraseDialog::Attempt& attempt) override {
    whys.append(why);
    while (!typed.empty()) {
      const auto [text, recoveryKey] = typed.front();
      typed.pop_front();
      const QString problem = attempt(SecretBytes::From(text), recoveryKey);
      if (problem.isEmpty()) return true;
      problems.append(problem);
    }
    return false;
  }
  void ShowRecoveryKey(QWidget*, SecretBytes keyText) override {
    recoveryKeys.push_back(TextOf(keyText));
  }

  bool confirmAnswer = true;
  QStringList confirmed;
  std::string newPassphrase = kPassphrase;  // empty: the user cancels
  int newAsked = 0;
  std::deque<std::pair<std::string, std::string>> changes;
  std::deque<std::pair<std::string, bool>> typed;  // the secret, and whether a recovery key
  QStringList whys;
  QStringList problems;
  std::vector<std::string> recoveryKeys;
};

class EncryptionWindowTest : public WindowFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tree_.isValid());
    // The key file, and its recovery copy beside the configuration, are the test's own.
    environment_.Set("XDG_DATA_HOME", tree_.filePath("data").toStdString());
    environment_.Set("XDG_CONFIG_HOME", tree_.filePath("config").toStdString());
    config_ = tree_.filePath("config.ini").toStdString();
    WritePasswordCode(config_, MakePasswordCode(kStartUpPassword));
  }

  // Items at 0, 1, ... in the order given: {folder name, hidden}.
  void List(const std::vector<std::pair<QString, bool>>& folders) {
    for (const auto& [name, hidden] : folders) {
      const QString path = MakeFolder(name);
      script_.items.push_back({path.toStdU16String(), static_cast<VARIANT_BOOL>(hidden ? 1 : 0)});
    }
  }
  QString PathOf(int index) const {
    return QString::fromStdU16String(script_.items[static_cast<std::size_t>(index)].path);
  }

  void Open() {
    window_ = std::make_unique<TForm1>(std::make_unique<EncryptingEngine>(script_, encryption_));
    window_->SetConfigLocation({config_, false});
    window_->SetPassphraseCost(CheapestPassphraseCost());
    window_->Unlock();
  }

  // The user's own keys, as the window finds them.
  EncryptionKeys Keys() const {
    return EncryptionKeys(KeyFileLocation::Default(), config_, CheapestPassphraseCost());
  }
  // A passphrase set before the window opens; gives the recovery key's text.
  std::string SetPassphrase(const std::string& passphrase = kPassphrase) {
    EncryptionKeys keys = Keys();
    Result<FirstKeys> made = keys.SetFirstPassphrase(SecretBytes::From(passphrase));
    EXPECT_TRUE(made) << made.reason();
    return made ? TextOf(made->recoveryKeyText) : std::string();
  }
  bool Opens(const std::string& secret, bool recoveryKey = false) const {
    const EncryptionKeys keys = Keys();
    return recoveryKey ? keys.UnlockWithRecoveryKey(SecretBytes::From(secret)).ok()
                       : keys.Unlock(SecretBytes::From(secret)).ok();
  }
  QTreeWidgetItem* RowOf(const QString& path) const {
    for (int i = 0; i < window_->hidelist->topLevelItemCount(); ++i)
      if (window_->hidelist->topLevelItem(i)->text(1) == path)
        return window_->hidelist->topLevelItem(i);
    return nullptr;
  }
  QString Status() const { return window_->StatusMessagePanel->Message(); }

  test::ScopedEnv environment_;
  std::string config_;
  EngineScript script_;
  EncryptionScript encryption_;
  ScriptedPrompts prompts_;
};

TEST_F(EncryptionWindowTest, TheEncryptionItemsSitInTheirMenusAndFollowTheSelectedRow) {
  List({{"plain", false},
        {"plainHidden", true},
        {"locked", true},
        {"open", false},
        {"fuse", false}});
  encryption_.backends = {{2, "kernel"}, {3, "kernel"}, {4, "gocryptfs"}};
  Open();

  const QList<QAction*> file = window_->File1->actions();
  const auto at = file.indexOf(window_->menuencrypt);
  ASSERT_GE(at, 2);
  EXPECT_TRUE(file[at - 1]->isSeparator());
  EXPECT_EQ(file[at - 2], window_->menuunhideall) << "after the folder commands";
  EXPECT_EQ(file[at + 1], window_->menudecrypt);
  EXPECT_EQ(window_->menuencrypt->text(), "&Encrypt Folder...");
  EXPECT_EQ(window_->menudecrypt->text(), "&Decrypt Folder...");
  EXPECT_EQ(window_->Option1->actions(),
            (QList<QAction*>{window_->ChangePassword1, window_->EncryptionPassphrase1,
                             window_->NewRecoveryKey1}));
  EXPECT_EQ(window_->EncryptionPassphrase1->text(), "Encryption &Passphrase...");
  EXPECT_EQ(window_->NewRecoveryKey1->text(), "New &Recovery Key...");

  EXPECT_FALSE(window_->menuencrypt->isEnabled()) << "no row selected";
  EXPECT_FALSE(window_->menudecrypt->isEnabled());
  struct Case {
    const char* row;
    int index;
    bool encrypt, decrypt;
  };
  const Case cases[] = {
      {"visible, plain", 0, true, false},     {"hidden, plain", 1, false, false},
      {"hidden, encrypted", 2, false, false}, {"visible, kernel", 3, false, true},
      {"visible, gocryptfs", 4, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    Select(PathOf(c.index));
    EXPECT_EQ(window_->menuencrypt->isEnabled(), c.encrypt);
    EXPECT_EQ(window_->menudecrypt->isEnabled(), c.decrypt);
  }
  window_->hidelist->clearSelection();
  EXPECT_FALSE(window_->menuencrypt->isEnabled());
  EXPECT_FALSE(window_->menudecrypt->isEnabled());
}

TEST_F(EncryptionWindowTest, AnEncryptedRowsMenuOffersDecryptAsTheFileMenuAllowsIt) {
  List({{"locked", true}, {"open", false}});
  encryption_.backends = {{0, "kernel"}, {1, "gocryptfs"}};
  Open();
  struct Case {
    int index;
    QStringList commands;  // "(...)": disabled
  };
  const Case cases[] = {
      {0, {"UnHide", "(Decrypt Folder...)", "Copy Path", "Remove"}},
      {1, {"Hide", "Open in File Manager", "Decrypt Folder...", "Copy Path", "Remove"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    Select(PathOf(c.index));
    std::unique_ptr<QMenu> menu(window_->RowMenu(window_->hidelist->SelectedRow()));
    QStringList commands;
    for (const QAction* action : menu->actions()) {
      if (action->isSeparator()) continue;
      const QString text = action->text().remove(u'&');
      commands.append(action->isEnabled() ? text : "(" + text + ")");
    }
    EXPECT_EQ(commands, c.commands);
  }
}

TEST_F(EncryptionWindowTest, AnEncryptedRowShowsAPadlockAndNamesItsBackend) {
  List({{"plain", false}, {"kernel", true}, {"fuse", false}});
  encryption_.backends = {{1, "kernel"}, {2, "gocryptfs"}};
  Open();
  EXPECT_EQ(Column(0), (QStringList{"Visible", "Hidden", "Visible"})) << "the texts stay";
  EXPECT_EQ(Column(1), (QStringList{PathOf(0), PathOf(1), PathOf(2)}));

  struct Case {
    int index;
    QString says;  // empty: a plain row
  };
  for (const Case& c :
       {Case{0, {}}, Case{1, "Encrypted (kernel)"}, Case{2, "Encrypted (gocryptfs)"}}) {
    SCOPED_TRACE(c.index);
    const QTreeWidgetItem* row = RowOf(PathOf(c.index));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->icon(0).isNull(), c.says.isEmpty());
    EXPECT_EQ(row->toolTip(0), c.says);
    EXPECT_EQ(row->data(0, Qt::AccessibleDescriptionRole).toString(), c.says);
    if (!c.says.isEmpty()) {
      EXPECT_EQ(row->icon(0).availableSizes(), (QList<QSize>{{16, 16}, {32, 32}}))
          << "drawn at the row's size and twice it, as the other pictures";
    }
  }

  // Decrypted elsewhere: the next rebuild takes the padlock away from the row it keeps.
  encryption_.backends.erase(2);
  window_->RefreshList();
  const QTreeWidgetItem* row = RowOf(PathOf(2));
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->icon(0).isNull());
  EXPECT_TRUE(row->toolTip(0).isEmpty());
  EXPECT_TRUE(row->data(0, Qt::AccessibleDescriptionRole).toString().isEmpty());
}

TEST_F(EncryptionWindowTest, TheFirstEncryptSetsThePassphraseShowsTheRecoveryKeyOnceAndCopies) {
  List({{"first", false}, {"second", false}});
  Open();
  Select(PathOf(0));
  window_->menuencrypt->trigger();

  EXPECT_EQ(prompts_.confirmed, QStringList{PathOf(0) + " 12"}) << "the plan's count asked";
  EXPECT_EQ(prompts_.newAsked, 1);
  ASSERT_EQ(prompts_.recoveryKeys.size(), 1u);
  EXPECT_TRUE(ParseRecoveryKey(prompts_.recoveryKeys[0]).ok()) << prompts_.recoveryKeys[0];
  EXPECT_TRUE(Opens(kPassphrase));
  EXPECT_TRUE(Opens(prompts_.recoveryKeys[0], true));
  EXPECT_TRUE(encryption_.master == Keys().Unlock(SecretBytes::From(kPassphrase)).value())
      << "the engine holds the master key of the key file";
  EXPECT_EQ(encryption_.copies, std::vector<std::string>{"encrypt 0"});
  ASSERT_NE(RowOf(PathOf(0)), nullptr);
  EXPECT_EQ(RowOf(PathOf(0))->toolTip(0), "Encrypted (kernel)");
  EXPECT_EQ(Status(), PathOf(0) + " is encrypted.");
  EXPECT_FALSE(window_->menuencrypt->isEnabled()) << "the row is encrypted now";
  EXPECT_TRUE(window_->menudecrypt->isEnabled());
  EXPECT_TRUE(dialogs_.warnings.isEmpty()) << dialogs_.warnings.join('|').toStdString();

  // The key is held: the next folder asks neither passphrase nor shows another recovery key.
  Select(PathOf(1));
  window_->menuencrypt->trigger();
  EXPECT_EQ(prompts_.newAsked, 1);
  EXPECT_TRUE(prompts_.whys.isEmpty());
  EXPECT_EQ(prompts_.recoveryKeys.size(), 1u);
  EXPECT_EQ(encryption_.copies, (std::vector<std::string>{"encrypt 0", "encrypt 1"}));
}

TEST_F(EncryptionWindowTest, ARefusedPlanADeclinedQuestionOrNoPassphraseChangeNothing) {
  struct Case {
    const char* name;
    std::optional<std::string> refusal;  // the plan's failure
    bool confirm;
    std::string passphrase;  // typed at the first-passphrase dialog; empty: cancelled
    QString warning;
  };
  const std::string noBackend =
      "no encryption serves its disk: run sudo tune2fs -O encrypt DEVICE for the kernel's, or "
      "install the Debian package gocryptfs";
  const Case cases[] = {
      {"no backend", noBackend, true, kPassphrase,
       " cannot be encrypted: " + QString::fromStdString(noBackend)},
      {"the question declined", std::nullopt, false, kPassphrase, {}},
      {"the passphrase dialog cancelled", std::nullopt, true, "", {}},
      {"the start-up password as passphrase", std::nullopt, true, kStartUpPassword,
       "The encryption passphrase could not be set: the passphrase is the same as the start-up "
       "password"},
  };
  List({{"private", false}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    encryption_.plan = c.refusal ? Result<EncryptionPlan>::Failed(*c.refusal)
                                 : Result<EncryptionPlan>(EncryptionPlan{"kernel", 10, 2, 100});
    prompts_.confirmAnswer = c.confirm;
    prompts_.newPassphrase = c.passphrase;
    prompts_.confirmed.clear();
    dialogs_.warnings.clear();
    Open();
    Select(PathOf(0));
    window_->menuencrypt->trigger();

    EXPECT_EQ(prompts_.confirmed.isEmpty(), c.refusal.has_value()) << "refused before asking";
    if (c.warning.isEmpty()) {
      EXPECT_TRUE(dialogs_.warnings.isEmpty()) << dialogs_.warnings.join('|').toStdString();
    } else {
      ASSERT_EQ(dialogs_.warnings.size(), 1);
      EXPECT_TRUE(dialogs_.warnings[0].contains(c.warning)) << dialogs_.warnings[0].toStdString();
    }
    EXPECT_TRUE(encryption_.copies.empty());
    EXPECT_TRUE(encryption_.master.empty());
    EXPECT_FALSE(Keys().HasPassphrase()) << "no key file made";
    EXPECT_TRUE(prompts_.recoveryKeys.empty());
    EXPECT_TRUE(RowOf(PathOf(0))->icon(0).isNull());
  }
}

TEST_F(EncryptionWindowTest, CancelDuringTheCopyStopsItAndTheFolderStaysAsItWas) {
  List({{"private", false}});
  SetPassphrase();
  encryption_.copyWaitsForStop = true;
  Open();
  prompts_.typed = {{kPassphrase, false}};
  Select(PathOf(0));

  QString seen;
  bool cancelled = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* progress = qobject_cast<TProgressWindow*>(widget);
      if (progress == nullptr || !progress->isVisible() || cancelled) continue;
      seen = progress->Text->text();
      if (!seen.startsWith("Encrypting " + PathOf(0) + ": ")) continue;
      progress->CancelButton->click();
      cancelled = true;
    }
  });
  watch.start(0);
  window_->menuencrypt->trigger();
  watch.stop();

  ASSERT_TRUE(cancelled) << seen.toStdString();
  EXPECT_TRUE(encryption_.stopSeen) << "the copy was told to stop";
  EXPECT_EQ(encryption_.copies, std::vector<std::string>{"encrypt 0"});
  EXPECT_TRUE(encryption_.backends.empty());
  EXPECT_TRUE(RowOf(PathOf(0))->icon(0).isNull());
  EXPECT_EQ(Status(), "Encrypting " + PathOf(0) + " was cancelled: the folder is as it was.");
  EXPECT_TRUE(dialogs_.warnings.isEmpty()) << "a cancel is no failure";
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* progress = qobject_cast<TProgressWindow*>(widget);
    EXPECT_TRUE(progress == nullptr || !progress->isVisible());
  }
}

TEST_F(EncryptionWindowTest, LockHideAllAndTheWindowLockForgetTheMasterKey) {
  struct Way {
    const char* name;
    std::function<void(TForm1&)> trigger;
    bool hidesAll;
  };
  const Way ways[] = {
      {"File > Lock", [](TForm1& w) { w.Lock1->trigger(); }, true},
      {"Hide All", [](TForm1& w) { w.menuhideall->trigger(); }, true},
      {"the window lock", [](TForm1& w) { w.LockWindow(); }, false},
      {"the screen lock", [](TForm1& w) { emit w.SessionLockWatcher()->locked(); }, false},
  };
  List({{"visible", false}, {"encrypted", false}});
  encryption_.backends = {{1, "kernel"}};
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    for (ScriptedItem& item : script_.items) item.state = 0;
    Open();
    encryption_.master = SecretBytes::From(std::string(kMasterKeyBytes, 'k'));
    ASSERT_TRUE(window_->hf->Engine().HoldsMasterKey());
    way.trigger(*window_);
    EXPECT_FALSE(window_->hf->Engine().HoldsMasterKey());
    EXPECT_TRUE(encryption_.master.empty());
    if (way.hidesAll) {
      EXPECT_EQ(script_.items[0].state, 1);
      EXPECT_EQ(script_.items[1].state, 1) << "the encrypted one hidden, and so locked";
    }
  }
  // Lock asks no question about anything: it hides and locks.
  EXPECT_TRUE(dialogs_.questions.isEmpty()) << dialogs_.questions.join('|').toStdString();

  // Without a start-up password the window cannot lock, but the screen lock still forgets the
  // key: whoever comes next needs the passphrase.
  WritePasswordCode(config_, "");
  Open();
  encryption_.master = SecretBytes::From(std::string(kMasterKeyBytes, 'k'));
  emit window_->SessionLockWatcher()->locked();
  EXPECT_TRUE(window_->Unlocked());
  EXPECT_TRUE(encryption_.master.empty());
}

TEST_F(EncryptionWindowTest, UnHideAsksThePassphraseOnceAndNotAgainWhileTheKeyIsHeld) {
  List({{"private", true}});
  encryption_.backends = {{0, "kernel"}};
  const std::string recoveryKey = SetPassphrase();
  Open();
  Select(PathOf(0));

  // A wrong passphrase says so; cancelled then, nothing changed.
  prompts_.typed = {{"plum orbit cactus velvet drizzel", false}};
  window_->menuunhide->trigger();
  ASSERT_EQ(prompts_.whys.size(), 1);
  EXPECT_TRUE(prompts_.whys[0].contains(PathOf(0) + " is encrypted"))
      << prompts_.whys[0].toStdString();
  EXPECT_EQ(prompts_.problems.size(), 1) << "the wrong passphrase got its answer";
  EXPECT_EQ(script_.items[0].state, 1) << "still hidden";
  EXPECT_TRUE(encryption_.master.empty());
  EXPECT_TRUE(dialogs_.warnings.isEmpty()) << "the user cancelled: nothing to warn of";

  prompts_.typed = {{"wrong again", false}, {kPassphrase, false}};
  window_->menuunhide->trigger();
  EXPECT_EQ(prompts_.whys.size(), 2);
  EXPECT_EQ(prompts_.problems.size(), 2);
  EXPECT_EQ(script_.items[0].state, 0) << "shown once the key was open";
  EXPECT_FALSE(encryption_.master.empty());
  EXPECT_EQ(Column(0), QStringList{"Visible"});

  // Hidden and shown again: the held key serves.
  Select(PathOf(0));
  window_->menuhide->trigger();
  ASSERT_EQ(script_.items[0].state, 1);
  EXPECT_FALSE(encryption_.master.empty()) << "a single Hide keeps the key";
  window_->menuunhide->trigger();
  EXPECT_EQ(script_.items[0].state, 0);
  EXPECT_EQ(prompts_.whys.size(), 2) << "not asked again";

  // Forgotten at Hide All: the recovery key opens it as well.
  window_->menuhideall->trigger();
  ASSERT_TRUE(encryption_.master.empty());
  prompts_.typed = {{recoveryKey, true}};
  window_->menuunhideall->trigger();
  EXPECT_EQ(prompts_.whys.size(), 3) << "asked once for UnHide All";
  EXPECT_EQ(script_.items[0].state, 0);
  EXPECT_TRUE(dialogs_.warnings.isEmpty()) << dialogs_.warnings.join('|').toStdString();
}

TEST_F(EncryptionWindowTest, AHideThatWaitsForOpenFilesSaysSoAndTheLockIsFinishedLater) {
  List({{"plain", false}, {"busy", false}});
  encryption_.backends = {{1, "kernel"}};
  Open();
  // The first answer comes right after the Hide, the next ones at the window's ticks.
  encryption_.stillWaiting = {{PathOf(1).toStdString()}, {PathOf(1).toStdString()}};
  Select(PathOf(1));
  window_->menuhide->trigger();
  ASSERT_EQ(script_.items[1].state, 1);
  ASSERT_EQ(dialogs_.messages.size(), 1);
  EXPECT_TRUE(dialogs_.messages[0].contains(PathOf(1)));
  EXPECT_TRUE(dialogs_.messages[0].contains("stay readable until they close them"))
      << dialogs_.messages[0].toStdString();
  EXPECT_TRUE(window_->LocksPending());

  window_->FinishPendingLocks();
  EXPECT_TRUE(window_->LocksPending()) << "the file is still open";
  window_->FinishPendingLocks();
  EXPECT_FALSE(window_->LocksPending());
  EXPECT_EQ(Status(), "The programs closed their files: every encrypted folder is locked now.");
  EXPECT_EQ(encryption_.finishCalls, 3);

  // A plain folder's Hide asks the engine nothing of the kind.
  Select(PathOf(0));
  window_->menuhide->trigger();
  EXPECT_EQ(encryption_.finishCalls, 3);
  EXPECT_EQ(dialogs_.messages.size(), 1);

  // Lock hides without asking and says so only once the user is in again.
  for (ScriptedItem& item : script_.items) item.state = 0;
  window_->RefreshList();
  encryption_.stillWaiting = {{PathOf(1).toStdString()}};
  window_->Lock1->trigger();
  ASSERT_FALSE(window_->Unlocked());
  EXPECT_TRUE(Status().isEmpty()) << "no folder named over the locked window";
  EXPECT_EQ(dialogs_.messages.size(), 1) << "no box either";
  window_->Unlock();  // as the password prompt does when the password is right
  EXPECT_TRUE(Status().contains(PathOf(1))) << Status().toStdString();
  EXPECT_TRUE(Status().contains("stay readable until they close them"));
  EXPECT_TRUE(window_->LocksPending());
}

TEST_F(EncryptionWindowTest, ThePassphraseChangesAndANewRecoveryKeyReplacesTheOld) {
  List({{"private", false}});
  const std::string oldRecoveryKey = SetPassphrase();
  Open();
  const std::string fresh = "quiet lantern mosaic harbor fig";
  struct Case {
    const char* name;
    std::string old, fresh;
    QString warning;  // empty: changed
  };
  const Case cases[] = {
      {"a wrong old passphrase", "not it at all", "another long passphrase here",
       "The encryption passphrase was not changed: "},
      {"the start-up password as the new one", kPassphrase, kStartUpPassword,
       "The encryption passphrase was not changed: the passphrase is the same as the start-up "
       "password"},
      {"the right old one", kPassphrase, fresh, {}},
      {"the recovery key for a forgotten one", oldRecoveryKey, kPassphrase + " again", {}},
  };
  std::string current = kPassphrase;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs_.warnings.clear();
    prompts_.changes = {{c.old, c.fresh}};
    window_->EncryptionPassphrase1->trigger();
    if (c.warning.isEmpty()) {
      EXPECT_TRUE(dialogs_.warnings.isEmpty()) << dialogs_.warnings.join('|').toStdString();
      EXPECT_TRUE(Status().startsWith("The encryption passphrase is changed"));
      EXPECT_FALSE(Opens(current)) << "the old one opens nothing";
      current = c.fresh;
    } else {
      ASSERT_EQ(dialogs_.warnings.size(), 1);
      EXPECT_TRUE(dialogs_.warnings[0].startsWith(c.warning)) << dialogs_.warnings[0].toStdString();
      EXPECT_FALSE(Opens(c.fresh));
    }
    EXPECT_TRUE(Opens(current));
  }

  prompts_.typed = {{"not it", false}, {current, false}};
  window_->NewRecoveryKey1->trigger();
  EXPECT_EQ(prompts_.problems.size(), 1);
  ASSERT_EQ(prompts_.recoveryKeys.size(), 1u);
  EXPECT_NE(prompts_.recoveryKeys[0], oldRecoveryKey);
  EXPECT_TRUE(Opens(prompts_.recoveryKeys[0], true));
  EXPECT_FALSE(Opens(oldRecoveryKey, true)) << "the old recovery key opens nothing";
  EXPECT_TRUE(Opens(current)) << "the passphrase stays";
}

// The real dialogs behind the window's questions: each one found on the screen while it waits,
// filled in and closed as a user would.
TEST_F(EncryptionWindowTest, TheRealDialogsTakeThePassphraseAndShowTheRecoveryKey) {
  SetEncryptionPrompts(nullptr);
  List({{"private", false}});
  Open();
  QStringList shown;
  std::string recoveryKey;
  bool keyGoneAfterClose = false;
  QTimer user;
  QObject::connect(&user, &QTimer::timeout, [&] {
    QWidget* top = QApplication::activeModalWidget();
    if (top == nullptr || !top->isVisible()) return;
    if (auto* encrypt = qobject_cast<TEncryptFolderDialog*>(top)) {
      shown.append("encrypt");
      encrypt->OkButton->click();
    } else if (auto* first = qobject_cast<TNewPassphraseDialog*>(top)) {
      shown.append("new passphrase");
      first->NewEdit->setText(QString::fromStdString(kPassphrase));
      first->ConfirmEdit->setText(QString::fromStdString(kPassphrase));
      first->OkButton->click();
    } else if (auto* key = qobject_cast<TRecoveryKeyDialog*>(top)) {
      shown.append("recovery key");
      recoveryKey = key->KeyText->text().toStdString();
      key->CloseButton->click();
      keyGoneAfterClose = key->KeyText->text().isEmpty() && !key->HoldsKey();
    } else if (auto* ask = qobject_cast<TAskPassphraseDialog*>(top)) {
      shown.append("passphrase");
      ask->Edit->setText(QString::fromStdString(kPassphrase));
      ask->OkButton->click();
    }
  });
  user.start(5);
  Select(PathOf(0));
  window_->menuencrypt->trigger();
  ASSERT_EQ(shown, (QStringList{"encrypt", "new passphrase", "recovery key"}));
  EXPECT_TRUE(Opens(recoveryKey, true)) << recoveryKey;
  EXPECT_TRUE(keyGoneAfterClose);
  EXPECT_EQ(encryption_.copies, std::vector<std::string>{"encrypt 0"});

  window_->menuhideall->trigger();
  ASSERT_TRUE(encryption_.master.empty());
  Select(PathOf(0));
  window_->menuunhide->trigger();
  EXPECT_EQ(shown.size(), 4);
  EXPECT_EQ(shown.back(), "passphrase");
  EXPECT_EQ(script_.items[0].state, 0);
  EXPECT_TRUE(dialogs_.warnings.isEmpty()) << dialogs_.warnings.join('|').toStdString();
}

// The same on the real engine, on a loop-mounted ext4: with "-O encrypt" the kernel's encryption
// serves it, without it gocryptfs does. The folder's bytes come back whole after Encrypt, Hide
// All and UnHide, and a Cancel during the copy leaves the folder and its parent as they were.
struct DiskCase {
  const char* backend;
  const char* mkfsOptions;
};

class EncryptionOnDiskTest : public EncryptionWindowTest,
                             public testing::WithParamInterface<DiskCase> {
 protected:
  void SetUp() override {
    EncryptionWindowTest::SetUp();
    if (!disk_.why().empty()) GTEST_SKIP() << disk_.why();
    environment_.Set("HOME", tree_.filePath("home").toStdString());
    environment_.Set("XDG_CACHE_HOME", tree_.filePath("cache").toStdString());
    QDir().mkpath(tree_.filePath("home"));
  }

  std::filesystem::path Folder(const std::string& name) const { return disk_.root() / name; }
  void ListOnDisk(const std::vector<std::filesystem::path>& folders) {
    LinuxHidingEngine engine;
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_TRUE(SUCCEEDED(engine.SetCurrentHidingEngine(kQuillmereApplicationId, &ok)) && ok);
    for (const std::filesystem::path& folder : folders) {
      const std::string path = folder.string();
      ASSERT_TRUE(SUCCEEDED(engine.AddItem(std::u16string(path.begin(), path.end()), 0, &ok)) &&
                  ok);
    }
  }
  void OpenOnDisk() {
    window_ = std::make_unique<TForm1>(std::make_unique<LinuxHidingEngine>());
    window_->SetConfigLocation({config_, false});
    window_->SetPassphraseCost(CheapestPassphraseCost());
    window_->Unlock();
  }
  // Why the engine cannot encrypt the folder here (this build's engine cannot encrypt at all,
  // or gocryptfs cannot mount); empty when it can, with the backend of this case.
  std::string WhyNotEncrypted() {
    Select(QString::fromStdString(Folder("private").string()));
    const Result<EncryptionPlan> plan = window_->hf->Engine().PlanEncryption(
        FolderListView::EngineIndexOf(*window_->hidelist->SelectedRow()));
    if (plan) {
      EXPECT_EQ(plan->backend, GetParam().backend);
      return {};
    }
    // The kernel's encryption of the image is this test's own doing: it must serve.
    if (plan.reason() != "this hiding engine cannot encrypt folders" &&
        std::string(GetParam().backend) == "kernel")
      ADD_FAILURE() << plan.reason();
    return plan.reason();
  }
  QString Backend() const {
    return std::string(GetParam().backend) == "kernel" ? "Encrypted (kernel)"
                                                       : "Encrypted (gocryptfs)";
  }

  test::SmallExt4 disk_{std::filesystem::path(tree_.filePath("disk.img").toStdString()),
                        std::filesystem::path(tree_.filePath("disk").toStdString()), 96,
                        GetParam().mkfsOptions};
};

TEST_P(EncryptionOnDiskTest, AFolderEncryptedHiddenAndShownWithThePassphraseKeepsEveryByte) {
  const std::filesystem::path folder = Folder("private");
  test::WriteFile(folder / "note.txt", "dear diary");
  test::WriteFile(folder / "sub/photo.raw", std::string(300000, '\x7f'));
  const auto before = test::Snapshot(folder);
  ListOnDisk({folder});
  OpenOnDisk();
  if (const std::string why = WhyNotEncrypted(); !why.empty()) GTEST_SKIP() << why;
  const QString path = QString::fromStdString(folder.string());

  Select(path);
  window_->menuencrypt->trigger();
  ASSERT_TRUE(dialogs_.warnings.isEmpty()) << dialogs_.warnings.join('|').toStdString();
  ASSERT_EQ(prompts_.recoveryKeys.size(), 1u);
  ASSERT_NE(RowOf(path), nullptr);
  EXPECT_EQ(RowOf(path)->toolTip(0), Backend());
  EXPECT_EQ(test::Snapshot(folder), before);

  window_->menuhideall->trigger();
  EXPECT_FALSE(window_->hf->Engine().HoldsMasterKey());
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(Column(0), QStringList{"Hidden"});

  prompts_.typed = {{"a wrong passphrase", false}, {kPassphrase, false}};
  Select(path);
  window_->menuunhide->trigger();
  EXPECT_EQ(prompts_.whys.size(), 1);
  EXPECT_EQ(prompts_.problems.size(), 1);
  EXPECT_EQ(Column(0), QStringList{"Visible"});
  EXPECT_EQ(test::Snapshot(folder), before) << "every byte back";
  EXPECT_TRUE(dialogs_.warnings.isEmpty()) << dialogs_.warnings.join('|').toStdString();

  // Decrypted, it is an ordinary listed folder again, with the same bytes.
  dialogs_.questionAnswers = {true};
  Select(path);
  ASSERT_TRUE(window_->menudecrypt->isEnabled());
  window_->menudecrypt->trigger();
  EXPECT_TRUE(dialogs_.warnings.isEmpty()) << dialogs_.warnings.join('|').toStdString();
  EXPECT_EQ(Status(), path + " is decrypted: an ordinary folder again.");
  EXPECT_TRUE(RowOf(path)->toolTip(0).isEmpty());
  EXPECT_TRUE(window_->hf->Engine().EncryptionAt(0).empty());
  EXPECT_EQ(test::Snapshot(folder), before);
}

TEST_P(EncryptionOnDiskTest, AHideWithAFileStillOpenNamesTheProgramAndLocksOnceItIsClosed) {
  const std::filesystem::path folder = Folder("private");
  test::WriteFile(folder / "notes.txt", "open in an editor");
  ListOnDisk({folder});
  OpenOnDisk();
  if (const std::string why = WhyNotEncrypted(); !why.empty()) GTEST_SKIP() << why;
  const QString path = QString::fromStdString(folder.string());
  window_->menuencrypt->trigger();
  ASSERT_EQ(RowOf(path)->toolTip(0), Backend()) << dialogs_.warnings.join('|').toStdString();

  auto editor = std::make_unique<test::BusyChild>(folder, test::BusyChild::Use::OpenFile);
  const QString program = QString::fromStdString(editor->Listed());
  dialogs_.questionAnswers = {true};
  Select(path);
  window_->menuhide->trigger();
  ASSERT_EQ(dialogs_.questions.size(), 1);
  EXPECT_TRUE(dialogs_.questions[0].contains(program)) << dialogs_.questions[0].toStdString();
  EXPECT_EQ(Column(0), QStringList{"Hidden"});
  ASSERT_EQ(dialogs_.messages.size(), 1);
  EXPECT_TRUE(dialogs_.messages[0].contains(path + " (open in " + program + ")"))
      << dialogs_.messages[0].toStdString();
  EXPECT_TRUE(window_->LocksPending());

  window_->FinishPendingLocks();
  EXPECT_TRUE(window_->LocksPending()) << "the file is still open";
  editor.reset();
  // gocryptfs's daemon, unmounted lazily, ends a moment after the last file is closed.
  EXPECT_TRUE(test::WaitUntil(
      [&] {
        window_->FinishPendingLocks();
        return !window_->LocksPending();
      },
      std::chrono::seconds(10)));
  EXPECT_EQ(Status(), "The programs closed their files: every encrypted folder is locked now.");
}

TEST_P(EncryptionOnDiskTest, CancelDuringTheCopyLeavesTheFolderAndItsParentAsTheyWere) {
  const std::filesystem::path folder = Folder("private");
  for (int i = 0; i < 40; ++i)
    test::WriteFile(folder / ("part" + std::to_string(i)), std::string(512 * 1024, 'a' + i % 26));
  const auto before = test::Snapshot(folder);
  const auto parentBefore = test::Snapshot(disk_.root());
  ListOnDisk({folder});
  SetPassphrase();
  OpenOnDisk();
  if (const std::string why = WhyNotEncrypted(); !why.empty()) GTEST_SKIP() << why;
  prompts_.typed = {{kPassphrase, false}};
  const QString path = QString::fromStdString(folder.string());

  bool cancelled = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* progress = qobject_cast<TProgressWindow*>(widget);
      if (progress == nullptr || !progress->isVisible() || cancelled) continue;
      progress->CancelButton->click();
      cancelled = true;
    }
  });
  watch.start(0);
  Select(path);
  window_->menuencrypt->trigger();
  watch.stop();

  ASSERT_TRUE(cancelled) << Status().toStdString() << dialogs_.warnings.join('|').toStdString()
                         << prompts_.problems.join('|').toStdString();
  if (RowOf(path)->toolTip(0).isEmpty()) {
    EXPECT_EQ(Status(), "Encrypting " + path + " was cancelled: the folder is as it was.");
    EXPECT_EQ(test::Snapshot(disk_.root()), parentBefore) << "no half copy left beside it";
  } else {
    // The copy ended before the Cancel reached it: the folder is encrypted, and whole.
    EXPECT_EQ(Status(), path + " is encrypted.");
  }
  EXPECT_EQ(test::Snapshot(folder), before);
  EXPECT_TRUE(dialogs_.warnings.isEmpty()) << dialogs_.warnings.join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Backends, EncryptionOnDiskTest,
                         testing::Values(DiskCase{"kernel", "-O encrypt"},
                                         DiskCase{"gocryptfs", ""}),
                         [](const testing::TestParamInfo<DiskCase>& info) {
                           return std::string(info.param.backend);
                         });

}  // namespace
}  // namespace quillmere
