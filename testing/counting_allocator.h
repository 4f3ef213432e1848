#pragma once
// A global allocator that counts the allocations of each thread, for tests
// that show a path allocates nothing (tests only). Replacing operator new is
// a whole-program choice, so it is its own object library
// (`brov_counting_allocator`), linked only into the test binaries that ask.

#include <cstddef>

namespace brov::testing {

// The allocations the calling thread has made through operator new so far.
std::size_t thread_allocations();

}  // namespace brov::testing
