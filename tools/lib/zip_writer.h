#pragma once
// Writes ZIP archives for fixtures with libzip, an independent writer, so the
// project's own reader is tested on archives it did not make.

#include <filesystem>
#include <string>
#include <vector>

#include "common/error.h"

namespace brov::tools {

struct ZipEntry {
    std::string name;  // stored name, e.g. "maps/mp/mp_x.bsp"
    std::string data;
    bool deflate = true;
};

// Writes the archive at `path`, replacing a file there. An archive without
// entries is the bare end-of-central-directory record, which libzip does not
// write itself.
Status write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries);

// The demo install: `dir`/main/pak0.pk3, an archive without entries.
Status make_demo_install(const std::filesystem::path& dir);

}  // namespace brov::tools
