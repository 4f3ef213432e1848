#include "platform/huge_pages.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace brov::platform {
namespace {

constexpr std::uintptr_t MB2 = std::uintptr_t{2} << 20;

TEST(HugePageRanges, PicksTheHeapLargeAnonymousMappingsAndTheProgramsCodeAlignedInward) {
    // A heap that covers two aligned blocks and a piece; a 6 MiB anonymous
    // mapping (an allocation); a thread's stack above its guard; a small
    // anonymous mapping; a sanitizer-sized reserve; the program's code and
    // its data; another file's code; a line of another shape.
    const std::string maps =
        "55e1f0100000-55e1f0700000 rw-p 00000000 00:00 0                          [heap]\n"
        "7f0000000000-7f0000600000 rw-p 00000000 00:00 0 \n"
        "7f0000800000-7f0000801000 ---p 00000000 00:00 0 \n"
        "7f0000801000-7f0001001000 rw-p 00000000 00:00 0 \n"
        "7f0002000000-7f0002100000 rw-p 00000000 00:00 0 \n"
        "7f1000000000-7f2000000000 rw-p 00000000 00:00 0 \n"
        "55e1e0000000-55e1e0a00000 r-xp 00200000 fd:01 1234                       /srv/brov/brov-server\n"
        "55e1e0a00000-55e1e0e00000 rw-p 00c00000 fd:01 1234                       /srv/brov/brov-server\n"
        "7f3000000000-7f3000400000 r-xp 00000000 fd:01 99                         /usr/lib/libc.so.6\n"
        "not a maps line\n"
        "7f4000000000-7f4000400000 rw-p\n";
    const std::vector<HugePageRange> ranges = huge_page_ranges(maps, "/srv/brov/brov-server");
    const std::vector<HugePageRange> expected = {
        {0x55e1f0200000, 0x55e1f0600000, false},
        {0x7f0000000000, 0x7f0000600000, false},
        {0x55e1e0000000, 0x55e1e0a00000, true},
    };
    EXPECT_EQ(ranges, expected);
}

TEST(HugePageRanges, AMappingWithNoWholeAlignedBlockGivesNothing) {
    const std::string maps =
        "7f0000100000-7f0000300000 rw-p 00000000 00:00 0 \n"  // 2 MiB, straddling a boundary
        "55e1f0000000-55e1f0100000 rw-p 00000000 00:00 0                          [heap]\n";
    EXPECT_TRUE(huge_page_ranges(maps, "").empty());
}

TEST(HugePagesAllowed, FollowsTheKernelsBracketedMode) {
    struct Case {
        const char* text;
        bool allowed;
    };
    for (const Case& c : {Case{"always [madvise] never\n", true}, Case{"[always] madvise never", true},
                          Case{"always madvise [never]\n", false}, Case{"", false},
                          Case{"always madvise never", false}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(huge_pages_allowed(c.text), c.allowed);
    }
}

// The huge-page memory of this process's mappings inside [begin, end), from
// /proc/self/smaps.
std::size_t anon_huge_bytes(std::uintptr_t begin, std::uintptr_t end) {
    std::ifstream in("/proc/self/smaps");
    std::string line;
    bool inside = false;
    std::size_t total = 0;
    while (std::getline(in, line)) {
        unsigned long from = 0;
        unsigned long to = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2) {
            inside = from >= begin && to <= end;
            continue;
        }
        unsigned long kb = 0;
        if (inside && std::sscanf(line.c_str(), "AnonHugePages: %lu kB", &kb) == 1) total += kb * 1024;
    }
    return total;
}

TEST(AdviseHugePages, CollapsesTheBlocksInMemoryAndKeepsEveryByte) {
    // Read-only pages on both sides keep the kernel from merging the
    // mapping with a neighbour, so its own huge pages can be counted.
    const std::size_t size = 8 * MB2;
    const std::size_t edge = 4096;
    void* whole = mmap(nullptr, size + 2 * edge, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(whole, MAP_FAILED);
    void* map = static_cast<unsigned char*>(whole) + edge;
    ASSERT_EQ(mprotect(map, size, PROT_READ | PROT_WRITE), 0);
    auto* bytes = static_cast<unsigned char*>(map);
    // The first half written whole, the second at one byte a block.
    for (std::size_t i = 0; i < size / 2; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    for (std::size_t i = size / 2; i < size; i += MB2 / 2) bytes[i] = 1;
    const HugePageAdvice advice = advise_huge_pages();
    EXPECT_LE(advice.collapsed_bytes, advice.advised_bytes);
    const auto begin = reinterpret_cast<std::uintptr_t>(map);
    const std::size_t huge = anon_huge_bytes(begin, begin + size);
    for (std::size_t i = 0; i < size / 2; ++i) {
        if (bytes[i] != static_cast<unsigned char>(i * 7 + 3)) FAIL() << "byte " << i << " changed";
    }
    for (std::size_t i = size / 2; i < size; ++i) {
        if (bytes[i] != ((i - size / 2) % (MB2 / 2) == 0 ? 1 : 0)) FAIL() << "byte " << i << " changed";
    }
    munmap(whole, size + 2 * edge);
    if (advice.collapsed_bytes == 0) GTEST_SKIP() << "this kernel collapses no memory into huge pages";
    // The written half holds at least one whole aligned block; no sparse
    // block of the other half is filled.
    EXPECT_GE(huge, MB2);
    EXPECT_LE(huge, size / 2 + MB2);
}

}  // namespace
}  // namespace brov::platform
