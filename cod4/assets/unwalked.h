#pragma once
// The walkers of the kept kinds whose layouts this reader does not follow
// yet. Their `Null` and `Offset` tokens resolve through the asset header walk
// as every kind's do; an `Inline` or `Insert` asset fails with "{} assets are
// not walked yet" (the short type name), since skipping data of an unknown
// length would misread the rest of the stream.

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "cod4/zone.h"

namespace brov::cod4 {
class ZoneWalker;
struct AssetHandle;

using AssetWalker = Result<std::optional<AssetHandle>>(ZoneWalker& walker, PointerToken token,
                                                       std::uint32_t slot, std::uint32_t flags,
                                                       std::string_view short_name);

AssetWalker walk_gfx_map_srv;

}  // namespace brov::cod4
