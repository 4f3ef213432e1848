#include "hosts/cod2/rules_level.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

#include "base/internal_error.h"
#include "game/builtins/cod2.h"
#include "game/cod2/blast.h"
#include "game/cod2/commands.h"
#include "game/cod2/identify.h"
#include "game/cod2/melee.h"
#include "game/cod2/missile.h"
#include "game/cod2/tag_placement.h"
#include "game/cod2/spectate.h"
#include "game/cod2/use_key.h"
#include "game/cod2/end_frame.h"
#include "game/cod2/frame_snapshot.h"
#include "game/cod2/frame_state.h"
#include "game/cod2/entity_pass.h"
#include "game/cod2/script_structs.h"
#include "game/cod2/test_clients.h"
#include "game/cod2/think.h"
#include "game/cod2/weapon_records.h"
#include "game/commands/vote_step.h"
#include "game/corpse.h"
#include "game/damage/combat_records.h"
#include "game/entity/table.h"
#include "game/host/client_fields.h"
#include "game/host/world_record_hooks.h"
#include "game/level/script_passes.h"
#include "game/script/clients.h"
#include "game/script/context.h"
#include "game/script/damage.h"
#include "game/script/touch.h"
#include "gsc/vm/throwaway_ctx.h"
#include "hosts/cod2/combat_level.h"
#include "hosts/cod2/turret_fire.h"
#include "platform/tick_profile.h"
#include "platform/tick_trace.h"
#include "world/collision/query.h"

namespace brov::hosts::cod2 {

namespace {

using game::cod2::Cod2ClientRecord;

constexpr std::int32_t CONFIGSTRING_TEAM_SCORE_0 = 5;
constexpr std::int32_t CONFIGSTRING_TEAM_SCORE_1 = 6;

constexpr std::string_view PLAYER_DAMAGE_CALLBACK = "CodeCallback_PlayerDamage";
// The CoD2 weapon registration of the level load, and its script structs.
class Cod2LevelLoadServices final : public game::builtins::Cod2WeaponLoadServices {
public:
    void cod2_init_script_structs(gsc::vm::Vm& vm, game::level::LevelState& state) override {
        game::cod2::cod2_init_script_structs(vm, state);
    }
};

}  // namespace

game::script::LevelLoadServices& cod2_level_load_services() {
    static Cod2LevelLoadServices services;
    return services;
}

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
            game::level::run_script_passes(rules_.level, rules_.script_frame_time, level_time(), false);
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
        if (steps) game::cod2::run_entity_pass_cod2(state.table(), state.links, *steps, shared);
    }

    void mantle_and_weapons() override {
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
        return std::exchange(rules_.level.state->pending_spawns, {});
    }

    void spawn(const game::host::PendingSpawn& spawn) override {
        const std::size_t slot = static_cast<std::size_t>(spawn.client);
        if (slot >= rules_.records.size() || !rules_.records[slot]) return;
        if (spawn.spawn_mode != game::host::PendingSpawn::PLAYING &&
            spawn.spawn_mode != game::host::PendingSpawn::SPECTATOR) {
            // Set even when the scores did not change; the table only reports
            // a text that differs.
            const auto& scores = rules_.level.state->team_scores;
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
        for (const game::host::ClientOp& op : std::exchange(state.client_ops, {})) {
            Cod2ClientRecord* record = rules_.record(op.client);
            if (record != nullptr) game::cod2::apply_player_op(*record, op);
        }
        for (const game::ClientLinkOp& link : std::exchange(state.client_link_ops, {})) {
            Cod2ClientRecord* record = rules_.record(link.client);
            if (record != nullptr) game::cod2::apply_player_link(*record, link.kind == game::ClientLinkOp::UNLINK);
        }
        state.ammo_changes.clear();
        game::damage::combat_state(state).explosions.clear();
    }

    void end_frames() override { rules_.end_frames(server_time); }

    void identify_clients() override { game::cod2::identify_clients_cod2(rules_.game_view()); }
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
};

