/*
 * Prefers the host's own asset source and builds a file set view in the caller's storage when
 * there is none.
 */
#include "game/host/level_source.h"

#include "game/host/game_host.h"

namespace brov::game::host {

const fs::AssetSource* level_asset_source(GameHost& host, std::optional<fs::FileSetSource>& view) {
    if (host.assets.source) return host.assets.source.get();
    if (host.assets.file_set == nullptr) return nullptr;
    view.emplace(*host.assets.file_set);
    return &*view;
}

}  // namespace brov::game::host
