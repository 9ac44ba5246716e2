#include "RenameHider.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "EngineStepHook.h"
#include "ErrnoText.h"
#include "HiddenMark.h"
#include "RefusalTexts.h"

namespace quillmere {

namespace {

bool IsBareHandle(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_PATH) != 0;
}

// Whether the kernel keeps a set-group-ID bit that we set on an object of group gid.
bool KeepsSetGroupId(gid_t gid) {
  if (::geteuid() == 0 || ::getegid() == gid) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::string buffer(static_cast<std::size_t>(count) * sizeof(gid_t), '\0');
  auto* groups = reinterpret_cast<gid_t*>(buffer.data());
  const int got = ::getgroups(count, groups);
  for (int i = 0; i < got; ++i)
    if (groups[i] == gid) return true;
  return false;
}

// A non-root owner needs read and write permission on a folder to change its mark.
bool NeedsOwnerAccess(mode_t mode, uid_t euid = ::geteuid()) {
  return euid != 0 && (mode & 0700) != 0700;
}

std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

Settlement Unclear(Outcome why) {
  return {Repair::Unclear, std::move(why)};
}

std::string NameOf(const std::string& path) {
  std::string parent, name;
  SplitPath(path, parent, name);
  return name;
}

// Whether the object under the hidden name is still the folder the step renamed there.
bool UnderHiddenName(const FolderStep& step) {
  const EntryInfo entry = ProbeEntry(step.dir->fd(), step.next.hiddenName);
  return entry.exists() && !entry.isSymlink && entry.identity() == step.id;
}

// Turns next into the entry that closes a step: none open, the folder hidden or shown, in state.
void CloseEntry(StoredItem& next, bool hidden, int state) {
  next.pending = PendingStep::None;
  next.state = state;
  next.placed = hidden;
  if (!hidden) next.hiddenName.clear();
}

// Our rename took another object than the folder, which went back where it was: under the
// folder's own name, beside it, or (putBackAs empty) left under the hidden name.
std::string SwappedWhileHiding(const StoredItem& item, const FolderStep& step,
                               const CheckedRename& renamed) {
  if (renamed.putBackAs == step.name)
    return "another program moved it while it was being hidden and put something else in its "
           "place; that was put back and the folder left unlocked";
  return "another program moved it while it was being hidden and put something else in its "
         "place, which now sits at " +
         JoinPath(ParentOf(item.RealPath()),
                  renamed.putBackAs.empty() ? step.next.hiddenName.str() : renamed.putBackAs) +
         "; the folder was left unlocked";
}

std::string MovedWhileHiding(bool putBack) {
  return putBack ? "another program moved it while it was being hidden; what it put in its place "
                   "was put back, and the folder is back under its own name, unlocked"
                 : "another program moved it while it was being hidden; it was left unlocked";
}

// Another program put something under the hidden name before the rename back took it.
std::string SwappedWhileShowing(const StoredItem& item, const CheckedRename& back) {
  return "another program put something else under its hidden name while it was being shown; "
         "that was " +
         (back.putBackAs.empty()
              ? "left at " + item.path
              : "put back at " + JoinPath(ParentOf(item.RealPath()), back.putBackAs)) +
         ", nothing was given its permissions, and it stays hidden";
}

}  // namespace

const char* FolderStep::verb() const {
  switch (kind) {
    case PendingStep::Hide:
      return "hide";
    case PendingStep::Remove:
      return "remove";
    default:
      return "show";
  }
}

HiddenMark RenameHider::MarkFor(const StoredItem& item) const {
  if (item.encrypted()) {
    HiddenMark mark{{}, storeId_, item.mode, {}, item.parent, item.self};
    mark.encrypted = true;
    return mark;
  }
  return HiddenMark{item.RealPath(),         storeId_,    item.mode,
                    NameOf(item.RealPath()), item.parent, item.self};
}

RenameHider::RenameHider(EngineStore& store, std::string storeId)
    : store_(store), storeId_(std::move(storeId)) {}

