#include "FileUtil.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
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

// A private file with no name in dir, or -1 with errno set. Without O_TMPFILE the file is made
// by name and unlinked at once, the termination signals held back in between.
int OpenUnnamed(const std::string& dir) {
  const int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || !NoUnnamedFiles(errno)) return fd;
  std::string tmpl = dir + "/veska.XXXXXX";
  return WithTerminationSignalsBlocked([&] {
    const int named = mkostemp(&tmpl[0], O_CLOEXEC);
    if (named >= 0) unlink(tmpl.c_str());
    return named;
  });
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

ScratchFile::ScratchFile(const std::string& what) : mWhat(what), mFolder(StagingFolder()) {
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
    mUnnamed = true;
    return;
  }
  // Beside its target the temporary file is linked and renamed without crossing devices.
  const std::string tmpl = mTarget + ".XXXXXX";
  if (tmpl.size() >= PATH_MAX) throw HostError(path + ": cannot create: " + strerror(ENAMETOOLONG));
  mSlot = ClaimSlot();
  if (mSlot < 0) throw HostError(path + ": cannot create: too many outputs at once");
  TempSlot& slot = gTemps[mSlot];
  mFd = open(DirName(mTarget).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  mUnnamed = mFd >= 0;
  if (mFd < 0 && NoUnnamedFiles(errno)) {
    memcpy(slot.path, tmpl.c_str(), tmpl.size() + 1);
    // The file and its slot come into being together for a signal handler of this thread.
    WithTerminationSignalsBlocked([&] {
      mFd = mkostemp(slot.path, O_CLOEXEC);
      if (mFd >= 0) slot.state.store(kLive);
      return 0;
    });
    if (mFd >= 0) mTempPath = slot.path;
  }
  if (mFd < 0) {
    const int err = errno;
    slot.state.store(kFree);
    mSlot = -1;
    throw HostError(path + ": cannot create: " + strerror(err));
  }
}

AtomicFile::~AtomicFile() {
  if (mFd >= 0) close(mFd);
  if (!mCommitted && !mTempPath.empty()) unlink(mTempPath.c_str());
  if (mSlot >= 0) gTemps[mSlot].state.store(kFree);
}

std::string AtomicFile::ReadPath() const {
  return mTempPath.empty() ? "/proc/self/fd/" + std::to_string(mFd) : mTempPath;
}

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
  if (mFinished) return;
  // The temporary file stays private while it is written; the permissions come last.
  if (!mIntoDevice && fchmod(mFd, mMode) != 0) throw HostError(mPath + ": cannot set permissions: " + strerror(errno));
  if (!mIntoDevice) {
    // A file with no name gets one beside its target only now, so that the descriptor can go (a
    // run may hold many finished files until the end).
    if (mUnnamed) LinkBesideTarget();
    const int fd = mFd;
    mFd = -1;
    if (close(fd) != 0) throw HostError(mPath + ": cannot write: " + strerror(errno));
  }
  mFinished = true;
}

// Links the file with no name beside its target under a fresh name, for Place() to rename over
// the target, so that a replaced file changes in one step.
void AtomicFile::LinkBesideTarget() {
  const std::string proc = "/proc/self/fd/" + std::to_string(mFd);
  TempSlot& slot = gTemps[mSlot];
  static unsigned counter = 0;
  for (int attempt = 0;; ++attempt) {
    char suffix[32];
    snprintf(suffix, sizeof suffix, ".%ld.%u", static_cast<long>(getpid()), counter++);
    const std::string name = mTarget + suffix;
    if (name.size() >= PATH_MAX) throw HostError(mPath + ": cannot create: " + strerror(ENAMETOOLONG));
    memcpy(slot.path, name.c_str(), name.size() + 1);
    // The name and its slot come into being together for a signal handler of this thread.
    const int err = WithTerminationSignalsBlocked([&] {
      if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, slot.path, AT_SYMLINK_FOLLOW) != 0) return errno;
      slot.state.store(kLive);
      return 0;
    });
    if (err == 0) {
      mTempPath = name;
      return;
    }
    if (err != EEXIST || attempt > 100) throw HostError(mPath + ": cannot link into place: " + strerror(err));
  }
}

void AtomicFile::Place() {
  if (!mIntoDevice) {
    if (rename(mTempPath.c_str(), mTarget.c_str()) != 0)
      throw HostError(mPath + ": cannot rename into place: " + strerror(errno));
    mCommitted = true;
    return;
  }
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

void CommitTogether(const std::vector<AtomicFile*>& files) {
  for (AtomicFile* f : files)
    if (f) f->Finish();
  // Devices and FIFOs first, while a signal can still end a wait for a FIFO's reader; then the
  // renames, which once begun all follow, whatever signal comes meanwhile.
  for (AtomicFile* f : files)
    if (f && f->mIntoDevice) f->Place();
  WithTerminationSignalsBlocked([&] {
    for (AtomicFile* f : files)
      if (f && !f->mIntoDevice) f->Place();
    return 0;
  });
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
