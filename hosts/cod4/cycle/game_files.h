#pragma once
// What a CoD4 level's client commands and builtins read of the game data: a
// map exists when its stock zone does (CoD4 maps are zones, never loose
// files), and the other files (the gametype list, the gametype texts) are
// read through the level's asset source, so the zones' raw files answer
// before the archives. Main thread only.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cod4/install.h"
#include "fs/asset_source.h"
#include "game/host_types/command_state.h"

namespace brov::hosts::cod4 {

// Whether the map (ASCII case ignored) has its stock zone under the
// install's english zone folder; a name that leaves the folder has none.
bool stock_map_zone_exists(const brov::cod4::Cod4Install& install, std::string_view map);

class ZoneGameFilesCod4 final : public game::host::GameDataFiles {
public:
    ZoneGameFilesCod4(std::shared_ptr<const fs::AssetSource> source, brov::cod4::Cod4Install install)
        : source_(std::move(source)), install_(std::move(install)) {}

    bool map_exists(std::string_view map) override;
    bool has_file(std::string_view path) override;
    std::optional<std::string> read_text(std::string_view path) override;

private:
    std::shared_ptr<const fs::AssetSource> source_;
    brov::cod4::Cod4Install install_;
};

}  // namespace brov::hosts::cod4
