// The members of the CoD2 level rules that build the combat host for a frame
// or a think: the frame's steps, the end of every client's frame with its
// hit poses, and the think's services. They stand apart from the rest of the
// rules so that the combat host, which reads the rules, is not also below
// them.
#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/internal_error.h"
#include "game/cod2/anim_events.h"
#include "game/cod2/combat.h"
#include "game/builtins/cod2.h"
#include "game/combat/temp_entities.h"
#include "game/cod2/end_frame.h"
#include "game/cod2/entity_pass.h"
#include "game/cod2/frame_snapshot.h"
#include "game/cod2/identify.h"
#include "game/cod2/melee.h"
#include "game/cod2/missile.h"
#include "game/cod2/spectate.h"
#include "game/cod2/tag_placement.h"
#include "game/cod2/think.h"
#include "game/cod2/use_key.h"
#include "game/cod2/weapon_records.h"
#include "game/commands/vote_step.h"
#include "game/damage/combat_records.h"
#include "game/entity/table.h"
#include "game/host/client_fields.h"
#include "game/host/game_host.h"
#include "game/host/world_record_hooks.h"
#include "game/mantle_block.h"
#include "game/movement/mantle_table.h"
#include "game/script/clients.h"
#include "game/script/context.h"
#include "game/script/script_passes.h"
#include "game/script/touch.h"
#include "gsc/vm/throwaway_ctx.h"
#include "hosts/cod2/combat_level.h"
#include "hosts/cod2/rules_level.h"
#include "platform/tick_profile.h"
#include "platform/tick_trace.h"

namespace brov::hosts::cod2 {

namespace {

using game::cod2::Cod2ClientRecord;

constexpr std::int32_t CONFIGSTRING_TEAM_SCORE_0 = 5;
constexpr std::int32_t CONFIGSTRING_TEAM_SCORE_1 = 6;

}  // namespace

// The frame's steps over this level; the steps later parts fill stay empty.
class Cod2LevelRules::FrameSteps final : public game::cod2::Cod2FrameSteps {
public:
    explicit FrameSteps(Cod2LevelRules& rules) : rules_(rules) {}

    void begin_frame(std::int32_t) override {
        ++rules_.frame_counter;
        rules_.frame_time = server_time;
    }

    void run_threads(std::int32_t) override {
        {
            platform::ProfileScope threads("scripts/threads");
            game::script::run_script_passes(rules_.level, rules_.script_frame_time, level_time(), false);
        }
        platform::ProfileScope pass("scripts/entity pass");
        // References for the whole pass, so a step that gives up the
        // handles meanwhile does not end what the pass runs.
        const std::shared_ptr<game::cod2::Cod2TurretSteps> shared = rules_.entity_pass_shared;
        const std::shared_ptr<game::cod2::Cod2EntityPassSteps> steps = rules_.entity_steps;
        game::level::LevelState& state = *rules_.level.state;
        {
            game::host::WorldRecordHooks hooks(state);
            game::entity::take_pending_entity_ops(state.table(), hooks);
        }
        if (steps) game::cod2::run_entity_pass_cod2(state.table(), state.linking.links, *steps, shared);
        game::combat::free_spent_temp_entities(state, state.level_clock.time);
    }

    void mantle_and_weapons() override {
        // A mantle's block holds the space only until its time is over, on
        // the clock of the think that opened it.
        game::close_expired_mantle_blocks(rules_.host_state().mantle_blocks, *rules_.level.state, rules_.frame_time);
        game::cod2::cod2_sync_weapon_records(*rules_.level.state, rules_.weapon_records);
        game::cod2::free_expired_entities(rules_.host_state().deferred_frees, server_time, [&](std::uint32_t number,
                                                                                 std::uint32_t generation) {
            game::level::LevelState& state = *rules_.level.state;
            game::host::WorldRecordHooks hooks(state);
            game::entity::free_entity(state.table(), hooks, number, generation);
        });
        game::builtins::cod2_set_joined_configstring(*rules_.level.state);
    }

    void run_test_clients() override { rules_.cod2_run_test_clients(); }

    void cod2_corpse_frame() override { rules_.cod2_corpse_frame(); }

    // The combat host reads the weapons: only when there is work.
    void place_items_at_tags() override {
        if (rules_.host_state().item_drops.empty()) return;
        Cod2LevelCombatHost combat(rules_, rules_.frame_time);
        game::cod2::place_items_at_tags(combat);
    }

