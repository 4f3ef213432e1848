/*
 * Gives an asset kind whose body cannot be followed a walker that goes through the shared header
 * walk and fails as soon as a body has to be read. The macro defines one such function per name.
 */
#include "cod4/assets/unwalked.h"

#include "cod4/walk.h"

namespace brov::cod4 {

namespace {

Result<std::optional<AssetHandle>> not_walked_yet(ZoneWalker& walker, PointerToken token, std::uint32_t slot,
                                                  std::uint32_t flags, std::string_view short_name) {
    // The -1 and 0 stand where the weapon walker passes its variant and header size; this body
    // never yields an index.
    return walk_asset_header_srv(walker, token, slot, flags, short_name, -1, 0,
                                 [&](ZoneWalker&, const ZoneBytes&) -> Result<std::uint32_t> {
                                     return make_error("{} assets are not walked yet", short_name);
                                 });
}

}  // namespace

#define BROV_NOT_WALKED_YET(name)                                                                       \
    Result<std::optional<AssetHandle>> name(ZoneWalker& walker, PointerToken token, std::uint32_t slot, \
                                            std::uint32_t flags, std::string_view short_name) {         \
        return not_walked_yet(walker, token, slot, flags, short_name);                                  \
    }

BROV_NOT_WALKED_YET(walk_gfx_map_srv)

#undef BROV_NOT_WALKED_YET

}  // namespace brov::cod4
