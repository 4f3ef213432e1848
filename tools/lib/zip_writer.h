#pragma once
// Writes ZIP archives for fixtures with libzip, an independent writer, so the
// project's own reader is tested on archives it did not make.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace brov::tools {

struct ZipEntry {
    std::string name;  // stored name, bytes as given ("maps/mp/x.bsp", "Maps\\MP\\Foo.BSP")
    std::string data;
    bool deflate = true;
    bool directory = false;  // a directory entry: `data` is ignored
};

// Writes the archive at `path` (creating its parent directories, replacing a
// file there), with an optional archive comment. Names are stored as their
// bytes stand. An archive without entries is the bare end-of-central-directory
// record (with the comment), which libzip does not write itself.
Status write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries,
                 std::string_view comment = {});

// The demo install: `dir`/main/pak0.pk3, an archive without entries.
Status make_demo_install(const std::filesystem::path& dir);

}  // namespace brov::tools