    void run_missiles() override {
        if (rules_.combat.missiles.empty()) return;
        Cod2LevelCombatHost combat(rules_, rules_.frame_time);
        game::cod2::cod2_run_missiles(combat);
    }

    std::vector<game::host::PendingSpawn> take_spawns() override {
        return std::exchange(rules_.level.state->clients.spawns, {});
    }

    void spawn(const game::host::PendingSpawn& spawn) override {
        const std::size_t slot = static_cast<std::size_t>(spawn.client);
        if (slot >= rules_.records.size() || !rules_.records[slot]) return;
        if (spawn.spawn_mode != game::host::SpawnMode::Playing &&
            spawn.spawn_mode != game::host::SpawnMode::Spectator) {
            // Set even when the scores did not change; the table only reports
            // a text that differs.
            const auto& scores = rules_.level.state->scores.teams;
            set_configstring(rules_.configstrings, CONFIGSTRING_TEAM_SCORE_0, std::to_string(scores[0]));
            set_configstring(rules_.configstrings, CONFIGSTRING_TEAM_SCORE_1, std::to_string(scores[1]));
        }
        Cod2ClientRecord& record = *rules_.records[slot];
        game::cod2::apply_spawn(record, brov::at(rules_.host_state().client_entries, slot), slot, spawn, server_time);
        if (record.ps.pm_type == game::cod2::PM_NORMAL && rules_.world.collision) {
            world::TraceContext trace;
            trace.world = rules_.world.collision.get();
            // The weapons were just taken away: the scale of no weapon.
            game::cod2::initial_move_cod2(record, server_time, trace, rules_.pmove, 0.0f);
        }
        game::level::LevelState& state = *rules_.level.state;
        game::builtins::cod2_client_record(state, static_cast<std::uint32_t>(slot)).chosen_death_anim = 0;
        rules_.publish_view(slot);
        if (const auto h = game::host::live_client_handle(state, static_cast<std::uint32_t>(slot))) {
            game::script::write_origin_closure(rules_.level.vm, state, *h, record.ps.origin, level_time());
        }
    }

    void script_ops() override {
        game::level::LevelState& state = *rules_.level.state;
        for (const game::host::ClientOp& op : std::exchange(state.clients.ops, {})) {
            Cod2ClientRecord* record = rules_.record(op.client);
            if (record != nullptr) game::cod2::apply_player_op(*record, op);
        }
        for (const game::ClientLinkOp& link : std::exchange(state.clients.link_ops, {})) {
            Cod2ClientRecord* record = rules_.record(link.client);
            if (record != nullptr) game::cod2::apply_player_link(*record, link.kind == game::ClientLinkOp::UNLINK);
        }
        state.clients.ammo_changes.clear();
        game::damage::combat_state(state).explosions.clear();
    }

    void end_frames() override { rules_.end_frames(server_time, &sessions_); }

    // The end of the frame's teams and session states serve the identify
    // too, which follows it with nothing between.
    void identify_clients() override { game::cod2::identify_clients_cod2(rules_.game_view(), sessions_); }
    // What the tally asks of the clients is not the frame's to send.
    void check_vote() override {
        (void)game::commands::run_check_vote(rules_.level.vm, *rules_.level.state, server_time);
    }

    std::int32_t server_time = 0;

private:
    std::int32_t level_time() const {
        return server_time - static_cast<std::int32_t>(rules_.level.start_time);
    }