std::string RenameHider::LastKnownLocation(const StoredItem& item) {
  if ((item.placed || item.pending != PendingStep::None) && !item.hiddenName.empty())
    return JoinPath(ParentOf(item.RealPath()), item.hiddenName);
  return item.RealPath();
}

std::string RenameHider::Seen(const StoredItem& item) const {
  if (!item.placed && item.pending == PendingStep::None) return {};
  return "; it was last seen hidden as " + LastKnownLocation(item);
}

Outcome RenameHider::Fail(const char* verb, const StoredItem& item, const std::string& why) {
  return Outcome::Failed(std::string("could not ") + verb + " " + item.path + ": " + why);
}

void RenameHider::Journal(StoredItem& item, const StoredItem& next, bool closing) {
  store_.UpdateItem(next, closing, next.self != item.self || next.parent != item.parent);
  item = next;
}

Outcome RenameHider::OpenParent(StoredItem& item, const char* verb, FolderHandle& dir,
                                std::string& name) {
  std::string parent;
  SplitPath(item.RealPath(), parent, name);
  Result<FolderHandle> opened = OpenFolderNoSymlinks(parent);
  if (!opened.ok()) {
    const int error = opened.error();
    if (error == ELOOP) return Fail(verb, item, refusal::LeadsElsewhere(item.path) + Seen(item));
    if (error == ENOENT) return Fail(verb, item, parent + " does not exist" + Seen(item));
    return Fail(verb, item, "could not open " + parent + ": " + ErrnoText(error) + Seen(item));
  }
  dir = std::move(opened).value();
  struct stat st {};
  if (const int error = StatHandle(dir.fd(), st))
    return Fail(verb, item, refusal::CannotLookAt(parent, error));
  if (!item.parent.known()) {
    // Lists from older versions did not record it: learnt on first use.
    StoredItem next = item;
    next.parent = IdentityOf(st);
    Journal(item, next);
  } else if (IdentityOf(st) != item.parent) {
    return Fail(verb, item, refusal::LeadsElsewhere(item.path) + Seen(item));
  }
  return Outcome::Ok();
}

Outcome RenameHider::OpenStepParent(StoredItem& item, const char* verb, FolderStep& step,
                                    ParentFolders* parents) {
  std::string parent;
  SplitPath(item.RealPath(), parent, step.name);
  if (parents && item.parent.known()) {
    const auto known = parents->find(parent);
    if (known != parents->end()) {
      // A handle stays on the object it was opened on: what it was found to be then, it is.
      if (known->second.id != item.parent)
        return Fail(verb, item, refusal::LeadsElsewhere(item.path) + Seen(item));
      step.dir = known->second.handle;
      return Outcome::Ok();
    }
  }
  step.dir = std::make_shared<FolderHandle>();
  if (Outcome done = OpenParent(item, verb, *step.dir, step.name); !done.ok()) return done;
  // OpenParent found the handle to be the item's recorded parent (or recorded it).
  if (parents) parents->emplace(parent, ParentFolder{step.dir, item.parent});
  return Outcome::Ok();
}

Result<FolderHandle> RenameHider::OpenOurs(const StoredItem& item, int dirFd,
                                           const std::string& name, bool* bare) {
  Result<FolderHandle> opened = OpenEntryFolder(dirFd, name, bare);
  if (!opened.ok()) {
    const int error = opened.error();
    if (error == ENOTDIR || error == ELOOP) return FolderHandle();  // something that is no folder
    return opened;
  }
  FolderHandle self = std::move(opened).value();
  struct stat st {};
  if (const int error = StatHandle(self.fd(), st)) return Result<FolderHandle>::FromErrno(error);
  if (IdentityOf(st) != item.self) return FolderHandle();
  return self;
}

int RenameHider::Lock(const FolderHandle& self, bool flush) {
  if (const int error = ChangeMode(self.fd(), 0)) return error;
  if (flush && !IsBareHandle(self.fd()) && ::fsync(self.fd()) != 0) return errno;
  return 0;
}

