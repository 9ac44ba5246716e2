// The engine's commands on the folders of an open session, each with the list's lock held and
// the list fresh. False answers leave their reason in the session.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "EngineSession.h"
#include "ProtectedFolders.h"

namespace quillmere::folder_commands {

// A folder listed before it came to hold what Quillmere or the desktop needs stays visible; it
// can still be shown and removed. True, with why, when item may not be hidden now.
bool RefuseToHide(const ProtectedFolderSet& protectedNow, const StoredItem& item, std::string& why);

bool AddFolder(EngineSession& session, const WideString& widePath, VARIANT_BOOL initialState);
bool SetStateAt(EngineSession& session, std::int32_t index, VARIANT_BOOL newState);
// SetStateAt of a listed item, with the list's lock held and the list fresh; protectedNow: the
// protected folders when already known.
bool SetStateOf(EngineSession& session, StoredItem* item, VARIANT_BOOL newState,
                const ProtectedFolderSet* protectedNow);
bool RemoveAt(EngineSession& session, std::int32_t index);
// Drops the record at index, giving its last known location first.
bool ForgetAt(EngineSession& session, std::int32_t index, std::string* lastKnown);
// Lists as shown every hidden item whose folder is back in place; gives their paths.
std::vector<std::string> SettleShown(EngineSession& session);
// Switches hiding on or off and brings every folder in line with it.
bool SwitchHiding(EngineSession& session, bool enable);
bool UnhideAll(EngineSession& session);
bool TrustCurrentProcess(EngineSession& session);

}  // namespace quillmere::folder_commands
