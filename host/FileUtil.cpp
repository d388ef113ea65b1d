#include "FileUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "HostError.h"

namespace veska {

void RefuseDirectory(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw HostError(path + ": is a directory, not a file");
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  RefuseDirectory(path);
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) throw HostError(path + ": cannot open: " + strerror(errno));
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  bool failed = ferror(f) != 0;
  int err = errno;
  fclose(f);
  if (failed) throw HostError(path + ": cannot read: " + strerror(err));
  return bytes;
}

AtomicFile::AtomicFile(const std::string& path) : mPath(path) {
  // The temporary name lives in the target's directory so that the rename cannot cross devices.
  std::string tmpl = path + ".XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back(0);
  mFd = mkstemp(name.data());
  if (mFd < 0) throw HostError(path + ": cannot create: " + strerror(errno));
  mTempPath = name.data();
  // mkstemp makes the file private; give it the permissions a plain create would.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(mFd, 0666 & ~mask);
}

AtomicFile::~AtomicFile() {
  if (mFd >= 0) close(mFd);
  if (!mCommitted) unlink(mTempPath.c_str());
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

int AtomicFile::ReleaseFd() {
  const int fd = mFd;
  mFd = -1;
  return fd;
}

void AtomicFile::Commit() {
  if (mFd >= 0) {
    const int fd = mFd;
    mFd = -1;
    if (close(fd) != 0) throw HostError(mPath + ": cannot write: " + strerror(errno));
  }
  if (rename(mTempPath.c_str(), mPath.c_str()) != 0)
    throw HostError(mPath + ": cannot rename into place: " + strerror(errno));
  mCommitted = true;
}

void WriteFileAtomically(const std::string& path, const void* data, size_t size) {
  AtomicFile file(path);
  file.Write(data, size);
  file.Commit();
}

}  // namespace veska
