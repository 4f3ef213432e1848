// Feeds outside texts to the CoD4 config expansion: the input is split at
// NUL bytes into the files "0" to "9" (any more are dropped), which may exec
// each other in any case, nest and fan out, with CRLF or LF lines; the
// expansion starts at "0".
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "hosts/cod4/cycle/level_load.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_config_execs_cod4 {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::map<std::string, std::string, std::less<>> files;
    std::size_t at = 0;
    for (int n = 0; n < 10 && at <= text.size(); ++n) {
        std::size_t end = text.find('\0', at);
        if (end == std::string_view::npos) end = text.size();
        files[std::to_string(n)] = std::string(text.substr(at, end - at));
        at = end + 1;
    }
    std::size_t reads = 0;
    const brov::hosts::cod4::ConfigReaderCod4 read = [&](std::string_view name) -> std::optional<std::string> {
        ++reads;
        const auto it = files.find(name);
        if (it == files.end()) return std::nullopt;
        return it->second;
    };
    const std::string expanded = brov::hosts::cod4::expand_config_execs("0", 0, read);
    if (reads > 256) __builtin_trap();
    if (!expanded.empty() && expanded.back() != '\n') __builtin_trap();
    return 0;
}

}  // namespace brov_fuzz_config_execs_cod4
