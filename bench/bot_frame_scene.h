#pragma once
// The CoD1 bots' benchmark scene: a record with a running level on the demo
// room, its graph built from the room's two seeds, and 32 bots in play in
// two teams facing each other across the open room, so that every bot sees
// enemies, asks for cover and routes; and the process CPU clock.
#include <fmt/format.h>
#include <time.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "bots/console.h"
#include "bots/settings.h"
#include "game/area/area_tree.h"
#include "game/cod1/frame_testing.h"
#include "game/cod1/nav_probe.h"
#include "game/cod1/player_rules.h"
#include "game/host/game_host.h"
#include "game/script/clients.h"
#include "game/trigger/trigger.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/slots_testing.h"
#include "hosts/frame_steps.h"
#include "nav/build.h"
#include "nav/probe_params.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"

namespace brov::bench_scene {

namespace cod1 = brov::hosts::cod1;

inline constexpr std::size_t BOTS = 32;
inline constexpr std::int32_t PROTOCOL = 1;

inline double process_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A record with a running level on the demo room, its graph built from the
// room's two seeds, and 32 bots in play: axis on x = −200, allies on
// x = 110 (310 units apart, far enough for cover searches), 30 units apart
// along y.
struct BotFrameScene {
    // The bots probe moves on their plan workers all through the benchmark,
    // not only while the graph is built, so the probe stays for the scene's
    // life, as the server keeps its game's probe for the process's.
    nav::ScopedDefaultMoveProbe move_probe{std::make_shared<game::cod1::NavProbeCod1>()};
    cod1::ServerStateCod1 server = cod1::testing::server_cod1(BOTS, PROTOCOL);

    // `gametype`, when given, is the one the level started with; its
    // objectives are made with `capture_the_flag` or `search_and_destroy`.
    explicit BotFrameScene(std::string_view gametype = {}) {
        if (!gametype.empty())
            server.level_starts.started_with = std::pair{std::string(gametype), std::string("20")};
        server.server_time = 100000;
        auto level_world = std::make_shared<game::level::LevelWorld>(
            [] { return world::build_collision_world(tools::scene_demo_map().record, {}); });
        level_world->spawn_origins = {{-128, -128, 8}, {-128, -48, 16}};
        server.game_world.level_world = level_world;
        server.bots.nav.nav_graph = std::make_shared<const nav::NavGraph>(nav::build_nav_graph(
            level_world->collision, level_world->spawn_origins, {}, {}, {}, nullptr, true));
        server.level.emplace(std::move(*game::cod1::testing::level_cod1(PROTOCOL)));
        cod1::LevelCod1& level = *server.level;
        level.state->geometry.area_tree = game::area::build_level_area_tree({-256, -256, 0}, {256, 256, 256});
        level.state->level_clock.time = 100000;
        // Enough bots asked for by hand that the upkeep keeps all of them.
        server.bots.manager.manual_count = BOTS;
        game::script::ThrowawayCtx scratch(level.vm);
        for (std::size_t i = 0; i < BOTS; ++i) {
            const bool axis = i % 2 == 0;
            cod1::ClientSlotCod1& slot = cod1::testing::place_client(
                server, i, cod1::testing::v4(203, 0, 113, static_cast<std::uint8_t>(i)), fmt::format("bot{}", i),
                cod1::CS_ACTIVE, static_cast<std::uint16_t>(1000 + i));
            server.engine.clients[i].bot = true;
            slot.player = game::cod1::new_player_cod1({}, 0.0f, {});
            const math::Vec3 origin{axis ? -200.0f : 110.0f, -225.0f + 30.0f * static_cast<float>(i / 2), 1.0f};
            game::cod1::respawn_player_cod1(*slot.player, brov::cod1::LifeState::Playing, origin, axis ? 0.0f : 180.0f, {});
            slot.player->move.ps.view_height_current = 60.0f;
            const std::optional<game::entity::EntityHandle> entity =
                game::script::spawn_client_entity(level, scratch.ctx, static_cast<std::uint32_t>(i), slot.name);
            if (entity) {
                level.state->set_field_unchecked(scratch.ctx, entity->number, entity->generation,
                                                 scratch.ctx.intern_exact("sessionteam"),
                                                 gsc::Value::string(scratch.ctx.intern_exact(axis ? "axis" : "allies")));
            }
            bots::BotRecord& record = server.bots.manager.records[i];
            record.skill = bots::skill_preset(1);
        }
    }

