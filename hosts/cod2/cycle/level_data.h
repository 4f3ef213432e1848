#pragma once
// What a CoD2 level takes from its map and the mounted data: the map read
// (file, world record, clip map), the points its entity text names, and the
// shared record a restart of the same map on the same iwds reuses instead of
// reading the map again. Main thread only, except where said.

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "cod2/world.h"
#include "fs/asset_source.h"
#include "fs/file_set.h"
#include "hosts/cod2/rules.h"
#include "world/bsp.h"
#include "world/clipmap/clip_map.h"
#include "world/collision/world.h"

namespace brov::hosts::cod2 {

// The files a map read marked referenced; the reuse marks them again after
// the level start has cleared the marks. Shared with the load's worker.
using ReferenceRecorder = fs::AccessLog;

// What `cod2_read_map` gives: the map as a world record and its clip map.
struct Cod2LoadedMap {
    std::shared_ptr<const world::BspFileV59> world;
    std::shared_ptr<world::SharedClipMap> clip_map;
};

// The costly part of a level that depends only on the map and the iwds.
struct Cod2MapData {
    std::string map_name;
    // Distinct, in the order the read first touched them.
    std::vector<std::string> referenced_files;
    // Held weakly so that a file set released and another allocated at the
    // same address can never pass for the one this was read from.
    std::weak_ptr<const fs::FileSet> file_set;
    Cod2LoadedMap map;
    brov::cod2::Cod2MapInfo info;
    std::shared_ptr<const world::CollisionWorld> props_collision;

    // Whether a load of `name` on `files` may reuse this record: the same
    // live file set and the same name, ASCII case ignored.
    bool serves(const std::shared_ptr<fs::FileSet>& files, std::string_view name) const;
};

using SharedMapData = std::shared_ptr<const Cod2MapData>;

// A map read afresh, with the recorder that watched the read.
struct FreshMapData {
    std::string map_name;
    Cod2LoadedMap map;
    brov::cod2::Cod2MapInfo info;
    std::shared_ptr<ReferenceRecorder> recorder;
};

// Either the previous record again or a new read.
using MapDataChoice = std::variant<SharedMapData, FreshMapData>;

// The origins of the player spawns of `entity_text`, in entity order.
std::vector<math::Vec3> collect_spawn_origins_cod2(std::string_view entity_text);

// "mp_global_intermission", else the first "mp_…_spawn", each with its
// angles; else the centre of the world's first model with angles 0 (the
// origin too without models).
ViewPoint cod2_intermission_view(std::string_view entity_text, const world::BspFileV59& world);

// The spawn origins, test start point (yaw always 0) and intermission view.
brov::cod2::Cod2MapInfo cod2_map_info(const world::BspFileV59& world);

// Reads and checks "maps/mp/{name}.d3dbsp", builds its world record and
// clip map, with `recorder` noting what the read references.
Result<Cod2LoadedMap> cod2_read_map(const std::shared_ptr<ReferenceRecorder>& recorder,
                                    const std::shared_ptr<fs::FileSet>& files, std::string_view name);

// The previous record when it serves (its files marked referenced again),
// else a fresh read; the read's error is returned unchanged.
Result<MapDataChoice> cod2_map_data(const std::shared_ptr<fs::FileSet>& files, std::string_view name,
                                    SharedMapData previous);

// The shared record of a fresh read, once its props are built.
SharedMapData make_map_data(FreshMapData fresh, const std::shared_ptr<fs::FileSet>& files,
                            std::shared_ptr<const world::CollisionWorld> props);

// The distinct paths of `paths`, in the order of their first appearance.
std::vector<std::string> distinct_in_order(const std::vector<std::string>& paths);


}  // namespace brov::hosts::cod2
