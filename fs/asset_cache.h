#pragma once
// Parsed assets kept in a source's typed store, so that every level started
// on the same mounted data reads and parses each file once.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "fs/asset_source.h"

namespace brov::fs {

// The kinds the store keys its assets by, beside the folded name.
enum class AssetKind : std::uint8_t { Text = 1 };

// The file's text (its bytes as UTF-8, bad sequences replaced), shared. A
// missing file is an error and is not kept, so a later read looks again.
Result<std::shared_ptr<const std::string>> load_cached_asset(const AssetSource& source, std::string_view name);

}  // namespace brov::fs