    // A trigger entity at `origin` with the box `mins`..`maxs` about it.
    game::entity::EntityHandle objective_entity(const math::Vec3& origin, const math::Vec3& mins,
                                                const math::Vec3& maxs) {
        cod1::LevelCod1& level = *server.level;
        game::script::ThrowawayCtx scratch(level.vm);
        const game::entity::EntityHandle h = *level.state->table().spawn_entity(scratch.ctx);
        set(h, "origin", gsc::Value::vector(origin));
        game::trigger::insert_trigger(level.state->triggers, h, game::trigger::TriggerShape{0, 0, mins, maxs},
                                      game::trigger::TriggerKind::Multiple, false, 500);
        return h;
    }
    void set(game::entity::EntityHandle h, std::string_view name, const gsc::Value& value) {
        cod1::LevelCod1& level = *server.level;
        game::script::ThrowawayCtx scratch(level.vm);
        level.state->set_field_unchecked(scratch.ctx, h.number, h.generation, scratch.ctx.intern_exact(name),
                                         value);
    }
    gsc::Value text(std::string_view value) {
        game::script::ThrowawayCtx scratch(server.level->vm);
        return gsc::Value::string(scratch.ctx.intern_exact(value));
    }
    // Each team's flag at home behind its own line, its capture zone beside it.
    void capture_the_flag() {
        const std::pair<std::string_view, float> flags[] = {{"allies", 200.0f}, {"axis", -220.0f}};
        for (const auto& [team, x] : flags) {
            const game::entity::EntityHandle flag = objective_entity({x, 0, 0}, {-8, -8, 0}, {8, 8, 16});
            set(flag, "trigger",
                gsc::Value::entity(objective_entity({x, 0, 0}, {-16, -16, 0}, {16, 16, 32}).ent_id()));
            set(flag, "goal",
                gsc::Value::entity(objective_entity({x, 100, 0}, {-16, -16, 0}, {16, 16, 32}).ent_id()));
            set(flag, "mobile_trigger",
                gsc::Value::entity(objective_entity({x, 0, 0}, {-4, -4, 0}, {4, 4, 8}).ent_id()));
            set(flag, "team", text(team));
            game::script::ThrowawayCtx scratch(server.level->vm);
            scratch.ctx.struct_set(server.level->vm.level(),
                                   scratch.ctx.intern_exact(std::string(team) + "_flag"),
                                   gsc::Value::entity(flag.ent_id()));
        }
    }
    // The allies attack two bomb zones on the axis side.
    void search_and_destroy() {
        const std::pair<std::string_view, float> zones[] = {{"bombzone_A", -150.0f}, {"bombzone_B", 150.0f}};
        for (const auto& [name, y] : zones) {
            set(objective_entity({-160, y, 0}, {-32, -32, 0}, {32, 32, 64}), "targetname", text(name));
        }
        game::script::ThrowawayCtx scratch(server.level->vm);
        scratch.ctx.array_set(scratch.ctx.game(),
                              gsc::ArrayKey::str_key(scratch.ctx.intern_exact("attackers")), text("allies"));
        scratch.ctx.array_set(scratch.ctx.game(),
                              gsc::ArrayKey::str_key(scratch.ctx.intern_exact("defenders")), text("axis"));
    }
    // One server frame's bots' step, 50 ms after the last.
    void frame() {
        server.server_time += 50;
        server.level->state->level_clock.time += 50;
        hosts::run_bots_frame_cod1(server);
    }
};

}  // namespace brov::bench_scene
