#pragma once
// The misc_model props of a CoD1/UO map: their placements read from the
// entity text, their models loaded once per name, and their collision as a
// static collision set, as world-space triangles or as one box per solid
// placement.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/asset_source.h"
#include "world/collision/world.h"
#include "world/entity_text.h"
#include "world/xmodel.h"

namespace brov::world {

struct PropPlacement {
    std::string model;  // after "xmodel/", forward slashes
    EntityKeyMap entity_keys;
    math::Vec3 origin{};
    math::Vec3 angles{};  // degrees
    math::Vec3 scale{1.0f, 1.0f, 1.0f};
    math::Vec3 lighting{1.0f, 1.0f, 1.0f};
};

struct PropSet {
    std::vector<PropPlacement> placements;
    // Every placement's model has an entry; none when its load failed.
    ExactNameTable<std::shared_ptr<const world::XModelV14>> models;
};

struct PropBox {
    math::Vec3 mins{};
    math::Vec3 maxs{};
};

std::vector<PropPlacement> parse_misc_models(std::string_view entity_string);
PropSet read_misc_models(const fs::AssetSource& source, std::string_view entity_string);

// The placement's axis rows: forward, left and up scaled by the placement's scale.
std::array<math::Vec3, 3> prop_placement_axis(const math::Vec3& angles, const math::Vec3& scale);

struct PropCollisionLists {
    std::vector<StaticTriangle> triangles;
    std::vector<StaticPartition> partitions;
};
PropCollisionLists build_prop_collision(const world::XModelV14& model);

StaticCollisionSet load_static_props(const PropSet& set);
std::vector<StaticTriangle> prop_world_triangles(const PropSet& set);
std::vector<PropBox> place_static_prop_models(const PropSet& set);

std::vector<PropBox> read_props_for_script(const fs::AssetSource& source, std::string_view entity_string);
std::vector<StaticTriangle> read_props_triangles(const fs::AssetSource& source, std::string_view entity_string);

// The props-only world of a CoD1 map; none when no placement collides.
std::optional<CollisionWorld> build_props_collision(const std::shared_ptr<const fs::AssetSource>& source,
                                                    std::string_view entity_string);

}  // namespace brov::world
