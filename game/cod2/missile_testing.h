#pragma once
// A combat host for the missile tests: the combat double with grenade
// entities handed out by number, their frees, the entity part of each blast
// and the players-ignore flag recorded; and a clip map of one room, a floor
// at z 0 and a wall at x = `wall_x`, each with its own surface flags.

#include <cmath>
#include <optional>
#include <vector>

#include "game/cod2/combat_testing.h"
#include "world/collision/clip_world.h"
#include "world/collision/world.h"

namespace brov::game::cod2::testing {

class MissileHost : public FakeCombatHost {
public:
    std::uint32_t next_entity = 100;
    bool table_full = false;
    bool ignore_radius = false;
    std::vector<entity::EntityHandle> spawned;
    std::vector<entity::EntityHandle> freed;
    std::vector<EntityBlast> blasts;

    std::optional<entity::EntityHandle> spawn_grenade_entity() override {
        if (table_full) return std::nullopt;
        spawned.push_back({next_entity++, 1});
        return spawned.back();
    }
    void free_missile_entity(const entity::EntityHandle& e) override { freed.push_back(e); }
    bool players_ignore_radius_damage() override { return ignore_radius; }
    void blast_entities(const EntityBlast& blast) override { blasts.push_back(blast); }
};

class RoomClip final : public world::ClipWorld {
public:
    float floor_z = 0.0f;
    float wall_x = 1.0e6f;
    std::uint32_t floor_flags = 0;
    std::uint32_t wall_flags = 0;
    std::uint32_t contents = 0;

    world::ClipTraceResult clipmap_trace_box(const math::Vec3& s, const math::Vec3& e, const math::Vec3&,
                                             const math::Vec3&, std::uint32_t) const override {
        world::ClipTraceResult r;
        if (s[2] >= floor_z && e[2] < floor_z) {
            const float f = (s[2] - floor_z) / (s[2] - e[2]);
            if (f < r.fraction) {
                r.fraction = f;
                r.normal = {0, 0, 1};
                r.surface_flags = floor_flags;
                r.contents = 1;
            }
        }
        if (s[0] <= wall_x && e[0] > wall_x) {
            const float f = (wall_x - s[0]) / (e[0] - s[0]);
            if (f < r.fraction) {
                r.fraction = f;
                r.normal = {-1, 0, 0};
                r.surface_flags = wall_flags;
                r.contents = 1;
            }
        }
        return r;
    }
    std::uint32_t clipmap_point_contents(const math::Vec3&) const override { return contents; }
    std::uint32_t clip_world_default_mask() const override { return 0x2802831u; }
    std::vector<world::ClipBounds> flagged_brush_bounds() const override { return {}; }
};

}  // namespace brov::game::cod2::testing
