/*
 * Turns a CoD4 level's entities, clip map and placed models into the source a navigation graph is
 * built from. `gather_cod4_nav_inputs` ties the steps together: objective boxes become fill
 * regions, spawn origins become seed points, and the placed models decide whether traces run
 * against the bare clip map or a query wrapped around it. Input that does not match, parse or
 * resolve is skipped, so one bad entity costs only its own entry. Nothing is kept between calls.
 */
#include "bots/cod4/nav_inputs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace brov::bots::cod4 {

namespace {

// Compared whole and with case, so "BombZone" does not match "bombzone".
constexpr std::array<std::string_view, 6> OBJECTIVE_TRIGGER_NAMES_COD4 = {
    "bombzone", "radiotrigger", "flag_primary", "sab_bomb_axis", "sab_bomb_allies", "sab_bomb_pickup_trig"};

// Keeps one box per submodel, model 0 included, so an index into the result is the inline model's
// number: "*3" reads entry 3.
std::vector<world::InlineModelBoxes> model_boxes_cod4(
    const brov::cod4::collision::CollisionWorldCod4& collision) {
    std::vector<world::InlineModelBoxes> boxes;
    boxes.reserve(collision.submodels.size());
    for (const auto& model : collision.submodels) boxes.emplace_back(model.mins, model.maxs);
    return boxes;
}

}  // namespace

std::vector<math::Vec3> spawn_origins_cod4(std::span<const world::SpawnArgs> entities) {
    std::vector<math::Vec3> origins;
    for (const world::SpawnArgs& entity : entities) {
        const std::string* classname = entity.first("classname");
        // Both tests may share an underscore: "mp_spawn" passes, while "mp_global_intermission"
        // fails for want of "_spawn".
        if (classname == nullptr || !classname->starts_with("mp_") ||
            classname->find("_spawn") == std::string::npos) {
            continue;
        }
        const std::string* origin_text = entity.first("origin");
        if (origin_text == nullptr) continue;
        if (const std::optional<math::Vec3> origin = world::parse_vec3(*origin_text))
            origins.push_back(*origin);
    }
    return origins;
}

std::vector<ObjectiveTriggerBox> objective_trigger_boxes_cod4(
    std::span<const world::SpawnArgs> entities, const brov::cod4::collision::CollisionWorldCod4& collision) {
    const std::vector<world::InlineModelBoxes> models = model_boxes_cod4(collision);
    std::vector<ObjectiveTriggerBox> boxes;
    for (const world::SpawnArgs& entity : entities) {
        const std::string* name = entity.first("targetname");
        if (name == nullptr ||
            std::find(OBJECTIVE_TRIGGER_NAMES_COD4.begin(), OBJECTIVE_TRIGGER_NAMES_COD4.end(), *name) ==
                OBJECTIVE_TRIGGER_NAMES_COD4.end()) {
            continue;
        }
        if (const std::optional<world::SpawnBox> box = world::entity_spawn_box(entity, models)) {
            boxes.push_back(ObjectiveTriggerBox{box->mins, box->maxs});
        }
    }
    return boxes;
}

std::vector<game::cod4::BrushModelPlacement> placed_model_bounds_cod4(
    std::span<const PlacedModel> placed, const brov::cod4::collision::CollisionWorldCod4& collision) {
    std::vector<game::cod4::BrushModelPlacement> out;
    for (const PlacedModel& row : placed) {
        // The upper check also guards the index below; with five submodels the last usable model
        // is 4.
        if (row.model == 0 || row.model >= collision.submodels.size()) continue;
        const auto& model = collision.submodels[static_cast<std::size_t>(row.model)];
        float sum = 0.0f;
        for (std::size_t axis = 0; axis < 3; ++axis) {
            // Picks the farther face on each axis: bounds of -20 to 5 give 20.
            const float m = std::max(std::fabs(model.mins[axis]), std::fabs(model.maxs[axis]));
            sum += m * m;
        }
        // Turning a model about its origin keeps every corner's distance, so the farthest corner
        // bounds all rotations and the angles are not needed here. Magnitudes 30, 20 and 40 sum to
        // 2900 when squared, a reach of about 54.85.
        const float reach = std::sqrt(sum) + 1.0f;
        game::cod4::BrushModelPlacement bounds;
        bounds.model = row.model;
        bounds.entity = row.ordinal;
        bounds.origin = row.origin;
        bounds.angles = row.angles;
        for (std::size_t axis = 0; axis < 3; ++axis) {
            bounds.abs_mins[axis] = row.origin[axis] - reach;
            bounds.abs_maxs[axis] = row.origin[axis] + reach;
        }
        out.push_back(bounds);
    }
    return out;
}

std::shared_ptr<const nav::LevelNavSource> gather_cod4_nav_inputs(
    std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4> collision,
    std::span<const world::SpawnArgs> entities, std::span<const PlacedModel> placed) {
    // Must come first: the calls below dereference the clip map.
    if (!collision) return nullptr;
    // This local does not hide the namespace `world`, since lookup before `::` ignores variables.
    auto world = std::make_shared<world::CollisionWorld>();
    auto source = std::make_shared<nav::LevelNavSource>();
    for (const ObjectiveTriggerBox& box : objective_trigger_boxes_cod4(entities, *collision)) {
        source->fill_regions.push_back(nav::NavBox{box.mins, box.maxs});
    }
    if (!placed.empty()) {
        world->attach_clip_world(std::make_shared<const game::cod4::CollisionQueryCod4>(
            collision, placed_model_bounds_cod4(placed, *collision)));
    } else {
        world->attach_clip_world(collision);
    }
    source->collision = std::move(world);
    source->map_world = std::make_shared<const world::MapWorld>();
    source->seed_points = spawn_origins_cod4(entities);
    return source;
}

}  // namespace brov::bots::cod4