int RenameHider::Unlock(FolderHandle& self, mode_t mode, mode_t& got, bool flush,
                        FolderHandle* markLater, bool readable) {
  const bool widen = NeedsOwnerAccess(mode);
  if (const int error = ChangeMode(self.fd(), widen ? (mode | 0700) : mode)) return error;
  if (widen) EngineStepDone("unlock:widened");
  int error = 0;
  FolderHandle reopened;
  if (!readable) {
    Result<FolderHandle> opened = ReopenForReading(self.fd());
    if (opened.ok()) reopened = std::move(opened).value();
  }
  const int readFd = readable ? self.fd() : reopened.fd();  // -1: none could be had
  const bool later = markLater && !widen;
  if (readFd >= 0 && !later) {
    // A mark left behind on a shown folder does no harm, so its removal decides nothing.
    RemoveHiddenMark(readFd);
  }
  if (widen && (error = ChangeMode(self.fd(), mode)) != 0) return error;
  if (flush && readFd >= 0 && ::fsync(readFd) != 0) return errno;
  struct stat st {};
  if ((error = StatHandle(self.fd(), st)) != 0) return error;
  got = st.st_mode & 07777;
  if (later) *markLater = readable ? std::move(self) : std::move(reopened);
  return 0;
}

void RenameHider::TakeOffMarks(const std::vector<int>& folderFds, WorkerPool& workers) {
  workers.ForEach(folderFds.size(), [&](std::size_t i) { RemoveHiddenMark(folderFds[i]); });
}

Settlement RenameHider::RepairItem(StoredItem& item, const char* verb) {
  FolderHandle dir;
  std::string name;
  // A folder that cannot be looked at may still exist: never take that for its absence.
  if (Outcome done = OpenParent(item, verb, dir, name); !done.ok()) return Unclear(done);
  Result<FolderHandle> openedAtPath = OpenOurs(item, dir.fd(), name);
  Result<FolderHandle> openedAtHidden = item.hiddenName.empty()
                                            ? Result<FolderHandle>::FromErrno(ENOENT)
                                            : OpenOurs(item, dir.fd(), item.hiddenName);
  for (const int error : {openedAtPath.error(), openedAtHidden.error()}) {
    if (error != 0 && error != ENOENT) {
      return Unclear(Fail(verb, item, refusal::CannotLookFor(error) + Seen(item)));
    }
  }
  FolderHandle atPath = openedAtPath.ok() ? std::move(openedAtPath).value() : FolderHandle();
  const FolderHandle atHidden =
      openedAtHidden.ok() ? std::move(openedAtHidden).value() : FolderHandle();
  if (atPath.valid() == atHidden.valid()) {
    return Unclear(Fail(verb, item,
                        std::string("it was left mid-change and is found ") +
                            (atPath.valid() ? "under both its names"
                                            : "under neither its own nor its hidden name") +
                            "; it was left as it is" + Seen(item)));
  }
  StoredItem next = item;
  next.pending = PendingStep::None;
  mode_t got = 0;
  if (item.pending == PendingStep::Hide) {
    if (atHidden.valid()) {
      // Renamed already: complete the hide. The permission bits were recorded first.
      if (const int error = Lock(atHidden)) {
        return Unclear(Fail(verb, item, "could not finish hiding it: " + ErrnoText(error)));
      }
      next.placed = true;
      next.state = item.pendingState;
    } else if (const int error = Unlock(atPath, item.mode, got)) {
      // Not renamed yet: only its mark and perhaps the owner's access were added.
      return Unclear(Fail(verb, item, "could not undo hiding it: " + ErrnoText(error)));
    } else {
      next.hiddenName.clear();
    }
  } else if (atPath.valid()) {
    // Renamed back already: give back the permissions and complete the unhide or removal.
    if (const int error = Unlock(atPath, item.mode, got)) {
      return Unclear(Fail(verb, item, "could not finish showing it: " + ErrnoText(error)));
    }
    SyncFolder(dir.fd());
    if (item.pending == PendingStep::Remove) {
      store_.DeleteItem(item.id);
      return {Repair::Removed, Outcome::Ok()};
    }
    next.placed = false;
    next.hiddenName.clear();
    next.state = item.pendingState;
  } else {
    // Still under the hidden name: stay hidden; whatever was given back is taken away again.
    const int markError = WriteHiddenMark(atHidden.fd(), MarkFor(item));
    (void)markError;  // the folder carried it before; a folder without one stays tracked here
    if (const int error = Lock(atHidden)) {
      return Unclear(Fail(verb, item, "could not hide it again: " + ErrnoText(error)));
    }
  }
  Journal(item, next);
  return {Repair::Settled, Outcome::Ok()};
}

