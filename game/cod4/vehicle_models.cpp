/*
 * Answers questions about vehicles from the level's model tables and vehicle list. The first
 * request for a model builds its collision parts and skeleton and keeps them in the cache; the
 * segment trace then reads that cache and asks the entity table which vehicles are still alive.
 * The const trace cannot build anything, so its caller must have prepared the models, which the
 * level variant does itself.
 */
#include "game/cod4/vehicle_models.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "base/text.h"
#include "game/cod4/hit_boxes_pose.h"
#include "game/cod4/model_bodies.h"
#include "world/skeleton.h"
#include "world/xmodel.h"

namespace brov::game::cod4 {

namespace {

// The skeleton of a model whose bone list reads; none otherwise.
std::shared_ptr<const world::Skeleton> vehicle_skeleton(const ModelBodiesCod4& cache, std::string_view model) {
    if (!cache.models.bones) return nullptr;
    const auto* bones = find_folded(*cache.models.bones, model);
    // The model may have no entry, a null entry or an empty bone list; each gives no skeleton
    // instead of one without bones.
    if (bones == nullptr || !*bones || (*bones)->empty()) return nullptr;
    const world::XModelV14 xmodel = hitbox_xmodel_cod4(model, **bones);
    const world::SkeletonPart part{xmodel.name, xmodel.bones, std::nullopt};
    return std::make_shared<const world::Skeleton>(world::build_skeleton(std::span(&part, 1)));
}

}  // namespace

std::optional<ModelBoundsCod4> lookup_model_bounds_cod4(const ModelBodiesCod4& cache, std::string_view model) {
    if (!cache.models.bounds) return std::nullopt;
    const auto* bounds = find_folded(*cache.models.bounds, model);
    // An entry can exist and hold a null pointer, so finding the name is not enough.
    if (bounds == nullptr || !*bounds) return std::nullopt;
    return **bounds;
}

const VehicleModelCod4& level_vehicle_model_cod4(ModelBodiesCod4& cache, std::string_view model) {
    // A model without collision is kept too, as an empty entry. The tables must therefore be in
    // place before the first request: filling them later does not rebuild what is kept.
    if (const VehicleModelCod4* kept = cache.vehicle_models.find(model)) return *kept;
    VehicleModelCod4 built;
    // The skeleton is built only when there are parts to hang on it, so a model with bones but no
    // collision gets none.
    if (const auto parts = model_collision_parts_cod4(cache, model)) {
        built.parts = *parts;
        built.skeleton = vehicle_skeleton(cache, model);
    }
    return cache.vehicle_models.insert_or_assign(model, std::move(built));
}

void prepare_vehicle_models_cod4(HostState& state) {
    // Called only to fill the cache. Models already kept return at once, so repeating this before
    // each trace is cheap.
    for (const HelicopterCod4& v : state.vehicles) (void)level_vehicle_model_cod4(state.model_bodies, v.model);
}

std::optional<VehicleHitCod4> vehicle_part_on_segment_cod4(const entity::EntityTable& table, const HostState& state,
                                                           const math::Vec3& start, const math::Vec3& end,
                                                           float max_fraction, std::span<const entity::EntityHandle> pass,
                                                           std::uint32_t mask) {
    if (state.vehicles.empty()) return std::nullopt;
    // Number and generation are checked together, so a vehicle record does not come back to life
    // when its entity number is reused.
    const VehicleLiveFnCod4 live = [&table](std::uint32_t number, std::uint32_t generation) {
        return table.alive(number, generation);
    };
    return resolve_hit_damage_cod4(state.vehicles, state.model_bodies.vehicle_models, live, start, end, max_fraction, pass,
                                   mask);
}

std::optional<VehicleHitCod4> level_vehicle_part_cod4(const entity::EntityTable& table, HostState& state,
                                                      const math::Vec3& start, const math::Vec3& end,
                                                      float max_fraction, std::span<const entity::EntityHandle> pass,
                                                      std::uint32_t mask) {
    // The vehicle list may have grown since the last trace, so the models are built first.
    prepare_vehicle_models_cod4(state);
    return vehicle_part_on_segment_cod4(table, state, start, end, max_fraction, pass, mask);
}

VehicleDamageFilterCod4 level_vehicle_filter_cod4(const HostState& state, entity::EntityHandle vehicle) {
    const auto it = std::find_if(state.vehicles.begin(), state.vehicles.end(),
                                 [&](const HelicopterCod4& v) { return v.entity == vehicle; });
    // A default-built filter has its flags false and so refuses damage, while a new vehicle record
    // starts with them true. The two defaults must not be confused.
    return it == state.vehicles.end() ? VehicleDamageFilterCod4{} : it->damage_filter;
}

}  // namespace brov::game::cod4
