// Waiting in a test for something another thread or process brings about, where nothing
// signals it: the condition is asked again every `every` until it holds.
#pragma once

#include <chrono>
#include <thread>

namespace testing_support {

// True once `done()` holds; false when it still does not after `limit`, which only bounds
// a test that has already failed. `every`: how long to sleep between two asks (a coarser
// one leaves the CPU to a program under test that shares it).
template <typename Condition>
bool WaitFor(Condition&& done, std::chrono::milliseconds limit = std::chrono::seconds(30),
             std::chrono::milliseconds every = std::chrono::milliseconds(2)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return done();
    std::this_thread::sleep_for(every);
  }
  return true;
}

}  // namespace testing_support
