#pragma once
// Where a level's models, animations and weapon files are read from, for the
// code that runs in every game: the host's asset source (the CoD4 zones, a
// CoD1-family level's own files), else the level's file set (a CoD2 level).

#include <optional>

#include "fs/asset_source.h"
#include "game/host_types/game_host_fwd.h"

namespace brov::game::host {

// The host's asset source, else a view of its file set made in `view`; null
// when the host has neither. The result lives as long as `view` and the host.
const fs::AssetSource* level_asset_source(GameHost& host, std::optional<fs::FileSetSource>& view);

}  // namespace brov::game::host