Settlement RenameHider::Settle(StoredItem& item, const char* verb) {
  if (item.pending == PendingStep::None) return {Repair::Settled, Outcome::Ok()};
  return RepairItem(item, verb);
}

Outcome RenameHider::Hide(StoredItem& item, int newState) {
  FolderStep step;
  if (Outcome done = PrepareHide(item, newState, step); !done.ok()) {
    if (!step.absent || !AdoptHiddenByMark(item, step.dir->fd())) return done;
    if (item.state != newState) {
      StoredItem next = item;
      next.state = newState;
      Journal(item, next);
    }
    return EnsureHidden(item);
  }
  // Written before the rename but not waited for. A killed process leaves the entry in the
  // log, which the system writes out all the same. A power cut may take it while the rename
  // lasts: the folder, listed as shown, is then found under its hidden name by its mark
  // (AdoptHiddenByMark) when it is next hidden or shown. Nothing is lost either way.
  Journal(item, step.next, true);
  EngineStepDone("hide:journaled");
  if (Outcome done = ActHide(item, step, true); !done.ok()) return done;
  if (Outcome done = Flushed(item, step, 0); !done.ok()) return done;
  Journal(item, step.next, true);
  EngineStepDone("hide:done");
  return Outcome::Ok();
}

Outcome RenameHider::PrepareHide(StoredItem& item, int newState, FolderStep& step,
                                 ParentFolders* parents) {
  const char* verb = "hide";
  step.kind = PendingStep::Hide;
  if (Outcome done = OpenStepParent(item, verb, step, parents); !done.ok()) return done;
  Result<FolderHandle> opened = OpenEntryFolder(step.dir->fd(), step.name, &step.bare);
  if (!opened.ok()) {
    const int error = opened.error();
    if (error == ENOENT) {
      step.absent = true;
      return Fail(verb, item, "it does not exist");
    }
    if (error == ENOTDIR || error == ELOOP) return Fail(verb, item, "it is no longer a folder");
    return Fail(verb, item, ErrnoText(error));
  }
  step.self = std::move(opened).value();
  struct stat st {};
  if (const int error = StatHandle(step.self.fd(), st)) return Fail(verb, item, ErrnoText(error));
  step.id = IdentityOf(st);
  if (step.id != item.self) return Fail(verb, item, refusal::LeadsElsewhere(item.path));
  const uid_t euid = ::geteuid();
  if (euid != 0 && st.st_uid != euid) return Fail(verb, item, "it belongs to another user");
  step.mode = st.st_mode & 07777;
  step.lendsOwner = NeedsOwnerAccess(step.mode, euid);
  if ((step.mode & S_ISGID) != 0 && !KeepsSetGroupId(st.st_gid))
    return Fail(verb, item,
                "its set-group-ID bit would be lost when it is shown again, because its group "
                "is not one of yours");

  step.next = item;
  step.next.mode = step.mode;
  step.next.pending = PendingStep::Hide;
  step.next.pendingState = newState;
  step.next.hiddenName = MakeHiddenName();
  return Outcome::Ok();
}

Outcome RenameHider::MarkToHide(FolderStep& step) {
  int error = 0;
  // The mark is written through the handle, so a non-root owner needs read and write
  // permission on the folder first; the recorded bits put them back.
  if (step.lendsOwner && (error = ChangeMode(step.self.fd(), step.mode | 0700)) != 0)
    return Outcome::Failed(ErrnoText(error));
  if (step.bare) {
    Result<FolderHandle> readable = ReopenForReading(step.self.fd());
    if (!readable.ok()) return Outcome::Failed(ErrnoText(readable.error()));
    step.self = std::move(readable).value();
    step.bare = false;
  }
  error = WriteHiddenMark(step.self.fd(), MarkFor(step.next));
  if (error != 0 && error != ENOTSUP && error != EOPNOTSUPP)
    return Outcome::Failed("could not mark it: " + MarkErrorText(error));
  return Outcome::Ok();
}

