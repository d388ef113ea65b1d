/*
 * Counts and records the events a real-time section must not cause: global atomic counters per
 * kind, plus a fixed array that stores the first 64 events with their stacks. Interposed functions
 * report through rt_note. On a RenderThread, a seccomp filter turns each system call into SIGSYS
 * for OnSigsys. Both paths record only while the thread's section depth is positive and it is not
 * already recording. Snapshot, Clear and Report read or reset that shared state, and Report
 * symbolises frames through dladdr and demangling. RenderThread hands jobs to a dedicated thread,
 * which installs the filter on itself before taking any job, through a mutex, a condition variable
 * and flags.
 */
#include "RtChecker.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <utility>
#include <algorithm>
#include <sstream>

#include "RtSanitized.h"

#ifndef SYS_SECCOMP
#define SYS_SECCOMP 1  // si_code of a seccomp trap
#endif

// Defined by the interposer object when it is linked in.
extern "C" const int rt_interposed __attribute__((weak));

namespace rt {
namespace {

// Events past the 64th still raise gCounts but get no slot, so counts stay exact while stored
// stacks stop.
constexpr int kMaxEvents = 64;
constexpr int kMaxFrames = 32;

struct Event {
  int kind;
  const char* what;
  long syscallNr;
  int nFrames;
  void* frames[kMaxFrames];
};

// Plain data only: the interposed malloc reaches this before and after any constructor runs.
Event gEvents[kMaxEvents];
// Keeps climbing past kMaxEvents, so it is the number of events since the last Clear; readers
// clamp it with min before indexing gEvents.
std::atomic<int> gNumEvents{0};
std::atomic<uint64_t> gCounts[kNumKinds];

// Section nesting depth on this thread. The initial-exec model reaches it at a fixed offset, with
// no lookup call that might allocate while inside an interposed function or the signal handler.
__attribute__((tls_model("initial-exec"))) thread_local int tDepth = 0;
// Set while the checker itself runs on this thread (stack capture may allocate the first time).
__attribute__((tls_model("initial-exec"))) thread_local int tBusy = 0;

const char* KindName(int kind) {
  switch (kind) {
    case kAlloc: return "allocation";
    case kFree: return "free";
    case kLock: return "lock";
    case kWait: return "wait";
    case kSyscall: return "system call";
  }
  return "?";
}

// The counter is bumped first and always. fetch_add hands each concurrent caller its own slot
// index. backtrace stores up to 32 frames, starting with this function, which is why Report skips
// frame 0.
void Record(int kind, const char* what, long nr) {
  gCounts[kind].fetch_add(1, std::memory_order_relaxed);
  int i = gNumEvents.fetch_add(1, std::memory_order_relaxed);
  if (i >= kMaxEvents) return;
  Event& e = gEvents[i];
  e.kind = kind;
  e.what = what;
  e.syscallNr = nr;
  e.nFrames = backtrace(e.frames, kMaxFrames);
}

// backtrace loads its unwinder on first use; do that now, outside any section.
struct WarmUp {
  // Runs during static initialisation; only the loading side effect matters, and the frames are
  // discarded.
  WarmUp() {
    void* frames[4];
    backtrace(frames, 4);
  }
} gWarmUp;

// ---------------------------------------------------------------------------------------------
// System calls on the render thread: a seccomp filter traps every system call except those made
// from one instruction, the trampoline below. The SIGSYS handler counts the call when a section
// is open and then carries it out through the trampoline, so the thread works as usual.

#if !RT_SANITIZED && defined(__x86_64__)
#define RT_HAVE_FILTER 1
// The C caller passes arguments in rdi, rsi, rdx, rcx, r8, r9, with the seventh at 8(%rsp). The
// kernel wants the number in rax and arguments in rdi, rsi, rdx, r10, r8, r9, so each value moves
// down one register. The exported label right after syscall is the instruction pointer the filter
// lets through.
extern "C" long rt_raw_syscall(long nr, long a1, long a2, long a3, long a4, long a5, long a6);
extern "C" char rt_raw_syscall_return[];
asm(R"(
  .text
  .globl rt_raw_syscall
  .type rt_raw_syscall, @function
rt_raw_syscall:
  movq %rdi, %rax
  movq %rsi, %rdi
  movq %rdx, %rsi
  movq %rcx, %rdx
  movq %r8, %r10
  movq %r9, %r8
  movq 8(%rsp), %r9
  syscall
  .globl rt_raw_syscall_return
rt_raw_syscall_return:
  ret
  .size rt_raw_syscall, .-rt_raw_syscall
)");

// Handles only seccomp traps. The result goes into the saved RAX, so on sigreturn the interrupted
// code sees a raw kernel result (a value or a negative errno), exactly as if its own syscall
// instruction had run. errno is restored because recording or the reissued call may change it.
void OnSigsys(int, siginfo_t* info, void* context) {
  auto* uc = static_cast<ucontext_t*>(context);
  greg_t* g = uc->uc_mcontext.gregs;
  if (info->si_code != SYS_SECCOMP) return;
  int savedErrno = errno;
  long nr = info->si_syscall;
  if (tDepth > 0 && tBusy == 0) {
    tBusy = 1;
    Record(kSyscall, "system call", nr);
    tBusy = 0;
  }
  long result;
  // A real rt_sigprocmask here would only change the handler's mask, which sigreturn then replaces
  // with the frame's mask.
  if (nr == SYS_rt_sigprocmask) {
    // The mask in force after the handler is the one in its frame: change that one, and never
    // let SIGSYS be blocked on this thread (a trapped call would then kill the process).
    auto* frameMask = reinterpret_cast<uint64_t*>(&uc->uc_sigmask);
    // The arguments come from the saved registers: rdi is how, rsi is the new set, rdx is the old
    // set. Only the first 64 signal bits are handled. Example: SIG_BLOCK with SIGSYS (31) in the
    // set sets bit 30 and then has it cleared.
    const auto* set = reinterpret_cast<const uint64_t*>(g[REG_RSI]);
    auto* old = reinterpret_cast<uint64_t*>(g[REG_RDX]);
    uint64_t before = *frameMask;
    result = 0;
    if (set) {
      switch (g[REG_RDI]) {
        case SIG_BLOCK: *frameMask |= *set; break;
        case SIG_UNBLOCK: *frameMask &= ~*set; break;
        case SIG_SETMASK: *frameMask = *set; break;
        default: result = -EINVAL;
      }
      *frameMask &= ~(uint64_t(1) << (SIGSYS - 1));
    }
    // The old mask is reported as it was before the change, and not at all when how was invalid.
    if (old && result == 0) *old = before;
  } else {
    // Every other trapped call is reissued through the trampoline with its six saved arguments;
    // the fourth is taken from R10, where the kernel convention puts it.
    result = rt_raw_syscall(nr, g[REG_RDI], g[REG_RSI], g[REG_RDX], g[REG_R10], g[REG_R8], g[REG_R9]);
  }
  g[REG_RAX] = result;
  errno = savedErrno;
}

// The handler is installed once per process. The filter binds only the calling thread. Filter
// walk: a foreign architecture is allowed; the instruction pointer is compared in two 32-bit
// halves; a match is allowed; rt_sigreturn, exit, exit_group and clone are allowed; every other
// call traps. For example, a low-half mismatch jumps 3 instructions, to the load of nr.
bool InstallFilterOnThisThread() {
  static std::once_flag handlerOnce;
  std::call_once(handlerOnce, [] {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = OnSigsys;
    // Nested traps (the handler's own rare system calls) must reach the handler again.
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGSYS, &sa, nullptr);
  });
  // Classic BPF loads 32-bit words, so the 64-bit address is split. On little-endian x86-64 the
  // low half sits at the field's offset and the high half 4 bytes on.
  const auto ip = reinterpret_cast<uint64_t>(rt_raw_syscall_return);
  const uint32_t ipLo = uint32_t(ip), ipHi = uint32_t(ip >> 32);
  sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      // The trampoline's calls pass.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, instruction_pointer)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ipLo, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, instruction_pointer) + 4),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ipHi, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      // Calls that cannot be carried out from inside a signal handler pass too.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rt_sigreturn, 4, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_exit, 3, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_exit_group, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog prog{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
  // Without no_new_privs, the kernel refuses an unprivileged filter. Either failure returns false,
  // which Filtered() then reports.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog, 0, 0) == 0;
}
#else
#define RT_HAVE_FILTER 0
bool InstallFilterOnThisThread() { return false; }
#endif

std::string DescribeFrame(void* addr, const char* fallback) {
  Dl_info info;
  std::ostringstream out;
  if (dladdr(addr, &info) && info.dli_fname) {
    const char* module = strrchr(info.dli_fname, '/');
    module = module ? module + 1 : info.dli_fname;
    if (info.dli_sname) {
      int status = 0;
      char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
      out << (status == 0 && demangled ? demangled : info.dli_sname);
      free(demangled);
      out << "+0x" << std::hex << (static_cast<char*>(addr) - static_cast<char*>(info.dli_saddr));
    } else {
      out << "??";
    }
    out << " (" << module << "+0x" << std::hex
        << (static_cast<char*>(addr) - static_cast<char*>(info.dli_fbase)) << ")";
  } else {
    out << fallback;
  }
  return out.str();
}

}  // namespace

