#include "FileUtil.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "HostError.h"
#include "IPlugThreads.h"

namespace veska {

void RefuseDirectory(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw HostError(path + ": is a directory, not a file");
}

std::vector<uint8_t> ReadFileBytes(const std::string& path, size_t maxBytes) {
  RefuseDirectory(path);
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) throw HostError(path + ": cannot open: " + strerror(errno));
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  size_t n;
  while (bytes.size() <= maxBytes &&
         (n = fread(buf, 1, std::min(sizeof buf, maxBytes + 1 - bytes.size()), f)) > 0)
    bytes.insert(bytes.end(), buf, buf + n);
  bool failed = ferror(f) != 0;
  int err = errno;
  fclose(f);
  if (failed) throw HostError(path + ": cannot read: " + strerror(err));
  return bytes;
}

namespace {

// The named temporary files that exist now, for the signal handler: a fixed table it reads
// without a lock or an allocation. A slot's path is complete before its state says so. Every
// member has a constant initialiser, so the table is zeroed memory that no start-up code touches:
// a constructor run at start would fault in every slot's page (4 MB for a thousand slots).
enum SlotState : int { kFree, kClaimed, kLive };
struct TempSlot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX] = {};
};
constexpr int kTempSlots = kMaxLiveTemporaries;
TempSlot gTemps[kTempSlots];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");

// The program ends by the signal itself, never by an exit status that looks like it: a shell that
// sees its child end by SIGINT stops too (a loop over files ends at Ctrl-C), where an exit with
// 130 tells it that the child handled the signal and the script goes on.
void OnTerminationSignal(int sig) {
  RemoveLiveTemporaries();
  struct sigaction dfl;
  memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigaction(sig, &dfl, nullptr);
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, sig);
  raise(sig);
  sigprocmask(SIG_UNBLOCK, &just, nullptr);
  _exit(128 + sig);
}

int ClaimSlot() {
  for (int i = 0; i < kTempSlots; ++i) {
    int expected = kFree;
    if (gTemps[i].state.compare_exchange_strong(expected, kClaimed)) return i;
  }
  return -1;
}

std::string DirName(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a chain of symbolic links ends at (which need not exist yet).
std::string FollowLinks(const std::string& path) {
  std::string p = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    char target[PATH_MAX];
    const ssize_t n = readlink(p.c_str(), target, sizeof target - 1);
    if (n < 0) throw HostError(path + ": cannot read the symbolic link: " + strerror(errno));
    target[n] = 0;
    p = target[0] == '/' ? std::string(target) : DirName(p) + "/" + target;
  }
  throw HostError(path + ": " + strerror(ELOOP));
}

// The folders where O_TMPFILE is refused (an old kernel, a file system without it).
bool NoUnnamedFiles(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

// Writes into out (PATH_MAX bytes) a fresh name in dir by the one pattern of every temporary
// and backup here, "veska." and six letters or digits: short and of its own, so that it fits
// wherever the target's name fits, however long that is. Returns false when dir is too long.
bool FreshName(const std::string& dir, char* out) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::atomic<unsigned> counter{0};
  uint64_t r = 0;
  if (getrandom(&r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r)) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    r = (static_cast<uint64_t>(t.tv_nsec) << 20) ^ static_cast<uint64_t>(getpid()) ^ (uint64_t{counter++} << 40);
  }
  const std::string name = dir + "/veska.";
  if (name.size() + 6 >= PATH_MAX) return false;
  memcpy(out, name.data(), name.size());
  for (size_t i = 0; i < 6; ++i, r /= 62) out[name.size() + i] = kChars[r % 62];
  out[name.size() + 6] = 0;
  return true;
}

// Calls make(name) with fresh names in dir (written into out) until it does not fail with
// EEXIST; returns 0 or the error number.
template <typename Fn>
int WithFreshName(const std::string& dir, char* out, Fn&& make) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!FreshName(dir, out)) return ENAMETOOLONG;
    const int err = make(static_cast<const char*>(out));
    if (err != EEXIST) return err;
  }
  return EEXIST;
}

