#pragma once
// The load of a CoD4 map's own zone: found in the install, opened, walked
// with bulk data kept (the map build needs the world's vertices and indices),
// refused when any reference stayed unresolved, and built into the map.
//
// A common zone may leave references unresolved (they point into zones the
// stock game loads beside it); a map zone is built into collision and world
// geometry, where a hole is no longer a missing name but a wrong map, so the
// load refuses it.

#include <filesystem>
#include <functional>
#include <string_view>

#include "base/error.h"
#include "cod4/install.h"
#include "cod4/map.h"
#include "cod4/walk.h"
#include "cod4/zone.h"

namespace brov::cod4 {

// The map build over a walked map zone; it only reads the zone.
using MapBuildCod4 = std::function<Result<MapCod4>(const ZoneAssets& zone)>;

// A loaded map: the built map and the walked zone the level keeps.
struct LoadedMapZone {
    MapCod4 map;
    ZoneAssets zone;
};

// Walks an opened map zone with bulk data kept and fails with "{map}:
// unresolved offsets {counts}" (a map of quoted kind names to counts) when
// any reference resolved to nothing.
Result<ZoneAssets> walk_map_zone(FastfileHeader header, std::string_view map);

// Opens the fastfile at `path` (its errors get the path once more as their
// context, over the one `open_fastfile` gives), walks it with bulk data
// kept, and fails with "{map}: unresolved offsets {counts}" (a map of quoted
// kind names to counts) when any reference resolved to nothing.
Result<ZoneAssets> open_and_walk_map_zone(const std::filesystem::path& path, std::string_view map);

// `resolve_zone_file` for `map` in `language`, `open_and_walk_map_zone`,
// then `build`, whose error gets the map name as its context.
Result<LoadedMapZone> load_map_zone(const Cod4Install& install, std::string_view language, std::string_view map,
                                    const MapBuildCod4& build = build_map_cod4);

}  // namespace brov::cod4
