#include "platform/huge_pages.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

namespace brov::platform {
namespace {

constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{2} << 20;
// Larger anonymous mappings are reserves (a sanitizer's shadow, an
// allocator's space) mostly never touched, not memory a frame walks.
constexpr std::uintptr_t LARGEST_ANONYMOUS = std::uintptr_t{256} << 20;
// Older C headers name the collapse request without its number; the
// kernel's value is fixed.
#ifdef MADV_COLLAPSE
constexpr int COLLAPSE = MADV_COLLAPSE;
#else
constexpr int COLLAPSE = 25;
#endif

struct MapsLine {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    std::string_view perms;
    std::string_view inode;
    std::string_view path;
};

std::string_view next_field(std::string_view& line) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        line = {};
        return {};
    }
    line.remove_prefix(start);
    const std::size_t stop = line.find(' ');
    const std::string_view field = line.substr(0, stop);
    line.remove_prefix(stop == std::string_view::npos ? line.size() : stop);
    return field;
}

std::optional<std::uintptr_t> hex(std::string_view text) {
    std::uintptr_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// "begin-end perms offset dev inode [path]"; none for a line of another shape.
std::optional<MapsLine> parse_line(std::string_view line) {
    MapsLine parsed;
    const std::string_view range = next_field(line);
    const std::size_t dash = range.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::optional<std::uintptr_t> begin = hex(range.substr(0, dash));
    const std::optional<std::uintptr_t> end = hex(range.substr(dash + 1));
    if (!begin || !end || *end <= *begin) return std::nullopt;
    parsed.begin = *begin;
    parsed.end = *end;
    parsed.perms = next_field(line);
    if (parsed.perms.size() != 4) return std::nullopt;
    next_field(line);  // offset
    next_field(line);  // device
    parsed.inode = next_field(line);
    if (parsed.inode.empty()) return std::nullopt;
    const std::size_t path = line.find_first_not_of(' ');
    parsed.path = path == std::string_view::npos ? std::string_view{} : line.substr(path);
    return parsed;
}

void add_aligned(std::vector<HugePageRange>& ranges, std::uintptr_t begin, std::uintptr_t end, bool code) {
    const std::uintptr_t first = (begin + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const std::uintptr_t last = end & ~(HUGE_PAGE - 1);
    if (first < last) ranges.push_back({first, last, code});
}

// Whether at least half of the 2 MiB block at `begin` is in memory: a
// collapse fills the block's holes, so a sparse block would grow the
// process instead of serving it.
bool mostly_resident(std::uintptr_t begin) {
    static_assert(HUGE_PAGE % 4096 == 0);
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    if (page == 0 || HUGE_PAGE % page != 0) return false;
    std::vector<unsigned char> resident(HUGE_PAGE / page);
    if (mincore(reinterpret_cast<void*>(begin), HUGE_PAGE, resident.data()) != 0) return false;
    std::size_t count = 0;
    for (unsigned char r : resident) count += r & 1;
    return count * 2 >= resident.size();
}

void advise(std::uintptr_t begin, std::uintptr_t end, HugePageAdvice& advice) {
    if (begin == end) return;
    void* start = reinterpret_cast<void*>(begin);
    const std::size_t size = end - begin;
    // Code is read from the page cache; only a kernel built to back
    // read-only file pages with huge pages takes it, others refuse.
    if (madvise(start, size, MADV_HUGEPAGE) == 0) advice.advised_bytes += size;
    if (madvise(start, size, COLLAPSE) == 0) advice.collapsed_bytes += size;
}

std::string read_text(const char* path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::vector<HugePageRange> huge_page_ranges(std::string_view maps, std::string_view program) {
    std::vector<HugePageRange> ranges;
    std::optional<MapsLine> previous;
    while (!maps.empty()) {
        const std::size_t stop = maps.find('\n');
        const std::string_view text = maps.substr(0, stop);
        maps.remove_prefix(stop == std::string_view::npos ? maps.size() : stop + 1);
        const std::optional<MapsLine> line = parse_line(text);
        if (!line) continue;
        const bool anonymous = line->inode == "0" && line->path.empty();
        if (line->path == "[heap]" && line->perms == "rw-p") {
            add_aligned(ranges, line->begin, line->end, false);
        } else if (anonymous && line->perms == "rw-p" && line->end - line->begin >= HUGE_PAGE &&
                   line->end - line->begin <= LARGEST_ANONYMOUS) {
            // A thread's stack lies just above its inaccessible guard; a
            // malloc arena's reserve lies above the arena instead.
            const bool stack = previous && previous->end == line->begin && previous->perms == "---p";
            if (!stack) add_aligned(ranges, line->begin, line->end, false);
        } else if (!program.empty() && line->path == program && line->perms == "r-xp") {
            add_aligned(ranges, line->begin, line->end, true);
        }
        previous = line;
    }
    return ranges;
}

bool huge_pages_allowed(std::string_view enabled) {
    const std::size_t open = enabled.find('[');
    const std::size_t close = enabled.find(']', open == std::string_view::npos ? 0 : open);
    if (open == std::string_view::npos || close == std::string_view::npos) return false;
    return enabled.substr(open + 1, close - open - 1) != "never";
}

void keep_large_allocations_in_heap() { mallopt(M_MMAP_THRESHOLD, 32 << 20); }

HugePageAdvice advise_huge_pages() {
    HugePageAdvice advice;
    if (!huge_pages_allowed(read_text("/sys/kernel/mm/transparent_hugepage/enabled"))) return advice;
    std::error_code error;
    const std::string program = std::filesystem::read_symlink("/proc/self/exe", error).string();
    const std::string maps = read_text("/proc/self/maps");
    for (const HugePageRange& range : huge_page_ranges(maps, error ? std::string_view{} : program)) {
        // Runs of mostly resident blocks, each advised in one call, so that
        // the mapping splits no more than it must.
        std::uintptr_t run = range.begin;
        for (std::uintptr_t block = range.begin; block < range.end; block += HUGE_PAGE) {
            if (mostly_resident(block)) continue;
            advise(run, block, advice);
            run = block + HUGE_PAGE;
        }
        advise(run, range.end, advice);
    }
    return advice;
}

}  // namespace brov::platform