CheckedRename RenameHider::RenameToHidden(StoredItem& item, FolderStep& step) {
  const int dirFd = step.dir->fd();
  StoredItem& next = step.next;
  CheckedRename renamed = RenameChecked(dirFd, step.name, next.hiddenName, step.id);
  for (int attempt = 1; attempt < 5 && renamed.error == EEXIST; ++attempt) {
    next.hiddenName = MakeHiddenName();
    Journal(item, next);
    renamed = RenameChecked(dirFd, step.name, next.hiddenName, step.id);
  }
  return renamed;
}

bool RenameHider::RollBack(StoredItem& item, FolderStep& step, HideReached reached) {
  const int dirFd = step.dir->fd();
  StoredItem& next = step.next;
  mode_t got = 0;
  Unlock(step.self, step.mode, got);
  bool back = true;  // under its own name again
  bool close = true;
  switch (reached) {
    case HideReached::Marked:
      break;
    case HideReached::Exchanged:
      // Off the hidden name either way: the step is closed even when the exchange stays.
      back = UndoExchange(dirFd, next.hiddenName, step.name, step.self, step.id);
      if (back) SyncFolder(dirFd);
      break;
    case HideReached::Renamed: {
      // Renamed back only when the rename is found to have moved this folder; anything else
      // that the hidden name led to meanwhile is put back under it.
      const CheckedRename renamed =
          RenameChecked(dirFd, next.hiddenName, step.name, step.self.fd());
      back = close = renamed.error == 0 && !renamed.swapped;
      if (back) SyncFolder(dirFd);
      break;
    }
  }
  if (close) {
    // Back to where it was before the rename: the recorded bits, no mark, no open step.
    next.pending = PendingStep::None;
    next.hiddenName.clear();
    Journal(item, next);
  }
  return back;
}

Outcome RenameHider::ActHide(StoredItem& item, FolderStep& step, bool flush) {
  const char* verb = "hide";
  const int dirFd = step.dir->fd();
  auto giveUp = [&](const std::string& why) {
    RollBack(item, step, HideReached::Marked);
    return Fail(verb, item, why);
  };
  // The name may have been given to another entry since the rename; only the folder opened
  // before is ever locked, and only while it is the one under the hidden name.
  auto movedAway = [&] {
    return Fail(verb, item, MovedWhileHiding(RollBack(item, step, HideReached::Exchanged)));
  };

  if (Outcome marked = MarkToHide(step); !marked.ok()) return giveUp(marked.reason());
  const CheckedRename renamed = RenameToHidden(item, step);
  if (renamed.error != 0) return giveUp(ErrnoText(renamed.error));
  if (renamed.swapped) {
    // What our rename took was put in place of the folder: it went back where it was.
    SyncFolder(dirFd);
    return giveUp(SwappedWhileHiding(item, step, renamed));
  }
  EngineStepDone("hide:renamed");
  if (flush) {
    if (const int syncError = SyncFolder(dirFd)) {
      // The rename may not last: keep the step open, so that the next use of the item settles
      // it from what is really on disk.
      return Fail(verb, item, ErrnoText(syncError));
    }
    EngineStepDone("hide:synced");
  }
  if (!UnderHiddenName(step)) return movedAway();
  if (const int error = Lock(step.self, flush)) {
    // Not ours to lock, or the change could not be made durable: put it back as it was.
    RollBack(item, step, HideReached::Renamed);
    return Fail(verb, item, refusal::CannotTakePermissions(error));
  }
  if (!UnderHiddenName(step)) return movedAway();
  EngineStepDone("hide:locked");
  return Outcome::Ok();
}

