// Encrypt Folder and Decrypt Folder of one folder as the caller saw it on the list, for the
// window and the command-line tool alike: the index must still name the path seen, then the
// engine does the work.
#pragma once

#include <atomic>

#include "EncryptionTypes.h"
#include "FolderActions.h"
#include "IHideMyFoldersAx.h"
#include "Result.h"

namespace quillmere {

// What encrypting the folder would take, or why it cannot be encrypted.
Result<EncryptionPlan> PlanFolderEncryption(IHideMyFoldersAx& engine, const SeenFolder& folder);
// Both need the master key handed to the engine first (LastFailureNeedsKey tells when it was
// missing). A stop leaves the folder exactly as it was.
Outcome EncryptSeenFolder(IHideMyFoldersAx& engine, const SeenFolder& folder,
                          const CopyProgress& progress = {},
                          const std::atomic<bool>* stop = nullptr);
Outcome DecryptSeenFolder(IHideMyFoldersAx& engine, const SeenFolder& folder,
                          const CopyProgress& progress = {},
                          const std::atomic<bool>* stop = nullptr);

}  // namespace quillmere