Cod2LevelRules::Cod2LevelRules(game::script::Level loaded, std::shared_ptr<const Cod2MapData> data,
                               brov::cod2::Cod2LevelWorld level_world, game::cod2::Cod2PmoveSettings settings)
    : level(std::move(loaded)), map_data(std::move(data)), world(std::move(level_world)), pmove(std::move(settings)) {
    game::level::LevelState& state = *level.state;
    cvars = state.cvars();
    configstrings = state.configstrings();
    state.server.cvars = &cvars;
    state.server.configstrings = &configstrings;
    script_frame_time = state.level_time;
    game::builtins::cod2_state(state).builtin_services = this;
}

Cod2LevelRules::~Cod2LevelRules() {
    if (level.state) game::builtins::cod2_state(*level.state).builtin_services = nullptr;
}

game::level::Cod2HostState& Cod2LevelRules::host_state() { return game::builtins::cod2_state(*level.state); }

Cod2ClientRecord* Cod2LevelRules::record(std::uint64_t slot) {
    if (slot >= records.size() || !records[slot]) return nullptr;
    return &*records[slot];
}

void Cod2LevelRules::cod2_run_frame(std::int32_t server_time) {
    game::level::LevelState& state = *level.state;
    FrameSteps steps(*this);
    steps.server_time = server_time;
    game::cod2::cod2_run_frame(steps, server_time);
    for (auto& command : state.outgoing_commands) queued_commands.push_back(std::move(command));
    state.outgoing_commands.clear();
    std::move(state.game_log_queue.begin(), state.game_log_queue.end(), std::back_inserter(queued_log_lines));
    state.game_log_queue.clear();
    // The scripts' restarts and level ends reach the server's command buffer.
    platform::CommandQueue& lines = state.console_commands();
    std::move(lines.begin(), lines.end(), std::back_inserter(queued_console));
    lines.clear();
}

void Cod2LevelRules::cod2_corpse_frame() {
    (void)game::run_level_cod2_corpses(*level.state, host_state().corpses, world.collision.get(), level_time());
}

