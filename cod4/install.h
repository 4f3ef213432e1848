#pragma once
// The CoD4 install a server reads its data from: the game directory that
// holds zone/, and the mod the level runs, if any.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brov::cod4 {

struct Cod4Install {
    std::filesystem::path game_dir;
    std::filesystem::path zone_dir;  // zone/ as found in game_dir
    std::optional<std::string> mod_name;
};

// The install when `game_dir` holds a directory "zone" (ASCII case ignored,
// as installs copied from Windows spell it); none otherwise, an unreadable
// directory included.
std::optional<Cod4Install> find_zone_dir_cod4(const std::filesystem::path& game_dir);

// The mod of an fs_game value (already lower-cased): every "\" becomes "/",
// then the "/" at both ends go; an empty result is no mod. Replaces the mod
// the install held.
void fs_game_mod_name(std::string_view fs_game, Cod4Install& install);

}  // namespace brov::cod4
