#pragma once
// Transparent huge pages for the memory a served frame walks. A frame comes
// each 50 ms and touches a few MB spread over the heap, the client records
// and the program's own code; between frames everything else on the machine
// empties the TLB, so with 4 KiB pages each frame pays a page walk for most
// of the pages it reads (under a hypervisor, a two-level walk). Backed by
// 2 MiB pages, the same memory needs a few dozen TLB entries.
//
// Most distributions ship the kernel's huge pages in "madvise" mode: only
// ranges a process advises get them. `advise_huge_pages` advises the
// process's heap, its large private anonymous mappings (not the threads'
// stacks) and its code, wherever a 2 MiB block of them is at least half in
// memory, and asks the kernel to collapse those blocks at once. It is called once the level is loaded and before the first
// frame: it reads /proc/self/maps and costs a few milliseconds, never a
// frame's time. Nothing here fails: a kernel without huge pages, or whose
// mode is "never" (the admin's choice, kept), or that refuses a range,
// leaves the memory as it was.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace brov::platform {

// A range of the address space, [begin, end), both 2 MiB aligned.
struct HugePageRange {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    bool code = false;  // the program's own text, a file mapping
    bool operator==(const HugePageRange&) const = default;
};

// The 2 MiB-aligned parts of the mappings worth huge pages in `maps` (the
// text of /proc/self/maps): the "[heap]", every private anonymous read-write
// mapping of at least 2 MiB that does not sit just above an inaccessible
// mapping (a thread's stack, above its guard), and the executable mappings
// of the file `program` (the running program's path). Lines that do not
// parse are skipped.
std::vector<HugePageRange> huge_page_ranges(std::string_view maps, std::string_view program);

// The kernel's mode from the text of
// /sys/kernel/mm/transparent_hugepage/enabled ("always [madvise] never"):
// false when the bracketed choice is "never" or the text names none.
bool huge_pages_allowed(std::string_view enabled);

// What `advise_huge_pages` did, for the start-up log.
struct HugePageAdvice {
    std::size_t advised_bytes = 0;    // advised for huge pages from now on
    std::size_t collapsed_bytes = 0;  // collapsed into huge pages at once
};

// Keeps allocations of up to 32 MiB (the most malloc allows) in the heap
// instead of mappings of their own. A mapping of its own starts anywhere in
// its 2 MiB block, so an allocation of a few MB (the client records) holds
// no whole block that huge pages could back; in the heap it sits among the
// rest of what the frames walk. Called first thing in the process, before
// the allocations it is for.
void keep_large_allocations_in_heap();

// Advises this process's ranges (above) where their blocks are mostly in
// memory, and collapses them; zeros when the kernel has no huge pages or its
// mode is "never".
HugePageAdvice advise_huge_pages();

}  // namespace brov::platform