void Cod2LevelRules::end_frames(std::int32_t server_time) {
    game::level::LevelState& state = *level.state;
    const game::cod2::EndFrameCvars frame_cvars = game::cod2::read_end_frame_cvars(cvars);
    const std::int32_t kick_time = server_time - 20;
    std::vector<std::optional<std::string>> sessions(records.size());
    {
        gsc::vm::ThrowawayCtx scratch(level.vm);
        for (std::size_t slot = 0; slot < records.size(); ++slot) {
            if (!records[slot]) continue;
            const auto number = static_cast<std::uint32_t>(slot);
            sessions[slot] = game::host::client_field_text(state, scratch.ctx, number, "sessionstate");
            const std::uint32_t team = game::host::read_client_session_team(state, scratch.ctx, number);
            if (client_objectives.size() <= slot) client_objectives.resize(slot + 1);
            client_objectives[slot] = game::cod2::copy_client_objectives(state.objectives, team);
        }
    }
    std::vector<std::size_t> spectators;
    auto health_of = [&](std::size_t slot) {
        const game::host::ClientGameState* client = state.client_record(static_cast<std::uint32_t>(slot));
        return client ? client->health : 0;
    };
    for (std::size_t slot = 0; slot < records.size(); ++slot) {
        if (!records[slot]) continue;
        platform::tick_trace("ClientEndFrame slot {}", slot);
        Cod2ClientRecord& rec = *records[slot];
        game::cod2::Cod2ClientEntry& entry = brov::at(host_state().client_entries, slot);
        const game::host::ClientGameState* client = state.client_record(static_cast<std::uint32_t>(slot));
        const std::int32_t maxhealth = client ? client->max_health : 0;
        const std::optional<std::string_view> session =
            sessions[slot] ? std::optional<std::string_view>(*sessions[slot]) : std::nullopt;
        if (session != std::optional<std::string_view>("spectator") && rec.follow_mode != game::cod2::FOLLOW_NONE)
            end_following(slot, session, server_time);
        if (game::cod2::end_frame_session_state(rec, entry, session, frame_cvars, maxhealth, kick_time))
            spectators.push_back(slot);
        entry.hit_test = game::cod2::hit_test_record(rec.ps);
        game::cod2::look_at_cod2(game_view(), slot);
        if (rec.ps.pm_type != game::cod2::PM_SPECTATOR && rec.ps.pm_type != game::cod2::PM_INTERMISSION)
            level_animate_hit_pose(*this, slot, server_time, 50);
        if (health_of(slot) > 0) {
            std::vector<game::cod2::PlayerCollisionEntry> collision(records.size());
            for (std::size_t i = 0; i < records.size(); ++i) {
                const std::optional<std::string_view> other =
                    sessions[i] ? std::optional<std::string_view>(*sessions[i]) : std::nullopt;
                collision[i] = game::cod2::player_collision_entry(records[i] ? &*records[i] : nullptr, health_of(i), other);
            }
            if (const auto eject = game::cod2::player_collision_eject(slot, collision,
                                                                      static_cast<float>(frame_cvars.eject_speed),
                                                                      *host_state().random)) {
                game::cod2::apply_collision_eject(rec, record(eject->other), *eject);
            }
        }
    }
    {
        platform::ProfileScope spectate("end frames/spectators and turrets");
        for (std::size_t slot : spectators) game::cod2::spectator_end_frame_cod2(game_view(), slot);
        game::cod2::cod2_turret_frame(game_view());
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
}

game::cod2::Cod2GameView Cod2LevelRules::game_view() {
    game::cod2::Cod2GameView view{level, records};
    view.collision = world.collision.get();
    view.level_time = level.state->level_time;
    view.archive = client_archive != nullptr ? client_archive : &archive_reader;
    view.weapon_files = &weapon_files;
    view.turret_info = &turret_info;
    if (!level_combat_seams) level_combat_seams = make_level_combat_seams(*this);
    view.seams = combat_seams != nullptr ? combat_seams : level_combat_seams.get();
    return view;
}

GameCommandReply Cod2LevelRules::cod2_client_game_command(std::size_t slot, std::span<const std::string> words) {
    game::cod2::ClientCommandOutput out = game::cod2::cod2_client_game_command(game_view(), slot, words);
    GameCommandReply reply;
    reply.log_lines = std::move(out.log_lines);
    for (game::cod2::ClientCommandOutput::Command& command : out.commands) {
        reply.commands.push_back(
            QueuedServerCommand{0, true, static_cast<std::uint8_t>(command.client), std::move(command.text)});
    }
    return reply;
}

void Cod2LevelRules::publish_view(std::size_t slot) {
    const Cod2ClientRecord* rec = record(slot);
    if (rec == nullptr) return;
    game::level::Cod2ClientEntry& shared =
        game::builtins::cod2_client_record(*level.state, static_cast<std::uint32_t>(slot));
    shared.view_angles = rec->ps.viewangles;
    shared.current_origin = rec->ps.origin;
    shared.origin_valid = true;
}

void Cod2LevelRules::end_following(std::size_t slot, std::optional<std::string_view> session,
                                   std::int32_t server_time) {
    Cod2ClientRecord& rec = *records[slot];
    rec.follow_mode = game::cod2::FOLLOW_NONE;
    // The view to go on from: a frame held of the followed player, which is
    // given up then, else the followed player's record while it is in use.
    game::cod2::FollowView view;
    if (rec.followed_frame_state) {
        view = game::cod2::follow_view_of(*rec.followed_frame_state);
        rec.followed_frame_state.reset();
    } else if (const Cod2ClientRecord* followed = record(rec.followed_client)) {
        view = game::cod2::follow_view_of(followed->ps);
    } else {
        return;
    }
    game::cod2::reset_after_following(rec, brov::at(host_state().client_entries, slot), slot, view, session, server_time);
    if (world.collision) {
        world::TraceContext trace;
        trace.world = world.collision.get();
        game::cod2::initial_move_cod2(rec, server_time, trace, pmove, 1.0f);
    }
    game::cod2::set_entity_origin_angles(level, slot, rec.ps.origin, view.yaw);
}

void Cod2LevelRules::drop_queued_commands() {
    level.state->outgoing_commands.clear();
    queued_commands.clear();
}

void Cod2LevelRules::set_client_name(std::size_t slot, std::string_view name) {
    if (names.size() <= slot) names.resize(slot + 1);
    names[slot] = std::string(name);
}

void Cod2LevelRules::cod2_run_test_clients() {
    for (game::cod2::Cod2AddedTestClient& added : game::cod2::cod2_run_test_clients(*level.state, records, frame_time))
        queued_test_clients.push_back(QueuedTestClient{added.slot, added.tag, std::move(added.name)});
}

void Cod2LevelRules::cod2_init_client_record(std::size_t slot, const ViewPoint& at) {
    game::level::LevelState& state = *level.state;
    const auto number = static_cast<std::uint32_t>(slot);
    const std::string name = slot < names.size() ? names[slot] : std::string();
    game::script::queue_client_event(level, game::level::ClientEvent{game::level::ClientEventKind::Connect, number, name});
    if (records.size() <= slot) records.resize(slot + 1);
    records[slot] = game::cod2::spectator_client_record(slot, at.origin, at.angles, frame_time);
    brov::at(host_state().client_entries, slot) = game::cod2::fresh_client_entry();
    game::host::ClientGameState& client = brov::at(state.clients, slot);
    client.state = 0;
    client.state_value = 0;
    client.in_game = false;
    game::cod2::reset_client_pose_cod2(host_state().hit_poses, slot);
    if (slot < combat.view_motion.size()) combat.view_motion[slot] = {};
    if (slot < combat.stored_inputs.size()) combat.stored_inputs[slot] = {};
}

void Cod2LevelRules::queue_client_begin(std::size_t slot) {
    game::level::LevelState& state = *level.state;
    const auto number = static_cast<std::uint32_t>(slot);
    if (game::host::ClientGameState* client = state.client_record(number); client && client->in_use())
        client->in_game = true;
    game::script::queue_client_event(level, game::level::ClientEvent{game::level::ClientEventKind::Begin, number, {}});
}

void Cod2LevelRules::cod2_client_disconnect(std::size_t slot) {
    game::level::LevelState& state = *level.state;
    const auto number = static_cast<std::uint32_t>(slot);
    // A connect queued this frame runs before the leave.
    game::script::flush_client_callbacks(level, number);
    game::host::ClientGameState& client = brov::at(state.clients, slot);
    client.state = game::host::CLIENT_SLOT_FREE;
    client.in_game = false;
    brov::at(host_state().client_entries, slot).hit_test.valid = false;
    if (slot < records.size()) records[slot].reset();
    // The leaver's missiles fly on without an owner.
    for (game::cod2::Cod2Missile& missile : combat.missiles)
        if (missile.owner == slot) missile.owner.reset();
}

void Cod2LevelRules::cod2_kill_client(std::size_t slot) {
    Cod2ClientRecord* rec = record(slot);
    if (rec == nullptr || rec->ps.pm_type >= game::cod2::PM_SPECTATOR) return;
    game::level::LevelState& state = *level.state;
    const auto number = static_cast<std::uint32_t>(slot);
    game::builtins::cod2_client_record(state, number).flags &=
        ~(game::builtins::COD2_FLAG_GOD | game::builtins::COD2_FLAG_DEMIGOD);
    game::level::Cod2CallbackValues& values = host_state().callback_values;
    values = {0, game::builtins::cod2_pick_death_anim(state, number)};
    // The values are the callback's only while it starts.
    struct Clear {
        game::level::Cod2CallbackValues& values;
        ~Clear() { values = {}; }
    } clear{values};
    (void)game::script::run_player_killed_callback(level, number);
}

std::optional<std::int32_t> Cod2LevelRules::pm_type(std::size_t slot) const {
    if (slot >= records.size() || !records[slot]) return std::nullopt;
    return records[slot]->ps.pm_type;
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
            Cod2ThinkServices::pmove_cod2(client, rec, cmd, boxes);
            return;
        }
        const std::vector<world::EntityBox> all = boxes.all();
        world::TraceContext trace;
        trace.world = rules_.world.collision.get();
        trace.boxes = all;
        trace.pass_entity = static_cast<std::int32_t>(client);
        game::cod2::pmove_cod2(rec.ps, rec.weapons, cmd, rec.last_cmd, trace, rules_.pmove,
                               rules_.weapon_records.lookup, nullptr);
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
        std::vector<game::cod2::Cod2MoveEvent> moves;
        moves.reserve(events.size());
        for (const game::cod2::Cod2ThinkEvent& e : events) moves.push_back({e.event, e.parm});
        Cod2LevelCombatHost combat(rules_, rules_.frame_time);
        game::cod2::cod2_handle_attack_events(combat, client, moves);
    }

