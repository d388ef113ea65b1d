// The real-time checker's interposed functions. Linked into a test executable (exported with
// -rdynamic, see rt.cmake), these definitions win over libc's and libstdc++'s for the executable
// and for every library it loads, the plug-in loaded with dlopen included. Each notes its event
// with rt_note, which counts it only inside an rt::Section, and then does the real work: the
// allocator through glibc's own entry points, everything else through the next definition.
#include "RtSanitized.h"

#if !RT_SANITIZED

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <stdarg.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "RtChecker.h"

extern "C" {
// glibc's own allocator entry points. The replacements below call these directly, so the real
// allocator is reached without a dlsym lookup, and calling them instead of malloc keeps each event
// noted once, by the outermost replacement.
void* __libc_malloc(size_t);
void __libc_free(void*);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void* __libc_valloc(size_t);
void* __libc_pvalloc(size_t);

// An exported marker: its presence in the symbol table shows that these interposed definitions are
// linked in.
__attribute__((visibility("default"))) extern const int rt_interposed = 1;
}

namespace {

using rt::kAlloc;
using rt::kFree;
using rt::kLock;
using rt::kWait;

// A power of two has one bit set, which v & (v - 1) clears: 16 & 15 is 0, while 24 & 23 is 16.
// Zero would also give 0, so it is excluded first.
bool PowerOfTwo(size_t v) { return v != 0 && (v & (v - 1)) == 0; }

// The next definition of a function, looked up once. Plain atomics, no function-local statics:
// their guard may itself wait on a futex through syscall().
template <typename F>
F Next(std::atomic<void*>& slot, const char* name) {
  // Relaxed loads and stores suffice: two threads racing here both call dlsym and store the same
  // pointer. The slot is never reset, so once it is filled later calls skip dlsym.
  void* p = slot.load(std::memory_order_relaxed);
  if (!p) {
    p = dlsym(RTLD_NEXT, name);
    slot.store(p, std::memory_order_relaxed);
  }
  return reinterpret_cast<F>(p);
}

// Takes the pointer type from the real declaration, so each call goes to the next definition with
// its exact signature; RT_NEXT(sleep) reads next_sleep and looks up "sleep".
#define RT_NEXT(name) Next<decltype(&::name)>(next_##name, #name)
// One slot per forwarded function, starting empty, found by RT_NEXT through the next_ prefix.
#define RT_SLOT(name) std::atomic<void*> next_##name{nullptr};

// Keeps operator new's contract: a zero-byte request asks for 1 byte so each call gets its own
// pointer, and on failure the installed new-handler runs and the request is retried until it
// succeeds or no handler is left, when bad_alloc is thrown.
void* NewOrThrow(size_t n) {
  for (;;) {
    if (void* p = __libc_malloc(n ? n : 1)) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

// The same loop with the requested alignment, converted from align_val_t to the byte count
// memalign takes.
void* AlignedNewOrThrow(size_t n, std::align_val_t al) {
  for (;;) {
    if (void* p = __libc_memalign(static_cast<size_t>(al), n ? n : 1)) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

// Turns the throwing path into null for the nothrow forms, including when a new-handler throws.
void* NewNoThrow(size_t n) noexcept {
  try {
    return NewOrThrow(n);
  } catch (...) {
    return nullptr;
  }
}

void* AlignedNewNoThrow(size_t n, std::align_val_t al) noexcept {
  try {
    return AlignedNewOrThrow(n, al);
  } catch (...) {
    return nullptr;
  }
}

// Deleting null returns before rt_note, so inside a section it counts nothing, as free(nullptr)
// does below.
void Delete(void* p, const char* what) noexcept {
  if (!p) return;
  rt_note(kFree, what);
  __libc_free(p);
}

}  // namespace

// ---- The malloc family ----------------------------------------------------------------------
extern "C" {

void* malloc(size_t n) {
  rt_note(kAlloc, "malloc");
  return __libc_malloc(n);
}

void free(void* p) {
  if (!p) return;
  rt_note(kFree, "free");
  __libc_free(p);
}

void* calloc(size_t count, size_t size) {
  rt_note(kAlloc, "calloc");
  return __libc_calloc(count, size);
}

// Noted as an allocation whatever the arguments, also when the block shrinks or n is zero.
void* realloc(void* p, size_t n) {
  rt_note(kAlloc, "realloc");
  return __libc_realloc(p, n);
}

// glibc's realloc takes one size, so the product is checked here: on a 64-bit build count 2^33 by
// size 2^32 overflows and gives ENOMEM with the block left as it was. The event is noted before
// the check.
void* reallocarray(void* p, size_t count, size_t size) {
  rt_note(kAlloc, "reallocarray");
  size_t n;
  if (__builtin_mul_overflow(count, size, &n)) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_realloc(p, n);
}

void* memalign(size_t alignment, size_t n) {
  rt_note(kAlloc, "memalign");
  return __libc_memalign(alignment, n);
}

// Alignments that are not powers of two fail with EINVAL here, before memalign sees them.
void* aligned_alloc(size_t alignment, size_t n) {
  rt_note(kAlloc, "aligned_alloc");
  if (!PowerOfTwo(alignment)) {
    errno = EINVAL;
    return nullptr;
  }
  return __libc_memalign(alignment, n);
}

// Returns the error code instead of setting errno and leaves *out unchanged on failure. The
// alignment must also be a multiple of sizeof(void*), so 4 fails on a 64-bit build.
int posix_memalign(void** out, size_t alignment, size_t n) {
  rt_note(kAlloc, "posix_memalign");
  if (!PowerOfTwo(alignment) || alignment % sizeof(void*) != 0) return EINVAL;
  void* p = __libc_memalign(alignment, n);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}

void* valloc(size_t n) {
  rt_note(kAlloc, "valloc");
  return __libc_valloc(n);
}

void* pvalloc(size_t n) {
  rt_note(kAlloc, "pvalloc");
  return __libc_pvalloc(n);
}

}  // extern "C"

// ---- operator new and delete, every form -----------------------------------------------------
void* operator new(size_t n) {
  rt_note(kAlloc, "operator new");
  return NewOrThrow(n);
}
void* operator new[](size_t n) {
  rt_note(kAlloc, "operator new[]");
  return NewOrThrow(n);
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  rt_note(kAlloc, "operator new(nothrow)");
  return NewNoThrow(n);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  rt_note(kAlloc, "operator new[](nothrow)");
  return NewNoThrow(n);
}
void* operator new(size_t n, std::align_val_t al) {
  rt_note(kAlloc, "operator new(align)");
  return AlignedNewOrThrow(n, al);
}
void* operator new[](size_t n, std::align_val_t al) {
  rt_note(kAlloc, "operator new[](align)");
  return AlignedNewOrThrow(n, al);
}
void* operator new(size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
  rt_note(kAlloc, "operator new(align, nothrow)");
  return AlignedNewNoThrow(n, al);
}
void* operator new[](size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
  rt_note(kAlloc, "operator new[](align, nothrow)");
  return AlignedNewNoThrow(n, al);
}

// Every form, sized or aligned, goes to the same Delete, since __libc_free needs neither size nor
// alignment and also frees blocks from __libc_memalign.
void operator delete(void* p) noexcept { Delete(p, "operator delete"); }
void operator delete[](void* p) noexcept { Delete(p, "operator delete[]"); }
void operator delete(void* p, size_t) noexcept { Delete(p, "operator delete(sized)"); }
void operator delete[](void* p, size_t) noexcept { Delete(p, "operator delete[](sized)"); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Delete(p, "operator delete(nothrow)"); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Delete(p, "operator delete[](nothrow)"); }
void operator delete(void* p, std::align_val_t) noexcept { Delete(p, "operator delete(align)"); }
void operator delete[](void* p, std::align_val_t) noexcept { Delete(p, "operator delete[](align)"); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { Delete(p, "operator delete(sized, align)"); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { Delete(p, "operator delete[](sized, align)"); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  Delete(p, "operator delete(align, nothrow)");
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  Delete(p, "operator delete[](align, nothrow)");
}

// ---- Locks, waits and sleeps -----------------------------------------------------------------
namespace {
RT_SLOT(pthread_mutex_lock)
RT_SLOT(pthread_mutex_trylock)
RT_SLOT(pthread_mutex_timedlock)
RT_SLOT(pthread_mutex_clocklock)
RT_SLOT(pthread_rwlock_rdlock)
RT_SLOT(pthread_rwlock_wrlock)
RT_SLOT(pthread_rwlock_tryrdlock)
RT_SLOT(pthread_rwlock_trywrlock)
RT_SLOT(pthread_rwlock_timedrdlock)
RT_SLOT(pthread_rwlock_timedwrlock)
RT_SLOT(pthread_rwlock_clockrdlock)
RT_SLOT(pthread_rwlock_clockwrlock)
RT_SLOT(pthread_spin_lock)
RT_SLOT(pthread_spin_trylock)
RT_SLOT(pthread_cond_wait)
RT_SLOT(pthread_cond_timedwait)
RT_SLOT(pthread_cond_clockwait)
RT_SLOT(pthread_join)
RT_SLOT(sem_wait)
RT_SLOT(sem_trywait)
RT_SLOT(sem_timedwait)
RT_SLOT(sem_clockwait)
RT_SLOT(nanosleep)
RT_SLOT(clock_nanosleep)
RT_SLOT(usleep)
RT_SLOT(sleep)
RT_SLOT(sched_yield)
RT_SLOT(syscall)
}  // namespace

// RT_FORWARD(kWait, unsigned, sleep, (unsigned s), (s)) defines unsigned sleep(unsigned s), which
// notes kWait under "sleep" and returns the next sleep(s). The note comes before the call, so the
// event counts even when the call would not block.
#define RT_FORWARD(kind, ret, name, params, args) \
  ret name params {                               \
    rt_note(kind, #name);                         \
    return RT_NEXT(name) args;                    \
  }

extern "C" {
// Try-lock forms are noted too, whether or not they would have had to wait.
RT_FORWARD(kLock, int, pthread_mutex_lock, (pthread_mutex_t* m), (m))
RT_FORWARD(kLock, int, pthread_mutex_trylock, (pthread_mutex_t* m), (m))
RT_FORWARD(kLock, int, pthread_mutex_timedlock, (pthread_mutex_t* m, const struct timespec* t), (m, t))
RT_FORWARD(kLock, int, pthread_mutex_clocklock, (pthread_mutex_t* m, clockid_t c, const struct timespec* t), (m, c, t))
RT_FORWARD(kLock, int, pthread_rwlock_rdlock, (pthread_rwlock_t* l), (l))
RT_FORWARD(kLock, int, pthread_rwlock_wrlock, (pthread_rwlock_t* l), (l))
RT_FORWARD(kLock, int, pthread_rwlock_tryrdlock, (pthread_rwlock_t* l), (l))
RT_FORWARD(kLock, int, pthread_rwlock_trywrlock, (pthread_rwlock_t* l), (l))
RT_FORWARD(kLock, int, pthread_rwlock_timedrdlock, (pthread_rwlock_t* l, const struct timespec* t), (l, t))
RT_FORWARD(kLock, int, pthread_rwlock_timedwrlock, (pthread_rwlock_t* l, const struct timespec* t), (l, t))
RT_FORWARD(kLock, int, pthread_rwlock_clockrdlock, (pthread_rwlock_t* l, clockid_t c, const struct timespec* t), (l, c, t))
RT_FORWARD(kLock, int, pthread_rwlock_clockwrlock, (pthread_rwlock_t* l, clockid_t c, const struct timespec* t), (l, c, t))
RT_FORWARD(kLock, int, pthread_spin_lock, (pthread_spinlock_t* l), (l))
RT_FORWARD(kLock, int, pthread_spin_trylock, (pthread_spinlock_t* l), (l))
RT_FORWARD(kWait, int, pthread_cond_wait, (pthread_cond_t* c, pthread_mutex_t* m), (c, m))
RT_FORWARD(kWait, int, pthread_cond_timedwait, (pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t), (c, m, t))
RT_FORWARD(kWait, int, pthread_cond_clockwait, (pthread_cond_t* c, pthread_mutex_t* m, clockid_t k, const struct timespec* t), (c, m, k, t))
RT_FORWARD(kWait, int, pthread_join, (pthread_t t, void** r), (t, r))
RT_FORWARD(kWait, int, sem_wait, (sem_t* s), (s))
RT_FORWARD(kWait, int, sem_trywait, (sem_t* s), (s))
RT_FORWARD(kWait, int, sem_timedwait, (sem_t* s, const struct timespec* t), (s, t))
RT_FORWARD(kWait, int, sem_clockwait, (sem_t* s, clockid_t c, const struct timespec* t), (s, c, t))
RT_FORWARD(kWait, int, nanosleep, (const struct timespec* r, struct timespec* rem), (r, rem))
RT_FORWARD(kWait, int, clock_nanosleep, (clockid_t c, int f, const struct timespec* r, struct timespec* rem), (c, f, r, rem))
RT_FORWARD(kWait, int, usleep, (useconds_t us), (us))
RT_FORWARD(kWait, unsigned, sleep, (unsigned s), (s))
RT_FORWARD(kWait, int, sched_yield, (void), ())

// libstdc++ waits (std::atomic::wait, once-guards, ...) through syscall(SYS_futex, ...). Other
// system calls made this way are caught by the render thread's filter like any other.
long syscall(long nr, ...) {
  // syscall is variadic, so its arguments cannot be passed on as they came: six longs are read
  // whatever nr takes, as many as a Linux system call has, and handed to the next syscall through
  // a fixed seven-argument pointer type.
  va_list ap;
  va_start(ap, nr);
  long a[6];
  for (long& v : a) v = va_arg(ap, long);
  va_end(ap);
  // Only futex calls are noted here; any other number passes through unnoted.
  if (nr == SYS_futex) rt_note(kWait, "syscall(futex)");
  using Raw = long (*)(long, long, long, long, long, long, long);
  return reinterpret_cast<Raw>(RT_NEXT(syscall))(nr, a[0], a[1], a[2], a[3], a[4], a[5]);
}
}  // extern "C"

#endif  // !RT_SANITIZED
