#pragma once
// Support for the CoD4 grenade, radius damage and explosion tests: a level
// in a room built with the clip map fixture builder (a floor at z = 0 over
// x, y in [-512, 512], a wall across x in [300, 316] and a pillar at x in
// [100, 110], y in [-4, 20]; contents 1; a clip strip across y in
// [400, 416] of contents 0x2000000; a variant adds a static model), the level generator seeded, the
// weapons as hand-set parameters, and playing clients standing where a test
// puts them, linked into the area tree.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cod4/collision/collision_world.h"
#include "cod4/collision/static_models.h"
#include "cod4/collision/static_tree.h"
#include "game/area/area_tree.h"
#include "game/cod4/client_record.h"
#include "game/cod4/entity_hits_testing.h"
#include "game/cod4/entity_pass_testing.h"
#include "game/cod4/level.h"
#include "game/cod4/pmove_wire.h"
#include "game/script/load.h"
#include "math/game_random.h"
#include "tools/fixtures/clipmap_fixture.h"

namespace brov::game::cod4::testing {

inline constexpr std::uint32_t GRENADE_ROOM_SEED_COD4 = 4242;

inline std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4> grenade_room_world_cod4() {
    static const std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4> world = [] {
        auto w = std::make_shared<brov::cod4::collision::CollisionWorldCod4>();
        w->clip_map = std::make_shared<const world::SharedClipMap>(tools::fixture_cod4_yard());
        return std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4>(std::move(w));
    }();
    return world;
}

// The grenade room with one static model more: a square plate of contents
// 1 facing −x at `x`, covering y in [-216, -184] and z in [14, 46] (a
// crate's face across the line y = -200 at the height of 30).
inline std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4> grenade_room_with_static_plate_cod4(float x) {
    auto w = std::make_shared<brov::cod4::collision::CollisionWorldCod4>(*grenade_room_world_cod4());
    brov::cod4::collision::StaticModelShape plate;
    plate.surfaces = std::make_shared<const brov::cod4::collision::CollSurfaces>(
        brov::cod4::collision::CollSurfaces{plate_part(0.0f, -1, 16.0f, 1)});
    plate.origin = {x, -200, 30};
    plate.axis = {math::Vec3{1, 0, 0}, math::Vec3{0, 1, 0}, math::Vec3{0, 0, 1}};
    plate.abs_mins = {x - 1, -216, 14};
    plate.abs_maxs = {x + 1, -184, 46};
    plate.contents = 1;
    w->static_shapes.push_back(std::move(plate));
    w->static_tree = brov::cod4::collision::build_static_tree(w->static_shapes);
    return w;
}

struct GrenadeRoomCod4 : EntityPassRoomCod4 {
    // Loads the level of `data` into the room (or into `world`) at `time`
    // with the generator seeded.
    bool enter_room(std::int32_t time, Cod4LevelData data = cod4_level_data(),
                    std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4> world = nullptr) {
        load(std::move(data));
        if (!level) return false;
        keep_collision_world_cod4(cod4(), world ? std::move(world) : grenade_room_world_cod4());
        state().level_clock.time = time;
        cod4().previous_level_time = time - 50;
        cod4().random_ring = math::seed_crt_random(GRENADE_ROOM_SEED_COD4);
        return true;
    }
    // A playing client standing at `origin` with its eye 60 above, looking
    // along `angles`, linked into the area tree as a player box.
    entity::EntityHandle player(std::uint32_t c, const math::Vec3& origin, const math::Vec3& angles = {}) {
        init_game_client_cod4(*level, c, "p" + std::to_string(c), {});
        script::run_client_events(*level);
        host::ClientGameState& record = state().clients.records.at(c);
        record.state = 0;
        record.health = 100;
        record.max_health = 100;
        record.can_be_damaged = true;
        const entity::EntityHandle h = handle(c);
        set_text(h, "sessionstate", "playing");
        set_text(h, "sessionteam", "allies");
        brov::cod4::PlayerStateSlots& ps = cod4().client_records.at(c).player.value().ps;
        for (std::size_t i = 0; i < 3; ++i) {
            static constexpr std::size_t ORIGIN[3] = {ps_slot_cod4("origin[0]"), ps_slot_cod4("origin[1]"),
                                                      ps_slot_cod4("origin[2]")};
            static constexpr std::size_t VIEW[3] = {ps_slot_cod4("viewangles[0]"), ps_slot_cod4("viewangles[1]"),
                                                    ps_slot_cod4("viewangles[2]")};
            set_slot_float(ps, ORIGIN[i], origin[i]);
            set_slot_float(ps, VIEW[i], angles[i]);
        }
        set_slot_float(ps, ps_slot_cod4("viewHeightCurrent"), 60.0f);
        ps[ps_slot_cod4("pm_type")] = 0;
        cod4().motion.aim.at(c) = {angles[0], angles[1]};
        place(h, origin, angles);
        area::AreaLinkParams link;
        link.absmin = {origin[0] - 15, origin[1] - 15, origin[2]};
        link.absmax = {origin[0] + 15, origin[1] + 15, origin[2] + 70};
        link.contents = 0x2000000;
        if (!state().geometry.area_tree.nodes.empty()) area::area_link_entity(state().geometry.area_tree, c, link);
        return h;
    }
    // The notifies queued on `e` with their arguments.
    std::vector<host::PendingNotify> notifies_with_args(entity::EntityHandle e) {
        std::vector<host::PendingNotify> out;
        for (const host::PendingNotify& n : state().script.pending_notifies) {
            if (n.receiver == e) out.push_back(n);
        }
        return out;
    }
};

}  // namespace brov::game::cod4::testing
