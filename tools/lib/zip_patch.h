#pragma once
// Edits of archives that libzip wrote, for fixtures no honest writer makes:
// an entry whose headers understate or overstate what it holds.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/error.h"

namespace brov::tools {

// Sets the declared uncompressed size of the entry stored as `name` (the
// first of that name) in both its central-directory record and its local
// header. Errors: the archive does not read, or holds no such entry.
Status patch_zip_declared_size(const std::filesystem::path& path, std::string_view name, std::uint32_t size);

}  // namespace brov::tools
