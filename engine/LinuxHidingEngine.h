// Quillmere's own hiding engine: hides a folder by renaming it, within its parent folder, to a
// hidden name and taking away its permission bits. The folder list lives in a SQLite store.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FolderOps.h"
#include "HiddenMark.h"
#include "IHideMyFoldersAx.h"

namespace quillmere {

class EngineSession;

class LinuxHidingEngine : public IHideMyFoldersAx {
 public:
  // storeFolder holds one store per application identifier; it is created (mode 0700) when the
  // session opens.
  explicit LinuxHidingEngine(std::filesystem::path storeFolder = DefaultStoreFolder());
  ~LinuxHidingEngine() override;

  // $XDG_DATA_HOME/quillmere/engine, or ~/.local/share/quillmere/engine.
  static std::filesystem::path DefaultStoreFolder();

  // The identity of the open store, written into every hidden folder's mark; empty before a
  // session is open.
  std::string StoreIdentity() const;

  // Drops the record of the item at lItemIndex on purpose, whether or not its folder still
  // exists, after giving its last known location (the hidden location while hidden). The only
  // way to drop a record whose folder may still exist. False with a reason otherwise.
  bool ForgetAt(std::int32_t lItemIndex, std::string* lastKnownLocation = nullptr);
  // Where the item's folder was last known to be; empty (with a reason) when there is no such
  // item.
  std::string LastKnownLocation(std::int32_t lItemIndex);

  // Holds the list's lock until the answer goes: for a step outside the engine that changes a
  // folder's permission bits. Empty, with a reason, when another program holds the list too
  // long. Not to be held across a call of this engine.
  ListHold HoldList();
  // For a step outside the engine that lends a folder's owner a permission bit for a moment:
  // holds the list's lock for that moment (unless listHeld: the caller holds it through
  // HoldList already) and records the lent bit in the list before it is lent, so that a
  // process killed before giving it back leaves a record that the next session gives it back
  // by. The answer must not outlive this engine's session.
  LendGuard Lender(bool listHeld = false);
  // The index of the listed item that is this folder (device and inode), or -1; hidden: whether
  // the list has it as hidden. Fixes the indexes as reading ItemCount does.
  std::int32_t FindListedFolder(const Identity& folder, bool& hidden);
  // Lists as Visible every item the list has as hidden whose folder is back under its own path
  // with permission bits (shown by other means); gives their paths.
  std::vector<std::string> SettleShownFolders();

  // Hands every listed item to `each` in index order, as stored: the path's bytes as given and
  // whether the user wants it hidden. Fixes the indexes as reading ItemCount does. False, with
  // a reason, when the list cannot be read. `each` must not call this engine.
  bool ReadList(const std::function<void(const std::string& path, bool hidden)>& each);

  std::string LastFailureReason() const override;
  bool LastFailureWasListChange() const override;
  bool ListChangedElsewhere() override;
  std::uint64_t ListMark() override;
  bool ItemsChangedSince(std::uint64_t mark, std::vector<std::int32_t>& indexes) override;

  HRESULT EnableHiding(VARIANT_BOOL* pbSuccess) override;
  HRESULT DisableHiding(VARIANT_BOOL* pbSuccess) override;
  HRESULT UnhideAllFiles(VARIANT_BOOL* pbSuccess) override;
  HRESULT AddItem(const WideString& strFileName, VARIANT_BOOL bInitialState,
                  VARIANT_BOOL* pbSuccess) override;
  HRESULT RemoveAt(std::int32_t lItemIndex, VARIANT_BOOL* pbSuccess) override;
  HRESULT GetItemFile(std::int32_t lItemIndex, WideString* pstrFileName,
                      VARIANT_BOOL* pbSuccess) override;
  HRESULT GetItemState(std::int32_t lItemIndex, VARIANT_BOOL* pbState,
                       VARIANT_BOOL* pbSuccess) override;
  HRESULT SetItemState(std::int32_t lItemIndex, VARIANT_BOOL bNewState,
                       VARIANT_BOOL* pbSuccess) override;
  // In batches: one journal transaction and one flush per file system for many folders.
  std::vector<ItemStateAnswer> SetItemStates(
      const std::vector<std::int32_t>& indexes, VARIANT_BOOL newState,
      const std::function<bool(std::size_t done)>& keepGoing) override;
  HRESULT SetCurrentHidingEngine(const WideString& strApplicationId,
                                 VARIANT_BOOL* pbSuccess) override;
  HRESULT AddCurProcessToWhiteAppList(VARIANT_BOOL* pbSuccess) override;
  HRESULT get_ItemCount(std::int32_t* plCount) override;

  std::string EncryptionAt(std::int32_t index) override;
  Result<EncryptionPlan> PlanEncryption(std::int32_t index) override;
  Outcome EncryptAt(std::int32_t index, const CopyProgress& progress,
                    const std::atomic<bool>* stop) override;
  Outcome DecryptAt(std::int32_t index, const CopyProgress& progress,
                    const std::atomic<bool>* stop) override;
  void UseMasterKey(SecretBytes master) override;
  void ForgetMasterKey() override;
  bool HoldsMasterKey() const override;
  bool LastFailureNeedsKey() const override;
  std::vector<std::string> FinishPendingLocks() override;

 private:
  // Runs `read` on item lItemIndex of the current list; false when there is no such item.
  template <class Read>
  HRESULT ReadItem(std::int32_t lItemIndex, VARIANT_BOOL* pbSuccess, Read read);

  std::unique_ptr<EngineSession> session_;
};

}  // namespace quillmere
