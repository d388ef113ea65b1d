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

// The temporary files that exist now, for the signal handler: a fixed table it reads without a
// lock or an allocation. A slot's path is complete before its state says so.
enum SlotState : int { kFree, kClaimed, kLive };
struct TempSlot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};
constexpr int kTempSlots = kMaxLiveTemporaries;
TempSlot gTemps[kTempSlots];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");

void OnTerminationSignal(int sig) {
  RemoveLiveTemporaries();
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

}  // namespace

void RemoveLiveTemporaries() {
  for (TempSlot& s : gTemps)
    if (s.state.load() == kLive) unlink(s.path);
}

void RemoveTemporariesOnSignal() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnTerminationSignal;
    sigfillset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
}

AtomicFile::AtomicFile(const std::string& path) : mPath(path) {
  struct stat st;
  const bool exists = stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) throw HostError(path + ": is a directory");
  mIntoDevice = exists && !S_ISREG(st.st_mode);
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
  // Beside its target the temporary file is renamed without crossing devices; a device's
  // folder (/dev) is no place for one, and the bytes are copied out of it anyway.
  std::string dir = DirName(mTarget);
  if (mIntoDevice) {
    const char* tmp = getenv("TMPDIR");
    dir = tmp && *tmp ? tmp : "/tmp";
  }
  const std::string tmpl = (mIntoDevice ? dir + "/veska-" + BaseName(mTarget) : mTarget) + ".XXXXXX";
  if (tmpl.size() >= PATH_MAX) throw HostError(path + ": cannot create: " + strerror(ENAMETOOLONG));
  mSlot = ClaimSlot();
  if (mSlot < 0) throw HostError(path + ": cannot create: too many outputs at once");
  TempSlot& slot = gTemps[mSlot];
  memcpy(slot.path, tmpl.c_str(), tmpl.size() + 1);
  // The file and its slot come into being together for a signal handler of this thread.
  const int err = WithTerminationSignalsBlocked([&] {
    mFd = mkstemp(slot.path);
    if (mFd < 0) return errno;
    slot.state.store(kLive);
    return 0;
  });
  if (mFd < 0) {
    slot.state.store(kFree);
    throw HostError(path + ": cannot create: " + strerror(err));
  }
  mTempPath = slot.path;
}

AtomicFile::~AtomicFile() {
  if (mFd >= 0) close(mFd);
  if (!mCommitted && !mTempPath.empty()) unlink(mTempPath.c_str());
  if (mSlot >= 0) gTemps[mSlot].state.store(kFree);
}

void AtomicFile::Write(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t w = write(mFd, p, size);
    if (w < 0) {
      if (errno == EINTR) continue;
      throw HostError(mPath + ": cannot write: " + strerror(errno));
    }
    p += w;
    size -= static_cast<size_t>(w);
  }
}

int AtomicFile::DuplicateFd() {
  const int fd = dup(mFd);
  if (fd < 0) throw HostError(mPath + ": cannot write: " + strerror(errno));
  return fd;
}

void AtomicFile::Finish() {
  if (mFinished) return;
  // The temporary file stays private while it is written; the permissions come last.
  if (!mIntoDevice && fchmod(mFd, mMode) != 0) throw HostError(mPath + ": cannot set permissions: " + strerror(errno));
  if (!mIntoDevice) {
    const int fd = mFd;
    mFd = -1;
    if (close(fd) != 0) throw HostError(mPath + ": cannot write: " + strerror(errno));
  }
  mFinished = true;
}

void AtomicFile::Place() {
  if (!mIntoDevice) {
    if (rename(mTempPath.c_str(), mTarget.c_str()) != 0)
      throw HostError(mPath + ": cannot rename into place: " + strerror(errno));
    mCommitted = true;
    return;
  }
  const int out = open(mTarget.c_str(), O_WRONLY | O_NOCTTY);
  if (out < 0) throw HostError(mPath + ": cannot open: " + strerror(errno));
  char buf[65536];
  off_t at = 0;
  for (;;) {
    const ssize_t n = pread(mFd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      close(out);
      throw HostError(mPath + ": cannot read back the output: " + strerror(err));
    }
    if (n == 0) break;
    for (ssize_t off = 0; off < n;) {
      const ssize_t w = write(out, buf + off, static_cast<size_t>(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        const int err = errno;
        close(out);
        throw HostError(mPath + ": cannot write: " + strerror(err));
      }
      off += w;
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