Outcome RenameHider::Flushed(const StoredItem& item, FolderStep& step, int syncError) {
  if (syncError != 0) return Fail(step.verb(), item, ErrnoText(syncError));
  CloseEntry(step.next, step.hiding(), step.next.pendingState);
  return Outcome::Ok();
}

Outcome RenameHider::ShownAsRecorded(const StoredItem& item, const FolderStep& step) {
  if (step.hiding() || step.got == item.mode) return Outcome::Ok();
  return Fail(step.verb(), item,
              "the system gave back its permission bits as " + Octal(step.got) + ", not " +
                  Octal(item.mode));
}

bool RenameHider::UndoExchange(int dirFd, const std::string& hiddenName, const std::string& name,
                               const FolderHandle& self, const Identity& id) {
  // Where the folder went: only an exchange within the parent can be undone.
  std::string movedTo;
  if (FindEntryByIdentity(dirFd, id, movedTo) != 0 || movedTo == hiddenName) return false;
  const EntryInfo foreign = ProbeEntry(dirFd, hiddenName);
  if (!foreign.exists()) return false;
  if (::renameat2(dirFd, hiddenName.c_str(), dirFd, movedTo.c_str(), RENAME_EXCHANGE) != 0)
    return false;
  // Each back in its place, checked by identity, or nothing more is done.
  if (!EntryIs(dirFd, hiddenName, self.fd()) ||
      ProbeEntry(dirFd, movedTo).identity() != foreign.identity())
    return false;
  const CheckedRename back = RenameChecked(dirFd, hiddenName, name, self.fd());
  return back.error == 0 && !back.swapped;
}

Outcome RenameHider::EnsureHidden(StoredItem& item) {
  FolderHandle dir;
  std::string name;
  if (Outcome done = OpenParent(item, "hide", dir, name); !done.ok()) return done;
  int error = 0;
  Result<FolderHandle> openedHidden = OpenOurs(item, dir.fd(), item.hiddenName);
  const FolderHandle hidden = openedHidden.ok() ? std::move(openedHidden).value() : FolderHandle();
  if (hidden.valid()) {
    struct stat st {};
    if ((error = StatHandle(hidden.fd(), st)) != 0) return Fail("hide", item, ErrnoText(error));
    if ((st.st_mode & 07777) == 0) return Outcome::Ok();
    WriteHiddenMark(hidden.fd(), MarkFor(item));
    if ((error = Lock(hidden)) != 0)
      return Fail("hide", item, refusal::CannotTakePermissions(error));
    return Outcome::Ok();
  }
  Result<FolderHandle> visible = OpenOurs(item, dir.fd(), name);
  if (visible.ok() && visible->valid()) {
    // Listed hidden but brought back by hand: hide it again.
    StoredItem next = item;
    next.placed = false;
    next.hiddenName.clear();
    Journal(item, next);
    return Hide(item, item.state);
  }
  std::string movedTo;
  if (FindEntryByIdentity(dir.fd(), item.self, movedTo) == 0)
    return Fail("hide", item,
                refusal::RenamedWhileHidden(JoinPath(ParentOf(item.RealPath()), movedTo)));
  return Fail("hide", item, "it is not found under its hidden name" + Seen(item));
}

Outcome RenameHider::Show(StoredItem& item, int newState, PendingStep kind) {
  FolderStep step;
  step.kind = kind;
  const char* verb = step.verb();
  if (Outcome done = OpenStepParent(item, verb, step, nullptr); !done.ok()) return done;
  Result<FolderHandle> hidden = OpenOurs(item, step.dir->fd(), item.hiddenName, &step.bare);
  step.self = hidden.ok() ? std::move(hidden).value() : FolderHandle();
  if (!step.self.valid()) return ShowNotHidden(item, newState, step, hidden.error());
  if (ProbeEntry(step.dir->fd(), step.name).error != ENOENT)
    return Fail(verb, item, refusal::NameTaken(item.path));

  step.next = item;
  step.next.pending = kind;
  step.next.pendingState = newState;
  // Written before the step but not waited for: should a power cut lose it, the list still
  // says hidden under this name, and whatever part of the step reached the disk (bits given
  // back, or the folder back under its own name) is found there by identity and hidden again
  // by the next hide, which every start of the program makes. Nothing is lost either way.
  Journal(item, step.next, true);
  EngineStepDone(kind == PendingStep::Remove ? "remove:journaled" : "unhide:journaled");
  if (Outcome done = ActShow(item, step, true); !done.ok()) return done;
  if (Outcome done = Flushed(item, step, 0); !done.ok()) return done;
  return CloseShow(item, step);
}