    Cod2LevelRules& rules_;
    // What this frame's end read; empty until it ran.
    game::cod2::Cod2FrameTeams sessions_;
};
void Cod2LevelRules::cod2_run_frame(std::int32_t server_time) {
    game::level::LevelState& state = *level.state;
    FrameSteps steps(*this);
    steps.server_time = server_time;
    game::cod2::cod2_run_frame(steps, server_time);
    for (auto& command : state.outgoing.commands) queued_commands.push_back(std::move(command));
    state.outgoing.commands.clear();
    std::move(state.outgoing.game_log.begin(), state.outgoing.game_log.end(), std::back_inserter(queued_log_lines));
    state.outgoing.game_log.clear();
    // The scripts' restarts and level ends reach the server's command buffer.
    platform::CommandQueue& lines = state.console_commands();
    std::move(lines.begin(), lines.end(), std::back_inserter(queued_console));
    lines.clear();
}
void Cod2LevelRules::end_frames(std::int32_t server_time, game::cod2::Cod2FrameTeams* read) {
    game::level::LevelState& state = *level.state;
    const game::cod2::EndFrameCvars frame_cvars = game::cod2::kept_end_frame_cvars(cvars);
    const std::int32_t kick_time = server_time - 20;
    // The frame's lists keep their room on the thread from frame to frame.
    // Each slot's "sessionstate" text is read into a string of its own that
    // keeps its room from frame to frame, and seen through a view.
    thread_local std::vector<std::string> session_texts;
    thread_local std::vector<std::optional<std::string_view>> sessions;
    if (session_texts.size() < records.size()) session_texts.resize(records.size());
    sessions.assign(records.size(), std::nullopt);
    // The teams read here serve the look-at and the use hints below too:
    // nothing the end of the frame runs writes a "sessionteam" cell.
    thread_local std::vector<std::uint8_t> teams;
    thread_local std::vector<std::uint8_t> playing;
    teams.assign(records.size(), game::cod2::Cod2FrameTeams::UNREAD);
    playing.assign(records.size(), game::cod2::Cod2FrameTeams::UNREAD);
    const game::cod2::Cod2FrameTeams frame_teams{teams, playing};
    // A player's objective copies depend on its team alone: made once for
    // each team the frame meets (the reads give 0 to 3) and shared.
    client_objectives.begin_frame();
    {
        gsc::vm::ThrowawayCtx scratch(level.vm);
        for (std::size_t slot = 0; slot < records.size(); ++slot) {
            if (!records[slot]) continue;
            const auto number = static_cast<std::uint32_t>(slot);
            if (game::host::client_field_text_into(state, scratch.ctx, number, "sessionstate", session_texts[slot]))
                sessions[slot] = session_texts[slot];
            const std::uint8_t team = game::host::read_client_session_team(state, scratch.ctx, number);
            teams[slot] = team;
            // A live client's "sessionstate" read as text, as the identify reads it.
            playing[slot] = sessions[slot] == std::optional<std::string_view>("playing") ? 1 : 0;
            client_objectives.give(slot, state.objectives, team);
        }
    }
    thread_local std::vector<std::size_t> spectators;
    spectators.clear();
    auto health_of = [&](std::size_t slot) {
        const game::host::ClientGameState* client = state.client_record(static_cast<std::uint32_t>(slot));
        return client ? client->health : 0;
    };
    thread_local std::vector<game::cod2::PlayerCollisionEntry> collision_room;
    thread_local std::vector<game::cod2::PlayerCollisionBox> collision_boxes;
    thread_local game::cod2::PlayerCollisionRows collision_rows;
    game::cod2::FrameCollisionEntries collision(collision_room, collision_boxes, collision_rows, records.size(),
                                                [&](std::size_t i) {
        return game::cod2::player_collision_entry(records[i] ? &*records[i] : nullptr, health_of(i), sessions[i]);
    });
    // Each look-at tests every other player's box: the boxes lie side by
    // side rather than in the records. A turn changes only its own record's
    // box (an eject changes velocities, times and flags, never a box), so a
    // slot's box is made again at its turn, before its look-at, and every
    // look-at sees the boxes that the records give then.
    thread_local game::cod2::PlayerLineBoxes line_boxes;
    line_boxes.reset(records.size());
    for (std::size_t slot = 0; slot < records.size(); ++slot)
        line_boxes.set(slot, game::cod2::player_line_box(records[slot]));
    for (std::size_t slot = 0; slot < records.size(); ++slot) {
        if (!records[slot]) continue;
        platform::tick_trace("ClientEndFrame slot {}", slot);
        Cod2ClientRecord& rec = *records[slot];
        game::cod2::Cod2ClientEntry& entry = brov::at(host_state().client_entries, slot);
        const game::host::ClientGameState* client = state.client_record(static_cast<std::uint32_t>(slot));
        const std::int32_t maxhealth = client ? client->max_health : 0;
        const std::optional<std::string_view> session = sessions[slot];
        if (session != std::optional<std::string_view>("spectator") && rec.follow_mode != game::cod2::FOLLOW_NONE)
            end_following(slot, session, server_time);
        if (game::cod2::end_frame_session_state(rec, entry, session, frame_cvars, maxhealth, kick_time))
            spectators.push_back(slot);
        entry.hit_test = game::cod2::hit_test_record(rec.ps);
        line_boxes.set(slot, game::cod2::player_line_box(records[slot]));
        game::cod2::Cod2GameView view = game_view();
        view.line_boxes = &line_boxes;
        game::cod2::look_at_cod2(view, slot, frame_teams);
        if (rec.ps.pm_type != game::cod2::PM_SPECTATOR && rec.ps.pm_type != game::cod2::PM_INTERMISSION)
            level_animate_hit_pose(*this, slot, server_time, 50);
        collision.changed(slot);
        if (health_of(slot) > 0) {
            if (const auto eject =
                    collision.eject(slot, static_cast<float>(frame_cvars.eject_speed), *host_state().random)) {
                game::cod2::apply_collision_eject(rec, record(eject->other), *eject);
                collision.pushed(slot, *eject);
            }
        }
    }
    {
        platform::ProfileScope spectate("end frames/spectators and turrets");
        for (std::size_t slot : spectators) game::cod2::spectator_end_frame_cod2(game_view(), slot);
        game::cod2::cod2_turret_frame(game_view(), frame_teams);
    }
    for (std::size_t slot = 0; slot < records.size(); ++slot) {
        if (!records[slot]) continue;
        Cod2ClientRecord& rec = *records[slot];
        rec.latched_buttons = 0;
        if (game::host::ClientGameState* client = state.client_record(static_cast<std::uint32_t>(slot))) {
            std::uint8_t buttons = (rec.held_buttons & 0x1) != 0 ? 0x1 : 0;
            if ((rec.held_buttons & (0x08 | 0x20)) != 0) buttons |= 0x40;
            client->buttons = buttons;
        }
    }
    for (std::size_t slot = 0; slot < records.size(); ++slot) {
        if (!records[slot]) continue;
        game::cod2::mirror_player_events(*records[slot]);
        game::cod2::cod2_store_client_entity_copy(state, *records[slot], slot);
    }
    for (std::size_t slot = 0; slot < records.size(); ++slot)
        if (records[slot]) publish_view(slot);
    if (read != nullptr) *read = frame_teams;
}
// The think's steps over this level: the move through the level's
// collision with the other players and mantle blocks, the entity's origin
// and angles through their setters, the binocular notifies, the touch
// pass, the spectator think, the use key, the view motion, the recoil kick
// and the attack entry.
class Cod2LevelRules::ThinkServices final : public game::cod2::Cod2ThinkServices {
public:
    explicit ThinkServices(Cod2LevelRules& rules) : rules_(rules) {}

