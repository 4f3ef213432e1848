#pragma once
// For the targets that build a large fixture for every input (a level's
// entity table, client records and host state are each hundreds of
// kilobytes): the blocks of 128 KiB and more that operator new hands out
// are kept when deleted and handed out again for the same size in a later
// input. AddressSanitizer maps every such block afresh and unmaps it after
// its quarantine, so each input paid a page fault per page it built and the
// unmapping of the last inputs' blocks: about two fifths of such a target's
// time.
//
// A kept block stays poisoned until it is handed out again, and a block
// deleted during an input is handed out again only in a later input (the
// target calls `next_input_large_blocks` at the start of each one), so a use
// after delete within an input is still reported. The first 4 KiB of a block
// handed out again hold the allocator's fill byte, as a fresh block does.
//
// The scalar operator new and delete of the program are replaced (the array
// and aligned forms stay the allocator's, which pair among themselves): they
// go through malloc and free. Include it from the target's one source file.
// The replay program, which has no libFuzzer, compiles none of it.

#if defined(BROV_LIBFUZZER)
#include <sanitizer/allocator_interface.h>
#include <sanitizer/asan_interface.h>

#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace brov::fuzz {

namespace large_blocks {

inline constexpr std::size_t LARGE_BLOCK = std::size_t{1} << 17;
// Enough for a few inputs' worth of a level's blocks; what does not fit is
// freed as before.
inline constexpr std::size_t KEPT_BLOCKS = 64;
inline constexpr std::size_t KEPT_BYTES = std::size_t{64} << 20;
inline constexpr std::size_t FILL_BYTES = 4096;
inline constexpr unsigned char FILL_BYTE = 0xBE;

struct Kept {
    void* block = nullptr;
    std::size_t size = 0;
    // Deleted during an earlier input: may be handed out.
    bool ready = false;
};

struct Cache {
    std::mutex lock;
    std::array<Kept, KEPT_BLOCKS> kept{};
    std::size_t bytes = 0;
    // Set at exit: from then on every block is freed at once.
    bool closed = false;
};

inline Cache& cache();

// Frees the kept blocks before LeakSanitizer's check at exit (an exit
// handler registered before this one runs after it): a kept block would
// otherwise count as live, and a pointer left in it could hide a leak.
inline void free_kept_blocks() {
    Cache& c = cache();
    const std::lock_guard<std::mutex> held(c.lock);
    c.closed = true;
    for (Kept& k : c.kept) {
        if (k.block == nullptr) continue;
        __asan_unpoison_memory_region(k.block, k.size);
        std::free(k.block);
        k = Kept{};
    }
    c.bytes = 0;
}

// Never destroyed: deletes may come after the program's exit handlers ran.
inline Cache& cache() {
    alignas(Cache) static unsigned char room[sizeof(Cache)];
    static Cache* made = [] {
        Cache* c = new (room) Cache();
        std::atexit(free_kept_blocks);
        return c;
    }();
    return *made;
}

inline void* take(std::size_t size) {
    Cache& c = cache();
    const std::lock_guard<std::mutex> held(c.lock);
    for (Kept& k : c.kept) {
        if (k.block == nullptr || !k.ready || k.size != size) continue;
        void* block = k.block;
        k = Kept{};
        c.bytes -= size;
        __asan_unpoison_memory_region(block, size);
        std::memset(block, FILL_BYTE, size < FILL_BYTES ? size : FILL_BYTES);
        return block;
    }
    return nullptr;
}

// Whether the block was kept (else the caller frees it).
inline bool keep(void* block, std::size_t size) {
    Cache& c = cache();
    const std::lock_guard<std::mutex> held(c.lock);
    if (c.closed || c.bytes + size > KEPT_BYTES) return false;
    for (Kept& k : c.kept) {
        if (k.block != nullptr) continue;
        k = Kept{block, size, false};
        c.bytes += size;
        __asan_poison_memory_region(block, size);
        return true;
    }
    return false;
}

inline void* allocate(std::size_t size) {
    if (size >= LARGE_BLOCK) {
        if (void* block = take(size)) return block;
    }
    return std::malloc(size == 0 ? 1 : size);
}

inline void release(void* block) {
    if (block == nullptr) return;
    const std::size_t size = __sanitizer_get_allocated_size(block);
    if (size >= LARGE_BLOCK && keep(block, size)) return;
    std::free(block);
}

}  // namespace large_blocks

// The blocks deleted so far may be handed out from now on.
inline void next_input_large_blocks() {
    large_blocks::Cache& c = large_blocks::cache();
    const std::lock_guard<std::mutex> held(c.lock);
    for (large_blocks::Kept& k : c.kept) k.ready = k.block != nullptr;
}

}  // namespace brov::fuzz

void* operator new(std::size_t size) {
    void* block = brov::fuzz::large_blocks::allocate(size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return brov::fuzz::large_blocks::allocate(size); }
void operator delete(void* block) noexcept { brov::fuzz::large_blocks::release(block); }
void operator delete(void* block, std::size_t) noexcept { brov::fuzz::large_blocks::release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { brov::fuzz::large_blocks::release(block); }

#else

namespace brov::fuzz {
inline void next_input_large_blocks() {}
}  // namespace brov::fuzz

#endif
