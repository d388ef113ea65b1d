// The host's text inputs (automation and events files) read a line at a time within fixed
// bounds, and the one number parser every option and line uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>

namespace veska {

// The longest line a text input may hold, its newline not counted.
inline constexpr size_t kMaxLineBytes = 4096;
// The most bytes a text input may hold, and the most events (lines that are neither blank nor a
// comment): together they keep what a file can make the host hold, names and paths included,
// to a few tens of megabytes, and make an endless input (`yes '0 Input 1'`, `yes '#'`) end
// with a message.
inline constexpr int64_t kMaxTextBytes = int64_t{16} << 20;
inline constexpr size_t kMaxTextEvents = 100000;

// A text input that breaks a bound or holds what no text file does: "SOURCE:LINE: ...".
class TextInputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Lines of a file or a stream, each without its '\n', never more than kMaxLineBytes of one in
// memory.
class LineReader {
 public:
  // Opens the file; HostError naming it when it cannot be opened (a directory included) or read.
  explicit LineReader(const std::string& path);
  // Reads through the stream's buffer; source names it in messages.
  LineReader(std::istream& in, const std::string& source);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line; false at the end of the input. Throws TextInputError for a line longer than
  // kMaxLineBytes, a line holding a NUL byte, or an input longer than kMaxTextBytes.
  bool Next(std::string& line);
  // The 1-based number of the line Next() gave last.
  int LineNumber() const { return mLine; }
  // Throws TextInputError "SOURCE:LINE: what" for the current line.
  [[noreturn]] void Fail(const std::string& what) const;

 private:
  bool Refill();
  std::string mSource;
  int mFd = -1;
  std::streambuf* mStream = nullptr;
  char mBuf[65536];
  size_t mPos = 0, mEnd = 0;
  int64_t mTotal = 0;
  int mLine = 0;
};

// The whole text is a finite decimal number (as strtod reads it), with no blank before it and
// nothing after it. A value too small for a normal double is a number still: it is finite.
bool ParseFiniteDouble(const std::string& text, double& out);

}  // namespace veska