private:
    Cod2LevelRules& rules_;
};

void Cod2LevelRules::cod2_client_think(std::size_t slot, const brov::cod2::Cod2UserCmd& cmd) {
    ThinkServices services(*this);
    const game::cod2::Cod2ThinkWorld think{*level.state, records, weapon_records, frame_time};
    game::cod2::cod2_client_think(think, services, slot, cmd);
    publish_view(slot);
}

std::optional<brov::cod2::Cod2UserCmd> Cod2LevelRules::test_client_command(std::size_t slot) {
    game::level::LevelState& state = *level.state;
    std::vector<game::script::TestClientRecordCod2> clients(state.clients.size());
    for (std::size_t i = 0; i < clients.size(); ++i) {
        clients[i].free = !state.clients[i].in_use();
        clients[i].weapon = static_cast<std::uint8_t>(state.clients[i].weapon);
    }
    return game::script::random_test_client_cmd_cod2(state, clients, *host_state().random,
                                                     static_cast<std::uint32_t>(slot));
}

void Cod2LevelRules::cod2_radius_damage(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx, const math::Vec3& origin,
                                        float range, float max_damage, float min_damage) {
    game::damage::CombatState& combat = game::damage::combat_state(host);
    game::damage::ExplosionRecord mark;
    mark.origin = origin;
    combat.explosions.push_back(mark);
    struct PlayerHit {
        std::uint32_t client = 0;
        std::int32_t damage = 0;
        math::Vec3 direction{};
    };
    std::vector<PlayerHit> hits;
    if (!combat.ignore_radius_damage) {
        const std::vector<game::cod2::Cod2ClientEntry>& entries = host_state().client_entries;
        for (std::size_t slot = 0; slot < entries.size(); ++slot) {
            const game::cod2::Cod2ClientEntry& entry = entries[slot];
            const auto number = static_cast<std::uint32_t>(slot);
            const game::host::ClientGameState* client = host.client_record(number);
            if (!entry.hit_test.valid || client == nullptr || !client->can_be_damaged) continue;
            // The player's own entity does not hide it.
            const game::cod2::HostBlastSight sight(host, ctx, world.collision.get(), number);
            const game::cod2::BlastResult hit = game::cod2::radius_damage_target(
                sight, origin, game::cod2::player_blast_target(entry.hit_test), max_damage, min_damage, range);
            if (!hit.hit) continue;
            const std::int32_t damage = game::cod2::scale_blast_damage(hit.damage, host_state().radius_damage_scale);
            if (damage > 0) hits.push_back({number, damage, hit.direction});
        }
    }
    host_state().callback_values = {};
    for (const PlayerHit& hit : hits) {
        const std::optional<game::entity::EntityHandle> player = game::host::live_client_handle(host, hit.client);
        if (!player) continue;
        const game::entity::EntityHandle world_entity = host.table().spawn_worldspawn(ctx);
        std::vector<gsc::Value> args{gsc::Value(),
                                     gsc::Value::entity(world_entity.ent_id()),
                                     gsc::Value::integer(hit.damage),
                                     gsc::Value::integer(1),
                                     gsc::Value::string(ctx.intern_exact("MOD_EXPLOSIVE")),
                                     gsc::Value::string(ctx.intern_exact("none")),
                                     gsc::Value::vector(origin),
                                     gsc::Value::vector(hit.direction),
                                     gsc::Value::string(ctx.intern_exact("none"))};
        // The game's own last argument, the callback value, is 0 here.
        std::vector<gsc::Value> full = host.extra_callback_args(PLAYER_DAMAGE_CALLBACK, std::move(args));
        ctx.queue_script_call(ctx.intern_exact(game::script::CALLBACK_FILE), ctx.intern_exact(PLAYER_DAMAGE_CALLBACK),
                              gsc::Receiver::entity({player->number, player->generation}), std::move(full));
    }
    game::cod2::radius_damage_entities(host, ctx, world.collision.get(), origin, max_damage, min_damage, range);
}

