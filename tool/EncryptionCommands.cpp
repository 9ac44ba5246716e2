#include "EncryptionCommands.h"

#include <cstdio>
#include <string>
#include <utility>

#include "CommandReport.h"
#include "EncryptionActions.h"
#include "EncryptionKeys.h"
#include "Escape.h"
#include "KeyPrompts.h"
#include "StoppableCopy.h"
#include "WideText.h"

namespace quillmere {

namespace {

std::string PathOf(const SeenFolder& folder) {
  return Utf16ToUtf8(folder.path).value_or("?");
}

std::string BackendWords(const std::string& backend) {
  if (backend == "kernel") return "the kernel's encryption";
  if (backend.empty()) return "encryption";
  return backend;
}

std::string Entries(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " entry" : " entries");
}

// A copy that the engine ran under `copy`: its outcome in the tool's words.
// Setting a first passphrase makes a new master key. Where folders are encrypted already, the
// key file that held theirs was lost: a new key would open none of them, so the recovery key
// has to bring the old one back instead.
Outcome NoLostKeyFile(IHideMyFoldersAx& engine) {
  std::int32_t count = 0;
  if (const HRESULT hr = engine.get_ItemCount(&count); FAILED(hr))
    return Outcome::Failed(FailureText(engine, hr));
  for (std::int32_t index = 0; index < count; ++index) {
    if (!engine.EncryptionAt(index).empty())
      return Outcome::Failed(
          "the key file of your encrypted folders is missing (" + KeyFileLocation::Default().main +
          "): put back your copy of it, or set a new passphrase with quillmere-engine "
          "passphrase --recovery-key");
  }
  return Outcome::Ok();
}

int CopyOutcome(const Outcome& done, const StoppableCopy& copy, const std::string& path,
                const std::string& stoppedBefore) {
  if (done) return 0;
  if (copy.Stopped()) return Refuse("stopped: " + path + " was left as it was, " + stoppedBefore);
  return Refuse(done.reason());
}

}  // namespace

Outcome GiveMasterKey(IHideMyFoldersAx& engine, const SecretInput& input, bool recoveryKey) {
  Result<SecretBytes> master = UnlockMasterKey(EncryptionKeys::ForUser(), input, recoveryKey);
  if (!master) return master.failure();
  engine.UseMasterKey(std::move(*master));
  return Outcome::Ok();
}

bool ShowingNeedsKey(IHideMyFoldersAx& engine, const std::vector<SeenFolder>& folders) {
  if (engine.HoldsMasterKey()) return false;
  for (const SeenFolder& folder : folders)
    if (folder.hidden && !engine.EncryptionAt(folder.index).empty()) return true;
  return false;
}

int EncryptCommand(LinuxHidingEngine& engine, std::int32_t index, const SecretInput& input) {
  const Result<SeenFolder> folder = SeenAt(engine, index);
  if (!folder) return Refuse(folder.reason());
  const std::string path = PathOf(*folder);
  // What the copy would take is checked before any secret is asked, so that a folder that
  // cannot be encrypted sets no passphrase.
  const Result<EncryptionPlan> plan = PlanFolderEncryption(engine, *folder);
  if (!plan) return Refuse(plan.reason());

  EncryptionKeys keys = EncryptionKeys::ForUser();
  if (!keys.HasPassphrase())
    if (const Outcome lost = NoLostKeyFile(engine); !lost) return Refuse(lost.reason());
  Result<SecretBytes> master =
      keys.HasPassphrase() ? UnlockMasterKey(keys, input, false) : SetFirstPassphrase(keys, input);
  if (!master) return Refuse(master.reason());
  engine.UseMasterKey(std::move(*master));

  std::fprintf(stderr,
               "quillmere-engine: encrypting %s with %s: %s, %s; the unencrypted folder is "
               "deleted afterwards, but its data may stay readable on the disk\n",
               EscapeForLine(path).c_str(), BackendWords(plan->backend).c_str(),
               Entries(plan->entries).c_str(), SizeText(plan->bytes).c_str());
  StoppableCopy copy("encrypting");
  const Outcome done = EncryptSeenFolder(engine, *folder, copy.Progress(), copy.StopFlag());
  copy.End();
  if (const int status = CopyOutcome(done, copy, path, "not encrypted")) return status;
  PrintLine("encrypted " + EscapeForLine(path) + " (" + plan->backend + ")");
  return 0;
}

int DecryptCommand(LinuxHidingEngine& engine, std::int32_t index, const SecretInput& input,
                   bool recoveryKey) {
  const Result<SeenFolder> folder = SeenAt(engine, index);
  if (!folder) return Refuse(folder.reason());
  const std::string path = PathOf(*folder);
  // A folder that is not encrypted is refused by the engine without a secret asked.
  bool keyGiven = false;
  if (!engine.EncryptionAt(index).empty()) {
    if (const Outcome key = GiveMasterKey(engine, input, recoveryKey); !key)
      return Refuse(key.reason());
    keyGiven = true;
  }
  StoppableCopy copy("decrypting");
  Outcome done = DecryptSeenFolder(engine, *folder, copy.Progress(), copy.StopFlag());
  if (!done && !keyGiven && !copy.Stopped() && engine.LastFailureNeedsKey()) {
    if (const Outcome key = GiveMasterKey(engine, input, recoveryKey); !key)
      return Refuse(key.reason());
    done = DecryptSeenFolder(engine, *folder, copy.Progress(), copy.StopFlag());
  }
  copy.End();
  if (const int status = CopyOutcome(done, copy, path, "still encrypted")) return status;
  PrintLine("decrypted " + EscapeForLine(path));
  return 0;
}

int PassphraseCommand(IHideMyFoldersAx& engine, const SecretInput& input, bool recoveryKey) {
  EncryptionKeys keys = EncryptionKeys::ForUser();
  if (!recoveryKey && !keys.HasPassphrase()) {
    if (const Outcome lost = NoLostKeyFile(engine); !lost) return Refuse(lost.reason());
    const Result<SecretBytes> master = SetFirstPassphrase(keys, input);
    if (!master) return Refuse(master.reason());
    PrintLine("the passphrase is set");
    return 0;
  }
  const Result<SecretBytes> master =
      UnlockMasterKey(keys, input, recoveryKey, "Current passphrase: ");
  if (!master) return Refuse(master.reason());
  const Result<SecretBytes> passphrase =
      AskNewPassphrase(keys, input, "New passphrase: ", "Repeat the new passphrase: ");
  if (!passphrase) return Refuse(passphrase.reason());
  if (const Outcome changed = keys.ChangePassphrase(*master, *passphrase); !changed)
    return Refuse(changed.reason());
  PrintLine("the passphrase is changed: the old one opens nothing from now on");
  return 0;
}

int RecoveryKeyCommand(const SecretInput& input) {
  EncryptionKeys keys = EncryptionKeys::ForUser();
  if (!keys.HasPassphrase())
    return Refuse(
        "no passphrase is set yet, so there is no recovery key to replace: encrypt a folder, "
        "or set one with quillmere-engine passphrase");
  const Result<SecretBytes> master = UnlockMasterKey(keys, input, false);
  if (!master) return Refuse(master.reason());
  const Result<SecretBytes> text = keys.NewRecoveryKey(*master);
  if (!text) return Refuse(text.reason());
  PrintRecoveryKey(*text);
  return 0;
}

}  // namespace quillmere
