// What a test reads of the host directly, by independent means (never through the
// engine), in one form per system: host_facts_posix.cpp, host_facts_win32.cpp.
#pragma once

#include <cstdint>
#include <string>

namespace testing_support {

// The entry's own bits beside its type, size and times, as text for snapshots: on Linux
// the permission bits and the extended attribute user.plexor.attributes, on Windows the
// attribute bits. Links are not followed.
std::string HostNotes(const std::string& path);

// Makes a FIFO at `path`; false where the system has none (Windows).
bool MakeFifo(const std::string& path);

// Waits at most `milliseconds` for `handle` to be signalled (a descriptor to become
// readable on Linux, an object's handle on Windows) without taking what signalled it.
bool WaitSignalled(intptr_t handle, int milliseconds);

// Threads of this process, and its open descriptors (handles on Windows).
int ThreadCount();
int DescriptorCount();

}  // namespace testing_support