// A private file with no name in dir, or -1 with errno set. Without O_TMPFILE the file is made
// by name and unlinked at once, the termination signals held back in between.
int OpenUnnamed(const std::string& dir) {
  const int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || !NoUnnamedFiles(errno)) return fd;
  char name[PATH_MAX];
  int named = -1;
  const int err = WithTerminationSignalsBlocked([&] {
    return WithFreshName(dir, name, [&](const char* n) {
      named = open(n, O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
      if (named < 0) return errno;
      unlink(n);
      return 0;
    });
  });
  errno = err;
  return named;
}

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Whether the file with no name behind fd can be given one through /proc (mounted, and showing
// this process): linkat needs a path to it, as does reading it back by name. Without, a file
// is made by name from the start rather than failing once the work is done. (Linking the
// descriptor itself, AT_EMPTY_PATH, takes a privilege ordinary users lack.)
bool LinkableThroughProc(int fd) {
  struct stat mine, seen;
  return fstat(fd, &mine) == 0 && stat(ProcPath(fd).c_str(), &seen) == 0 && mine.st_dev == seen.st_dev &&
         mine.st_ino == seen.st_ino;
}

// The AtomicFiles' descriptors open now. A finished file with no name keeps its descriptor
// until the commit, since a name given earlier would outlive SIGKILL, and the editor may hold a
// thousand pictures: the soft limit is raised towards the hard one when needed, and a file past
// even that is made by name, so that it can close once finished.
std::atomic<int> gHeldDescriptors{0};

bool RoomToHoldAnother() {
  // For whatever else the run opens meanwhile (inputs, libraries, the display, folders to sync).
  constexpr rlim_t kSpare = 64;
  struct rlimit rl;
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return false;
  const rlim_t want = static_cast<rlim_t>(gHeldDescriptors.load()) + 1 + kSpare;
  if (rl.rlim_cur == RLIM_INFINITY || want <= rl.rlim_cur) return true;
  if (rl.rlim_max != RLIM_INFINITY && want > rl.rlim_max) return false;
  rl.rlim_cur = std::max<rlim_t>(want, std::min<rlim_t>(rl.rlim_max, kMaxLiveTemporaries + 2 * kSpare));
  return setrlimit(RLIMIT_NOFILE, &rl) == 0;
}

// An existing file this process may not write is refused, as cp refuses it, although the
// folder would let a rename replace it; so is one the file system keeps from changing.
// The rename over another user's file in a sticky folder (/tmp) is refused as well, unless
// the folder is this user's.
void RefuseUnwritable(const std::string& path, const std::string& target) {
  if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    if (errno == EACCES) throw HostError(path + ": is write-protected");
    if (errno == EPERM) throw HostError(path + ": cannot replace: " + strerror(errno));
  }
  struct stat file, dir;
  const uid_t me = geteuid();
  if (me != 0 && stat(target.c_str(), &file) == 0 && stat(DirName(target).c_str(), &dir) == 0 &&
      (dir.st_mode & S_ISVTX) && file.st_uid != me && dir.st_uid != me)
    throw HostError(path + ": cannot replace another user's file in a sticky folder");
}

// Makes dir's entries durable (the renames into it); a file system that cannot, or a folder
// this process may not open for reading, is left as it is.
void SyncFolder(const std::string& path, const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) return;
  const int err = fd < 0 ? errno : fsync(fd) == 0 ? 0 : errno;
  if (fd >= 0) close(fd);
  if (err != 0 && err != EINVAL && err != EROFS) throw HostError(path + ": cannot sync its folder: " + strerror(err));
}

int WriteAllAt(int fd, const void* data, size_t size, int64_t at) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t w = pwrite(fd, p, size, at);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return errno;
    p += w;
    at += w;
    size -= static_cast<size_t>(w);
  }
  return 0;
}

// Writes at the descriptor's offset, whole or with an error: returns 0, or the error number.
int WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t w = write(fd, p, size);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return errno;
    p += w;
    size -= static_cast<size_t>(w);
  }
  return 0;
}

int64_t ReadSomeAt(int fd, void* data, size_t size, int64_t at) {
  for (;;) {
    const ssize_t n = pread(fd, data, size, at);
    if (n >= 0 || errno != EINTR) return n;
  }
}

}  // namespace

void RemoveLiveTemporaries() {
  for (TempSlot& s : gTemps)
    if (s.state.load() == kLive) unlink(s.path);
}

void TerminationSignals(sigset_t* set) { iplug::EndingSignals(set); }

void RemoveTemporariesOnSignal() {
  iplug::ForEachEndingSignal([](int sig) {
    struct sigaction old;
    memset(&old, 0, sizeof old);
    if (sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) return;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnTerminationSignal;
    sigfillset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  });
}

