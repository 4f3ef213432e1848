#pragma once
// The CoD2 room of bench/cod2_missiles with 64 frag grenades bouncing in it,
// which bench/cod4_missiles also measures against: a floor and a wall at
// x = 256, the grenades thrown from (0, 0, 100) with seeded speeds and a fuse
// that never runs out, placed anew every 20 s of level time.

#include <memory>
#include <random>

#include "game/cod2/missile.h"
#include "game/cod2/missile_testing.h"
#include "world/collision/build.h"

namespace brov::bench {

struct Cod2GrenadeRoom {
    static constexpr std::uint8_t FRAG = 3;
    static constexpr int GRENADES = 64;

    Cod2GrenadeRoom() : collision(world::build_collision_world(world::BspFileV59{}, {})) {
        auto clip = std::make_shared<game::cod2::testing::RoomClip>();
        clip->wall_x = 256.0f;
        collision.attach_clip_world(clip);
        host.world = &collision;
        game::cod2::Cod2WeaponRecord frag;
        frag.weaponType = game::cod2::WEAPON_TYPE_GRENADE;
        frag.parallel_bounce.fill(0.9f);
        frag.perpendicular_bounce.fill(0.9f);
        host.add_weapon(FRAG, frag);
        host.time = 1000;
        reset();
    }
    void reset() {
        std::uniform_real_distribution<float> speed(-300.0f, 300.0f);
        host.missiles().clear();
        for (int n = 0; n < GRENADES; ++n) {
            game::cod2::Cod2Missile m;
            m.entity = {static_cast<std::uint32_t>(100 + n), 1};
            m.pos = net::Trajectory{net::TrajectoryType::Gravity, host.time, 0, {0, 0, 100},
                                    {speed(rng), speed(rng), 300.0f}};
            m.current_origin = m.pos.trBase;
            m.fuse_time = host.time + 1000000;
            m.weapon = FRAG;
            host.missiles().push_back(m);
        }
    }
    // The level time 50 ms on, the grenades placed anew every 20 s.
    void advance() {
        host.time += 50;
        if (host.time % 20000 == 0) reset();
    }
    // One missile step, its records of lines and passes dropped.
    void step() {
        game::cod2::cod2_run_missiles(host);
        host.lines.clear();
        host.passes.clear();
    }

    game::cod2::testing::MissileHost host;
    world::CollisionWorld collision;
    std::mt19937 rng{98};
};

}  // namespace brov::bench
