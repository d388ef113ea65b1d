#include "FileUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "HostError.h"

namespace veska {

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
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

void WriteFileAtomically(const std::string& path, const void* data, size_t size) {
  std::string tmpl = path + ".XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back(0);
  int fd = mkstemp(name.data());
  if (fd < 0) throw HostError(path + ": cannot create: " + strerror(errno));
  // mkstemp makes the file private; give it the permissions a plain create would.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  const char* p = static_cast<const char*>(data);
  size_t left = size;
  while (left > 0) {
    ssize_t w = write(fd, p, left);
    if (w < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      close(fd);
      unlink(name.data());
      throw HostError(path + ": cannot write: " + strerror(err));
    }
    p += w;
    left -= static_cast<size_t>(w);
  }
  if (close(fd) != 0) {
    int err = errno;
    unlink(name.data());
    throw HostError(path + ": cannot write: " + strerror(err));
  }
  if (rename(name.data(), path.c_str()) != 0) {
    int err = errno;
    unlink(name.data());
    throw HostError(path + ": cannot rename into place: " + strerror(err));
  }
}

}  // namespace veska