std::string StagingFolder() {
  const char* tmp = getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

ScratchFile::ScratchFile(const std::string& what, const std::string& folder) : mWhat(what), mFolder(folder) {
  mFd = OpenUnnamed(mFolder);
  if (mFd < 0) throw HostError(mWhat + ": cannot create a staging file in " + mFolder + ": " + strerror(errno));
}

ScratchFile::~ScratchFile() {
  if (mFd >= 0) close(mFd);
}

void ScratchFile::Append(const void* data, size_t size) {
  if (const int err = WriteAll(mFd, data, size))
    throw HostError(mWhat + ": cannot write its staging file in " + mFolder + ": " + strerror(err));
}

size_t ScratchFile::ReadAt(void* data, size_t size, int64_t at) {
  const int64_t n = ReadSomeAt(mFd, data, size, at);
  if (n < 0) throw HostError(mWhat + ": cannot read its staging file in " + mFolder + ": " + strerror(errno));
  return static_cast<size_t>(n);
}

AtomicFile::AtomicFile(const std::string& path) : mPath(path) {
  struct stat st;
  // "-" is standard output, staged as a device's output is.
  const bool toStdout = path == "-";
  const bool exists = !toStdout && stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) throw HostError(path + ": is a directory");
  mIntoDevice = toStdout || (exists && !S_ISREG(st.st_mode));
  // A device is opened by the name given, which also serves /dev/stdout and its kin; a file is
  // replaced where its links end.
  mTarget = mIntoDevice ? path : FollowLinks(path);
  if (exists && !mIntoDevice) {
    mMode = st.st_mode & 07777;
    mReplaces = true;
    mUid = st.st_uid;
    mGid = st.st_gid;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mMode = 0666 & ~mask;
  }
  // A device's folder (/dev) is no place for a temporary file, and its bytes are copied out of
  // it anyway: they are staged in a file with no name.
  if (mIntoDevice) {
    mStagedIn = StagingFolder();
    mFd = OpenUnnamed(mStagedIn);
    if (mFd < 0)
      throw HostError(path + ": cannot create its staging file in " + mStagedIn + ": " + strerror(errno));
    ++gHeldDescriptors;
    mUnnamed = true;
    return;
  }
  if (mReplaces) RefuseUnwritable(mPath, mTarget);
  // Beside its target the temporary file is linked and renamed without crossing devices.
  mDir = DirName(mTarget);
  mSlot = ClaimSlot();
  if (mSlot < 0) throw HostError(path + ": cannot create: too many outputs at once");
  TempSlot& slot = gTemps[mSlot];
  int err = EOPNOTSUPP;
  if (RoomToHoldAnother()) {
    mFd = open(mDir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    err = errno;
    if (mFd >= 0 && !LinkableThroughProc(mFd)) {
      close(mFd);
      mFd = -1;
      err = EOPNOTSUPP;
    }
  }
  mUnnamed = mFd >= 0;
  if (mFd < 0 && NoUnnamedFiles(err)) {
    // The file and its slot come into being together for a signal handler of this thread.
    err = WithTerminationSignalsBlocked([&] {
      return WithFreshName(mDir, slot.path, [&](const char* name) {
        mFd = open(name, O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
        if (mFd < 0) return errno;
        slot.state.store(kLive);
        return 0;
      });
    });
    if (mFd >= 0) mTempPath = slot.path;
  }
  if (mFd < 0) {
    slot.state.store(kFree);
    mSlot = -1;
    throw HostError(path + ": cannot create: " + strerror(err));
  }
  ++gHeldDescriptors;
}

AtomicFile::~AtomicFile() {
  CloseDescriptor();
  if (!mCommitted && !mTempPath.empty()) unlink(mTempPath.c_str());
  if (mSlot >= 0) gTemps[mSlot].state.store(kFree);
}

int AtomicFile::CloseDescriptor() {
  if (mFd < 0) return 0;
  const int fd = mFd;
  mFd = -1;
  --gHeldDescriptors;
  return close(fd) == 0 ? 0 : errno;
}

std::string AtomicFile::ReadPath() const { return mTempPath.empty() ? ProcPath(mFd) : mTempPath; }

std::string AtomicFile::ScratchFolder() const { return mIntoDevice ? mStagedIn : mDir; }

HostError AtomicFile::WriteError(int err) const {
  if (!mStagedIn.empty())
    return HostError(mPath + ": cannot write its staging file in " + mStagedIn + ": " + strerror(err));
  return HostError(mPath + ": cannot write: " + strerror(err));
}

void AtomicFile::Write(const void* data, size_t size) {
  if (const int err = WriteAll(mFd, data, size)) throw WriteError(err);
}

int AtomicFile::WriteAt(const void* data, size_t size, int64_t at) { return WriteAllAt(mFd, data, size, at); }

int64_t AtomicFile::ReadAt(void* data, size_t size, int64_t at) { return ReadSomeAt(mFd, data, size, at); }

void AtomicFile::Finish() {
  if (mFinished || mIntoDevice) {
    mFinished = true;
    return;
  }
  // A replaced file keeps its owner and group where this process may give them (root, or a
  // member of the group), as sed -i does; the permissions come after, as a change of owner
  // clears the set-user-ID bit.
  struct stat st;
  if (mReplaces && fstat(mFd, &st) == 0 && (st.st_uid != mUid || st.st_gid != mGid) && fchown(mFd, mUid, mGid) != 0)
    (void)!fchown(mFd, static_cast<uid_t>(-1), mGid);
  // The temporary file stays private while it is written; the permissions come last.
  if (fchmod(mFd, mMode) != 0) throw HostError(mPath + ": cannot set permissions: " + strerror(errno));
  // A file with a name can close now, so that a run may hold many finished files; one with no
  // name keeps its descriptor until the commit links it.
  if (!mUnnamed) {
    Sync();
    if (const int err = CloseDescriptor()) throw WriteError(err);
  }
  mFinished = true;
}

// Makes the file's data durable before it is put into place: a file renamed over another and
// lost in the disk's cache would leave the target empty after a power loss.
void AtomicFile::Sync() {
  if (mFd >= 0 && fdatasync(mFd) != 0) throw WriteError(errno);
}

// Links the file with no name beside its target under a fresh name, for the commit to rename
// over the target, so that a replaced file changes in one step.
void AtomicFile::LinkBesideTarget() {
  const std::string proc = ProcPath(mFd);
  TempSlot& slot = gTemps[mSlot];
  // The name and its slot come into being together for a signal handler of this thread.
  const int err = WithTerminationSignalsBlocked([&] {
    return WithFreshName(mDir, slot.path, [&](const char* name) {
      if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW) != 0) return errno;
      slot.state.store(kLive);
      return 0;
    });
  });
  if (err != 0) throw HostError(mPath + ": cannot link into place: " + strerror(err));
  mTempPath = slot.path;
  CloseDescriptor();
}

