// The file access layer the store opens its database through. SQLite's write-ahead log keeps
// its index in a "-shm" file mapped into memory; on a full disk a write into an unallocated
// page of it would kill the process by SIGBUS. This layer has every page of a mapped region
// allocated before SQLite may touch it, and maps nothing of the database file itself, so no
// store access can fault.
//
// The lock rule, for this layer and for everything the store does with its files: no
// descriptor of the database, its -wal or its -shm file may be opened and closed by our code
// while SQLite may hold locks on them. POSIX record locks belong to the process and the file,
// so closing any descriptor of the file drops every lock SQLite holds on it, through whichever
// descriptor it took them.
#pragma once

namespace quillmere {

// The layer's name for sqlite3_open_v2, registered with SQLite on first use; null when SQLite
// has no system file access to build on.
const char* AllocatedVfsName();

}  // namespace quillmere
