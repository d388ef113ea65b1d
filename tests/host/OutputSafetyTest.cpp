// What `veska` does to the files a user names: it never loses or replaces one by surprise, and
// its outputs appear whole, together and with their old permissions, or not at all.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AudioFile.h"
#include "BackgroundCommand.h"
#include "RtSanitized.h"
#include "ScratchDir.h"

namespace {

const std::string kBuild = VESKA_BUILD_DIR;
const std::string kVeska = kBuild + "/veska";

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The scratch folder, with a record of everything in it.
struct Dir : ScratchDir {
  // Every entry (recursively) with its kind and content, to tell that nothing changed.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> all;
    Collect("", all);
    return all;
  }
  void Collect(const std::string& sub, std::map<std::string, std::string>& all) const {
    DIR* d = opendir((path + "/" + sub).c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string rel = sub + name, full = path + "/" + rel;
      struct stat st;
      lstat(full.c_str(), &st);
      if (S_ISDIR(st.st_mode)) {
        all[rel] = "dir";
        Collect(rel + "/", all);
      } else if (S_ISLNK(st.st_mode)) {
        char t[4096];
        const ssize_t n = readlink(full.c_str(), t, sizeof t);
        all[rel] = "link " + std::string(t, n > 0 ? size_t(n) : 0);
      } else if (S_ISREG(st.st_mode)) {
        all[rel] = "file " + std::to_string(st.st_mode & 07777) + " " + std::to_string(std::hash<std::string>()(ReadAll(full)));
      } else {
        all[rel] = "special";
      }
    }
    closedir(d);
  }
};

// The samples of an audio file (libsndfile's PEAK chunk holds the time of writing, so whole
// files of two runs differ in those bytes).
std::vector<std::vector<float>> Samples(const std::string& path) {
  try {
    return veska::ReadAudioFile(path, 0).channels;
  } catch (const std::exception&) {
    return {};
  }
}

struct Result {
  int status = -1;  // exit status; -1 when killed by a signal
  std::string err;
};

// Runs a shell command in dir; standard error is kept, standard output dropped.
Result Shell(const Dir& dir, const std::string& command) {
  const std::string errFile = dir.path + "-err";
  const int raw = std::system(("cd " + dir.path + " && { " + command + "\n} 2>" + errFile + " >/dev/null").c_str());
  Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadAll(errFile)};
  unlink(errFile.c_str());
  return r;
}

// Runs `veska ARGS` in dir (arguments are plain words here).
Result Veska(const Dir& dir, const std::string& args) { return Shell(dir, kVeska + " " + args); }

void WriteTone(const std::string& path, double seconds, double rate = 48000) {
  veska::AudioBuffer a;
  a.sampleRate = rate;
  const int frames = static_cast<int>(seconds * rate);
  a.channels.assign(2, std::vector<float>(static_cast<size_t>(frames)));
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < frames; ++i)
      a.channels[c][i] = static_cast<float>(0.6 * std::sin(0.01 * i * (c + 1)) * (i % 9600 < 4800 ? 1.0 : 0.1));
  veska::WriteAudioFile(path, a, veska::SampleFormat::Float32);
}

// A command line that is refused, and what its message says.
struct Refusal {
  std::string args, message;
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ---- A lone file is not replaced by the demo ----------------------------------------------------

TEST(OutputSafety, ALoneExistingFileIsRefusedAndTheDemoStaysReachable) {
  Dir dir;
  WriteTone(dir / "song.wav", 0.2);
  const auto before = dir.Snapshot();
  const Result r = Veska(dir, "process song.wav --set Input=20");
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_TRUE(Contains(r.err, "veska process IN OUT") && Contains(r.err, "--demo OUT")) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(dir.Snapshot(), before);

  // The demo: explicitly, where it may replace its own earlier output, or as OUT alone when new.
  for (const char* args : {"process --demo demo.wav --quiet", "process --demo demo.wav --quiet", "process new.wav --quiet"}) {
    const Result d = Veska(dir, args);
    EXPECT_EQ(d.status, 0) << args << ": " << d.err;
  }
  EXPECT_TRUE(!Samples(dir / "demo.wav").empty() && Samples(dir / "demo.wav") == Samples(dir / "new.wav"));
  EXPECT_EQ(Veska(dir, "process --demo song.wav out.wav").status, 2);
}

// ---- Outputs commit together ---------------------------------------------------------------------

TEST(OutputSafety, AFailingOutputLeavesEveryPreviousFileAsItWas) {
  Dir dir;
  WriteTone(dir / "in.wav", 0.2);
  dir.Write("out.wav", "previous audio");
  dir.Write("meter.csv", "previous meter");
  dir.Write("state.chunk", "previous state");
  mkdir((dir / "folder").c_str(), 0755);
  const std::vector<std::string> cases = {
      "process in.wav out.wav --meter meter.csv --state-out folder",
      "process in.wav out.wav --meter folder --state-out state.chunk",
      "process in.wav folder --meter meter.csv --state-out state.chunk",
      "process in.wav out.wav --meter meter.csv --state-out missing/state.chunk",
      "process in.wav out.wav --meter meter.csv --state-out state.chunk --automate absent.txt",
  };
  const auto before = dir.Snapshot();
  for (const std::string& args : cases) {
    const Result r = Veska(dir, args);
    EXPECT_EQ(r.status, 2) << args << ": " << r.err;
    EXPECT_EQ(dir.Snapshot(), before) << args;
  }
  // A full disk, as a limit on the size of a file (in blocks of 512 or 1024 bytes, by the shell):
  // the meter file of one-frame blocks outgrows the limit first, or the audio does with a longer file.
  WriteTone(dir / "in-long.wav", 0.4);
  WriteTone(dir / "in-longer.wav", 4.0);
  const auto withLong = dir.Snapshot();
  for (const char* in : {"in-long.wav --block 1", "in-longer.wav"}) {
    const Result r = Shell(dir, std::string("trap '' XFSZ; ulimit -f 400; ") + kVeska + " process " + in +
                                    " out.wav --meter meter.csv --state-out state.chunk");
    EXPECT_EQ(r.status, 2) << in << ": " << r.err;
    EXPECT_TRUE(Contains(r.err, "File too large")) << in << ": " << r.err;
    EXPECT_EQ(dir.Snapshot(), withLong) << in;
  }
  // And when every step succeeds, all three are replaced.
  ASSERT_EQ(Veska(dir, "process in.wav out.wav --meter meter.csv --state-out state.chunk --quiet").status, 0);
  EXPECT_TRUE(ReadAll(dir / "out.wav") != "previous audio");
  EXPECT_EQ(ReadAll(dir / "meter.csv").rfind("block,seconds,meter,latency\n", 0), 0u);
  EXPECT_TRUE(ReadAll(dir / "state.chunk") != "previous state");
}

// ---- Colliding paths ----------------------------------------------------------------------------

TEST(OutputSafety, AnOutputThatIsAnInputOrAnotherOutputIsRefusedBeforeAnythingIsWritten) {
  Dir dir;
  WriteTone(dir / "in.wav", 0.2);
  WriteTone(dir / "sc.wav", 0.2);
  dir.Write("auto.txt", "0 Input 10\n");
  dir.Write("self.txt", "tick 1\npng self.txt\n");
  dir.Write("out.wav", "previous audio");
  ASSERT_EQ(Veska(dir, "state --out state.chunk").status, 0);
  ASSERT_EQ(symlink("in.wav", (dir / "link.wav").c_str()), 0);
  ASSERT_EQ(link((dir / "in.wav").c_str(), (dir / "hard.wav").c_str()), 0);
  mkdir((dir / "sub").c_str(), 0755);
  const Refusal cases[] = {
      {"process in.wav out.wav --meter in.wav", "--meter in.wav: is the input IN in.wav"},
      {"process in.wav ./in.wav", "OUT ./in.wav: is the input IN in.wav"},
      {"process in.wav link.wav", "OUT link.wav: is the input IN"},
      {"process in.wav hard.wav", "OUT hard.wav: is the input IN"},
      {"process in.wav sub/../in.wav", "is the input IN"},
      {"process in.wav out.wav --sidechain sc.wav --state-out sc.wav", "--state-out sc.wav: is the input --sidechain"},
      {"process in.wav out.wav --automate auto.txt --meter auto.txt", "is the input --automate"},
      {"process in.wav out.wav --state-in state.chunk --meter state.chunk", "is the input --state-in"},
      {"process in.wav out.wav --meter out.wav", "--meter out.wav: is the same file as OUT out.wav"},
      {"process in.wav new.wav --meter ./new.wav", "is the same file as OUT new.wav"},
      {"process in.wav new.wav --meter new.csv --state-out sub/../new.csv", "is the same file as --meter"},
      {"editor --audio in.wav --png ./in.wav", "--png ./in.wav: is the input --audio in.wav"},
      {"editor --events self.txt", "self.txt:2: png self.txt: is the input --events"},
      // A descriptor's name that names nothing at the start names the input once it is open
      // (the lowest free descriptor, 3, then 4).
      {"process in.wav /proc/self/fd/3 3<&- 4<&-", "OUT /proc/self/fd/3: is the input IN in.wav"},
      {"process in.wav /dev/fd/3 3<&- 4<&-", "OUT /dev/fd/3: is the input IN in.wav"},
      {"process in.wav out.wav --sidechain sc.wav --meter /proc/self/fd/4 3<&- 4<&-",
       "--meter /proc/self/fd/4: is the input --sidechain sc.wav"},
  };
  const auto before = dir.Snapshot();
  for (const Refusal& c : cases) {
    const Result r = Veska(dir, c.args);
    EXPECT_EQ(r.status, 2) << c.args << ": " << r.err;
    EXPECT_TRUE(Contains(r.err, c.message)) << c.args << ": " << r.err;
    EXPECT_EQ(dir.Snapshot(), before) << c.args;
  }
  // The state is read whole before the run, so it may be saved over itself.
  const std::string oldState = ReadAll(dir / "state.chunk");
  const Result r = Veska(dir, "process in.wav out.wav --state-in state.chunk --set Attack=30 --state-out ./state.chunk --quiet");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ReadAll(dir / "state.chunk") != oldState);
}