// tBusy stops recursion: backtrace inside Record may allocate, and that allocation would come back
// here.
extern "C" void rt_note(int kind, const char* what) {
  if (tDepth <= 0 || tBusy != 0) return;
  tBusy = 1;
  Record(kind, what, -1);
  tBusy = 0;
}

uint64_t Counts::total() const {
  uint64_t t = 0;
  for (uint64_t v : n) t += v;
  return t;
}

// Per-kind difference, e.g. between Snapshots taken before and after some code.
Counts Counts::operator-(const Counts& o) const {
  Counts d;
  for (int k = 0; k < kNumKinds; ++k) d.n[k] = n[k] - o.n[k];
  return d;
}

Counts Counts::operator+(const Counts& o) const {
  Counts d;
  for (int k = 0; k < kNumKinds; ++k) d.n[k] = n[k] + o.n[k];
  return d;
}

std::string Counts::Describe() const {
  std::ostringstream out;
  out << "allocations " << allocs() << ", frees " << frees() << ", locks " << locks() << ", waits "
      << waits() << ", system calls " << syscalls();
  return out.str();
}

// The weak symbol's address is null when the interposer object is not linked, so it is checked
// before being read.
bool InterpositionActive() { return &rt_interposed != nullptr && rt_interposed == 1; }