Outcome RenameHider::ShowNotHidden(StoredItem& item, int newState, FolderStep& step,
                                   int hiddenError) {
  const char* verb = step.verb();
  const int dirFd = step.dir->fd();
  Result<FolderHandle> visible = OpenOurs(item, dirFd, step.name);
  step.self = visible.ok() ? std::move(visible).value() : FolderHandle();
  if (step.self.valid()) {
    // Someone renamed it back by hand; only the permissions are missing. Giving them back
    // may lend its owner access for a moment, so the step is on record first: killed in
    // that moment, the repair gives the folder its own bits, never the lent ones.
    step.next = item;
    step.next.pending = step.kind;
    step.next.pendingState = newState;
    Journal(item, step.next);
    if (const int error = Unlock(step.self, item.mode, step.got))
      return Fail(verb, item, refusal::CannotGiveBackPermissions(error));
    CloseEntry(step.next, false, newState);
    return CloseShow(item, step);
  }
  std::string movedTo;
  const int search = FindEntryByIdentity(dirFd, item.self, movedTo);
  if (search == 0)
    return Fail(verb, item,
                refusal::RenamedWhileHidden(JoinPath(ParentOf(item.RealPath()), movedTo)));
  if (search != ENOENT) return Fail(verb, item, refusal::CannotLookFor(search) + Seen(item));
  if (hiddenError != ENOENT)
    return Fail(verb, item, "its hidden name " + LastKnownLocation(item) + " holds something else");
  // Proven gone: its recorded parent holds neither its hidden name nor the folder.
  if (step.kind != PendingStep::Remove)
    return Fail(verb, item, "its hidden folder " + LastKnownLocation(item) + " no longer exists");
  store_.DeleteItem(item.id);
  return Outcome::Ok();
}

Outcome RenameHider::CloseShow(StoredItem& item, const FolderStep& step) {
  const bool removing = step.kind == PendingStep::Remove;
  if (removing)
    store_.DeleteItem(item.id, true);
  else
    Journal(item, step.next, true);
  EngineStepDone(removing ? "remove:done" : "unhide:done");
  return ShownAsRecorded(item, step);
}

bool RenameHider::PrepareShow(StoredItem& item, int newState, FolderStep& step,
                              ParentFolders& parents) {
  step.kind = PendingStep::Unhide;
  if (!OpenStepParent(item, "show", step, &parents).ok()) return false;
  Result<FolderHandle> hidden = OpenOurs(item, step.dir->fd(), item.hiddenName, &step.bare);
  step.self = hidden.ok() ? std::move(hidden).value() : FolderHandle();
  if (!step.self.valid() || ProbeEntry(step.dir->fd(), step.name).error != ENOENT) return false;
  step.next = item;
  step.next.pending = PendingStep::Unhide;
  step.next.pendingState = newState;
  return true;
}