// The library a run loads and the program running are inputs too, whatever path names them.
TEST(OutputSafety, AnOutputThatIsTheLoadedLibraryOrTheProgramIsRefused) {
  const Refusal cases[] = {
      {"process in.wav o.wav --state-out bin/Veska.aaxplugin", "--state-out bin/Veska.aaxplugin: is the plug-in library"},
      {"process in.wav o.wav --meter hard.so", "--meter hard.so: is the plug-in library"},
      {"process in.wav o.wav --plugin other.so --meter ./other.so", "--meter ./other.so: is the input --plugin other.so"},
      {"process in.wav bin/veska", "OUT bin/veska: is the running program"},
      {"process --demo o.wav --state-out prog", "--state-out prog: is the running program"},
      {"state --out bin/Veska.aaxplugin", "--out bin/Veska.aaxplugin: is the plug-in library"},
      {"state --plugin other.so --out other.so", "--out other.so: is the input --plugin other.so"},
      {"editor --png bin/veska", "--png bin/veska: is the running program"},
      {"editor --events png.txt", "png.txt:1: png bin/Veska.aaxplugin: is the plug-in library"},
  };
  // The program and its library copied to bin/, a hard link to the library, a link to the
  // program and a second library for --plugin; made again after a case that changed any.
  Dir dir;
  auto setUp = [&] {
    nftw(dir.path.c_str(), [](const char* p, const struct stat*, int, struct FTW* f) { return f->level ? remove(p) : 0; },
         16, FTW_DEPTH | FTW_PHYS);
    WriteTone(dir / "in.wav", 0.2);
    mkdir((dir / "bin").c_str(), 0755);
    ASSERT_EQ(std::system(("cp " + kVeska + " " + kBuild + "/Veska.aaxplugin " + dir.path + "/bin/").c_str()), 0);
    ASSERT_EQ(std::system(("cp " + kBuild + "/Veska.aaxplugin " + dir.path + "/other.so").c_str()), 0);
    ASSERT_EQ(link((dir / "bin/Veska.aaxplugin").c_str(), (dir / "hard.so").c_str()), 0);
    ASSERT_EQ(symlink("bin/veska", (dir / "prog").c_str()), 0);
    dir.Write("png.txt", "png bin/Veska.aaxplugin\n");
  };
  // Reading the binaries whole for every case takes long under the sanitizers; a file replaced
  // or written into shows in its inode, size or modification time.
  auto stamps = [&] {
    std::map<std::string, std::string> all;
    for (const std::string sub : {"", "bin/"}) {
      DIR* d = opendir((dir / sub).c_str());
      while (dirent* e = d ? readdir(d) : nullptr) {
        if (e->d_name[0] == '.') continue;
        struct stat st;
        const std::string name = sub + e->d_name;
        lstat((dir / name).c_str(), &st);
        all[name] = std::to_string(st.st_ino) + " " + std::to_string(st.st_size) + " " +
                    std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
      }
      if (d) closedir(d);
    }
    return all;
  };
  setUp();
  const auto before = stamps();
  for (const Refusal& c : cases) {
    const Result r = Shell(dir, "bin/veska " + c.args);
    EXPECT_EQ(r.status, 2) << c.args << ": " << r.err;
    EXPECT_TRUE(Contains(r.err, c.message)) << c.args << ": " << r.err;
    if (stamps() != before) {
      ADD_FAILURE() << c.args << " changed the files";
      setUp();
    }
  }
}

// ---- Links, devices, FIFOs, permissions ---------------------------------------------------------

