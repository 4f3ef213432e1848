// The console reader's line split and text decoding on any bytes: every line
// it yields is valid UTF-8, ends in no CR or LF, and is not blank.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "fs/install.h"
#include "platform/stdin_console.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_console_lines {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    brov::platform::LineSplitter splitter;
    std::vector<std::string> raw;
    // Feed in uneven pieces, as reads return them.
    std::size_t piece = size > 0 ? 1 + data[0] % 7 : 1;
    for (std::size_t off = 0; off < bytes.size(); off += piece) splitter.feed(bytes.substr(off, piece), raw);
    if (auto rest = splitter.finish()) raw.push_back(*rest);
    std::size_t total = 0;
    for (const std::string& r : raw) {
        total += r.size();
        auto text = brov::platform::console_line_text(r);
        if (!text) continue;
        if (brov::utf8_lossy(*text) != *text) std::abort();
        if (text->empty() || text->back() == '\n' || text->back() == '\r') std::abort();
    }
    if (total != size) std::abort();
    return 0;
}

}  // namespace brov_fuzz_console_lines
