/*
 * LineReader hands out lines from a file descriptor or an istream's streambuf through one fixed
 * buffer, refilling it whenever a line runs past its end. As it goes it enforces the line-length,
 * total-size and NUL bounds. Callers loop on Next() and report a bad line through Fail(), which
 * names the source and the current line number. ParseFiniteDouble is the strict number reader that
 * options and lines share.
 */
#include "TextInput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "FileUtil.h"
#include "HostError.h"

namespace veska {

LineReader::LineReader(const std::string& path) : mSource(path) {
  // open() with O_RDONLY succeeds on a directory, so a directory is refused by name before
  // opening.
  RefuseDirectory(path);
  mFd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (mFd < 0) throw HostError(path + ": cannot open: " + strerror(errno));
}

// Reads the streambuf directly; mFd stays -1, so Refill takes the stream branch.
LineReader::LineReader(std::istream& in, const std::string& source) : mSource(source), mStream(in.rdbuf()) {}

LineReader::~LineReader() {
  if (mFd >= 0) close(mFd);
}

void LineReader::Fail(const std::string& what) const {
  throw TextInputError(mSource + ":" + std::to_string(mLine) + ": " + what);
}

bool LineReader::Refill() {
  ssize_t got = 0;
  if (mFd >= 0) {
    // A read interrupted by a signal is retried rather than taken for an error.
    do got = read(mFd, mBuf, sizeof mBuf);
    while (got < 0 && errno == EINTR);
    if (got < 0) throw HostError(mSource + ": cannot read: " + strerror(errno));
  } else if (mStream) {
    got = static_cast<ssize_t>(mStream->sgetn(mBuf, sizeof mBuf));
  }
  mPos = 0;
  // A zero or negative count leaves an empty buffer, which Next treats as the end of input.
  mEnd = got > 0 ? static_cast<size_t>(got) : 0;
  mTotal += static_cast<int64_t>(mEnd);
  // The running total is checked after every refill, so an endless input fails having read at most
  // one buffer past the bound.
  if (mTotal > kMaxTextBytes) Fail("the file is longer than " + std::to_string(kMaxTextBytes) + " bytes");
  return mEnd > 0;
}

bool LineReader::Next(std::string& line) {
  line.clear();
  // An empty buffer with nothing left means no more lines. An input "a\n" gives "a" and then
  // false, with no empty line after it.
  if (mPos == mEnd && !Refill()) return false;
  ++mLine;
  for (;;) {
    const char* begin = mBuf + mPos;
    const char* newline = static_cast<const char*>(memchr(begin, '\n', mEnd - mPos));
    const size_t n = newline ? static_cast<size_t>(newline - begin) : mEnd - mPos;
    // The bound is checked before appending, so a line never grows past kMaxLineBytes in memory.
    if (line.size() + n > kMaxLineBytes) Fail("line is longer than " + std::to_string(kMaxLineBytes) + " bytes");
    line.append(begin, n);
    mPos += n;
    if (newline) {
      ++mPos;
      break;
    }
    // A last line without a newline ends at the end of input and is still returned.
    if (!Refill()) break;
  }
  // A parser would stop at it and take the line for what stands before it.
  if (memchr(line.data(), '\0', line.size())) Fail("line holds a NUL byte");
  return true;
}

bool ParseFiniteDouble(const std::string& text, double& out) {
  // strtod would skip leading blanks itself, so a leading blank is refused here.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  const char* begin = text.c_str();
  char* end = nullptr;
  const double v = std::strtod(begin, &end);
  // "1.5x" fails because strtod stops before the 'x', and "1e999" fails because it overflows to
  // infinity.
  if (end == begin || end != begin + text.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

}  // namespace veska