void AtomicFile::Place() {
  const int out = mPath == "-" ? fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0) : open(mTarget.c_str(), O_WRONLY | O_NOCTTY);
  if (out < 0) throw HostError(mPath + ": cannot open: " + strerror(errno));
  char buf[65536];
  int64_t at = 0;
  for (;;) {
    const int64_t n = ReadSomeAt(mFd, buf, sizeof buf, at);
    if (n < 0) {
      const int err = errno;
      close(out);
      throw HostError(mPath + ": cannot read back its staging file in " + mStagedIn + ": " + strerror(err));
    }
    if (n == 0) break;
    if (const int err = WriteAll(out, buf, static_cast<size_t>(n))) {
      close(out);
      throw HostError(mPath + ": cannot write: " + strerror(err));
    }
    at += n;
  }
  if (close(out) != 0) throw HostError(mPath + ": cannot write: " + strerror(errno));
}

void AtomicFile::Commit() { CommitTogether({this}); }

void CommitTogether(std::initializer_list<AtomicFile*> files) { CommitTogether(std::vector<AtomicFile*>(files)); }

namespace {

// One file's part in a commit.
struct Step {
  AtomicFile* file;
  bool existed;        // a file was there to be replaced
  std::string backup;  // the second name of that file; empty: none
};

}  // namespace

