#pragma once
// Test helpers for the CoD1 server record: a level side that records the
// calls made on it, and records and level worlds to run them on.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/internal_error.h"
#include "base/log.h"
#include "engine/masters_testing.h"
#include "game/level/level_world.h"
#include "hosts/cod1/bots/world.h"
#include "hosts/cod1/console_cmds.h"
#include "hosts/cod1/game_rules_testing.h"
#include "hosts/cod1/map_cycle.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/tick_cod1.h"
#include "net/cod1_netfields.h"
#include "world/collision/world.h"

namespace brov::hosts::cod1::testing {

// The answers of a level side without a game record, for the doubles that
// only stand in for other steps: no stance cvars, no pure check, and every
// level step does nothing, while the config runs, the level changes, the
// game frame and the bots' world are the record's own. A state is adjusted
// for the protocol by the profile's value maps alone: the eFlags map the
// snapshots use (`eflags_remove`) to "eFlags" and the event map to
// "events[0]" to "events[3]", each found by name in the protocol's entity
// table (a row the state does not reach is left alone).
class Cod1LevelSideTesting : public Cod1LevelSide {
public:
    void exec_config(ServerStateCod1& server, std::string_view file_name) override {
        exec_config_cod1(server, file_name);
    }
    LevelChangeResult map_restart(ServerStateCod1& server) override { return SV_MapRestart_f(server); }
    LevelChangeResult change_level(ServerStateCod1& server, std::string_view map_name) override {
        return change_level_cod1(server, map_name);
    }
    Result<GameFrameOutput> run_game_frame(ServerStateCod1& server,
                                           const ClientCommandListCod1& client_commands) override {
        return run_game_frame_cod1(server, client_commands);
    }
    void rebuild_bot_world_on_map_load(ServerStateCod1& server) override { rebuild_bot_world_cod1(server); }
    void adjust_entity_state_for_protocol(const brov::cod1::Cod1Protocol& profile, EntityWordsCod1& words) override {
        const net::Cod1NetfieldSet* set = net::cod1_netfield_set(static_cast<std::uint32_t>(profile.number));
        if (set == nullptr) internal_error("a CoD1 profile without a netfield set");
        const auto apply = [&](std::string_view name, brov::cod1::ValueMap map) {
            if (map == nullptr) return;
            const std::optional<std::size_t> row = net::find_row(set->entity, name);
            if (row && *row < words.size()) words[*row] = map(words[*row]);
        };
        apply("eFlags", profile.value_maps.eflags_remove);
        for (std::string_view event : {"events[0]", "events[1]", "events[2]", "events[3]"}) {
            apply(event, profile.value_maps.event_map);
        }
    }
    bool has_game_record() const override { return false; }
    std::optional<std::string> game_gametype() const override { return std::nullopt; }
    std::vector<EntityStateEntryCod1> run_entity_state_pass(ServerStateCod1&) override { return {}; }
    std::optional<InfoPairs> stance_cvar_defaults(ServerStateCod1&) override { return std::nullopt; }
    void tear_down_level(ServerStateCod1&) override {}
    void refresh_info_configstrings(ServerStateCod1&) override {}
    void run_settle_frames_cod1(ServerStateCod1&) override {}
    void forget_previous_level_start(ServerStateCod1&) override {}
    const fs::PureCheckCod1* pure_check() const override { return nullptr; }
};

// The level side of tests that need a record with no level: the level
// start logs "cod1: this test's level side starts no level" at warn and
// succeeds, leaving `no_level` set.
class NoLevelCod1 final : public Cod1LevelSideTesting {
public:
    Status start_level_cod1(ServerStateCod1&, std::shared_ptr<fs::FileSet>) override {
        log::warn("brov_server", "cod1: this test's level side starts no level");
        return ok();
    }
};

// Records each call by name ("start", "exec mp_arnhem_capturetheflagx.cfg",
// "refresh", "settle", "pass", "rebuild bots", "forget", "stance",
// "restart", "change mp_x", "tear down") and
// answers from its fields. The default value maps still apply.
class RecordingLevelSide final : public Cod1LevelSideTesting {
public:
    std::vector<std::string> calls;
    std::optional<Error> start_error;
    bool game_record = false;
    std::optional<std::string> gametype;
    std::vector<EntityStateEntryCod1> pass;
    std::optional<InfoPairs> stance;
    // What map_restart and change_level answer; with `real_level_change`
    // they are the map cycle's own, over this side's level start.
    LevelChangeResult level_change = LevelChangeResult::done();
    bool real_level_change = false;

    Status start_level_cod1(ServerStateCod1& server, std::shared_ptr<fs::FileSet>) override {
        calls.push_back("start");
        if (start_error) return *start_error;
        server.no_level = false;
        return ok();
    }
    std::optional<InfoPairs> stance_cvar_defaults(ServerStateCod1&) override {
        calls.push_back("stance");
        return stance;
    }
    void exec_config(ServerStateCod1&, std::string_view file_name) override {
        calls.push_back("exec " + std::string(file_name));
    }
    void refresh_info_configstrings(ServerStateCod1&) override { calls.push_back("refresh"); }
    void run_settle_frames_cod1(ServerStateCod1&) override { calls.push_back("settle"); }
    std::vector<EntityStateEntryCod1> run_entity_state_pass(ServerStateCod1&) override {
        calls.push_back("pass");
        return pass;
    }
    void rebuild_bot_world_on_map_load(ServerStateCod1&) override { calls.push_back("rebuild bots"); }
    bool has_game_record() const override { return game_record; }
    std::optional<std::string> game_gametype() const override { return gametype; }
    void forget_previous_level_start(ServerStateCod1&) override { calls.push_back("forget"); }
    LevelChangeResult map_restart(ServerStateCod1& server) override {
        calls.push_back("restart");
        if (real_level_change) return Cod1LevelSideTesting::map_restart(server);
        return level_change;
    }
    LevelChangeResult change_level(ServerStateCod1& server, std::string_view map_name) override {
        calls.push_back("change " + std::string(map_name));
        if (real_level_change) return Cod1LevelSideTesting::change_level(server, map_name);
        return level_change;
    }
    void tear_down_level(ServerStateCod1&) override {
        calls.push_back("tear down");
        game_record = false;
    }
};

// A record built from small settings with a recording level side, which the
// record owns and `side` points at.
struct RecordedServer {
    ServerStateCod1 server;
    RecordingLevelSide* side = nullptr;
};

inline RecordedServer recorded_server(std::string map = "mp_test", std::string gametype = "dm") {
    StartSettingsCod1 settings;
    settings.map_name = std::move(map);
    settings.gametype = std::move(gametype);
    settings.host_name = "test host";
    settings.max_clients = 8;
    RecordedServer out{build_server_cod1(settings, platform::Instant{}, 7), nullptr};
    out.server.engine.resolver = engine::testing::no_name_resolver();
    auto side = std::make_unique<RecordingLevelSide>();
    out.side = side.get();
    out.server.level_side = std::move(side);
    return out;
}

// A level world over an empty collision world.
inline std::unique_ptr<game::level::LevelWorld> empty_level_world() {
    return std::make_unique<game::level::LevelWorld>([] { return world::CollisionWorld(); });
}

}  // namespace brov::hosts::cod1::testing
