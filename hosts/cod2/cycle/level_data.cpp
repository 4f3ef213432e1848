/*
 * Turns a map file into the shared record a level runs on, and decides when an earlier record can
 * stand in for a new read. `cod2_map_data` makes that choice: it returns the previous record, or
 * reads the map through `cod2_read_map` and derives its points with `cod2_map_info`. A fresh
 * result becomes a shared record only in `make_map_data`, once the props' collision is at hand.
 * The recorder ties the two paths together: the paths it notes during the read are the ones marked
 * again on reuse.
 */
#include "hosts/cod2/cycle/level_data.h"

#include <fmt/format.h>

#include <functional>
#include <optional>
#include <unordered_set>

#include "base/text.h"
#include "cod2/d3dbsp/clipmap.h"
#include "cod2/d3dbsp/reader.h"
#include "fs/file_place.h"
#include "fs/read.h"
#include "game/level/level_world.h"
#include "world/entity_text.h"

namespace brov::hosts::cod2 {

namespace {

// `substr` clamps the length, so a text shorter than the prefix simply compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool ends_with(std::string_view text, std::string_view suffix) {
    // The size check must come first: for a shorter text the unsigned subtraction would wrap and
    // `substr` would throw.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::optional<ViewPoint> first_placement(std::span<const world::EntityKeyMap> entities,
                                         const std::function<bool(std::string_view)>& accept) {
    // Each search has its own cursor and so starts again at the first entity.
    std::size_t cursor = 0;
    std::optional<std::pair<math::Vec3, math::Vec3>> found = world::read_entity_placements_cod2(entities, &cursor, accept);
    if (!found) return std::nullopt;
    return ViewPoint{found->first, found->second};
}

}  // namespace

bool Cod2MapData::serves(const std::shared_ptr<fs::FileSet>& files, std::string_view name) const {
    const std::shared_ptr<const fs::FileSet> held = file_set.lock();
    // The null test matters when `files` is null as well: an expired set would otherwise compare
    // equal to it.
    return held != nullptr && held == files && equal_folded(map_name, name);
}

std::vector<math::Vec3> collect_spawn_origins_cod2(std::string_view entity_text) {
    return game::level::collect_spawn_origins(world::parse_entity_string(entity_text));
}

ViewPoint cod2_intermission_view(std::string_view entity_text, const world::BspFileV59& world) {
    const std::vector<world::EntityKeyMap> entities = world::parse_entity_string(entity_text);
    // This is a pass of its own, so the intermission point wins even when it stands behind the
    // spawns in the entity text.
    if (auto view = first_placement(entities, [](std::string_view c) { return c == "mp_global_intermission"; }))
        return *view;
    // "mp_dm_spawn" is accepted, "mp_dm_spawn_start" is not.
    if (auto view = first_placement(entities,
                                    [](std::string_view c) { return starts_with(c, "mp_") && ends_with(c, "_spawn"); }))
        return *view;
    ViewPoint view;
    if (!world.models.empty()) {
        const world::BspModel& first = world.models.front();
        // The midpoint is taken per axis: mins -100 and maxs 300 give 100.
        for (std::size_t axis = 0; axis < 3; ++axis) view.origin[axis] = (first.mins[axis] + first.maxs[axis]) * 0.5f;
    }
    return view;
}

brov::cod2::Cod2MapInfo cod2_map_info(const world::BspFileV59& world) {
    brov::cod2::Cod2MapInfo info;
    // A map without a usable spawn point still gets a start, from the fallback.
    const game::level::SpawnPoint start =
        game::level::find_spawn_point(world.entity_string).value_or(game::level::FALLBACK_SPAWN_POINT);
    info.test_start_origin = start.origin;
    // The test start keeps its spawn's place but always faces yaw 0.
    info.test_start_yaw = 0.0f;
    info.spawn_origins = collect_spawn_origins_cod2(world.entity_string);
    const ViewPoint view = cod2_intermission_view(world.entity_string, world);
    info.intermission_origin = view.origin;
    info.intermission_angles = view.angles;
    return info;
}

Result<Cod2LoadedMap> cod2_read_map(const std::shared_ptr<ReferenceRecorder>& recorder,
                                    const std::shared_ptr<fs::FileSet>& files, std::string_view name) {
    // The guard must be in place before the map is opened, or the recorder would miss the files
    // the read touches.
    fs::AccessLogGuard guard(recorder);
    const fs::FileSetSource source(files);
    Result<brov::cod2::D3dbspMap> read = brov::cod2::open_d3dbsp(source, name);
    if (!read) return fs::with_map_file_place(std::move(read).error(), *files, name);
    brov::cod2::D3dbspMap map = std::move(read).value();
    // The map is only lent to this call, because the clip map below is built from the same data.
    auto world = std::make_shared<const world::BspFileV59>(brov::cod2::cod2_build_world(map));
    std::shared_ptr<world::SharedClipMap> clip = BROV_TRY(brov::cod2::build_clip_map_cod2_level(map));
    return Cod2LoadedMap{std::move(world), std::move(clip)};
}

Result<MapDataChoice> cod2_map_data(const std::shared_ptr<fs::FileSet>& files, std::string_view name,
                                    SharedMapData previous) {
    if (previous && files && previous->serves(files, name)) {
        for (const std::string& path : previous->referenced_files) fs::mark_file_referenced(*files, path);
        return MapDataChoice{std::move(previous)};
    }
    // Lets go of the old record before the read. If this was its last owner, the old map's memory
    // is freed before the new one is loaded.
    previous.reset();
    auto recorder = std::make_shared<ReferenceRecorder>();
    Cod2LoadedMap map = BROV_TRY(cod2_read_map(recorder, files, name));
    // `map` is copied, which only shares its two pointers. Moving it would leave `map.world` empty
    // for the next initialiser, as a braced list is evaluated from left to right.
    FreshMapData fresh{std::string(name), map, cod2_map_info(*map.world), std::move(recorder)};
    return MapDataChoice{std::move(fresh)};
}

std::vector<std::string> distinct_in_order(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    // `insert` reports true only for a path not seen before, so a, b, a gives a, b.
    for (const std::string& path : paths)
        if (seen.insert(path).second) out.push_back(path);
    return out;
}

SharedMapData make_map_data(FreshMapData fresh, const std::shared_ptr<fs::FileSet>& files,
                            std::shared_ptr<const world::CollisionWorld> props) {
    auto data = std::make_shared<Cod2MapData>();
    data->map_name = std::move(fresh.map_name);
    // Without a recorder the list stays empty, and a later reuse then marks no files.
    if (fresh.recorder) data->referenced_files = distinct_in_order(fresh.recorder->paths());
    data->file_set = files;
    data->map = std::move(fresh.map);
    data->info = fresh.info;
    data->props_collision = std::move(props);
    // The record is filled while still mutable; the returned pointer is to const, so its holders
    // share it read-only.
    return data;
}


}  // namespace brov::hosts::cod2
