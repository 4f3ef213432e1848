#pragma once
// Where the install is and what it must hold: the default game directory, the
// label that tells the user where it came from, the start-up check for the
// game's data directory, the navigation cache directory (a process-wide
// setting read under its lock), and the install diagnostics of the CoD1 and
// CoD2 set-ups.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/game_kind.h"

namespace brov::server {

// The path of the running executable; none when the platform cannot tell.
std::optional<std::filesystem::path> current_exe_path();

// $COD_DIR when set (even empty), else the executable's directory, else ".".
std::filesystem::path game_dir_default();

// "--game-dir", "COD_DIR" or "the executable's directory".
std::string_view game_dir_source(bool game_dir_given);

// The game directory must hold the data directory: "zone" for Cod4, else
// `mod_dir`, found ignoring ASCII case. Fails with "no {}/ in {} ({}): {}".
Status check_install_dir(const std::filesystem::path& game_dir, GameKind game, std::string_view mod_dir,
                         std::string_view source);

// The navigation cache directory: `given` unchanged when set; otherwise
// "navcache" beside the executable, or none when the executable lies inside
// the game directory or either path cannot be made canonical.
std::optional<std::filesystem::path> nav_cache_dir_for(const std::optional<std::filesystem::path>& given,
                                                       const std::optional<std::filesystem::path>& exe_path,
                                                       const std::filesystem::path& game_dir);

// "United Offensive maps need --mod-dir uo" when the install's uo/ holds a
// pakuo* archive and the mod directory is "main"; else none.
std::optional<std::string> uo_map_hint(const std::filesystem::path& game_dir, std::string_view mod_dir);

// Wraps a failed map load in "loading the map from {}" (with the hint in
// parentheses when `uo_map_hint` gives one).
Error map_load_context(Error error, const std::filesystem::path& game_dir, std::string_view mod_dir);

// The warning text for a main/pak0 checksum that is neither 1.1's nor 1.5's.
std::string cod1_pak0_warning_text(std::uint32_t checksum);

// The warning for a CoD1 install that is neither 1.1 nor 1.5, over the mounted
// archives in search order; each record needs `dir_name`, `base_name` and
// `checksum`. None for a UO install, a known checksum, or no main/pak0.
template <typename Archives>
std::optional<std::string> cod1_pak0_warning(const Archives& archives) {
    constexpr std::uint32_t COD11_PAK0 = 0xEA4E3A44u, COD15_PAK0 = 0x3E792763u;
    std::optional<std::uint32_t> pak0;
    for (auto it = std::rbegin(archives); it != std::rend(archives); ++it) {
        std::string_view dir = it->dir_name, base = it->base_name;
        if (dir == "uo" && base.substr(0, 5) == "pakuo") return std::nullopt;
        if (dir == "main" && base == "pak0") pak0 = static_cast<std::uint32_t>(it->checksum);
    }
    if (!pak0 || *pak0 == COD11_PAK0 || *pak0 == COD15_PAK0) return std::nullopt;
    return cod1_pak0_warning_text(*pak0);
}

// The warning for a CoD2 install without main/iw_15.iwd; none when `examine`
// is false or the archive is there (name ignoring ASCII case).
std::optional<std::string> cod2_install_warning(const std::filesystem::path& game_dir, bool examine);

}  // namespace brov::server