    void pmove_cod2(std::size_t client, Cod2ClientRecord& rec, const brov::cod2::Cod2UserCmd& cmd,
                    const game::cod2::Cod2MoveBoxes& boxes) override {
        if (!rules_.world.collision) {
            // Nothing to move through: time alone goes on.
            game::cod2::advance_command_time_cod2(rec, cmd);
            return;
        }
        world::TraceContext trace;
        trace.world = rules_.world.collision.get();
        trace.boxes = boxes.all();
        trace.pass_entity = static_cast<std::int32_t>(client);
        game::cod2::pmove_cod2(rec.ps, rec.weapons, cmd, rec.last_cmd, trace, rules_.pmove,
                               rules_.weapon_records.lookup, nullptr);
    }

    // Where the mantle the move began ends and how long it lasts, from the
    // level's mantle animations; none when the level has none.
    std::optional<game::cod2::Cod2MantleStart> mantle_anim_offset_cod2(
        const brov::cod2::Cod2PlayerState& ps) override {
        if (!rules_.pmove.mantle_anims) return std::nullopt;
        const brov::cod2::Cod2PlayerState::MantleState& m = ps.mantleState;
        const game::movement::MantleState state{m.yaw, m.timer, m.transIndex, static_cast<std::uint32_t>(m.flags)};
        const game::movement::MantleEnd end =
            game::movement::mantle_anim_offset_cod2(*rules_.pmove.mantle_anims, state, {ps.origin[0], ps.origin[1], ps.origin[2]});
        return game::cod2::Cod2MantleStart{end.end, end.total};
    }

