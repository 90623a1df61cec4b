// Giving the heap's free memory back to the system.
//
// The C library keeps memory that was freed for its next allocations, and by default the
// bigger the blocks a program frees, the more it keeps: a block of some MiB freed raises
// the size below which blocks come from the heap instead of a mapping of their own, and the
// free memory the heap keeps at its end grows with it. Each thread's heap then holds on to
// what a finished phase dropped (the plan of a whole run: every file of every game, on the
// planning's thread) while the copy that follows, on other threads, needs none of it.
#pragma once

namespace platform {

// Called once at a program's start, before its threads: every thread allocates from one
// heap, blocks from 128 KiB on get a mapping of their own, given back when they are freed,
// and the heap gives back free memory at its end beyond 128 KiB, whatever sizes the
// program frees (the library's first values, kept).
void ReturnFreedMemory();

// Returns the heap's free pages to the system (every thread's heap). Costs a walk of the
// heap's free lists: call it once a phase has ended, not in a loop.
void TrimHeap();

}  // namespace platform
