#pragma once
// Test helpers for the CoD1 game frame: a running level of one version
// (its level state with the game's configstring table, an empty VM) and the
// slot views the frame reads.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/configstrings.h"
#include "game/cod1/frame.h"
#include "game/cod1/level_testing.h"
#include "game/commands/command_rules.h"
#include "game/host_types/game_host_fwd.h"
#include "game/rules_profile.h"
#include "gsc/vm/vm.h"

namespace brov::game::cod1::testing {

// The version under test: protocol, the frame's profile and the game's.
struct VersionCod1 {
    std::int32_t protocol;
    const GameProfileCod1* frame_profile;
    const game::RulesProfile* game_profile;
};

inline const std::vector<VersionCod1>& versions_cod1() {
    static const std::vector<VersionCod1> all{
        {1, &GAME_PROFILE_COD1_11, &game::RULES_COD1_1_1},
        {6, &GAME_PROFILE_COD1_15, &game::RULES_COD1_1_5},
        {22, &GAME_PROFILE_COD1_UO, &game::RULES_UO},
    };
    return all;
}

inline const VersionCod1& version_cod1(std::int32_t protocol) {
    for (const VersionCod1& v : versions_cod1()) {
        if (v.protocol == protocol) return v;
    }
    return versions_cod1().front();
}

// A loaded level of just a level state and a VM.
inline game::script::Level script_level(std::unique_ptr<game::level::LevelState> state, gsc::vm::Vm vm) {
    return game::script::Level{std::move(state), std::move(vm), {}, {}, {}, {}, {}, false, {}, {}, {}, 0, {}};
}

// A level of `protocol` with its game's configstring table and command
// configstrings, 64 client records, `vm` (an empty one by default) and
// `builtins` (the game's own set by default).
inline std::unique_ptr<LevelCod1> level_cod1(std::int32_t protocol, gsc::vm::Vm vm = gsc::vm::create_vm(),
                                             const game::host::BuiltinSet* builtins = nullptr) {
    const VersionCod1& v = version_cod1(protocol);
    return std::make_unique<LevelCod1>(
        script_level(level_state_cod1(*v.game_profile, builtins), std::move(vm)));
}

// `count` slots, those listed in `players` in use with a player record.
inline std::vector<FrameSlotCod1> slots_with_players(std::size_t count, std::vector<std::size_t> players) {
    std::vector<FrameSlotCod1> slots(count);
    for (std::size_t p : players) {
        slots.at(p).in_use = true;
        slots.at(p).has_player = true;
    }
    return slots;
}

// Frame steps that do nothing, as empty queues and an empty entity pass
// would: the frame's own order, spans and trace lines with nothing behind
// them.
class FrameStepsTesting : public FrameStepsCod1 {
public:
    void install_test_clients(LevelCod1&, FrameInputsCod1&) override {}
    void sync_game_client_records(LevelCod1&, FrameInputsCod1&) override {}
    void step_gunner_anims(LevelCod1&, FrameInputsCod1&, std::size_t) override {}
    void run_vehicle_fire_queue(LevelCod1&, FrameInputsCod1&) override {}
    void drain_spawn_queue(LevelCod1&, FrameInputsCod1&) override {}
    void apply_weapon_change_notices(LevelCod1&, FrameInputsCod1&) override {}
    void sync_player_from_game(LevelCod1&, FrameInputsCod1&, std::size_t) override {}
    void discard_model_requests(LevelCod1&, FrameInputsCod1&) override {}
    void drain_ammo_ops(LevelCod1&, FrameInputsCod1&) override {}
    void drain_player_links(LevelCod1&, FrameInputsCod1&) override {}
    void apply_seat_transitions(LevelCod1&, FrameInputsCod1&) override {}
    void drain_level_sim_ops(LevelCod1&, FrameInputsCod1&) override {}
    void prepare_entity_pass(LevelCod1&, FrameInputsCod1&) override {}
    void prune_entity_links(LevelCod1&, FrameInputsCod1&) override {}
    void run_entity_pass(LevelCod1&, FrameInputsCod1&) override {}
    void apply_player_settings(LevelCod1&, FrameInputsCod1&, std::size_t) override {}
    void clear_seat_placement(LevelCod1&, FrameInputsCod1&, std::size_t) override {}
    void run_vehicle_thinks(LevelCod1&, FrameInputsCod1&) override {}
    void run_client_end_frames(LevelCod1&, FrameInputsCod1&) override {}
    void remove_turret_leaves(LevelCod1&, FrameInputsCod1&) override {}
    std::vector<std::string> run_check_vote(LevelCod1&, FrameInputsCod1&) override { return {}; }
};

}  // namespace brov::game::cod1::testing
