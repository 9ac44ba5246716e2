// The engine's commands on the folders of an open session, each with the list's lock held and
// the list fresh.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "EngineSession.h"
#include "Outcome.h"
#include "ProtectedFolders.h"

namespace quillmere::folder_commands {

// A folder listed before it came to hold what Quillmere or the desktop needs stays visible; it
// can still be shown and removed. Failed, with why, when item may not be hidden now.
Outcome RefuseToHide(const ProtectedFolderSet& protectedNow, const StoredItem& item);

Outcome AddFolder(EngineSession& session, const WideString& widePath, VARIANT_BOOL initialState);
Outcome SetStateAt(EngineSession& session, std::int32_t index, VARIANT_BOOL newState);
// SetStateAt of a listed item, with the list's lock held and the list fresh; protectedNow: the
// protected folders when already known. An encrypted folder is locked before it is hidden and
// unlocked after it is shown, which needs the master key; unlockVisible: a visible one asked to
// be shown is unlocked too.
Outcome SetStateOf(EngineSession& session, StoredItem* item, VARIANT_BOOL newState,
                   const ProtectedFolderSet* protectedNow, bool unlockVisible = true);
Outcome RemoveAt(EngineSession& session, std::int32_t index);
// Drops the record at index, giving its last known location first.
Outcome ForgetAt(EngineSession& session, std::int32_t index, std::string* lastKnown);
// Lists as shown every hidden item whose folder is back in place; gives their paths.
std::vector<std::string> SettleShown(EngineSession& session);
// Switches hiding on or off and brings every folder in line with it.
Outcome SwitchHiding(EngineSession& session, bool enable);
Outcome UnhideAll(EngineSession& session);
Outcome TrustCurrentProcess(EngineSession& session);

// Encryption of the item at index; see IHideMyFoldersAx.
Result<EncryptionPlan> PlanEncryptionAt(EngineSession& session, std::int32_t index);
Outcome EncryptAt(EngineSession& session, std::int32_t index, bool encrypting,
                  const CopyControl& control);
// The paths of the hidden encrypted folders whose lock still waits for files to close.
std::vector<std::string> FinishPendingLocks(EngineSession& session);

}  // namespace quillmere::folder_commands