    // Blocks the space the player mantles into, with his box about the
    // mantle's end, for the mantle's time and the buffer.
    void update_mantle_block(std::int32_t level_time, const game::cod2::Cod2MantleStart& mantle, std::size_t client,
                             const brov::cod2::Cod2PlayerState& ps) override {
        gsc::vm::ThrowawayCtx scratch(rules_.level.vm);
        const game::MantleBlockRequest block{static_cast<std::uint32_t>(client), mantle.end,
                                             {ps.mins[0], ps.mins[1], ps.mins[2]},
                                             {ps.maxs[0], ps.maxs[1], ps.maxs[2]}};
        game::update_mantle_block(rules_.host_state().mantle_blocks, *rules_.level.state, scratch.ctx, level_time,
                                  mantle.duration_ms, block);
    }

    // The level's player anims, which the death variants are found in;
    // none when the level read none.
    game::cod2::Cod2AnimContext* death_anim_context(const Cod2ClientRecord&) override {
        const game::cod2::Cod2HitPoseSet* poses = rules_.host_state().hit_pose_set.get();
        if (poses == nullptr || !poses->anim_types) return nullptr;
        death_anims_.emplace(poses->anim_types->script, poses->anim_types->anim_types,
                             rules_.host_state().random.get());
        return &*death_anims_;
    }

    void set_entity_origin_angles(std::size_t client, const std::array<float, 3>& origin,
                                  const std::array<float, 3>& angles) override {
        game::level::LevelState& state = *rules_.level.state;
        if (const auto h = game::host::live_client_handle(state, static_cast<std::uint32_t>(client)))
            game::script::write_origin_angles_closure(rules_.level.vm, state, *h, origin, angles);
    }

    void notify_client_event(std::size_t client, std::string_view event) override {
        game::script::notify_client_event(rules_.level, static_cast<std::uint32_t>(client), event, {});
    }

    void run_entity_touch(std::size_t client, std::int32_t level_time) override {
        if (const Cod2ClientRecord* rec = rules_.record(client))
            game::script::touch_entity_triggers(rules_.level, client, level_time, rec->ps.origin);
    }

    bool spectator_think_cod2(std::size_t client, std::uint32_t buttons, std::uint32_t old_buttons) override {
        return game::cod2::spectator_think_cod2(rules_.game_view(), client, buttons, old_buttons);
    }

    void use_key(std::size_t client, const brov::cod2::Cod2UserCmd& cmd,
                 const brov::cod2::Cod2UserCmd& old_cmd) override {
        game::cod2::cod2_use_button(rules_.game_view(), client, cmd, old_cmd);
    }

    std::array<float, 2> update_view_motion(Cod2ClientRecord& rec, std::int32_t level_time,
                                            std::int32_t msec) override {
        return level_update_view_motion(rules_, rec, level_time, msec);
    }

    void add_recoil_kick(std::size_t client, Cod2ClientRecord& rec) override {
        level_add_recoil_kick(rules_, client, rec);
    }

    void build_client_entity_state(std::size_t client, const Cod2ClientRecord& rec) override {
        game::cod2::cod2_store_client_entity_copy(*rules_.level.state, rec, client);
    }

    // The move's fire, melee and landing events, at the think's level time.
    void attack_entry(std::size_t client, Cod2ClientRecord&,
                      std::span<const game::cod2::Cod2ThinkEvent> events) override {
        // A move leaves at most four events: they fit in a list on the stack.
        std::array<game::cod2::Cod2MoveEvent, game::cod2::MAX_THINK_EVENTS> room{};
        std::vector<game::cod2::Cod2MoveEvent> longer;
        std::span<game::cod2::Cod2MoveEvent> moves(room);
        if (events.size() > room.size()) {
            longer.resize(events.size());
            moves = longer;
        }
        moves = moves.first(events.size());
        for (std::size_t i = 0; i < events.size(); ++i) moves[i] = {events[i].event, events[i].parm};
        Cod2LevelCombatHost combat(rules_, rules_.frame_time);
        game::cod2::cod2_handle_attack_events(combat, client, moves);
    }

private:
    Cod2LevelRules& rules_;
    std::optional<game::cod2::Cod2AnimEvents> death_anims_;
};

void Cod2LevelRules::cod2_client_think(std::size_t slot, const brov::cod2::Cod2UserCmd& cmd) {
    ThinkServices services(*this);
    const game::cod2::Cod2ThinkWorld think{*level.state, records, weapon_records, frame_time};
    game::cod2::cod2_client_think(think, services, slot, cmd);
    publish_view(slot);
}

}  // namespace brov::hosts::cod2
