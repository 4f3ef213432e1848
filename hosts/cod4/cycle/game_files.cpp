/*
 * Answers a level's questions about game data from two places: map names are checked against zone
 * files on disk, while other paths go to the shared asset source.
 */
#include "hosts/cod4/cycle/game_files.h"

#include <fmt/format.h>

#include <system_error>
#include <vector>

#include "base/text.h"

namespace brov::hosts::cod4 {

bool stock_map_zone_exists(const brov::cod4::Cod4Install& install, std::string_view map) {
    const std::optional<std::filesystem::path> path = brov::cod4::join_checked_path(
        brov::cod4::zone_dir_path(install, "english"), fmt::format("{}.ff", fold_name(map)));
    // With an error_code the check does not throw, so a missing file or a folder named like a zone
    // just means no map.
    std::error_code ec;
    return path && std::filesystem::is_regular_file(*path, ec);
}

bool ZoneGameFilesCod4::map_exists(std::string_view map) { return stock_map_zone_exists(install_, map); }

bool ZoneGameFilesCod4::has_file(std::string_view path) { return source_->has_file(path); }

std::optional<std::string> ZoneGameFilesCod4::read_text(std::string_view path) {
    std::optional<std::vector<std::uint8_t>> bytes = source_->read_file(path);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

}  // namespace brov::hosts::cod4
