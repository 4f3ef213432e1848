#include "game/host/level_source.h"

#include "game/host/game_host.h"

namespace brov::game::host {

const fs::AssetSource* level_asset_source(GameHost& host, std::optional<fs::FileSetSource>& view) {
    if (host.asset_source) return host.asset_source.get();
    if (host.file_set == nullptr) return nullptr;
    view.emplace(*host.file_set);
    return &*view;
}

}  // namespace brov::game::host
