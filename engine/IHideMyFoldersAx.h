// The operations Quillmere calls on a hiding engine. Every operation returns a failure code
// for the call itself and reports its answer through a VARIANT_BOOL out-value.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "EncryptionTypes.h"
#include "OleTypes.h"
#include "Result.h"
#include "SecretBytes.h"

namespace quillmere {

// One item's answer to SetItemStates.
struct ItemStateAnswer {
  bool reached = false;      // false: stopped before this item; nothing was done to it
  bool done = false;         // the item now has the state asked for
  bool listChanged = false;  // its index no longer names the item it named (see get_ItemCount)
  std::string reason;        // when not done: why, as LastFailureReason gives it
  // An encrypted folder: hiding locked it (locked), or hid it with files still open in it that
  // stay readable until closed (lockPending: FinishPendingLocks ends the lock later).
  bool locked = false;
  bool lockPending = false;
};

class IHideMyFoldersAx {
 public:
  virtual ~IHideMyFoldersAx() = default;

  virtual HRESULT EnableHiding(VARIANT_BOOL* pbSuccess) = 0;
  virtual HRESULT DisableHiding(VARIANT_BOOL* pbSuccess) = 0;
  virtual HRESULT UnhideAllFiles(VARIANT_BOOL* pbSuccess) = 0;
  virtual HRESULT AddItem(const WideString& strFileName, VARIANT_BOOL bInitialState,
                          VARIANT_BOOL* pbSuccess) = 0;
  virtual HRESULT RemoveAt(std::int32_t lItemIndex, VARIANT_BOOL* pbSuccess) = 0;
  virtual HRESULT GetItemFile(std::int32_t lItemIndex, WideString* pstrFileName,
                              VARIANT_BOOL* pbSuccess) = 0;
  virtual HRESULT GetItemState(std::int32_t lItemIndex, VARIANT_BOOL* pbState,
                               VARIANT_BOOL* pbSuccess) = 0;
  virtual HRESULT SetItemState(std::int32_t lItemIndex, VARIANT_BOOL bNewState,
                               VARIANT_BOOL* pbSuccess) = 0;
  virtual HRESULT SetCurrentHidingEngine(const WideString& strApplicationId,
                                         VARIANT_BOOL* pbSuccess) = 0;
  virtual HRESULT AddCurProcessToWhiteAppList(VARIANT_BOOL* pbSuccess) = 0;
  // The ItemCount property. Reading it also fixes which item each index names: until the next
  // read, index i means the item that was at i when the count was read.
  virtual HRESULT get_ItemCount(std::int32_t* plCount) = 0;

  // Why the last call answered false or failed, as words that read after "Quillmere " (for
  // example "could not hide /home/ann/Private: permission denied"); empty after a success or
  // when the engine gives no reason.
  virtual std::string LastFailureReason() const { return {}; }
  // True when the last call answered false because the item that its index named when the
  // count was last read is no longer on the list (another program changed the list).
  virtual bool LastFailureWasListChange() const { return false; }
  // True when another program has changed the list since the count was last read. Cheap
  // enough to ask several times a second.
  virtual bool ListChangedElsewhere() { return false; }
  // A mark of the list as the count last read it, for ItemsChangedSince; 0: the engine keeps
  // none.
  virtual std::uint64_t ListMark() { return 0; }
  // The indexes (as the count last read them) of the items whose path, state or encryption may
  // read otherwise than when `mark` was taken, in ascending order. False when the engine cannot
  // tell, as after items came or went: every item is to be read again then.
  virtual bool ItemsChangedSince(std::uint64_t mark, std::vector<std::int32_t>& indexes) {
    (void)mark;
    indexes.clear();
    return false;
  }

  // Gives each of the items at `indexes` the state `newState`, as SetItemState would one by one,
  // with one answer per index in the same order. An engine may change them in batches (fewer
  // transactions and flushes), with the same safety against a crash as one at a time.
  // `keepGoing(done)` is asked before each item (done = items answered so far); when it answers
  // false, that item and the rest are not reached and stay untouched. A failure of the call
  // itself for one item is that item's answer (its reason says so); the others go on.
  virtual std::vector<ItemStateAnswer> SetItemStates(
      const std::vector<std::int32_t>& indexes, VARIANT_BOOL newState,
      const std::function<bool(std::size_t done)>& keepGoing);

  // Encryption of listed folders. Hiding an encrypted folder locks it first; showing one
  // unlocks it after, which needs the master key (LastFailureNeedsKey tells when it was
  // missing). An engine that cannot encrypt answers these with its refusal.
  //
  // The backend of the item at index ("kernel", "gocryptfs"); empty for a folder that is not
  // encrypted, or when there is no such item.
  virtual std::string EncryptionAt(std::int32_t index);
  // What encrypting the visible item at index would take, or why it cannot be done (no backend
  // serves its disk, saying what would; no room for the copy; a mount point, socket, device or
  // FIFO inside; already encrypted).
  virtual Result<EncryptionPlan> PlanEncryption(std::int32_t index);
  // Encrypts the visible item's folder: an encrypted copy is made beside it, verified, put in
  // its place, and the old folder removed; every step journaled, so that a crash leaves either
  // folder whole at its path. Needs the master key. `stop` is looked at during the copy: once
  // set, the folder is left exactly as it was and the answer says it was stopped.
  virtual Outcome EncryptAt(std::int32_t index, const CopyProgress& progress,
                            const std::atomic<bool>* stop);
  // The same the other way: the folder's contents copied back out into a plain folder, which
  // stays listed as an ordinary one. Needs the master key.
  virtual Outcome DecryptAt(std::int32_t index, const CopyProgress& progress,
                            const std::atomic<bool>* stop);
  // The user's master key (kMasterKeyBytes), held in locked memory for showing and encrypting
  // until forgotten.
  virtual void UseMasterKey(SecretBytes master);
  virtual void ForgetMasterKey();
  virtual bool HoldsMasterKey() const;
  // True when the last call answered false only because it needed the master key and none
  // was held: the caller asks the passphrase, hands the key over and tries again.
  virtual bool LastFailureNeedsKey() const;
  // Locks again the hidden encrypted folders that were hidden while files in them were open;
  // gives the paths of those still waiting for their files to close.
  virtual std::vector<std::string> FinishPendingLocks();
};

// Why a call that returned `hr` failed or answered false: the engine's own words, else the
// failure code's text; empty when the engine answered false without saying why.
std::string FailureReason(const IHideMyFoldersAx& engine, HRESULT hr);
// `reason`, or the general words for an engine that gave none.
std::string ReasonOrRefused(std::string reason);
// The two at once: the text to print or show for a call that failed, never empty.
std::string FailureText(const IHideMyFoldersAx& engine, HRESULT hr);

}  // namespace quillmere
