// Feeds any requested name to the download path builder: whatever it
// accepts must stay below the base directory.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fs/read.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view name(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path base = "/srv/base";
    auto path = brov::fs::download_file_path(base, name);
    if (!path) return 0;
    auto b = base.begin();
    auto p = path->begin();
    for (; b != base.end(); ++b, ++p)
        if (p == path->end() || *p != *b) __builtin_trap();
    if (p == path->end()) __builtin_trap();
    for (; p != path->end(); ++p) {
        if (*p == ".." || *p == "." || p->empty()) __builtin_trap();
    }
    if (path->lexically_normal() != *path) __builtin_trap();
    return 0;
}