// Probed once with a throwaway RenderThread, then cached; the function-local static's
// initialisation is thread-safe.
bool SyscallFilterAvailable() {
  static const bool available = [] {
    if (!RT_HAVE_FILTER) return false;
    RenderThread probe;
    return probe.Filtered();
  }();
  return available;
}

bool Available() { return InterpositionActive() && SyscallFilterAvailable(); }

// Only the depth changes. Nested sections keep counting until the outermost one closes.
Section::Section() { ++tDepth; }
Section::~Section() { --tDepth; }

Counts Snapshot() {
  Counts c;
  for (int k = 0; k < kNumKinds; ++k) c.n[k] = gCounts[k].load(std::memory_order_relaxed);
  return c;
}

// Resetting the index makes the next Record write slot 0. Old slot contents stay but are no longer
// reported.
void Clear() {
  for (auto& c : gCounts) c.store(0, std::memory_order_relaxed);
  gNumEvents.store(0, std::memory_order_relaxed);
}

// n counts stored events only. Example: 70 events and maxEvents 8 give n = 64, shown = 8, and the
// line "(56 more events recorded)".
std::string Report(int maxEvents) {
  std::ostringstream out;
  int n = std::min(gNumEvents.load(std::memory_order_relaxed), kMaxEvents);
  int shown = std::min(n, maxEvents);
  for (int i = 0; i < shown; ++i) {
    const Event& e = gEvents[i];
    out << "#" << i << " " << KindName(e.kind) << ": " << e.what;
    if (e.syscallNr >= 0) out << " " << e.syscallNr;
    out << "\n";
    // backtrace_symbols returns one block freed with free. If it returns null, each frame falls
    // back to "?".
    char** symbols = backtrace_symbols(e.frames, e.nFrames);
    // Frame 0 is the checker's own recording; the first frames after it are the interposer.
    for (int f = 1; f < e.nFrames; ++f)
      out << "    " << DescribeFrame(e.frames[f], symbols ? symbols[f] : "?") << "\n";
    free(symbols);
  }
  if (n > shown) out << "(" << (n - shown) << " more events recorded)\n";
  return out.str();
}

// ---------------------------------------------------------------------------------------------

struct RenderThread::Shared {
  // Guards every flag below and the job pointer. job points at the caller's function, which stays
  // alive only while Run waits.
  std::mutex m;
  std::condition_variable cv;
  const std::function<void()>* job = nullptr;
  std::exception_ptr error;
  bool started = false;
  bool done = false;
  bool quit = false;
};

// Blocks until Loop has set mFiltered and started, so Filtered() is meaningful as soon as
// construction returns.
RenderThread::RenderThread() : mShared(new Shared) {
  mThread = std::thread([this] { Loop(); });
  std::unique_lock<std::mutex> lock(mShared->m);
  mShared->cv.wait(lock, [this] { return mShared->started; });
}

// quit is set under the mutex so Loop cannot miss it between its check and its wait. Shared is
// deleted only after join, once Loop no longer touches it.
RenderThread::~RenderThread() {
  {
    std::lock_guard<std::mutex> lock(mShared->m);
    mShared->quit = true;
  }
  mShared->cv.notify_all();
  mThread.join();
  delete mShared;
}

// Publishes the job, waits for done, then clears the pointer. An exception thrown by the job is
// rethrown here, on the caller's thread, and the error slot is emptied.
void RenderThread::Run(const std::function<void()>& job) {
  std::unique_lock<std::mutex> lock(mShared->m);
  mShared->job = &job;
  mShared->done = false;
  mShared->cv.notify_all();
  mShared->cv.wait(lock, [this] { return mShared->done; });
  mShared->job = nullptr;
  if (mShared->error) std::rethrow_exception(std::exchange(mShared->error, nullptr));
}

// The filter goes on first, so every later system call of this thread, the waits on the condition
// variable included, passes through OnSigsys. Those waits are not counted because no section is
// open.
void RenderThread::Loop() {
  bool filtered = InstallFilterOnThisThread();
  std::unique_lock<std::mutex> lock(mShared->m);
  mFiltered = filtered;
  mShared->started = true;
  mShared->cv.notify_all();
  for (;;) {
    // job && !done makes each job run once. quit is checked before a pending job.
    mShared->cv.wait(lock, [this] { return mShared->quit || (mShared->job && !mShared->done); });
    if (mShared->quit) return;
    const std::function<void()>* job = mShared->job;
    // The job runs without the mutex, so its own blocking on this condition variable or mutex
    // cannot deadlock against Run.
    lock.unlock();
    std::exception_ptr error;
    try {
      (*job)();
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    mShared->error = error;
    mShared->done = true;
    mShared->cv.notify_all();
  }
}

}  // namespace rt
