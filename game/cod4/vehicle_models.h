#pragma once
// What a CoD4 level knows of its vehicles' models: a model's stored bounds,
// the vehicle trace's model (collision parts and the skeleton whose damage
// tags they hang on), the level's vehicles as that trace reads them, and
// the damage filter of a vehicle's record. Models come from the level's
// model tables and are built once per level. Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "game/cod4/entity_hits.h"
#include "game/cod4/host_state.h"
#include "game/cod4/model_body_records.h"
#include "game/cod4/vehicles.h"
#include "game/entity/table.h"
#include "math/vec3.h"

namespace brov::game::cod4 {

// The model's bounds by its name (compared with ASCII folding); none when
// the level's models do not hold it.
std::optional<ModelBoundsCod4> lookup_model_bounds_cod4(const ModelBodiesCod4& cache, std::string_view model);

// The vehicle trace's model of that name, built from the level's tables and
// kept: its collision parts (none when it has no collision surfaces) and,
// when its bones read, its skeleton.
const VehicleModelCod4& level_vehicle_model_cod4(ModelBodiesCod4& cache, std::string_view model);

// Builds the vehicle trace's model of every vehicle in the host's list.
void prepare_vehicle_models_cod4(HostState& state);

// The nearest part of the level's vehicles that the segment meets before
// `max_fraction`, the vehicles of the entities in `pass` and those whose
// entity is gone passed over (`resolve_hit_damage_cod4` over the models built so far).
std::optional<VehicleHitCod4> vehicle_part_on_segment_cod4(const entity::EntityTable& table, const HostState& state,
                                                           const math::Vec3& start, const math::Vec3& end,
                                                           float max_fraction, std::span<const entity::EntityHandle> pass,
                                                           std::uint32_t mask);

// The same after building the vehicles' models.
std::optional<VehicleHitCod4> level_vehicle_part_cod4(const entity::EntityTable& table, HostState& state,
                                                      const math::Vec3& start, const math::Vec3& end,
                                                      float max_fraction, std::span<const entity::EntityHandle> pass,
                                                      std::uint32_t mask);

// The damage filter of the vehicle with that handle; for a handle that names
// no vehicle, one that lets nothing through.
VehicleDamageFilterCod4 level_vehicle_filter_cod4(const HostState& state, entity::EntityHandle vehicle);

}  // namespace brov::game::cod4
