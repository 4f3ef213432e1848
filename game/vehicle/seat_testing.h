#pragma once
// A UO host for the seat, exit, damage and fire tests: a room with a floor
// at z = 2, the definitions "jeep_seats" (type 1, no gunner, two
// passengers), "tank_seats" (type 2, a gunner, one passenger) and
// "art_seats" (type 5), the model "seated" with every seat, muzzle and view
// tag, four client slots in the game, and a level time of 10 s.

#include <memory>
#include <string_view>

#include "game/vehicle/physics_testing.h"
#include "game/vehicle/vehicle.h"
#include "game/vehicle/vehicle_testing.h"

namespace brov::game::vehicle::testing {

struct SeatFixture : VehicleFixture {
    SeatFixture() : world_(room()) {
        auto jeep = std::make_shared<VehicleInfo>();
        jeep->name = "jeep_seats";
        jeep->type = 1;
        jeep->num_passengers = 2;
        jeep->mins = {-50, -30, 0};
        jeep->maxs = {50, 30, 60};
        jeep->collision_front_dist = 60;
        jeep->collision_back_dist = 50;
        jeep->gunner_spans = {0, 0, 12, 34, 0};
        jeep->bullet_damage = true;
        jeep->grenade_damage = true;
        jeep->projectile_damage = true;
        jeep->dmg_scale_front = 100;
        jeep->dmg_scale_side = 100;
        jeep->dmg_scale_behind = 100;
        jeep->dmg_scale_bullet = 100;
        jeep->max_body_pitch = 20;
        jeep->max_body_roll = 20;
        auto tank = std::make_shared<VehicleInfo>(*jeep);
        tank->name = "tank_seats";
        tank->type = 2;
        tank->has_gunner = true;
        tank->num_passengers = 1;
        tank->max_body_pitch = 50;
        auto art = std::make_shared<VehicleInfo>(*jeep);
        art->name = "art_seats";
        art->type = 5;
        host->vehicles.infos = {jeep, tank, art};
        host->geometry.collision_world = world_.get();
        source->add("seated", {{"tag_origin"},
                               {"tag_body", 0, {0, 0, 10}},
                               {"tag_player", 1, {10, 5, 20}},
                               {"tag_turret", 1, {0, 0, 30}},
                               {"tag_barrel", 3, {20, 0, 0}},
                               {"tag_flash", 4, {40, 0, 0}},
                               {"tag_altfire", 4, {30, 0, 5}},
                               {"tag_secondary_player", 1, {-10, 0, 30}},
                               {"tag_secondary_gun", 7, {5, 0, 5}},
                               {"tag_secondary_flash", 8, {20, 0, 0}},
                               {"tag_passenger", 1, {-20, 10, 20}},
                               {"tag_passenger2", 1, {-20, -10, 20}},
                               {"tag_chasecam", 0, {-100, 0, 80}},
                               {"tag_aimdownbarrel", 4, {0, 0, 2}}});
        // A level time past the first use delay.
        host->level_clock.time = 10000;
        host->clients.records.resize(4);
        for (std::uint32_t c = 0; c < 4; ++c) {
            host->clients.records[c].state = 0;
            host->clients.records[c].in_game = true;
            host->clients.records[c].can_be_damaged = true;
            host->clients.records[c].health = 100;
            players[c] = client(c);
            place(players[c], {200, 200, 3}, {});
        }
    }
    // A spawned vehicle of the type at the origin, facing +x.
    entity::EntityHandle seated_vehicle(std::string_view type, math::Vec3 origin = {0, 0, 3}) {
        const entity::EntityHandle h = vehicle_entity(type, "xmodel/seated");
        place(h, origin, {0, 0, 0});
        if (!spawn_vehicle(h)) return h;
        Vehicle& v = host->vehicles.vehicles.at(h);
        v.origin = origin;
        v.angles = {0, 0, 0};
        v.physics.published.origin = origin;
        set(h, "health", gsc::Value::integer(1000));
        return h;
    }
    Vehicle& vehicle(entity::EntityHandle h) { return host->vehicles.vehicles.at(h); }
    std::vector<std::string> commands_to(std::uint32_t client) const {
        std::vector<std::string> out;
        for (const QueuedServerCommand& c : host->outgoing.commands)
            if (c.one_client && c.slot == client) out.push_back(c.text);
        return out;
    }
    std::vector<std::string> notify_names() const {
        std::vector<std::string> out;
        for (const host::PendingNotify& n : host->script.pending_notifies) out.push_back(n.event);
        return out;
    }

    std::unique_ptr<world::CollisionWorld> world_;
    std::array<entity::EntityHandle, 4> players{};
};

}  // namespace brov::game::vehicle::testing
