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
#include "base/log.h"
#include "game/level/level_world.h"
#include "hosts/cod1/server_state.h"
#include "world/collision/world.h"

namespace brov::hosts::cod1::testing {

// The answers of a level side without a game record, for the doubles that
// only stand in for other steps: no stance cvars, no pure check, and every
// level step does nothing.
class Cod1LevelSideTesting : public Cod1LevelSide {
public:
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
        if (real_level_change) return Cod1LevelSide::map_restart(server);
        return level_change;
    }
    LevelChangeResult change_level(ServerStateCod1& server, std::string_view map_name) override {
        calls.push_back("change " + std::string(map_name));
        if (real_level_change) return Cod1LevelSide::change_level(server, map_name);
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