TEST(OutputSafety, ASymbolicLinkKeepsPointingAtItsTargetWhichGetsTheOutput) {
  Dir dir;
  WriteTone(dir / "in.wav", 0.2);
  ASSERT_EQ(Veska(dir, "process in.wav direct.wav --meter direct.csv --state-out direct.chunk --quiet").status, 0);
  mkdir((dir / "real").c_str(), 0755);
  dir.Write("real/out.wav", "previous audio");
  dir.Write("real/meter.csv", "previous meter");
  struct Case {
    std::string link, target, expected;
  } cases[] = {
      {"out-link.wav", "real/out.wav", "direct.wav"},       // an existing target, relative
      {"meter-link.csv", "real/meter.csv", "direct.csv"},
      {"state-link.chunk", "real/state.chunk", "direct.chunk"},  // a dangling link: its target is made
  };
  for (const Case& c : cases) ASSERT_EQ(symlink(c.target.c_str(), (dir / c.link).c_str()), 0);
  ASSERT_EQ(symlink("out-link.wav", (dir / "link-to-link.wav").c_str()), 0);
  const Result r = Veska(dir, "process in.wav out-link.wav --meter meter-link.csv --state-out state-link.chunk --quiet");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const Case& c : cases) {
    struct stat st;
    ASSERT_EQ(lstat((dir / c.link).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.link;
    if (c.expected == "direct.wav")
      EXPECT_TRUE(Samples(dir / c.target) == Samples(dir / c.expected)) << c.target;
    else
      EXPECT_EQ(ReadAll(dir / c.target), ReadAll(dir / c.expected)) << c.target;
  }
  dir.Write("real/out.wav", "previous audio");
  ASSERT_EQ(Veska(dir, "process in.wav link-to-link.wav --quiet").status, 0);
  EXPECT_TRUE(Samples(dir / "real/out.wav") == Samples(dir / "direct.wav"));

  // A relative target is read from the link's own folder, wherever veska runs.
  ASSERT_EQ(symlink("out.wav", (dir / "real/near.wav").c_str()), 0);
  dir.Write("real/out.wav", "previous audio");
  ASSERT_EQ(Veska(dir, "process in.wav real/near.wav --quiet").status, 0);
  EXPECT_TRUE(Samples(dir / "real/out.wav") == Samples(dir / "direct.wav"));
  EXPECT_EQ(access((dir / "out.wav").c_str(), F_OK), -1) << "written beside veska's working folder";
}

TEST(OutputSafety, ADeviceOrFifoIsWrittenIntoAndNeverReplaced) {
  Dir dir;
  WriteTone(dir / "in.wav", 0.2);
  ASSERT_EQ(Veska(dir, "process in.wav direct.wav --meter direct.csv --quiet").status, 0);
  const bool haveDevice = mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);

  // A descriptor of the test's own keeps the reader from waiting for ever, should the FIFO be
  // replaced rather than opened; the reader sees the end once veska and this one are closed.
  const int keep = open((dir / "fifo").c_str(), O_RDWR);
  ASSERT_GE(keep, 0);
  std::string received;
  std::thread reader([&] { received = ReadAll(dir / "fifo"); });
  const Result r = Veska(dir, "process in.wav fifo --quiet");
  close(keep);
  reader.join();
  EXPECT_EQ(r.status, 0) << r.err;
  std::ofstream(dir.path + "-received.wav", std::ios::binary) << received;
  EXPECT_TRUE(!received.empty() && Samples(dir.path + "-received.wav") == Samples(dir / "direct.wav"));
  unlink((dir.path + "-received.wav").c_str());

  if (haveDevice) {
    const Result d = Veska(dir, "process in.wav null --meter null --state-out null --quiet");
    EXPECT_EQ(d.status, 0) << d.err;
  }
  struct stat st;
  ASSERT_EQ(lstat((dir / "fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  if (haveDevice) {
    ASSERT_EQ(lstat((dir / "null").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }
  // No temporary file is left beside the targets or in the folder for temporaries.
  for (const auto& [name, what] : dir.Snapshot())
    EXPECT_TRUE(name == "in.wav" || name == "direct.wav" || name == "direct.csv" || name == "fifo" || name == "null")
        << name;
  if (!haveDevice) GTEST_SKIP() << "no device node can be made here; the FIFO case ran";
}

// As root, a replaced file keeps its owner and group too, as sed -i keeps them.
TEST(OutputSafety, EveryCommandKeepsAReplacedFilesPermissionBits) {
  Dir dir;
  WriteTone(dir / "in.wav", 0.2);
  // The set-user-ID, set-group-ID and sticky bits go with the permissions; as root, so do the
  // owner and group.
  struct Output {
    std::string file;
    mode_t mode;
  } outputs[] = {{"out.wav", 04755}, {"meter.csv", 0640},  {"state.chunk", 02755},
                 {"saved.chunk", 01644}, {"editor.png", 0640}, {"event.png", 06750}};
  const bool root = geteuid() == 0;
  for (Output& o : outputs) {
    dir.Write(o.file, "previous");
    // chown clears the set-ID bits, so it comes before the mode.
    if (root) {
      ASSERT_EQ(chown((dir / o.file).c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(chmod((dir / o.file).c_str(), o.mode), 0) << o.file;
    // The kernel may drop set-group-ID for a group the user is not in; what it kept is the mode.
    struct stat st;
    ASSERT_EQ(stat((dir / o.file).c_str(), &st), 0);
    o.mode = st.st_mode & 07777;
  }
  dir.Write("events.txt", "tick 2\npng event.png\n");
  const std::string runs[] = {
      "process in.wav out.wav --meter meter.csv --state-out state.chunk --quiet",
      "state --out saved.chunk",
      "editor --png editor.png --events events.txt --quiet",
  };
  for (const std::string& args : runs) {
    const Result r = Veska(dir, args);
    EXPECT_EQ(r.status, 0) << args << ": " << r.err;
  }
  for (const Output& o : outputs) {
    struct stat st;
    ASSERT_EQ(stat((dir / o.file).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, o.mode) << o.file << std::oct << ": " << (st.st_mode & 07777) << " for " << o.mode;
    EXPECT_TRUE(ReadAll(dir / o.file) != "previous") << o.file;
    if (root) {
      EXPECT_TRUE(st.st_uid == 65534 && st.st_gid == 65534) << o.file << " now " << st.st_uid << ":" << st.st_gid;
    }
  }
}

// A link planted where the editor used to put its temporary PNG must not lead it to another file.
TEST(OutputSafety, TheEditorsPngFollowsNoPlantedLink) {
  Dir dir;
  dir.Write("victim.txt", "precious");
  dir.Write("events.txt", "tick 1\npng event.png\n");
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    char c;
    close(go[1]);
    if (read(go[0], &c, 1) != 1) _exit(99);
    if (chdir(dir.path.c_str()) != 0) _exit(98);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execl(kVeska.c_str(), kVeska.c_str(), "editor", "--png", "final.png", "--events", "events.txt", "--quiet",
          static_cast<char*>(nullptr));
    _exit(97);
  }
  close(go[0]);
  for (const char* name : {"final.png", "event.png"})
    ASSERT_EQ(symlink("victim.txt", (dir / (std::string(name) + ".tmp" + std::to_string(pid))).c_str()), 0);
  ASSERT_EQ(write(go[1], "x", 1), 1);
  close(go[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadAll(dir / "victim.txt"), "precious");
  for (const char* name : {"final.png", "event.png"}) {
    struct stat st;
    ASSERT_EQ(lstat((dir / name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
    EXPECT_EQ(ReadAll(dir / name).substr(1, 3), "PNG") << name;
  }
}

// ---- Signals ------------------------------------------------------------------------------------

// The size and mode of the largest regular file under folder that process pid holds open, named
// or not (a file with no name shows in /proc as "FOLDER/#INODE (deleted)").
bool OpenFileUnder(pid_t pid, const std::string& folder, struct stat& largest) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(fds.c_str());
  if (!d) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    char target[4096];
    const std::string fd = fds + "/" + e->d_name;
    const ssize_t n = readlink(fd.c_str(), target, sizeof target - 1);
    struct stat st;
    if (n <= 0 || std::string(target, size_t(n)).rfind(folder + "/", 0) != 0 || stat(fd.c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode))
      continue;
    if (!found || st.st_size > largest.st_size) largest = st;
    found = true;
  }
  closedir(d);
  return found;
}

// Waits until process pid writes a temporary file of over 1 MB under folder, so that a signal
// lands mid-run; false if none appears. privateMode: whether others may not read it.
bool WaitUntilWritingUnder(pid_t pid, const std::string& folder, bool* privateMode = nullptr) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    struct stat st;
    if (OpenFileUnder(pid, folder, st) && st.st_size > (1 << 20)) {
      if (privateMode) *privateMode = (st.st_mode & 077) == 0;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// However a signal ends the run, no temporary is left and every earlier file stays, and the run
// ends by that very signal, as it would without a handler; SIGKILL, which no handler sees, finds
// temporaries that have no name.
TEST(OutputSafety, ASignalRemovesTheTemporariesAndKeepsThePreviousFiles) {
  Dir dir, input;
  WriteTone(input / "long.wav", 60.0);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXFSZ, SIGKILL}) {
    dir.Write("out.wav", "previous audio");
    dir.Write("meter.csv", "previous meter");
    const auto before = dir.Snapshot();
    const pid_t pid = fork();
    if (pid == 0) {
      // No core file of SIGQUIT's in the folder.
      const struct rlimit noCore = {0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      if (chdir(dir.path.c_str()) != 0) _exit(98);
      execl(kVeska.c_str(), kVeska.c_str(), "process", (input / "long.wav").c_str(), "out.wav", "--meter", "meter.csv", "--state-out",
            "state.chunk", "--block", "32", "--quiet", static_cast<char*>(nullptr));
      _exit(97);
    }
    bool privateMode = true;
    const bool seen = WaitUntilWritingUnder(pid, dir.path, &privateMode);
    kill(pid, signal);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(seen) << "no temporary file appeared";
    EXPECT_TRUE(privateMode) << "the temporary file is readable by others";
    ASSERT_TRUE(WIFSIGNALED(status)) << strsignal(signal) << ": exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(dir.Snapshot(), before) << strsignal(signal);
  }
}

// The first child of process pid (its pid stays the same through the child's exec), or -1.
pid_t FirstChildOf(pid_t pid) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    pid_t child = -1;
    if (children >> child) return child;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return -1;
}

// Ctrl-C in a terminal sends SIGINT to the whole foreground group: a shell's loop over runs of
// `veska` stops there, as it does for any command that the signal ends, and nothing of the
// interrupted run is left. Sent to `veska` alone, each signal shows as 128 + its number in $?.
TEST(OutputSafety, CtrlCStopsAShellLoopAndTheShellSeesTheUsualStatus) {
  Dir dir, input, logs;
  WriteTone(input / "long.wav", 60.0);
  const std::string run = kVeska + " process " + input / "long.wav" + " o$i.wav --block 32 --quiet";
  struct Case {
    int signal;
    bool toGroup;
    std::string script, printed;
  } cases[] = {
      {SIGINT, true, "for i in 1 2 3; do " + run + "; done; echo after", ""},
      {SIGINT, false, "i=1; " + run + "; echo status $?", "status 130\n"},
      {SIGTERM, false, "i=1; " + run + "; echo status $?", "status 143\n"},
      {SIGHUP, false, "i=1; " + run + "; echo status $?", "status 129\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.toGroup ? " to the group" : " to veska alone"));
    const auto before = dir.Snapshot();
    const std::string printed = logs / "printed";
    const pid_t shell = fork();
    if (shell == 0) {
      // A group of its own, as a terminal's foreground job, and SIGINT as a terminal's shell
      // leaves it: a test run in the background may have it ignored, which bash cannot undo.
      setpgid(0, 0);
      signal(SIGINT, SIG_DFL);
      if (chdir(dir.path.c_str()) != 0) _exit(98);
      const int out = open(printed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      execl("/bin/bash", "bash", "-c", c.script.c_str(), static_cast<char*>(nullptr));
      _exit(97);
    }
    setpgid(shell, shell);  // whichever of the two runs first
    const pid_t veska = FirstChildOf(shell);
    ASSERT_GT(veska, 0) << "the shell started nothing";
    const bool seen = WaitUntilWritingUnder(veska, dir.path);
    if (c.toGroup) {
      // Its threads leave the signal to the main thread, which removes the temporaries.
      int others = 0;
      const std::vector<std::string> taking = ThreadsTakingEndingSignals(veska, &others);
      EXPECT_TRUE(taking.empty()) << ::testing::PrintToString(taking);
    }
    kill(c.toGroup ? -shell : veska, c.signal);
    int status = 0;
    waitpid(shell, &status, 0);
    EXPECT_TRUE(seen) << "no temporary file appeared";
    EXPECT_EQ(ReadAll(printed), c.printed);
    if (c.toGroup) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "shell status " << status;
    }
    EXPECT_EQ(dir.Snapshot(), before);
  }
}

// An output into a pipe whose reader has gone is an error, with nothing left in the staging
// folder: killed by SIGPIPE as other tools are, or, where SIGPIPE is ignored, exit 2 with a message.
TEST(OutputSafety, APipeWhoseReaderLeftEndsTheRunWithNothingLeftBehind) {
  Dir staging;
  for (const char* out : {"/dev/stdout", "-"}) {
    for (bool ignored : {false, true}) {
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      const std::string errFile = staging.path + "-err";
      const pid_t pid = fork();
      if (pid == 0) {
        signal(SIGPIPE, ignored ? SIG_IGN : SIG_DFL);
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        setenv("TMPDIR", staging.path.c_str(), 1);
        // Where a "-" taken for a name would show too.
        if (chdir(staging.path.c_str()) != 0) _exit(98);
        execl(kVeska.c_str(), kVeska.c_str(), "process", "--demo", out, "--quiet", static_cast<char*>(nullptr));
        _exit(97);
      }
      close(fds[1]);
      char head[100];
      size_t got = 0;
      while (got < sizeof head) {
        const ssize_t n = read(fds[0], head + got, sizeof head - got);
        if (n <= 0) break;
        got += size_t(n);
      }
      close(fds[0]);
      int status = 0;
      waitpid(pid, &status, 0);
      const std::string err = ReadAll(errFile);
      unlink(errFile.c_str());
      const std::string what = std::string(out) + (ignored ? " with SIGPIPE ignored" : "");
      EXPECT_EQ(got, sizeof head) << what;
      EXPECT_EQ(std::string(head, 4), "RIFF") << what;
      if (ignored) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << what << ": " << status;
        EXPECT_TRUE(Contains(err, std::string(out) + ": cannot write: Broken pipe")) << what << ": " << err;
      } else {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << what << ": " << status;
      }
      EXPECT_TRUE(staging.Names().empty()) << what;
    }
  }
}

// ---- A nearly full disk --------------------------------------------------------------------------

// As root, a tmpfs of its own in a mount namespace that goes with the shell, so nothing is left
// mounted however the run ends; otherwise a limit on the size of a file, whose signal is ignored.
bool CanMountTmpfs() { return geteuid() == 0 && std::system("unshare -m true 2>/dev/null") == 0; }

// Runs `veska process ARGS` in dir with at most room bytes free for the file `m/NAME` (and the
// staging folder m when staged is set), m holding "previous audio" as NAME beforehand; returns
// its status and message, with what m held afterwards in names and NAME's bytes in after.
Result RunWithRoom(const Dir& dir, bool tmpfs, int64_t room, const std::string& name, const std::string& args,
                   bool staged, std::string& names, std::string& after) {
  mkdir((dir / "m").c_str(), 0755);
  const std::string run = (staged ? "TMPDIR=m " : "") + (tmpfs ? "" : "prlimit --fsize=" + std::to_string(room) + " ") +
                          kVeska + " process " + args + " --quiet; echo $? >status; ";
  const std::string keep = "cat m/" + name + " >after 2>/dev/null; ls -a m >names";
  std::string script;
  if (tmpfs) {
    // One page more than the room for the previous file, if there is one.
    const int64_t kb = (room + (name == "null" ? 0 : 4096)) / 1024;
    script = "unshare -m sh -c 'mount -t tmpfs -o size=" + std::to_string(kb) + "k veska-test m && " +
             (name == "null" ? "" : "printf \"previous audio\" >m/" + name + " && ") + run + keep + "'";
  } else {
    script = (name == "null" ? "" : "printf 'previous audio' >m/" + name + "; ") + "trap '' XFSZ; " + run + keep + "; rm -rf m/* m/.[!.]*";
  }
  Result r = Shell(dir, script);
  r.status = std::atoi(ReadAll(dir / "status").c_str());
  names = ReadAll(dir / "names");
  after = ReadAll(dir / "after");
  for (const char* f : {"status", "names", "after"}) unlink((dir / f).c_str());
  return r;
}

// Only a whole file gives exit status 0: on a disk too full for the output, every container fails
// with the disk's own error and the previous file stays, whether the disk fills early or within the
// last page; with room enough the same run succeeds. A device's staging file fills the same way,
// and its message names the staging folder.
TEST(OutputSafety, ANearlyFullDiskFailsTheRunInEveryContainerAndKeepsThePreviousFile) {
  Dir dir;
  const bool tmpfs = CanMountTmpfs();
  const char* const full = tmpfs ? "No space left on device" : "File too large";
  struct Case {
    std::string name, options;
  } cases[] = {{"out.wav", ""}, {"out.aiff", "--format pcm16"}, {"out.flac", ""}, {"out.ogg", ""}, {"null", ""}};
  for (const Case& c : cases) {
    const std::string out = c.name == "null" ? "/dev/null" : "m/" + c.name;
    const std::string args = "--demo " + out + " " + c.options;
    // The whole output's size, made on the roomy disk.
    const std::string whole = c.name == "null" ? "whole.wav" : "whole-" + c.name;
    ASSERT_EQ(Veska(dir, "process --demo " + whole + " " + c.options + " --quiet").status, 0);
    struct stat st;
    ASSERT_EQ(stat((dir / whole).c_str(), &st), 0);
    const int64_t size = st.st_size;
    const int64_t lastPage = (size - 1) / 4096 * 4096;  // short of the whole by less than a page
    // An Ogg's staging file, of 32-bit samples, lies beside it on the same disk.
    const int64_t staged = c.name != "out.ogg" ? 0 : 8 * 48000 * 2 * 4;
    // Room to spare holds ThreadSanitizer's own file in the staging folder too (half a megabyte).
    for (const int64_t room : {size / 2, lastPage, std::max(size, staged) + (1 << 20)}) {
      const bool fits = room > size;
      std::string names, after;
      const Result r = RunWithRoom(dir, tmpfs, room, c.name, args, c.name == "null", names, after);
      const std::string what = c.name + " in " + std::to_string(room) + " bytes of " + std::to_string(size);
      std::string expectedNames = ".\n..\n" + (c.name == "null" ? "" : c.name + "\n");
      EXPECT_EQ(names, expectedNames) << what;
      if (fits) {
        EXPECT_EQ(r.status, 0) << what << ": " << r.err;
        if (c.name != "null") {
          EXPECT_EQ(after.size(), size_t(size)) << what;
        }
        continue;
      }
      EXPECT_EQ(r.status, 2) << what << ": " << r.err;
      EXPECT_TRUE(Contains(r.err, full)) << what << ": " << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << what << ": " << r.err;
      if (c.name == "null")
        EXPECT_TRUE(Contains(r.err, "/dev/null: cannot write its staging file in m:")) << r.err;
      else
        EXPECT_TRUE(after == "previous audio") << what << ": the file now holds " << after.size() << " bytes";
    }
  }
}

// ---- Lossy outputs, standard input and output ---------------------------------------------------

// When the latency changes, the output goes out raw after all: the frames held back come in front
// again. An Ogg is still encoded once, so it is as close to the rendered audio as one encoding
// makes it; read back and encoded again, it lost 1.9 dB of its signal-to-noise ratio.
TEST(OutputSafety, AnOggWhoseLatencyChangedIsEncodedOnce) {
  Dir dir;
  dir.Write("lat.txt", "0 Oversampling 1\n2 Oversampling 0\n");
  auto snr = [](const std::vector<std::vector<float>>& ref, const std::vector<std::vector<float>>& got) {
    double signal = 0, noise = 0;
    for (size_t c = 0; c < ref.size() && c < got.size(); ++c)
      for (size_t i = 0; i < ref[c].size() && i < got[c].size(); ++i) {
        signal += double(ref[c][i]) * ref[c][i];
        noise += double(ref[c][i] - got[c][i]) * (ref[c][i] - got[c][i]);
      }
    return 10 * std::log10(signal / noise);
  };
  double figures[2];
  for (int changed = 0; changed < 2; ++changed) {
    const std::string args = changed ? "--automate lat.txt" : "--set Oversampling=1";
    ASSERT_EQ(Veska(dir, "process --demo ref.wav --quiet " + args).status, 0);
    ASSERT_EQ(Veska(dir, "process --demo out.ogg --quiet " + args).status, 0);
    const auto ref = Samples(dir / "ref.wav"), got = Samples(dir / "out.ogg");
    ASSERT_FALSE(ref.empty());
    ASSERT_EQ(got.size(), ref.size());
    EXPECT_EQ(got[0].size(), ref[0].size());
    figures[changed] = snr(ref, got);
  }
  EXPECT_GT(figures[1], figures[0] - 0.5) << "changed " << figures[1] << " dB, constant " << figures[0] << " dB";
}

// "-" is standard input as IN and standard output as OUT, which gets a WAV file once the run has
// succeeded; the audio is that of the same run between named files.
TEST(OutputSafety, ADashIsStandardInputOrOutput) {
  Dir dir;
  WriteTone(dir / "in.wav", 0.3);
  ASSERT_EQ(Veska(dir, "process in.wav ref.wav --quiet").status, 0);
  const auto ref = Samples(dir / "ref.wav");
  ASSERT_FALSE(ref.empty());
  const std::string runs[] = {
      kVeska + " process - a.wav --quiet <in.wav",
      "cat in.wav | " + kVeska + " process - b.wav --quiet",
      kVeska + " process in.wav - --quiet >c.wav",
      "cat in.wav | " + kVeska + " process - - --quiet | cat >d.wav",
  };
  for (const std::string& run : runs) {
    const Result r = Shell(dir, run);
    EXPECT_EQ(r.status, 0) << run << ": " << r.err;
  }
  for (const char* f : {"a.wav", "b.wav", "c.wav", "d.wav"}) EXPECT_TRUE(Samples(dir / f) == ref) << f;
  const auto names = dir.Names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "-"), 0) << "a file named -";
  // A failed run writes nothing to standard output.
  const Result bad = Shell(dir, kVeska + " process - - --set Nope=1 <in.wav >e.wav");
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(ReadAll(dir / "e.wav"), "");
}

// Standard input and standard output carry one thing each: a second option on one is refused
// before anything runs, naming both, and the chunk of `state --out -` is all of standard output.
TEST(OutputSafety, AStandardStreamCarriesOneThing) {
  Dir dir;
  WriteTone(dir / "in.wav", 0.2);
  ASSERT_EQ(Veska(dir, "state --set Mix=40 --out mix.chunk").status, 0);
  dir.Write("two.txt", "png -\npng /dev/stdout\n");
  const Refusal cases[] = {
      {"process in.wav - --meter -", "--meter -: standard output already carries OUT"},
      {"process in.wav o.wav --meter - --state-out /dev/stdout", "--state-out /dev/stdout: standard output already carries --meter"},
      {"process - o.wav --sidechain - <in.wav", "--sidechain -: standard input already carries IN"},
      {"process - o.wav --automate /dev/stdin <in.wav", "--automate /dev/stdin: standard input already carries IN"},
      {"editor --png - --print-params", "--print-params: standard output already carries --png"},
      {"editor --events two.txt", "two.txt:2: png /dev/stdout: standard output already carries the png line two.txt:1"},
      {"editor --audio - --events /dev/stdin <in.wav", "--events /dev/stdin: standard input already carries --audio"},
      {"state --in /dev/stdin --compare /dev/fd/0 <mix.chunk", "--compare /dev/fd/0: standard input already carries --in"},
  };
  const auto before = dir.Snapshot();
  for (const Refusal& c : cases) {
    const Result r = Veska(dir, c.args);
    EXPECT_EQ(r.status, 2) << c.args << ": " << r.err;
    EXPECT_TRUE(Contains(r.err, c.message)) << c.args << ": " << r.err;
    EXPECT_EQ(dir.Snapshot(), before) << c.args;
  }
  // The report goes to standard error then.
  const Result r = Veska(dir, "state --set Mix=40 --out - >out.chunk");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ReadAll(dir / "out.chunk") == ReadAll(dir / "mix.chunk")) << "standard output holds more than the chunk";
  EXPECT_TRUE(Contains(r.err, "\nMix: 40 ")) << r.err;
}

// ---- Containers ---------------------------------------------------------------------------------

TEST(OutputSafety, TheContainerFollowsTheExtensionAndTheFormatGoesWithinIt) {
  Dir dir;
  WriteTone(dir / "in.wav", 0.2);
  struct Case {
    std::string out, format;
    int expected;
  } cases[] = {
      {"a.wav", "", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
      {"b.WAV", "pcm16", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {"c.aif", "", SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
      {"d.aiff", "pcm24", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
      {"e.flac", "", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
      {"f.flac", "pcm16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
      {"g.ogg", "", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
      {"noextension", "", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
  };
  for (const Case& c : cases) {
    const Result r = Veska(dir, "process in.wav " + c.out + (c.format.empty() ? "" : " --format " + c.format) + " --quiet");
    ASSERT_EQ(r.status, 0) << c.out << ": " << r.err;
    SF_INFO info{};
    SNDFILE* f = sf_open((dir / c.out).c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << c.out;
    EXPECT_EQ(info.format, c.expected) << c.out;
    EXPECT_EQ(info.frames, 9600) << c.out;
    sf_close(f);
  }
  // A WAV named as such and a file without an extension hold the same.
  EXPECT_TRUE(Samples(dir / "a.wav") == Samples(dir / "noextension"));

  const Refusal refusals[] = {
      {"in.wav out.mp3", "cannot write '.mp3' files"},
      {"in.wav out.flac --format float", "FLAC holds pcm16 or pcm24, not float"},
      {"in.wav out.ogg --format pcm16", "leave out --format"},
  };
  const auto before = dir.Snapshot();
  for (const Refusal& c : refusals) {
    const Result r = Veska(dir, "process " + c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_TRUE(Contains(r.err, c.message)) << c.args << ": " << r.err;
    EXPECT_EQ(dir.Snapshot(), before) << c.args;
  }
}

// ---- The summary and the documentation ----------------------------------------------------------

double RealTimeFigure(const std::string& err) {
  const size_t x = err.find("x real time");
  if (x == std::string::npos) return 0.0;
  const size_t start = err.rfind(' ', x - 1);
  return std::atof(err.substr(start + 1, x - start - 1).c_str());
}

// The demo and the same audio from a file take the same processing; making the demo is set-up.
TEST(OutputSafety, TheRealTimeFigureCountsTheProcessingOnly) {
  Dir dir;
  ASSERT_EQ(Veska(dir, "process demo.wav --set Bypass=0 --quiet").status, 0);
  // Each demo run beside a run of the same audio from a file, so that both meet the same load on a
  // shared machine; the best of a few such pairs. Before, every demo run showed less than half the
  // file's figure.
  double best = 0, demo = 0, file = 0;
  for (int i = 0; i < 6 && best <= 0.7; ++i) {
    const std::string n = std::to_string(i);
    const double d = RealTimeFigure(Veska(dir, "process d" + n + ".wav --format pcm16").err);
    const double f = RealTimeFigure(Veska(dir, "process demo.wav f" + n + ".wav --format pcm16").err);
    ASSERT_GT(d, 0.0);
    ASSERT_GT(f, 0.0);
    if (d / f > best) best = d / f, demo = d, file = f;
  }
  EXPECT_GT(best, 0.7) << "demo " << demo << "x, file " << file << "x";
}

TEST(OutputSafety, TheMeterFilesColumnsAndUnitAreDocumented) {
  Dir dir;
  FILE* help = popen((kVeska + " process --help").c_str(), "r");
  ASSERT_NE(help, nullptr);
  std::string text;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, help)) text.append(buf, n);
  pclose(help);
  const std::string readme = ReadAll(std::string(VESKA_SOURCE_DIR) + "/README.md");
  for (const std::string* doc : {static_cast<const std::string*>(&text), &readme}) {
    EXPECT_TRUE(Contains(*doc, "block,seconds,meter,latency")) << (doc == &readme ? "README" : "--help");
    EXPECT_TRUE(Contains(*doc, "1 is no reduction")) << (doc == &readme ? "README" : "--help");
    EXPECT_TRUE(Contains(*doc, "in samples")) << (doc == &readme ? "README" : "--help");
  }
}

// ---- Standard streams ----------------------------------------------------------------------------

// A closed standard descriptor is not the next file opened: the run with any of them closed
// writes what the run with all of them open writes, and nothing else. The latency change makes
// a note on standard error.
TEST(OutputSafety, AClosedStandardStreamTakesNoOutputsPlace) {
  Dir dir;
  dir.Write("lat.txt", "1 Oversampling 1\n");
  const std::string run = kVeska + " process --demo out.wav --automate lat.txt --meter out.csv --state-out out.chunk";
  ASSERT_EQ(Shell(dir, run).status, 0);
  const auto audio = Samples(dir / "out.wav");
  const std::string meter = ReadAll(dir / "out.csv"), state = ReadAll(dir / "out.chunk");
  ASSERT_FALSE(audio.empty());
  for (const char* closed : {"2>&-", ">&-", "<&-", "<&- >&- 2>&-"}) {
    for (const char* name : {"out.wav", "out.csv", "out.chunk"}) unlink((dir / name).c_str());
    EXPECT_EQ(Shell(dir, run + " " + closed).status, 0) << closed;
    EXPECT_TRUE(Samples(dir / "out.wav") == audio) << closed;
    EXPECT_EQ(ReadAll(dir / "out.csv"), meter) << closed;
    EXPECT_EQ(ReadAll(dir / "out.chunk"), state) << closed;
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"lat.txt", "out.chunk", "out.csv", "out.wav"})) << closed;
  }
}

// Every command that prints results fails when they do not arrive: exit status 2, one message as
// coreutils gives it, and a state it was to save is not put into place.
TEST(OutputSafety, ACommandWhoseStandardOutputIsLostFailsAndSavesNothing) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  Dir dir;
  ASSERT_EQ(Veska(dir, "state --set Attack=30 --out old.chunk").status, 0);
  dir.Write("ticks.txt", "tick 1\n");
  const struct {
    std::string args, command;
  } commands[] = {
      {"info", "info"},
      {"info --json", "info"},
      {"state", "state"},
      {"state --json --compare old.chunk", "state"},  // 1 for the difference, were it told
      {"state --set Attack=40 --out new.chunk", "state"},
      {"state --in old.chunk --set Attack=40 --out old.chunk --json", "state"},
      {"--version", "--version"},
      {"--help", "--help"},
      {"process --help", "process"},
      {"editor --print-params --events ticks.txt --quiet", "editor"},
      {"editor --print-params --events ticks.txt --png editor.png --quiet", "editor"},
  };
  const struct {
    const char* redirect;
    const char* reason;
  } sinks[] = {{"> /dev/full", "No space left on device"}, {">&-", "Bad file descriptor"}};
  const auto before = dir.Snapshot();
  for (const auto& c : commands) {
    for (const auto& sink : sinks) {
      const Result r = Veska(dir, c.args + " " + sink.redirect);
      EXPECT_EQ(r.status, 2) << c.args << " " << sink.redirect;
      EXPECT_EQ(r.err, "veska " + c.command + ": write error: " + sink.reason + "\n") << c.args << " " << sink.redirect;
      EXPECT_EQ(dir.Snapshot(), before) << c.args << " " << sink.redirect;
    }
  }
  // Where the results arrive, the same commands succeed and say nothing more.
  for (const auto& c : commands) {
    const Result r = Veska(dir, c.args + " > /dev/null");
    EXPECT_EQ(r.status, Contains(c.args, "--compare") ? 1 : 0) << c.args << ": " << r.err;
    EXPECT_EQ(r.err, "") << c.args;
  }
  EXPECT_TRUE(ReadAll(dir / "new.chunk") != "" && ReadAll(dir / "old.chunk") == ReadAll(dir / "new.chunk"));
}

// ---- Installing, the main job, the README's examples --------------------------------------------

TEST(OutputSafety, TheInstalledProgramFindsTheInstalledLibrary) {
  Dir dir;
  const int installed = std::system(("cmake --install " + kBuild + " --prefix " + dir.path + "/prefix >/dev/null").c_str());
  ASSERT_EQ(installed, 0);
  // Run from elsewhere, with the build tree's library out of reach by name.
  const std::string veska = dir.path + "/prefix/bin/veska";
  FILE* p = popen(("cd / && " + veska + " info 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string text;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) text.append(buf, n);
  EXPECT_EQ(pclose(p), 0) << text;
  EXPECT_TRUE(Contains(text, dir.path + "/prefix/")) << text;
  EXPECT_EQ(std::system(("cd " + dir.path + " && " + veska + " process --demo x.wav --quiet").c_str()), 0);
}

TEST(OutputSafety, TheMainJobBuildsOnlyTheLibraryAndTheProgram) {
  const std::string run = ReadAll(std::string(VESKA_SOURCE_DIR) + "/scripts/run.sh");
  EXPECT_TRUE(Contains(run, "VESKA_TARGETS=\"Veska.aaxplugin veska\"")) << run;
  EXPECT_TRUE(Contains(run, "process --demo")) << run;
}

// The README's examples, run verbatim in order in a fresh tree: each succeeds and none replaces
// what an earlier one wrote (the window example needs a display and is left out).
TEST(OutputSafety, TheReadmesExamplesRunInOrderWithoutOverwritingEachOther) {
  const std::string readme = ReadAll(std::string(VESKA_SOURCE_DIR) + "/README.md");
  const size_t at = readme.find("\nExamples");
  ASSERT_NE(at, std::string::npos);
  const size_t begin = readme.find("```\n", at) + 4, end = readme.find("```", begin);
  std::vector<std::string> lines;
  std::istringstream block(readme.substr(begin, end - begin));
  for (std::string line; std::getline(block, line);)
    if (!line.empty() && !Contains(line, "--window")) lines.push_back(line);
  ASSERT_GE(lines.size(), 4u);
  Dir dir;
  ASSERT_EQ(symlink(kBuild.c_str(), (dir / "build").c_str()), 0);
  auto before = dir.Snapshot();
  for (const std::string& line : lines) {
    const Result r = Shell(dir, line);
    EXPECT_EQ(r.status, 0) << line << ": " << r.err;
    const auto after = dir.Snapshot();
    for (const auto& [name, content] : before)
      EXPECT_EQ(after.at(name), content) << line << " replaced " << name;
    before = after;
  }
}


// ---- Putting outputs into place -------------------------------------------------------------------

// Sets a file's attribute (chattr +i, +a) for the life of the object, where the file system and
// the user's privilege allow it.
struct FileAttribute {
  std::string path, attr;
  bool set = false;
  FileAttribute(const std::string& p, const std::string& a) : path(p), attr(a) {
    set = geteuid() == 0 && std::system(("chattr +" + attr + " " + path + " 2>/dev/null").c_str()) == 0;
  }
  ~FileAttribute() {
    if (set) std::system(("chattr -" + attr + " " + path).c_str());
  }
};

// A commit whose last rename is refused (an immutable or append-only file) puts back every file
// it replaced before: the run fails and every file is as it was, with nothing left beside them.
TEST(OutputSafety, ACommitThatFailsPartWayPutsBackWhatItReplaced) {
  Dir dir;
  WriteTone(dir / "in.wav", 0.2);
  dir.Write("ev.txt", "tick 3\npng a.png\ntick 3\n");
  for (const char* f : {"out.wav", "meter.csv", "locked.chunk", "a.png", "final.png"}) dir.Write(f, "previous");
  const struct {
    std::string attr, locked, args;
  } cases[] = {
      {"i", "locked.chunk", "process in.wav out.wav --meter meter.csv --state-out locked.chunk"},
      {"a", "locked.chunk", "process in.wav out.wav --meter meter.csv --state-out locked.chunk"},
      {"i", "final.png", "editor --events ev.txt --png final.png"},
      {"a", "final.png", "editor --events ev.txt --png final.png"},
  };
  const auto before = dir.Snapshot();
  int ran = 0;
  for (const auto& c : cases) {
    FileAttribute locked(dir / c.locked, c.attr);
    if (!locked.set) continue;
    ++ran;
    const std::string what = "chattr +" + c.attr + " " + c.locked + "; veska " + c.args;
    const Result r = Veska(dir, c.args + " --quiet");
    EXPECT_EQ(r.status, 2) << what << ": " << r.err;
    EXPECT_TRUE(Contains(r.err, c.locked + ": ") && Contains(r.err, "Operation not permitted")) << what << ": " << r.err;
    EXPECT_EQ(dir.Snapshot(), before) << what;
  }
  if (ran == 0) GTEST_SKIP() << "chattr needs root and a file system that keeps the attributes";
}

// The command prefix that runs a command as the unprivileged user nobody: nothing for a user
// who is not root; ok is false where nobody cannot run veska from this build.
std::string AsNobody(bool& ok) {
  const std::string as = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  ok = std::system((as + kVeska + " --version >/dev/null 2>&1").c_str()) == 0;
  return as;
}

// An ordinary user may not replace a file he may not write, as cp refuses it, nor another
// user's file in a sticky folder (/tmp): either is refused before the run, and every file stays.
TEST(OutputSafety, AFileTheUserMayNotReplaceIsRefusedAndEveryFileStays) {
  bool ok = false;
  const std::string as = AsNobody(ok);
  if (!ok) GTEST_SKIP() << "cannot run as an unprivileged user";
  Dir dir;
  chmod(dir.path.c_str(), 0755);
  mkdir((dir / "work").c_str(), 0755);
  mkdir((dir / "shared").c_str(), 01777);
  const bool sticky = geteuid() == 0;
  WriteTone(dir / "work/in.wav", 0.2);
  dir.Write("work/ev.txt", "tick 1\npng a.png\n");
  for (const char* f : {"out.wav", "a.png", "prot.wav", "prot.csv", "prot.chunk", "prot.png"}) dir.Write(std::string("work/") + f, "previous");
  for (const char* f : {"prot.wav", "prot.csv", "prot.chunk", "prot.png"}) chmod((dir / ("work/" + std::string(f))).c_str(), 0444);
  dir.Write("shared/meter.csv", "previous");
  chmod((dir / "shared/meter.csv").c_str(), 0666);
  if (sticky) {
    ASSERT_EQ(chown((dir / "work").c_str(), 65534, 65534), 0);
    ASSERT_EQ(std::system(("chown -R 65534:65534 " + dir.path + "/work").c_str()), 0);
  }
  Refusal cases[] = {
      {"process in.wav prot.wav --quiet", "prot.wav: is write-protected"},
      {"process in.wav out.wav --meter prot.csv --quiet", "prot.csv: is write-protected"},
      {"process in.wav out.wav --state-out prot.chunk --quiet", "prot.chunk: is write-protected"},
      {"state --out prot.chunk", "prot.chunk: is write-protected"},
      {"editor --events ev.txt --png prot.png --quiet", "prot.png: is write-protected"},
      {"process in.wav out.wav --meter ../shared/meter.csv --quiet", "../shared/meter.csv: cannot replace another user's file in a sticky folder"},
  };
  const auto before = dir.Snapshot();
  for (const Refusal& c : cases) {
    if (!sticky && Contains(c.args, "shared")) continue;
    const Result r = Shell(dir, "cd work && " + as + kVeska + " " + c.args);
    EXPECT_EQ(r.status, 2) << c.args << ": " << r.err;
    EXPECT_TRUE(Contains(r.err, c.message)) << c.args << ": " << r.err;
    EXPECT_EQ(dir.Snapshot(), before) << c.args;
  }
  // The folder's owner may replace the same file.
  const Result r = Shell(dir, "cd work && " + kVeska + " process in.wav out.wav --meter ../shared/meter.csv --quiet");
  EXPECT_EQ(r.status, 0) << r.err;
}

// A temporary file's name is short and its own, so that a target may have the longest name the
// folder takes (255 bytes, or 85 characters of CJK), with or without /proc to link through.
TEST(OutputSafety, TheLongestNameAFolderTakesIsWritten) {
  Dir dir;
  WriteTone(dir / "in.wav", 0.2);
  std::string cjk;
  for (int i = 0; i < 83; ++i) cjk += "\xe9\x9f\xb3";  // U+97F3, three bytes
  const std::string a(251, 'a'), b(251, 'b'), c(249, 'c'), d(251, 'd');
  const std::string wav = a + ".wav", csv = b + ".csv", chunk = c + ".chunk", png = d + ".png", cjkPng = cjk + ".png";
  ASSERT_EQ(wav.size(), 255u);
  dir.Write("ev.txt", "tick 1\npng " + cjkPng + "\n");
  // Without /proc's view of this process's descriptors (its own mount over them, in a namespace
  // that goes with the shell), the files are made by name.
  const bool canHide = CanMountTmpfs();
  for (const bool hideProc : {false, true}) {
    if (hideProc && !canHide) continue;
    const std::string runs[] = {
        "process in.wav " + wav + " --meter " + csv + " --state-out " + chunk,
        "editor --events ev.txt --png " + png,
    };
    for (const std::string& args : runs) {
      for (const std::string& f : {wav, csv, chunk, png, cjkPng}) unlink((dir / f).c_str());
      const std::string run = hideProc ? "unshare -m sh -c 'mount -t tmpfs none /proc/$$/fd && exec " + kVeska + " " + args + " --quiet'"
                                       : kVeska + " " + args + " --quiet";
      const Result r = Shell(dir, run);
      const std::string what = (hideProc ? "without /proc: " : "") + args.substr(0, 40);
      EXPECT_EQ(r.status, 0) << what << ": " << r.err;
      std::vector<std::string> expected = {"ev.txt", "in.wav"};
      if (Contains(args, "process")) expected.insert(expected.end(), {wav, csv, chunk});
      else expected.insert(expected.end(), {png, cjkPng});
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(dir.Names(), expected) << what;
    }
  }
  if (!canHide) GTEST_SKIP() << "no mount namespace to hide /proc in; the names ran with it";
}

// Without /proc to link an unnamed file through, the files are made by name from the start:
// every command succeeds with the outputs it makes with /proc, a rewritten WAV (the latency
// changed) and an Ogg among them, and leaves nothing else (the long names above take the editor).
TEST(OutputSafety, WithoutProcEveryOutputIsWritten) {
  if (!CanMountTmpfs()) GTEST_SKIP() << "no mount namespace to hide /proc in";
  Dir dir;
  dir.Write("lat.txt", "0 Oversampling 1\n2 Oversampling 0\n");
  const std::string runs[] = {
      "process --demo o.wav --meter o.csv --state-out o.chunk --quiet",
      "process --demo r.wav --automate lat.txt --quiet",
      "process --demo g.ogg --quiet",
      "state --set Attack=30 --out s.chunk",
  };
  const std::vector<std::string> files = {"o.wav", "o.csv", "o.chunk", "r.wav", "g.ogg", "s.chunk"};
  // A file's content, or for audio its samples (a WAV's PEAK chunk and an Ogg's serial number
  // differ from run to run).
  auto content = [&](const std::string& f) {
    if (!Contains(f, ".wav") && !Contains(f, ".ogg")) return ReadAll(dir / f);
    std::string bytes;
    for (const auto& ch : Samples(dir / f)) bytes.append(reinterpret_cast<const char*>(ch.data()), ch.size() * sizeof(float));
    return bytes;
  };
  std::map<std::string, std::string> with;
  for (const std::string& args : runs) ASSERT_EQ(Veska(dir, args).status, 0) << args;
  for (const std::string& f : files) {
    with[f] = content(f);
    unlink((dir / f).c_str());
  }
  for (const std::string& args : runs) {
    const Result r = Shell(dir, "unshare -m sh -c 'mount -t tmpfs none /proc/$$/fd && exec " + kVeska + " " + args + "'");
    EXPECT_EQ(r.status, 0) << args << ": " << r.err;
  }
  for (const std::string& f : files) {
    const std::string got = content(f);
    EXPECT_TRUE(!got.empty() && got == with[f]) << f;
  }
  std::vector<std::string> expected = files;
  expected.push_back("lat.txt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.Names(), expected);
}

// With no /proc at all, veska still finds the library beside it, by the name it was started by.
// A sanitizer reads /proc/self/maps as the program starts, so only the plain build can go without.
TEST(OutputSafety, WithoutAnyProcTheLibraryBesideTheProgramIsFound) {
  if (RT_SANITIZED) GTEST_SKIP() << "a sanitizer needs /proc";
  if (!CanMountTmpfs()) GTEST_SKIP() << "no mount namespace to hide /proc in";
  Dir dir;
  const Result r = Shell(dir, "unshare -m sh -c 'mount -t tmpfs none /proc && exec " + kVeska +
                                  " process --demo np.wav --meter np.csv --quiet'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"np.csv", "np.wav"}));
}

// A picture the editor has finished waits for the end of the run with no name, so SIGKILL
// leaves nothing; past the descriptors the process may hold it is made by name instead, so that
// a run of many pictures succeeds under a small limit too.
TEST(OutputSafety, TheEditorsFinishedPicturesHaveNoNameUntilTheEnd) {
  Dir dir;
  dir.Write("ev.txt", "tick\npng a.png\nwait 600000\n");
  dir.Write("a.png", "previous");
  const auto before = dir.Snapshot();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path.c_str()) != 0) _exit(98);
    execl(kVeska.c_str(), kVeska.c_str(), "editor", "--events", "ev.txt", "--png", "final.png", "--quiet",
          static_cast<char*>(nullptr));
    _exit(97);
  }
  // Until the picture is written: held with no name, or (before) under a name of its own.
  bool written = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!written && std::chrono::steady_clock::now() < until) {
    struct stat st;
    written = (OpenFileUnder(pid, dir.path, st) && st.st_size > 0) || dir.Names().size() > 2;
    if (!written) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_TRUE(written);
  EXPECT_EQ(dir.Snapshot(), before);

  // More pictures than a small limit on descriptors leaves room to hold (64 are kept for the
  // rest of the run): the soft limit is raised to the hard one, and past that they take names.
  std::string events;
  for (int i = 0; i < 8; ++i) events += "png p" + std::to_string(i) + ".png\n";
  dir.Write("many.txt", events);
  const Result r = Shell(dir, "ulimit -Sn 66 && ulimit -Hn 68 && " + kVeska + " editor --events many.txt --png final.png --quiet");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.Names().size(), 2u + 1 + 1 + 8);
}

// An Ogg's audio is staged beside it, on the disk that is to hold it: a $TMPDIR that cannot take
// it does not matter. It still serves the output into a device.
TEST(OutputSafety, AnOggIsStagedBesideItsTarget) {
  Dir dir;
  const Result ogg = Shell(dir, "TMPDIR=missing " + kVeska + " process --demo out.ogg --quiet");
  EXPECT_EQ(ogg.status, 0) << ogg.err;
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.ogg"});
  EXPECT_FALSE(Samples(dir / "out.ogg").empty());
  const Result null = Shell(dir, "TMPDIR=missing " + kVeska + " process --demo /dev/null --quiet");
  EXPECT_EQ(null.status, 2);
  EXPECT_TRUE(Contains(null.err, "/dev/null: cannot create its staging file in missing")) << null.err;
}

// Each file's data is on the disk before its name is put in place, and the folder's renames
// after: in the trace, a data sync of every output comes before the first rename, and a sync of
// the folder after the last.
TEST(OutputSafety, EveryOutputIsSyncedBeforeItIsPutInPlaceAndItsFolderAfter) {
  if (std::system("strace -o /dev/null true 2>/dev/null") != 0) GTEST_SKIP() << "no strace that may trace here";
  Dir dir;
  dir.Write("ev.txt", "tick 1\npng a.png\n");
  const struct {
    std::string args;
    int outputs;
  } cases[] = {
      {"process --demo o.wav --meter o.csv --state-out o.chunk --quiet", 3},
      {"process --demo o.ogg --quiet", 1},
      {"editor --events ev.txt --png e.png --quiet", 2},
      {"state --out s.chunk", 1},
  };
  for (const auto& c : cases) {
    // LeakSanitizer cannot run under a tracer.
    const Result r = Shell(dir, "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace -f -qq -o ../trace-" + std::to_string(getpid()) +
                                    " -e trace=fdatasync,fsync,rename,renameat,renameat2 " + kVeska + " " + c.args);
    const std::string traceFile = dir.path + "/../trace-" + std::to_string(getpid());
    const std::string trace = ReadAll(traceFile);
    unlink(traceFile.c_str());
    EXPECT_EQ(r.status, 0) << c.args << ": " << r.err;
    std::vector<std::string> calls;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);)
      for (const char* call : {"fdatasync(", "fsync(", "rename"})
        if (Contains(line, call) && Contains(line, "= 0")) calls.push_back(call);
    const auto firstRename = std::find(calls.begin(), calls.end(), "rename");
    const auto lastRename = std::find(calls.rbegin(), calls.rend(), "rename");
    EXPECT_EQ(std::count(calls.begin(), firstRename, "fdatasync("), c.outputs) << c.args << "\n" << trace;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "rename"), c.outputs) << c.args << "\n" << trace;
    EXPECT_GE(std::count(calls.rbegin(), lastRename, "fsync("), 1) << c.args << "\n" << trace;
  }
}

}  // namespace
