// Whole-file reading and writing for the command-line host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veska {

// Input files may be pipes or devices, but a directory opens and then reads as nothing through
// some of the readers: every input option refuses one with a HostError naming it.
void RefuseDirectory(const std::string& path);

// Reads a whole file; throws HostError naming the file when it cannot (a directory included).
std::vector<uint8_t> ReadFileBytes(const std::string& path);

// A file written under a temporary name beside its target and renamed into place by Commit(), so
// a failure never leaves a partial file under the target's name: destroyed before Commit(), it
// removes the temporary file. Errors throw HostError naming the target.
class AtomicFile {
 public:
  explicit AtomicFile(const std::string& path);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  const std::string& Path() const { return mPath; }
  const std::string& TempPath() const { return mTempPath; }
  void Write(const void* data, size_t size);
  // Hands the descriptor to a writer that closes it itself (libsndfile's sf_open_fd).
  int ReleaseFd();
  // Closes the descriptor if it is still held here, then renames the file into place.
  void Commit();

 private:
  std::string mPath, mTempPath;
  int mFd = -1;
  bool mCommitted = false;
};

// Writes a whole file through an AtomicFile.
void WriteFileAtomically(const std::string& path, const void* data, size_t size);

}  // namespace veska