bool Cod2LevelRules::bullet_trace_cod1(game::host::GameHost&, gsc::vm::ScriptCtx&, const math::Vec3& start,
                                       const math::Vec3& end, bool, std::optional<game::entity::EntityHandle>) {
    if (!world.collision) return true;
    return world::trace_point_world(*world.collision, start, end).fraction >= 1.0f;
}

std::optional<brov::cod2::Cod2PlayerState> Cod2LevelRules::cod2_build_player_state(std::size_t slot, std::int32_t) {
    Cod2ClientRecord* rec = record(slot);
    if (rec == nullptr) return std::nullopt;
    // The weapon values as the snapshots show them, which the client's
    // commands are written against.
    brov::cod2::Cod2PlayerState ps = rec->ps;
    const game::host::ClientGameState* client = level.state->client_record(static_cast<std::uint32_t>(slot));
    ps.weapon = client ? static_cast<std::int32_t>(client->weapon & 0xFFu) : 0;
    ps.fWeaponPosFrac = rec->weapons.fWeaponPosFrac;
    if (slot < host_state().client_entries.size())
        ps.offHandIndex = static_cast<std::int32_t>(host_state().client_entries[slot].offhand & 0xFFu);
    return ps;
}

game::cod2::Cod2FrameStateWorld Cod2LevelRules::frame_state_world() {
    return game::cod2::Cod2FrameStateWorld{*level.state, records, client_objectives};
}

