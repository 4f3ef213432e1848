/*
 * Finds a map's zone file, opens it, walks it with bulk data kept and passes the result to a build
 * function supplied by the caller. Each step runs only if the one before succeeded, and errors
 * gain the path or map name on the way up.
 */
#include "cod4/map_zone.h"

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "base/log.h"

namespace brov::cod4 {

namespace {

constexpr std::string_view MAP_ZONE_LOG_TARGET = "brov_cod4::walk";

// {"Material": 1, "string": 2}.
std::string map_zone_missing_text(const std::map<std::string, std::uint32_t, std::less<>>& missing) {
    std::string out = "{";
    for (const auto& [kind, count] : missing) {
        // Longer than the opening brace means an entry is already there, so the first one gets no
        // comma.
        if (out.size() > 1) out += ", ";
        out += fmt::format("\"{}\": {}", kind, count);
    }
    return out + "}";
}

}  // namespace

Result<ZoneAssets> walk_map_zone(FastfileHeader header, std::string_view map) {
    ZoneAssets zone = BROV_TRY(walk_zone_assets_srv(std::move(header), true));
    // A zone with unresolved offsets is refused here, before a build can use it.
    if (!zone.missing.empty()) {
        return make_error("{}: unresolved offsets {}", map, map_zone_missing_text(zone.missing));
    }
    return zone;
}

Result<ZoneAssets> open_and_walk_map_zone(const std::filesystem::path& path, std::string_view map) {
    FastfileHeader header = BROV_TRY_CONTEXT(open_fastfile(path), path.string());
    ZoneAssets zone = BROV_TRY_CONTEXT(walk_map_zone(std::move(header), map), path.string());
    log::debug(MAP_ZONE_LOG_TARGET, "map zone {} walked from {}: {} assets", map, path.string(),
               zone.entries.size());
    return zone;
}

Result<LoadedMapZone> load_map_zone(const Cod4Install& install, std::string_view language, std::string_view map,
                                    const MapBuildCod4& build) {
    const std::filesystem::path path = BROV_TRY(resolve_zone_file(install, language, map));
    ZoneAssets zone = BROV_TRY(open_and_walk_map_zone(path, map));
    MapCod4 built = BROV_TRY_CONTEXT(build(zone), std::string(map));
    // The zone is moved only now, because the build has to read it first.
    return LoadedMapZone{std::move(built), std::move(zone)};
}

}  // namespace brov::cod4
