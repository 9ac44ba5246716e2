// Permission bits lent to a folder's owner for a moment outside a hide or unhide (to read or
// remove its mark), recorded in the store before they are lent, and given back by the next
// session should the process that lent them die before it did.
#pragma once

#include <sys/types.h>

#include "EngineStore.h"

namespace quillmere {

// The record for lending `bit` to the folder behind folderFd, whose own bits are `mode`: where
// it is (its parent folder, reached without symbolic links, and its name there) and which
// object it is. 0, or the errno that stops the lending (ENOENT when the folder is not where
// the system says it is).
int DescribeLend(int folderFd, mode_t mode, mode_t bit, LentBits& lent);

// Under the store's Lock: gives every folder on record its own bits back, found through its
// parent folder by device and inode and never through a symbolic link, and drops each record
// once its folder has them or is proven gone from its parent. A folder whose bits someone
// changed since is left as it is; a record whose parent cannot be reached now stays.
void ReturnLentBits(EngineStore& store);

}  // namespace quillmere
