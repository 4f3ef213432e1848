/*
 * Turns a loaded map into a level world by collecting places and volumes from its entity text and
 * brush models. Static props come first because the collision world is built from them, and a
 * refused patch ends the build before the collectors run. The entity text is then parsed once and
 * the same list goes to each collector. Trigger records are working data: the hazard step moves
 * brushes out of them, and the rest is dropped when the build returns.
 */
#include "game/level/level_world.h"

#include <string>

#include "base/hash.h"
#include "base/text.h"
#include "world/collision/build.h"

namespace brov::game::level {

namespace {

// The spawn point's classes, most preferred first.
constexpr std::array<std::string_view, 6> SPAWN_POINT_CLASSES = {
    "mp_deathmatch_spawn", "mp_teamdeathmatch_spawn",   "mp_dm_spawn",
    "mp_tdm_spawn",        "mp_deathmatch_intermission", "info_player_start",
};

// A missing key never matches, not even when the wanted value is empty.
bool value_is(const world::EntityKeyMap& entity, std::string_view key, std::string_view value) {
    const std::string* found = find_exact(entity, key);
    return found != nullptr && *found == value;
}

// The brush model an entity's "model" names, or none.
std::optional<std::uint64_t> brush_model_of(const world::EntityKeyMap& entity) {
    const std::string* model = find_exact(entity, "model");
    if (model == nullptr) return std::nullopt;
    return world::parse_inline_model_number(*model);
}

// A yaw that does not parse is 0 rather than a reason to pass the entity by:
// only the origin decides whether a spawn point is usable.
float spawn_yaw(const world::EntityKeyMap& entity) {
    const std::string* angles = find_exact(entity, "angles");
    if (angles == nullptr) return 0.0f;
    const std::vector<std::string_view> words = split_white_space(*angles);
    if (words.size() < 2) return 0.0f;
    return parse_float_strict(words[1]).value_or(0.0f);
}

bool is_hazard_trigger(const world::EntityKeyMap& entity) {
    return value_is(entity, "classname", "trigger_hurt") ||
           (value_is(entity, "classname", "trigger_multiple") && value_is(entity, "targetname", "minefield"));
}

}  // namespace

std::optional<SpawnPoint> find_spawn_point(std::string_view entity_string) {
    return find_spawn_point(world::parse_entity_string(entity_string));
}

std::optional<SpawnPoint> find_spawn_point(std::span<const world::EntityKeyMap> entities) {
    // The class loop is the outer one, so the whole list is searched for one class before the next
    // is tried: an mp_dm_spawn at the end still beats an info_player_start at the head.
    for (const std::string_view wanted : SPAWN_POINT_CLASSES) {
        for (const world::EntityKeyMap& entity : entities) {
            if (!value_is(entity, "classname", wanted)) continue;
            // An entity whose origin does not parse does not end the search; later entities of its
            // class, then the less preferred classes, still get their turn.
            if (const auto origin = world::entity_origin(entity)) return SpawnPoint{*origin, spawn_yaw(entity)};
        }
    }
    return std::nullopt;
}

bool is_player_spawn_class(std::string_view classname) {
    // This accepts more than the six classes above: "mp_custom_spawnpoint" passes here but can
    // never become the level's spawn point.
    return classname == "info_player_start" ||
           (classname.starts_with("mp_") && classname.find("_spawn") != std::string_view::npos);
}

std::vector<math::Vec3> collect_spawn_origins(std::span<const world::EntityKeyMap> entities) {
    std::vector<math::Vec3> out;
    std::size_t cursor = 0;
    while (const auto placement = world::read_entity_placements_cod2(entities, &cursor, is_player_spawn_class)) {
        out.push_back(placement->first);
    }
    return out;
}

std::vector<math::Vec3> collect_base_assault_origins(std::span<const world::EntityKeyMap> entities) {
    return world::read_gameobject_origins(entities);
}

TriggerRecords collect_trigger_records(const world::BspFileV59& map) {
    TriggerRecords records(map.models.size());
    // Each index must stay equal to its model number, since `take_hazard_volumes` looks the
    // brushes up by it; starting at 1 keeps an empty list in place for the world.
    for (std::size_t m = 1; m < map.models.size(); ++m) {
        const world::BspModel& model = map.model(m);
        std::vector<BrushPlanes>& brushes = records[m];
        brushes.reserve(model.brush_count);
        for (std::uint32_t b = 0; b < model.brush_count; ++b) {
            brushes.push_back(world::brush_side_planes(map, model.first_brush + b, math::Vec3{0.0f, 0.0f, 0.0f}).planes);
        }
    }
    return records;
}

std::vector<BrushPlanes> take_hazard_volumes(std::span<const world::EntityKeyMap> entities, TriggerRecords& records) {
    std::vector<BrushPlanes> out;
    for (const world::EntityKeyMap& entity : entities) {
        if (!is_hazard_trigger(entity)) continue;
        const auto model = brush_model_of(entity);
        // The number is compared before it is narrowed to an index, so a huge one is refused
        // instead of wrapping to some other model.
        if (!model || *model >= records.size()) continue;
        std::vector<BrushPlanes>& brushes = records[static_cast<std::size_t>(*model)];
        for (BrushPlanes& brush : brushes) out.push_back(std::move(brush));
        // Moving the brushes out leaves their emptied vectors in the list. Without the clear, a
        // second trigger on this model would add volumes with no planes, and a volume without
        // planes holds every point.
        brushes.clear();
    }
    return out;
}

std::vector<std::uint64_t> collect_rubble_models(std::span<const world::EntityKeyMap> entities) {
    std::vector<std::uint64_t> out;
    for (const world::EntityKeyMap& entity : entities) {
        if (!value_is(entity, "script_noteworthy", "rubble")) continue;
        // Numbers are not compared with the map's model count here, and a model that two entities
        // name is listed twice.
        if (const auto model = brush_model_of(entity)) out.push_back(*model);
    }
    return out;
}

Result<std::unique_ptr<LevelWorld>> build_level_world_cod1(const world::BspFileV59& map,
                                                           const fs::AssetSource* source) {
    world::StaticCollisionSet statics;
    std::optional<LevelStaticProps> props;
    if (source != nullptr) {
        const world::PropSet set = world::read_misc_models(*source, map.entity_string);
        statics = world::load_static_props(set);
        props = LevelStaticProps{world::place_static_prop_models(set), hash_str_default(map.entity_string)};
    }
    // The lambda borrows `map` and `statics`, which is enough because the constructor calls it
    // before this statement ends.
    auto level = std::make_unique<LevelWorld>([&] { return world::build_collision_world(map, statics); });
    // The collision build reports a refused patch inside its result, so it has to be checked
    // before the level is filled any further.
    if (const auto& refused = level->collision.refused_patch) {
        return make_error("patch surface {} ({}x{}) takes more work to build than a patch may", refused->partition,
                          refused->width, refused->height);
    }
    const std::vector<world::EntityKeyMap> entities = world::parse_entity_string(map.entity_string);
    level->spawn_point = find_spawn_point(entities).value_or(FALLBACK_SPAWN_POINT);
    level->map = BROV_TRY_CONTEXT(world::build_map_world(map), "building the map world");
    level->spawn_origins = collect_spawn_origins(entities);
    TriggerRecords triggers = collect_trigger_records(map);
    level->hazard_volumes = take_hazard_volumes(entities, triggers);
    level->rubble_models = collect_rubble_models(entities);
    level->base_assault_origins = collect_base_assault_origins(entities);
    level->static_props = std::move(props);
    return level;
}

}  // namespace brov::game::level
