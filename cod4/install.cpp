#include "cod4/install.h"

#include <algorithm>

#include "fs/install.h"

namespace brov::cod4 {

std::optional<Cod4Install> find_zone_dir_cod4(const std::filesystem::path& game_dir) {
    std::optional<std::filesystem::path> zone = fs::find_entry_ignoring_case(game_dir, "zone", fs::EntryKind::Directory);
    if (!zone) return std::nullopt;
    return Cod4Install{game_dir, *zone, std::nullopt};
}

void fs_game_mod_name(std::string_view fs_game, Cod4Install& install) {
    std::string name(fs_game);
    std::replace(name.begin(), name.end(), '\\', '/');
    std::size_t first = name.find_first_not_of('/');
    if (first == std::string::npos) {
        install.mod_name.reset();
        return;
    }
    std::size_t last = name.find_last_not_of('/');
    install.mod_name = name.substr(first, last - first + 1);
}

}  // namespace brov::cod4