std::optional<brov::cod2::PlayerStateWire> Cod2LevelRules::cod2_build_frame_state(std::size_t slot,
                                                                                  std::int32_t team) {
    return game::cod2::cod2_build_player_state(frame_state_world(), slot, static_cast<std::uint32_t>(team));
}

const game::cod2::Cod2FrameSnapshot& Cod2LevelRules::frame_snapshot_at(std::int32_t server_time) {
    if (!frame_snapshot_ || frame_snapshot_->first != server_time) {
        frame_snapshot_.emplace(server_time, game::cod2::cod2_build_frame_snapshot(level.vm.atoms(), level.vm.heap(),
                                                                                   *level.state, records,
                                                                                   game::cod2::cod2_missile_wires(combat.missiles),
                                                                                   event_times, server_time));
    }
    return frame_snapshot_->second;
}

FrameSnapshotCod2 Cod2LevelRules::cod2_build_frame_snapshot(std::int32_t server_time) {
    FrameSnapshotCod2 out;
    for (const auto& [number, record] : frame_snapshot_at(server_time)) out.entities.push_back(record.state);
    return out;
}

void Cod2LevelRules::cod2_archive_snapshot(std::span<const brov::cod2::ClientState> entries,
                                           std::int32_t server_time) {
    archive.enabled = level.state->archive;
    if (!archive.enabled) return;
    gsc::vm::ThrowawayCtx scratch(level.vm);
    const auto team_of = [&](std::size_t slot) {
        return game::host::read_client_session_team(*level.state, scratch.ctx, static_cast<std::uint32_t>(slot));
    };
    const game::cod2::Cod2FrameSnapshot& snapshot = frame_snapshot_at(server_time);
    game::cod2::cod2_archive_frame(archive, frame_state_world(), snapshot, entries, team_of, level.state->level_time);
    frame_snapshot_.reset();
}

}  // namespace brov::hosts::cod2
