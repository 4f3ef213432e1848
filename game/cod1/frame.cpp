/*
 * Advances a level by one frame: it lends the level to the shared link services, copies the
 * usercmds into the game records, runs the scripts, applies what is queued, runs the entities and
 * ends with the client end frames and the vote. Work travels through the level: steps queue it
 * there, later steps drain it, and take_output empties the rest into the result. Several syncs and
 * drains run on both sides of the entity pass, so what entities queue lands in the same frame. A
 * fatal error found after that pass ends the frame early.
 */
#include "game/cod1/frame.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "base/internal_error.h"
#include "game/cod1/bullet_targets.h"
#include "game/cod1/timeout.h"
#include "game/host/game_host.h"
#include "game/script/script_passes.h"
#include "platform/tick_profile.h"
#include "platform/tick_trace.h"

namespace brov::game::cod1 {

namespace {

// The frame's top-level spans: opening one closes the one before, so the
// five of them tile the frame.
class StepSpans {
public:
    StepSpans() = default;
    StepSpans(const StepSpans&) = delete;
    StepSpans& operator=(const StepSpans&) = delete;
    ~StepSpans() { close(); }

    // The old span is closed before the new one opens, so spans never nest; the destructor closes
    // the last one, also when a fatal error returns early.
    void next(std::string_view name) {
        close();
        span_ = platform::tick_profile_open(name);
        open_ = true;
    }
    void close() {
        if (open_) platform::tick_profile_end_section(span_);
        open_ = false;
    }

private:
    platform::ProfileSpan span_;
    bool open_ = false;
};

template <typename F>
void for_each_player_in_world(const FrameInputsCod1& inputs, F&& f) {
    for (std::size_t slot = 0; slot < inputs.slots.size(); ++slot) {
        if (inputs.slots[slot].player_in_world()) f(slot);
    }
}

// Step 1: the buttons the attack and use builtins read, and the last usercmd.
void copy_buttons_and_usercmds(game::level::LevelState& state, const FrameInputsCod1& inputs,
                               std::span<const ThinkResultCod1> thinks) {
    for (std::size_t slot = 0; slot < inputs.slots.size(); ++slot) {
        const FrameSlotCod1& s = inputs.slots[slot];
        // Free slots are passed over before the length check, so with three results a free slot 3
        // is fine while an occupied slot 3 raises the internal error.
        if (!s.in_use) continue;
        if (slot >= thinks.size()) internal_error("think results shorter than the slot table");
        game::host::ClientGameState* record = state.client_record(static_cast<std::uint32_t>(slot));
        if (record == nullptr) continue;
        record->buttons = record->think_buttons ? thinks[slot].buttons : s.last_usercmd.buttons;
        record->last_usercmd = s.last_usercmd;
    }
}

GameFrameOutput take_output(LevelCod1& level, std::vector<std::string> vote_commands, bool timeout_changed) {
    game::level::LevelState& state = *level.state;
    GameFrameOutput out;
    out.vote_commands = std::move(vote_commands);
    platform::CommandQueue& lines = state.console_commands();
    out.console_lines.assign(std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
    // The moves above leave hollow strings in the queue, so it is cleared, or the next frame would
    // hand them out again.
    lines.clear();
    out.server_commands = std::exchange(state.outgoing.commands, {});
    out.timeout_changed = timeout_changed;
    out.scores_changed = std::exchange(state.scores.changed, false);
    return out;
}

}  // namespace

const GameProfileCod1& game_profile_cod1_of(const game::RulesProfile& profile) {
    // Profiles are told apart by address, so a copy of RULES_UO would get the 1.1 settings.
    if (&profile == &game::RULES_UO) return GAME_PROFILE_COD1_UO;
    if (&profile == &game::RULES_COD1_1_5) return GAME_PROFILE_COD1_15;
    return GAME_PROFILE_COD1_11;
}

// The base is built first and takes over the loaded level, so the profile must be read from the
// inherited state and not from the moved-from argument.
LevelCod1::LevelCod1(game::script::Level loaded)
    : game::script::Level(std::move(loaded)),
      profile(state ? &game_profile_cod1_of(state->rules()) : &GAME_PROFILE_COD1_11) {
    if (state) state->link_services = &link_services_cod1();
}

void store_fatal_error(LevelCod1& level, std::string text) {
    if (!level.fatal_error) level.fatal_error = std::move(text);
}

GameFrameResult G_RunFrame_cod1(LevelCod1* level_ptr, FrameInputsCod1& inputs,
                                std::span<const ThinkResultCod1> thinks, FrameStepsCod1& steps) {
    if (level_ptr == nullptr) return GameFrameOutput{};
    LevelCod1& level = *level_ptr;
    game::level::LevelState& state = *level.state;
    std::optional<FrameSlotsLentCod1> lent;
    if (!inputs.client_slots.empty()) lent.emplace(link_services_cod1(), inputs.client_slots, inputs.protocol);
    // The turrets' idle step asks whether the frame is paused, and a tag on
    // a player is posed with the level's anims.
    struct PausedLent {
        // The link services outlive the call, so both pointers are cleared on either return;
        // otherwise they could point into a level that has since been destroyed.
        LinkServicesCod1& services;
        ~PausedLent() {
            services.paused = nullptr;
            services.level = nullptr;
        }
    } paused_lent{link_services_cod1()};
    // The address is lent, not the value, so a change to the pause during the frame is seen at
    // once.
    paused_lent.services.paused = &level.paused;
    paused_lent.services.level = &level;

    copy_buttons_and_usercmds(state, inputs, thinks);
    // The builtin counts its test clients on the level state; the frame keeps
    // that count, the level's and the server's in step.
    level.test_client_count = std::max(level.test_client_count, state.test_clients.counter);
    // The largest count wins: with 2 in the level, 3 in the state and 4 at the server, level and
    // state both become 4. The server's own counter is written after the scripts have run.
    if (inputs.test_client_count) level.test_client_count = std::max(level.test_client_count, *inputs.test_client_count);
    state.test_clients.counter = level.test_client_count;
    level.real_time = inputs.real_time;
    level.occupied_slots = inputs.occupied_slots;
    steps.install_test_clients(level, inputs);
    steps.sync_game_client_records(level, inputs);

    StepSpans spans;
    platform::tick_trace("Scr_RunThreads");
    spans.next("frame/scripts");
    run_script_passes(level, inputs.level_time);
    level.test_client_count = std::max(level.test_client_count, state.test_clients.counter);
    state.test_clients.counter = level.test_client_count;
    if (inputs.test_client_count) *inputs.test_client_count = level.test_client_count;
    for_each_player_in_world(inputs, [&](std::size_t slot) { steps.step_gunner_anims(level, inputs, slot); });
    // Scripts may have queued test clients, so the install runs again, after the raised count has
    // reached the server.
    steps.install_test_clients(level, inputs);
    steps.run_vehicle_fire_queue(level, inputs);

    spans.next("frame/spawns and ops");
    steps.drain_spawn_queue(level, inputs);
    steps.apply_weapon_change_notices(level, inputs);
    for_each_player_in_world(inputs, [&](std::size_t slot) { steps.sync_player_from_game(level, inputs, slot); });
    steps.discard_model_requests(level, inputs);
    steps.drain_ammo_ops(level, inputs);
    steps.drain_player_links(level, inputs);
    steps.apply_seat_transitions(level, inputs);
    steps.drain_level_sim_ops(level, inputs);
    steps.prepare_entity_pass(level, inputs);

    platform::tick_trace("G_RunFrame entities");
    spans.next("frame/entities");
    steps.prune_entity_links(level, inputs);
    steps.run_entity_pass(level, inputs);
    if (level.fatal_error) {
        // The text is moved out and the optional reset, since a moved-from optional still counts
        // as filled and store_fatal_error would then drop the next error. Returning here leaves
        // the queued server commands and console lines in the level.
        GameFrameError error{std::move(*level.fatal_error)};
        level.fatal_error.reset();
        return error;
    }
    for_each_player_in_world(inputs, [&](std::size_t slot) { steps.sync_player_from_game(level, inputs, slot); });
    steps.discard_model_requests(level, inputs);
    steps.drain_ammo_ops(level, inputs);
    steps.drain_level_sim_ops(level, inputs);
    for_each_player_in_world(inputs, [&](std::size_t slot) { steps.apply_player_settings(level, inputs, slot); });
    // A loop of its own, so no player's flag is cleared until every player's settings have been
    // applied.
    for_each_player_in_world(inputs, [&](std::size_t slot) { steps.clear_seat_placement(level, inputs, slot); });
    platform::tick_trace("G_VehicleClientThink");
    steps.run_vehicle_thinks(level, inputs);
    if (inputs.archive_paused) *inputs.archive_paused = level.paused;

    spans.next("frame/end frames");
    steps.run_client_end_frames(level, inputs);
    steps.remove_turret_leaves(level, inputs);
    steps.sync_game_client_records(level, inputs);

    platform::tick_trace("CheckVote");
    spans.next("frame/vote");
    std::vector<std::string> vote_commands = steps.run_check_vote(level, inputs);
    // The short circuit keeps the expiry check from running under 1.1, whose profile has
    // timeout_check off.
    const bool timeout_changed = level.profile->timeout_check && check_timeout_expiry(state, inputs.real_time);
    return take_output(level, std::move(vote_commands), timeout_changed);
}

void run_script_passes(LevelCod1& level, std::int32_t level_time) {
    game::script::run_script_passes(level, level.frame_time, level_time, level.profile->game_time_hold);
}

}  // namespace brov::game::cod1
