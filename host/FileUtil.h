// Whole-file reading and writing for the command-line host.
#pragma once

#include <pthread.h>

#include <csignal>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace veska {

// Input files may be pipes or devices, but a directory opens and then reads as nothing through
// some of the readers: every input option refuses one with a HostError naming it.
void RefuseDirectory(const std::string& path);

// Reads a file, at most maxBytes + 1 bytes of it, so that a caller sees a file longer than
// maxBytes without holding it; throws HostError naming the file when it cannot (a directory
// included).
std::vector<uint8_t> ReadFileBytes(const std::string& path, size_t maxBytes = SIZE_MAX - 1);

// SIGINT, SIGTERM and SIGHUP remove every AtomicFile's temporary file, then end the program with
// status 128 + the signal's number. A signal that is ignored when this is called stays ignored.
void RemoveTemporariesOnSignal();

// Removes every AtomicFile's temporary file that exists now, for a handler that ends the program
// at once (a signal's, the X server's going): async-signal-safe, and it frees nothing.
void RemoveLiveTemporaries();

// How many AtomicFiles may exist at once.
inline constexpr int kMaxLiveTemporaries = 1024;

// Runs fn with SIGINT, SIGTERM and SIGHUP held back in the calling thread, so that a thread
// started inside (which inherits the mask) leaves those signals to the main thread.
template <typename Fn>
auto WithTerminationSignalsBlocked(Fn&& fn) {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGTERM);
  sigaddset(&block, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  struct Restore {
    sigset_t& old;
    ~Restore() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
  } restore{old};
  return fn();
}

// An output written under a private temporary name and put into place by Commit(), so a failure
// never leaves a partial file under the target's name: destroyed before Commit(), it removes the
// temporary file. A symbolic link is followed: its target is replaced, the link stays. A
// replaced file keeps its permission bits. A target that is not a regular file (a device, a
// FIFO) is never renamed over: the finished bytes are written straight into it. A directory is
// refused. Errors throw HostError naming the target.
class AtomicFile {
 public:
  explicit AtomicFile(const std::string& path);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  const std::string& Path() const { return mPath; }
  const std::string& TempPath() const { return mTempPath; }
  void Write(const void* data, size_t size);
  // A descriptor of the temporary file of the writer's own, which it closes itself (libsndfile's
  // sf_open_fd); the file stays open here too.
  int DuplicateFd();
  // Closes the temporary file and gives it its final permission bits; the first step of Commit().
  void Finish();
  // Finish(), then puts the file into place.
  void Commit();

 private:
  void Place();
  std::string mPath;    // as the user named it, for messages
  std::string mTarget;  // where the bytes end up, symbolic links followed
  std::string mTempPath;
  int mFd = -1;
  int mSlot = -1;
  bool mIntoDevice = false;
  bool mFinished = false, mCommitted = false;
  unsigned mMode = 0;
  friend void CommitTogether(const std::vector<AtomicFile*>& files);
};

// Commits several outputs as one: every file is finished first, so that an error leaves every
// previous file as it was, then all are put into place with the termination signals held back.
// Null entries are skipped.
void CommitTogether(std::initializer_list<AtomicFile*> files);
// The same for outputs whose number is known only at run time; they are put into place in order.
void CommitTogether(const std::vector<AtomicFile*>& files);

// Writes a whole file through an AtomicFile.
void WriteFileAtomically(const std::string& path, const void* data, size_t size);

// A file named on the command line, with what named it ("IN", "--meter" ...), or one the run
// uses unnamed, with a label that says what it is ("the plug-in library").
struct NamedFile {
  std::string what;
  std::string path;
};

// Refuses, before anything is written, an output that is one of the inputs or the same file as
// another output, by identity (device and inode, symbolic links followed) rather than spelling.
// An output may name the input whose label is mayRewrite (one that is read whole before the run).
// Character devices (/dev/null) are shared freely.
void RefuseCollisions(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs,
                      const std::string& mayRewriteOutput = "", const std::string& mayRewriteInput = "");

}  // namespace veska