// The renames, run with the termination signals held back, so that a signal waits for the end
// of the commit or of its undoing. When there are several, every file that a later failure
// would leave replaced is kept under a second name first (a hard link beside it) and put back
// should any rename fail; a file the folder will not link goes last. These backups are not in
// the signal handler's table: it could only ever meet one in the middle of a commit, and then
// it is what is left of the old file.
void AtomicFile::PlaceFiles(const std::vector<AtomicFile*>& files) {
  for (AtomicFile* f : files)
    if (f->mUnnamed && f->mTempPath.empty()) f->LinkBesideTarget();
  // What can be seen before anything changes is refused before anything changes.
  for (AtomicFile* f : files)
    if (f->mReplaces) RefuseUnwritable(f->mPath, f->mTarget);
  std::vector<Step> steps;
  for (AtomicFile* f : files) {
    struct stat st;
    Step s{f, lstat(f->mTarget.c_str(), &st) == 0, ""};
    char name[PATH_MAX];
    if (s.existed && files.size() > 1 &&
        WithFreshName(f->mDir, name, [&](const char* n) { return link(f->mTarget.c_str(), n) == 0 ? 0 : errno; }) == 0)
      s.backup = name;
    steps.push_back(std::move(s));
  }
  std::stable_partition(steps.begin(), steps.end(), [](const Step& s) { return !s.existed || !s.backup.empty(); });
  auto dropBackups = [&] {
    for (Step& s : steps)
      if (!s.backup.empty()) unlink(s.backup.c_str());
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    AtomicFile& f = *steps[i].file;
    if (rename(f.mTempPath.c_str(), f.mTarget.c_str()) == 0) {
      f.mCommitted = true;
      gTemps[f.mSlot].state.store(kClaimed);
      continue;
    }
    const int err = errno;
    // Undone newest first, so that of two names for one file the oldest content is the one left.
    std::string told;
    for (size_t j = i; j-- > 0;) {
      Step& s = steps[j];
      if (!s.existed) {
        unlink(s.file->mTarget.c_str());
      } else if (s.backup.empty()) {
        told += "; " + s.file->mPath + " was replaced already";
      } else if (rename(s.backup.c_str(), s.file->mTarget.c_str()) != 0) {
        told += "; the old " + s.file->mPath + " is kept as " + s.backup;
        s.backup.clear();
      }
    }
    dropBackups();
    throw HostError(f.mPath + ": cannot rename into place: " + strerror(err) + told);
  }
  dropBackups();
}

void CommitTogether(const std::vector<AtomicFile*>& files) {
  std::vector<AtomicFile*> named, devices;
  for (AtomicFile* f : files)
    if (f && !f->mCommitted) (f->mIntoDevice ? devices : named).push_back(f);
  for (AtomicFile* f : files)
    if (f && !f->mCommitted) f->Finish();
  // Waiting on the disk comes before the signals are held back, so that it can be cut short.
  for (AtomicFile* f : named) f->Sync();
  // Devices and FIFOs first, while a signal can still end a wait for a FIFO's reader; then the
  // renames, which once begun all follow, whatever signal comes meanwhile.
  for (AtomicFile* f : devices) f->Place();
  WithTerminationSignalsBlocked([&] {
    AtomicFile::PlaceFiles(named);
    return 0;
  });
  std::vector<std::string> folders;
  for (AtomicFile* f : named)
    if (std::find(folders.begin(), folders.end(), f->mDir) == folders.end()) {
      folders.push_back(f->mDir);
      SyncFolder(f->mPath, f->mDir);
    }
}

void WriteFileAtomically(const std::string& path, const void* data, size_t size) {
  AtomicFile file(path);
  file.Write(data, size);
  file.Commit();
}

namespace {

// A file's identity: its device and inode, or, for one that does not exist yet, its folder's
// and its name.
struct FileKey {
  dev_t dev = 0;
  ino_t ino = 0;
  std::string name;
  bool device = false;
  bool operator==(const FileKey& o) const { return dev == o.dev && ino == o.ino && name == o.name; }
};

bool KeyOf(const std::string& path, FileKey& key) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    key = {st.st_dev, st.st_ino, "", S_ISCHR(st.st_mode)};
    return true;
  }
  const std::string target = FollowLinks(path);
  if (stat(DirName(target).c_str(), &st) != 0) return false;
  key = {st.st_dev, st.st_ino, BaseName(target), false};
  return true;
}

}  // namespace

void RefuseCollisions(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs,
                      const std::string& mayRewriteOutput, const std::string& mayRewriteInput) {
  std::vector<std::pair<const NamedFile*, FileKey>> inKeys, outKeys;
  for (const NamedFile& f : inputs) {
    FileKey k;
    if (!f.path.empty() && KeyOf(f.path, k) && !k.device) inKeys.push_back({&f, k});
  }
  for (const NamedFile& f : outputs) {
    FileKey k;
    if (f.path.empty() || !KeyOf(f.path, k) || k.device) continue;
    for (const auto& [in, key] : inKeys)
      if (key == k && !(f.what == mayRewriteOutput && in->what == mayRewriteInput))
        throw HostError(f.what + " " + f.path + ": is " + (in->what.rfind("the ", 0) == 0 ? "" : "the input ") +
                        in->what + " " + in->path + "; it would be overwritten");
    for (const auto& [out, key] : outKeys)
      if (key == k) throw HostError(f.what + " " + f.path + ": is the same file as " + out->what + " " + out->path);
    outKeys.push_back({&f, k});
  }
}

}  // namespace veska
