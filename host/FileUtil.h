// Whole-file reading and writing for the command-line host.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "HostError.h"
#include "IPlugThreads.h"

namespace veska {

// Input files may be pipes or devices, but a directory opens and then reads as nothing through
// some of the readers: every input option refuses one with a HostError naming it.
void RefuseDirectory(const std::string& path);

// Reads a file, at most maxBytes + 1 bytes of it, so that a caller sees a file longer than
// maxBytes without holding it; throws HostError naming the file when it cannot (a directory
// included).
std::vector<uint8_t> ReadFileBytes(const std::string& path, size_t maxBytes = SIZE_MAX - 1);

// Every signal whose default action ends the program, except the faults the program itself
// raises (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS), removes every AtomicFile's named
// temporary file first, then is raised again with its default action, so that the program ends
// by that signal as without the handler: a shell shows 130 for SIGINT, 143 for SIGTERM, 129 for
// SIGHUP and 141 for SIGPIPE, stops a script at Ctrl-C, and a core dump is as before. A signal
// that is ignored or handled when this is called is left so. Threads started through
// iplug::StartThread() hold these signals back, so the handler runs in the main thread.
void RemoveTemporariesOnSignal();

// Removes every AtomicFile's temporary file that exists now, for a handler that ends the program
// at once (a signal's, the X server's going): async-signal-safe, and it frees nothing.
void RemoveLiveTemporaries();

// How many AtomicFiles may exist at once.
inline constexpr int kMaxLiveTemporaries = 1024;

// The signals RemoveTemporariesOnSignal() handles: iplug::EndingSignals().
void TerminationSignals(sigset_t* set);

// Runs fn with the termination signals held back in the calling thread, so that a step the
// signal handler must not see half done (a temporary's name and its slot, the commit's renames)
// is whole before the handler runs. Threads are started through iplug::StartThread() instead.
template <typename Fn>
decltype(auto) WithTerminationSignalsBlocked(Fn&& fn) {
  return iplug::WithEndingSignalsBlocked(std::forward<Fn>(fn));
}

// The folder for staging files that are never put into place by name: $TMPDIR, or /tmp.
std::string StagingFolder();

// A file with no name in folder, for data the run reads back itself; it goes with its
// descriptor however the program ends. Errors throw HostError naming `what` and the folder.
class ScratchFile {
 public:
  explicit ScratchFile(const std::string& what, const std::string& folder = StagingFolder());
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  void Append(const void* data, size_t size);
  // Reads up to size bytes at offset at; returns how many (0 at the end).
  size_t ReadAt(void* data, size_t size, int64_t at);

 private:
  std::string mWhat, mFolder;
  int mFd = -1;
};

// An output written under a private temporary file beside its target and put into place by
// Commit(), so a failure never leaves a partial file under the target's name: destroyed before
// Commit(), it removes the temporary file. Where the folder allows (O_TMPFILE, and /proc to
// link it through) the temporary has no name until the commit links it beside the target and
// renames it over it, so that not even SIGKILL leaves it behind while it is written or while it
// waits; it then holds its descriptor until then. Otherwise it is made by name ("veska." and
// six letters, as every temporary here), which SIGKILL leaves.
// A symbolic link is followed: its target is replaced, the link stays. An existing file this
// process may not write is refused ("is write-protected"). A replaced file keeps its
// permission bits, and its owner and group where the process may give them; other hard links
// to it keep the old content. A target that is not a regular file (a device, a FIFO, standard
// output as "-") is never renamed over: the bytes are staged in StagingFolder() and written
// straight into it. A directory is refused. Errors throw HostError naming the target (and the
// staging folder for a staged output).
class AtomicFile {
 public:
  explicit AtomicFile(const std::string& path);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  const std::string& Path() const { return mPath; }
  // A name by which the temporary file can be opened again for reading.
  std::string ReadPath() const;
  // Where a ScratchFile for this output belongs: beside the target on its own file system, or
  // StagingFolder() for a device.
  std::string ScratchFolder() const;
  void Write(const void* data, size_t size);
  // Writes at an offset, whole or with an error: returns 0, or the error number. For writers
  // that cannot take an exception through their own code (libsndfile's virtual I/O).
  int WriteAt(const void* data, size_t size, int64_t at);
  // Reads up to size bytes at offset at; returns how many, or -1 with errno set.
  int64_t ReadAt(void* data, size_t size, int64_t at);
  // The exception for a failed write with error number err.
  HostError WriteError(int err) const;
  // Gives the temporary file its final owner and permission bits, and closes one that has a
  // name (synced first); the first step of Commit().
  void Finish();
  // Finish(), then puts the file into place.
  void Commit();

 private:
  void Place();
  void Sync();
  void LinkBesideTarget();
  int CloseDescriptor();
  static void PlaceFiles(const std::vector<AtomicFile*>& files);
  std::string mPath;    // as the user named it, for messages
  std::string mTarget;  // where the bytes end up, symbolic links followed
  std::string mDir;     // the target's folder
  std::string mTempPath;  // empty while the temporary file has no name
  std::string mStagedIn;  // the staging folder of a device's output
  int mFd = -1;
  int mSlot = -1;
  bool mIntoDevice = false, mUnnamed = false;
  bool mFinished = false, mCommitted = false;
  bool mReplaces = false;  // an existing file, whose mode, owner and group the output takes
  unsigned mMode = 0;
  uid_t mUid = 0;
  gid_t mGid = 0;
  friend void CommitTogether(const std::vector<AtomicFile*>& files);
};

// Commits several outputs as one: every file is finished and its data synced first, so that an
// error leaves every previous file as it was, then all are put into place with the termination
// signals held back, a rename that fails undoing those before it, and the folders are synced.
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
