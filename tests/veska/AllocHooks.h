// This test executable replaces the global allocation functions so that tests can count live
// allocations, make the Nth allocation on a thread fail, and see which thread allocated when.
#pragma once

#include <cstddef>
#include <cstdint>

namespace alloc_hooks {

// Allocations made through operator new and not yet freed, all threads.
int64_t Live();
// Allocations made by the calling thread since the process started.
int64_t ThreadCount();
// The calling thread's next n-th allocation (1 = the next) throws std::bad_alloc; 0 disarms.
void FailNthOnThisThread(int64_t n);
bool ThisThreadFailed();  // the armed failure has fired

// Records the tag of every allocating thread in order while recording is on (fixed capacity,
// no allocation of its own). Threads without a tag record 0.
void SetThreadTag(int tag);
void StartRecording();
void StopRecording();
int RecordedCount();
int RecordedTag(int i);

}  // namespace alloc_hooks