Outcome RenameHider::ActShow(StoredItem& item, FolderStep& step, bool flush) {
  const bool removing = step.kind == PendingStep::Remove;
  const char* verb = step.verb();
  StoredItem& next = step.next;
  const int dirFd = step.dir->fd();

  // The name first, the bits after: the bits go only to the folder now under its own name,
  // checked through the handle, never to whatever the hidden name may have led to.
  // The handle was opened as the item's folder (OpenOurs): its identity is the recorded one.
  const CheckedRename back = RenameChecked(dirFd, item.hiddenName, step.name, item.self);
  if (back.error != 0 || back.swapped) {
    next.pending = PendingStep::None;
    Journal(item, next);
    if (back.swapped) return Fail(verb, item, SwappedWhileShowing(item, back) + Seen(item));
    return Fail(verb, item,
                back.error == EEXIST ? refusal::NameTaken(item.path)
                                     : ErrnoText(back.error) + "; it stays hidden");
  }
  EngineStepDone(removing ? "remove:renamed" : "unhide:renamed");
  if (const int error = Unlock(step.self, item.mode, step.got, flush,
                               flush ? nullptr : &step.markLater, !step.bare)) {
    // Under its own name without its bits: the open step makes the next use finish it.
    return Fail(verb, item, refusal::CannotGiveBackPermissions(error));
  }
  // From here the folder is held by the handle its mark comes off through.
  if (step.markLater.valid()) step.self = FolderHandle();
  EngineStepDone(removing ? "remove:unlocked" : "unhide:unlocked");
  if (flush) {
    if (const int syncError = SyncFolder(dirFd)) {
      // As for hiding: the step stays open until it is settled from what is on disk.
      return Fail(verb, item, ErrnoText(syncError));
    }
    EngineStepDone(removing ? "remove:synced" : "unhide:synced");
  }
  return Outcome::Ok();
}

Outcome RenameHider::Place(StoredItem& item, int newState, bool hidingEnabled) {
  const bool wantHidden = newState != 0 && hidingEnabled;
  if (wantHidden && !item.placed) return Hide(item, newState);
  if (!wantHidden && item.placed) return Show(item, newState, PendingStep::Unhide);
  if (item.state != newState) {
    StoredItem next = item;
    next.state = newState;
    Journal(item, next);
  }
  // Hidden in the list means hidden on disk: looked at, not taken on trust.
  return wantHidden ? EnsureHidden(item) : Outcome::Ok();
}

bool RenameHider::AdoptHiddenByMark(StoredItem& item, int dirFd) {
  if (item.placed || item.pending != PendingStep::None || !item.self.known()) return false;
  std::string found;
  if (FindEntryByIdentity(dirFd, item.self, found) != 0 || !IsMadeHiddenName(found)) return false;
  Result<FolderHandle> opened = OpenOurs(item, dirFd, found);
  if (!opened.ok() || !opened->valid()) return false;
  HiddenMark mark;
  if (ReadHiddenMark(opened->fd(), mark) != 0 || mark.storeId != storeId_ || mark.self != item.self)
    return false;
  StoredItem next = item;
  next.placed = true;
  next.hiddenName = found;
  next.mode = mark.mode & 07777;
  Journal(item, next);
  return true;
}

bool RenameHider::FindLostHide(StoredItem& item) {
  if (item.placed || item.pending != PendingStep::None || !item.self.known()) return false;
  FolderHandle dir;
  std::string name;
  if (!OpenParent(item, "show", dir, name).ok()) return false;
  if (ProbeEntry(dir.fd(), name).error != ENOENT) return false;
  return AdoptHiddenByMark(item, dir.fd());
}

bool RenameHider::SettleIfShown(StoredItem& item) {
  // Not placed: hiding is switched off, and a visible folder is what the list expects.
  if (item.state == 0 || !item.placed || item.pending != PendingStep::None) return false;
  FolderHandle dir;
  std::string name;
  if (!OpenParent(item, "settle", dir, name).ok()) return false;
  if (!item.hiddenName.empty()) {
    const Result<FolderHandle> hidden = OpenOurs(item, dir.fd(), item.hiddenName);
    if (hidden.ok() && hidden->valid()) return false;
  }
  const Result<FolderHandle> visible = OpenOurs(item, dir.fd(), name);
  struct stat st {};
  if (!visible.ok() || !visible->valid() || StatHandle(visible->fd(), st) != 0 ||
      (st.st_mode & 07777) == 0)
    return false;
  StoredItem next = item;
  next.state = 0;
  next.placed = false;
  next.hiddenName.clear();
  Journal(item, next);
  return true;
}

Outcome RenameHider::Remove(StoredItem& item) {
  if (!item.placed && item.pending == PendingStep::None) {
    store_.DeleteItem(item.id);
    return Outcome::Ok();
  }
  return Show(item, 0, PendingStep::Remove);
}

}  // namespace quillmere
