/*
 * Runs the queued usercmds and client commands of the players for one server frame. The pass
 * gathers a shared context of bodies, entity boxes, sessions and teams, then takes events one by
 * one from a queue that holds the front event of each slot. A think moves its player in slices,
 * publishes the outcome, and then lets weapon actions, touches and the use key act on it. Since
 * later thinks of the pass trace against the context's body list, that list has to follow a
 * player's changes. After the last event the accumulators are flushed and the players published
 * once more.
 */
#include "game/cod1/think.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <utility>

#include "base/internal_error.h"
#include "base/log.h"
#include "game/area/area_tree.h"
#include "game/builtins/client.h"
#include "game/cod1/client_views.h"
#include "game/cod1/frame_queues.h"
#include "game/cod1/move_slices.h"
#include "game/cod1/pass_event.h"
#include "game/cod1/player_anim_drive.h"
#include "game/cod1/player_rules.h"
#include "game/cod1/player_state_fields.h"
#include "game/cod1/pmove_stance.h"
#include "game/cod1/think_weapons.h"
#include "game/cod1/vehicle_contact_level.h"
#include "game/host/client_fields.h"
#include "game/host/field_atom.h"
#include "game/host/game_host.h"
#include "game/script/clients.h"
#include "game/script/damage.h"
#include "game/script/touch.h"
#include "game/script/use_key.h"
#include "game/vehicle/seat.h"
#include "net/codec.h"
#include "platform/tick_trace.h"
#include "world/collision/entities.h"

namespace brov::game::cod1 {

namespace {

using brov::cod1::UserCmdCod1;

const game::weapon::WeaponTable& no_weapons() {
    static const game::weapon::WeaponTable table;
    return table;
}

// Returns a reference in either case: into the level's own weapon data, or to one static empty
// table when there is no level or it has no data. The move can therefore run without a level, but
// the reference must not be kept past the level.
const game::weapon::WeaponTable& level_weapons(const ServerViewCod1& server) {
    if (server.level && server.level->weapon_data) return *server.level->weapon_data;
    return no_weapons();
}

// Null both without a level and with a level whose state is not set up. Callers read null as \"no
// entities and no scripts\" and skip that work, while the move itself still runs.
LevelCod1* running_level(ServerViewCod1 server) {
    return server.level && server.level->state ? &*server.level : nullptr;
}

// For code that has already been given a slot with an event: a number out of range or a free slot
// is a broken rule of the pass and ends in an internal error. Where an empty slot is normal,
// has_player or pass_slot is asked instead.
PlayerSlotCod1& slot_at(ServerViewCod1 server, std::size_t client) {
    if (client >= server.slots.size() || !server.slots[client])
        internal_error("a think for a free client slot");
    return *server.slots[client];
}

PlayerCod1& player_at(ServerViewCod1 server, std::size_t client) {
    PlayerSlotCod1& slot = slot_at(server, client);
    if (!slot.player) internal_error("a think for a client without a player record");
    return *slot.player;
}

bool has_player(const PlayerSlotCod1* slot) { return slot != nullptr && slot->player.has_value(); }

// The client's entity when it is live with client fields.
std::optional<game::entity::EntityHandle> client_entity(LevelCod1& level, std::size_t client) {
    if (client >= game::entity::CLIENT_SLOT_COUNT) return std::nullopt;
    return game::host::live_client_handle(*level.state, static_cast<std::uint32_t>(client));
}

// `set_entity_origin` of the client's entity; nothing for a client without
// a live entity.
void set_client_entity_origin(LevelCod1& level, std::size_t client, const math::Vec3& origin) {
    if (client >= game::entity::CLIENT_SLOT_COUNT) return;
    // The write finds the live client entity once.
    game::script::ThrowawayCtx scratch(level.vm);
    game::host::set_live_client_origin(*level.state, scratch.ctx, static_cast<std::uint32_t>(client), origin);
}

// The entity's "origin" field when it holds a vector.
std::optional<math::Vec3> entity_origin_field(LevelCod1& level, game::entity::EntityHandle h) {
    thread_local game::host::FieldNameAtom origin_name("origin");
    game::script::ThrowawayCtx scratch(level.vm);
    const std::optional<gsc::Value> v =
        level.state->read_field(scratch.ctx, h.number, h.generation, origin_name.get(scratch.ctx));
    // A field that holds some other kind of value counts as absent. collect_entity_boxes_into then
    // places the entity's box around the zero origin.
    if (!v || v->kind() != gsc::ValueKind::Vector) return std::nullopt;
    return v->as_vector();
}

// The session view and the team of one client: its entity's fields when it
// is a live client entity, else the player's own session and the team of no
// client. Both are read with the entity found once.
void read_session_cod1(LevelCod1* level, game::script::ThrowawayCtx* scratch, const PlayerCod1& player,
                       std::size_t client, SessionView& view, std::uint32_t& team) {
    game::host::ClientSessionRead read;
    if (level != nullptr) {
        const auto number = static_cast<std::uint32_t>(client);
        if (client < game::entity::CLIENT_SLOT_COUNT) {
            read = game::host::read_client_session(*level->state, scratch->ctx, number);
        } else {
            // Past the client slots only the team is read as a client's.
            read.team = game::host::read_client_session_team(*level->state, scratch->ctx, number);
        }
    }
    view = SessionView{};
    if (read.live) {
        view.spectating = read.state.state == game::entity::SessionState::Spectator;
        view.spectator_client = read.state.spectator_client;
        view.permission = read.state.flags;
    } else {
        // Without live client fields just the spectating flag is known; the followed client and
        // the permission byte keep the defaults of a fresh SessionView.
        view.spectating = player.session() == LifeState::Spectating;
    }
    // Without a level `team` is not written and keeps the caller's value, which build_context has
    // set to 0.
    if (level != nullptr) team = read.team;
}

// Takes the accumulated events to the animation step.
void drive_player_animation(LevelCod1* level, PlayerCod1* player, ThinkStepsCod1& steps,
                            ThinkAccumulatorCod1& acc, std::size_t client) {
    // The flag is taken and cleared in one step, so a second flush with no usercmd in between does
    // not animate the same command twice. finish_think_move_cod1 sets it. The events are dropped
    // below even when the animation did not run, so they cannot pile up without a level.
    const bool held = std::exchange(acc.holds_usercmd, false);
    if (level != nullptr && held && player != nullptr)
        steps.run_player_anim_script(*level, *player, client, acc);
    acc.events.clear();
    acc.present = false;
}

// Linked to an entity, a turret or a vehicle seat: such a player's origin
// is the parent's business and is not truncated.
bool player_linked(const PlayerCod1& p) {
    return p.move.entity_linked || p.move.script_linked || p.move.seat.has_value() ||
           (p.entity_link && p.entity_link->linked) || p.vehicle_link.has_value();
}

// Cuts toward zero and not downward: 10.9 becomes 10 and -10.9 becomes -10.
math::Vec3 truncated(const math::Vec3& v) { return {std::trunc(v[0]), std::trunc(v[1]), std::trunc(v[2])}; }

// The body other players collide with. Its box follows the stance, and its origin keeps the
// fractions, unlike the truncated origin that link_player_entity_cod1 gives to the area tree.
PlayerBody body_of(const PlayerCod1& player, std::size_t client) {
    const PlayerMoveState& ps = player.move.ps;
    PlayerBody body;
    body.entity_num = static_cast<std::uint32_t>(client);
    body.origin = ps.origin;
    body.mins = player_mins_for_stance(ps);
    body.maxs = player_maxs_for_stance(ps);
    body.contents = player.move.contents;
    return body;
}

// The move of one think through the collision code's slice loop: the
// policy's slices, with their events kept.
class ThinkMove final : public PlayerMoveCod1 {
  public:
    // Holds references alone, so it may live no longer than the call in step_player_move_cod1 that
    // makes it.
    ThinkMove(ThinkStepsCod1& steps, PlayerCod1& player, const game::weapon::WeaponTable& weapons,
              MoveEvents& events)
        : steps_(steps), player_(player), weapons_(weapons), events_(events) {}

    void pmove_cod1(const UserCmdCod1& command, float frame_time, world::TraceContext& context) override {
        steps_.pmove(player_, command, frame_time, context, weapons_, events_);
    }
    bool jump_held() const override { return steps_.jump_held(player_); }

  private:
    ThinkStepsCod1& steps_;
    PlayerCod1& player_;
    const game::weapon::WeaponTable& weapons_;
    MoveEvents& events_;
};

// Set by the server's client log while it writes.
ThinkLogRanLineCod1 think_log_ran_line = nullptr;

// The steps the served game runs. It has no fields, so default_think_steps can share one instance
// between passes. The empty overrides are points where another set of steps may do something; the
// think does its own work next to them.
class ProductSteps final : public ThinkStepsCod1 {
  public:
    void pmove(PlayerCod1& player, const UserCmdCod1& command, float frame_time, const world::TraceContext& context,
               const game::weapon::WeaponTable& weapons, MoveEvents& events) override {
        Cod1Steps product;
        // Without a map the move runs as it does with no world: a player flies.
        const world::TraceContext* traced = context.world != nullptr ? &context : nullptr;
        MoveEvents step = pmove_cod1(product, player.move, command, frame_time, traced, weapons);
        // Added to the end, because one think can run several slices and the list must hold the
        // events of them together in order.
        events.insert(events.end(), step.begin(), step.end());
    }
    bool jump_held(const PlayerCod1& player) const override { return player.move.ps.jump_held; }
    bool run_player_killed_callback(LevelCod1& level, std::size_t client) override {
        return game::script::run_player_killed_callback(level, static_cast<std::uint32_t>(client));
    }
    void apply_sim_op(PlayerCod1& player, LevelCod1& level, std::size_t client, const SimOpCod1& op,
                      std::int32_t time, std::int32_t command_time) override {
        cod1::apply_sim_op(player, level, client, op, time, command_time);
    }
    void client_log_ran_line(std::size_t slot, std::int32_t time,
                             std::span<const MoveEvent> events) override {
        // The pointer is copied before the test, so the one tested is the one called.
        if (ThinkLogRanLineCod1 log = think_log_ran_line) log(slot, time, events);
    }
    // The use key runs after the touch pass, once per usercmd.
    void touch_notify_pair(LevelCod1& level, std::size_t client, std::uint8_t buttons, const math::Vec3& eye,
                           const math::Vec3& view_angles) override {
        game::script::use_key_cod1(level, client, buttons, eye, view_angles);
        take_turret_use_requests_cod1(level, client);
    }

    void touch_entity_triggers(LevelCod1& level, std::size_t client, std::int32_t time,
                               const math::Vec3& origin) override {
        game::script::touch_entity_triggers(level, client, time, origin);
    }
    std::uint8_t step_movetype(PlayerCod1& player, const UserCmdCod1&) override {
        return player.think.anim.movetype;
    }
    std::optional<VehicleContactResult> vehicle_contact(LevelCod1& level, PlayerCod1& player, std::size_t,
                                                        const world::TraceContext& trace) override {
        return check_level_vehicle_contact(level, player, trace);
    }
    void vehicle_contact_damage(LevelCod1& level, PlayerCod1& player, std::size_t client,
                                const VehicleContactResult& contact, std::int32_t game_time) override {
        LevelVehicleContactHost host(level);
        const std::optional<std::string> weapon =
            game::builtins::item_name_by_index(*level.state, player.move.ps.weapon);
        apply_vehicle_contact_damage(host, static_cast<std::uint32_t>(client), contact, game_time,
                                     weapon.value_or(""));
    }
    void run_player_anim_script(LevelCod1& level, PlayerCod1& player, std::size_t,
                                const ThinkAccumulatorCod1& accumulator) override {
        run_player_anim_think_cod1(level, player, accumulator);
    }
    // What the use key and the seat command changed reaches the players at
    // once, not a frame later.
    void apply_seat_transitions(ServerViewCod1 server) override {
        if (server.level && server.level->state) apply_seat_transitions_cod1(*server.level, server.slots);
    }
    void vehicle_seat_command(LevelCod1& level, std::size_t client, bool previous) override {
        game::script::ThrowawayCtx scratch(level.vm);
        game::vehicle::vehicle_use(*level.state, scratch.ctx, client, previous);
    }

    // The served game poses a player's hit parts afresh for every shot and
    // keeps no pose from one instant to the next, so there is none to drop.
    void new_game_instant(LevelCod1&) override {}
    // The think itself runs the aim update, builds and carries out the
    // weapon actions, applies the fire kicks and the turret views right after
    // each of these points; the product has nothing to add before them.
    void update_weapon_aim(PlayerCod1&, std::size_t, std::int32_t, std::int32_t) override {}
    void build_weapon_actions(PlayerCod1&, std::size_t, std::span<const MoveEvent>) override {}
    void view_kick(PlayerCod1&, std::size_t, const MoveEvent&) override {}
    void carry_out_weapon_actions(LevelCod1&, PlayerCod1&, std::size_t) override {}
    void apply_turret_views(LevelCod1&, PlayerCod1&, std::size_t, const math::Vec3&, Stance,
                            const math::Vec3&) override {}
};

// The last pass's context without its results, whose lists the next pass on
// this thread fills again rather than allocating its per-slot lists and its
// body and box lists each frame.
ThinkContextCod1& spare_context() {
    thread_local ThinkContextCod1 spare;
    return spare;
}

// Declared ahead because build_context needs it, while its definition stands further down.
void collect_player_bodies_into(const ServerViewCod1& server, std::vector<PlayerBody>& bodies);

ThinkContextCod1 build_context(ServerViewCod1 server) {
    // The spare context is moved out, lists and all, and comes back at the end of the pass. The
    // assigns below reuse its memory. A field not set again here would carry the value of this
    // thread's previous pass, so a new field of the context needs its line in this function.
    ThinkContextCod1 ctx = std::move(spare_context());
    const std::size_t n = server.slots.size();
    LevelCod1* level = running_level(server);
    collect_player_bodies_into(server, ctx.bodies);
    bound_player_bodies(ctx);
    ctx.entity_boxes.clear();
    if (level) collect_entity_boxes_into(*level, ctx.entity_boxes);
    ctx.results.assign(n, ThinkResultCod1{});
    ctx.accumulators.assign(n, ThinkAccumulatorCod1{});
    ctx.backlog_trimmed.assign(n, 0);
    ctx.playing.assign(n, 0);
    ctx.sessions.assign(n, SessionView{});
    ctx.teams.assign(n, 0);
    ctx.use_held.assign(n, 0);
    std::optional<game::script::ThrowawayCtx> scratch;
    if (level) scratch.emplace(level->vm);
    for (std::size_t i = 0; i < n; ++i) {
        if (!has_player(server.slots[i])) continue;
        const PlayerCod1& player = *server.slots[i]->player;
        // The playing flags, sessions and teams are read once for the pass. The thinks use these
        // copies to choose who spectates and who can be followed, without asking the entities
        // again.
        ctx.playing[i] = player.session() == LifeState::Playing ? 1 : 0;
        read_session_cod1(level, scratch ? &*scratch : nullptr, player, i, ctx.sessions[i], ctx.teams[i]);
    }
    if (level) {
        for (std::size_t i = 0; i < n; ++i) {
            if (const game::host::ClientGameState* record =
                    level->state->client_record(static_cast<std::uint32_t>(i))) {
                // Seeds whether the use key was down before the pass. Without it, the first
                // usercmd of a key held since an earlier frame would look like a new press and
                // flush the accumulator.
                ctx.use_held[i] = record->buttons & BUTTON_USE;
            }
        }
    }
    ctx.world = server.level_world ? &server.level_world->collision : nullptr;
    ctx.fall_damage_min_height = server.fall_damage_min_height;
    ctx.fall_damage_max_height = server.fall_damage_max_height;
    ctx.slot_count = n;
    ctx.game_time = server.server_time;
    // The subtraction is done unsigned so that it wraps near the smallest time, where a signed one
    // would be undefined. A server time of 1000 gives 950, the centre from which a usercmd's time
    // window is measured.
    ctx.t50 = static_cast<std::int32_t>(static_cast<std::uint32_t>(server.server_time) - 50u);
    return ctx;
}

using PassEvent = PassEventCod1;

// Menu answers of clients not yet in the world go to the scripts at once;
// their other requests are dropped.
void drain_unentered_requests(ServerViewCod1 server) {
    LevelCod1* level = running_level(server);
    for (std::size_t i = 0; i < server.slots.size(); ++i) {
        PlayerSlotCod1* slot = server.slots[i];
        if (!slot || slot->player || slot->requests.empty()) continue;
        // The queue is taken out of the slot before a script runs, so the loop walks its own list
        // whatever the scripts do to the slot. Without a level the requests are dropped here.
        std::deque<QueuedRequestCod1> requests = std::exchange(slot->requests, {});
        if (!level) continue;
        for (const QueuedRequestCod1& q : requests) {
            if (q.request.kind != ClientRequestCod1::Kind::MenuResponse) continue;
            client_command_to_script(*level, i, q.request.menu_index, q.request.menu_name,
                                     q.request.response);
        }
    }
}

// The slot as the pass's events see it: null when free or outside the world.
const PlayerSlotCod1* pass_slot(const ServerViewCod1& server, std::size_t i) {
    const PlayerSlotCod1* slot = i < server.slots.size() ? server.slots[i] : nullptr;
    return has_player(slot) ? slot : nullptr;
}

// The room of the last pass's event queue on this thread.
std::vector<PassEventCod1>& spare_event_room() {
    thread_local std::vector<PassEventCod1> room;
    return room;
}

// The pass's first events: requests of slots not yet in the world go first,
// then every slot in the world offers its front event. Nothing in the pass
// queues an event, so a slot outside the world holds no request after this
// and the queue needs no other slot than the one whose event ran.
void start_pass_events(ServerViewCod1 server, PassEventQueueCod1& queue) {
    for (std::size_t i = 0; i < server.slots.size(); ++i) {
        const PlayerSlotCod1* slot = server.slots[i];
        if (slot != nullptr && !slot->player && !slot->requests.empty()) {
            // One call drains the waiting requests of the whole slot table, so the search stops at
            // the first slot that has some.
            drain_unentered_requests(server);
            break;
        }
    }
    for (std::size_t i = 0; i < server.slots.size(); ++i) {
        if (const PlayerSlotCod1* slot = pass_slot(server, i)) queue.offer(*slot, i);
    }
}

// Runs the front request of one slot. A kill flushes the accumulator first, so that the events and
// the weapon notice of the moves before it go out ahead of the death, and it then runs the pending
// operations of the other players too, since a death callback can queue work for them.
void run_command_event(ServerViewCod1 server, ThinkStepsCod1& steps, ThinkContextCod1& ctx,
                       std::size_t client) {
    PlayerSlotCod1& slot = slot_at(server, client);
    if (slot.requests.empty()) internal_error("a command event without a queued request");
    // Moved out and popped before anything runs, so `request` below points into this local and
    // stays valid if the slot's queue changes.
    QueuedRequestCod1 queued = std::move(slot.requests.front());
    slot.requests.pop_front();
    platform::tick_trace("SV_ExecuteClientCommand slot {} packet {}", client, queued.packet_count);
    LevelCod1* level = running_level(server);
    const ClientRequestCod1& request = queued.request;
    switch (request.kind) {
        case ClientRequestCod1::Kind::Kill:
            flush_think_accumulator(server, steps, ctx, client);
            run_kill_command(server, steps, ctx, client);
            run_pending_client_ops(server, steps, ctx, ctx.game_time);
            break;
        case ClientRequestCod1::Kind::MenuResponse:
            if (level)
                client_command_to_script(*level, client, request.menu_index, request.menu_name,
                                         request.response);
            break;
        case ClientRequestCod1::Kind::VehicleSeat:
            if (level) {
                const game::host::ClientGameState* record =
                    level->state->client_record(static_cast<std::uint32_t>(client));
                // A client without a record or without health cannot change seats. The step asks
                // whether to go backwards, hence the negated `next_seat`.
                if (record != nullptr && record->health > 0) {
                    steps.vehicle_seat_command(*level, client, !request.next_seat);
                    steps.apply_seat_transitions(server);
                }
            }
            break;
    }
    // A kill or a seat change can alter the player's contents, stance or place, and the next think
    // of another client traces against this list.
    refresh_player_body(ctx, server, client);
}

// Whether the record holds what a new one holds, the room of its word list
// aside.
bool cleared_published_player(const PublishedPlayerCod1& p) {
    // Each field of the record has to be tested here: one left out could keep an old value in an
    // empty slot, because publish_all skips the reset when this says the record is clear. The
    // origin is compared by its bits, so -0.0 counts as not cleared, where a float comparison
    // would take it for zero.
    const KeptPlayerEntityWordsCod1& kept = p.entity_words;
    return !p.entity_state && !p.hit_pose_a && !p.hit_pose_b && !p.a_pose_is_b && kept.protocol == nullptr && kept.words.empty() &&
           kept.inputs == PlayerEntityInputsCod1{} && std::bit_cast<std::array<std::uint32_t, 3>>(p.origin) ==
                                                          std::array<std::uint32_t, 3>{};
}

// Walks the level's client records and not the slots, so a record past the slot table or without a
// player is cleared too and its grenade timer set to 0. For a player, publish_player comes first,
// because the hit pose step and the origin below work on the record it has filled.
void publish_all(ServerViewCod1 server, LevelCod1& level) {
    game::level::LevelState& state = *level.state;
    for (std::size_t j = 0; j < state.clients.records.size(); ++j) {
        PublishedPlayerCod1& out = published_player(level, j);
        if (j >= server.slots.size() || !has_player(server.slots[j])) {
            // A slot stays empty frame after frame: its record, cleared
            // once, is not made anew each frame.
            if (!cleared_published_player(out)) out = PublishedPlayerCod1{};
            state.clients.records[j].grenade_timer = 0;
            continue;
        }
        const PlayerSlotCod1& slot = *server.slots[j];
        const PlayerCod1& player = *slot.player;
        publish_player(level, slot, j);
        // The record is in range here, so publishing has just made the pose.
        take_hit_pose_a_from_b_cod1(out, (player.move.contents & CONTENTS_BODY_COD1) != 0);
        // A linked or seated player keeps the exact place its parent gave it. Another player at
        // (12.7, -3.2, 40) is published at (12, -3, 40).
        const bool keep = player_linked(player) || player.placed_by_seat;
        out.origin = keep ? player.move.ps.origin : truncated(player.move.ps.origin);
    }
}

}  // namespace

void set_think_log_ran_line_cod1(ThinkLogRanLineCod1 log) { think_log_ran_line = log; }

void sync_game_client_records(ServerViewCod1 server) {
    if (server.level == nullptr || !server.level->state) return;
    sync_game_client_records(server.slots, server.slots.size(), *server.level->state);
}

// The form used inside a pass. It goes through the context's own tracker, so a change the tracker
// is not told of has to be marked, as client_think_usercmd_cod1 does for a new follow target.
void sync_game_client_records(ServerViewCod1 server, ThinkContextCod1& ctx) {
    if (server.level == nullptr || !server.level->state) return;
    ctx.record_sync.sync(server.slots, server.slots.size(), *server.level->state);
}

ThinkStepsCod1& default_think_steps() {
    static ProductSteps steps;
    return steps;
}

namespace {

// Lists the bodies in slot order. A player gives one when its contents are not zero and its row in
// the area tree is linked; without a running level the list stays empty. The link is asked for
// here and not in refresh_player_body, which goes by the contents.
void collect_player_bodies_into(const ServerViewCod1& server, std::vector<PlayerBody>& bodies) {
    bodies.clear();
    bodies.reserve(server.slots.size());
    const LevelCod1* level = server.level && server.level->state ? &*server.level : nullptr;
    for (std::size_t i = 0; i < server.slots.size(); ++i) {
        if (!has_player(server.slots[i])) continue;
        const PlayerCod1& player = *server.slots[i]->player;
        if (player.move.contents == 0 || level == nullptr) continue;
        const game::area::AreaTree& tree = level->state->geometry.area_tree;
        if (i >= tree.links.size() || !tree.links[i].linked()) continue;
        bodies.push_back(body_of(player, i));
    }
}

}  // namespace

std::vector<PlayerBody> collect_player_bodies(const ServerViewCod1& server) {
    std::vector<PlayerBody> bodies;
    collect_player_bodies_into(server, bodies);
    return bodies;
}

// Computes the grown box of each body anew and notes how many bodies they cover. The list can be
// longer than the bodies, since its size comes from grown_bounds_room, so the count is kept apart.
// Code that changes the bodies must call this or make the same change in both lists.
void bound_player_bodies(ThinkContextCod1& ctx) {
    const std::size_t n = ctx.bodies.size();
    ctx.body_bounds.resize(world::grown_bounds_room(n));
    for (std::size_t i = 0; i < n; ++i) ctx.body_bounds[i] = world::grown_bounds(ctx.bodies[i]);
    ctx.bounded_bodies = n;
}

std::span<const world::GrownBounds> player_body_bounds(const ThinkContextCod1& ctx) {
    const std::size_t n = ctx.bodies.size();
    // Gives no bounds when the counts do not match, so a trace is not handed bounds of another
    // list length. The test sees counts alone: a body replaced in place leaves them equal, and its
    // bounds must be rewritten along with it.
    if (ctx.bounded_bodies != n || ctx.body_bounds.size() != world::grown_bounds_room(n)) return {};
    return std::span<const world::GrownBounds>(ctx.body_bounds.data(), n);
}

// Makes the list agree with the client's present state: its body is taken out and, if the player
// has contents, added again at the end. The quick path does this in place when the bounds are
// current and the client has exactly one body; otherwise the list is rebuilt and its bounds
// computed afresh.
void refresh_player_body(ThinkContextCod1& ctx, const ServerViewCod1& server, std::size_t client) {
    const auto is_client = [&](const PlayerBody& b) { return b.entity_num == client; };
    const PlayerCod1* player = client < server.slots.size() && has_player(server.slots[client])
                                   ? &*server.slots[client]->player
                                   : nullptr;
    const bool has_body = player != nullptr && player->move.contents != 0;
    std::vector<PlayerBody>& bodies = ctx.bodies;
    const bool bounded = !player_body_bounds(ctx).empty();
    // A client holds one body at most, and each refresh of a think after
    // the first finds it last: the list is then the one the erase and the
    // append leave, with the bodies after it moved down as one block, and
    // their grown boxes with them.
    const auto found = std::find_if(bodies.begin(), bodies.end(), is_client);
    if (bounded && found != bodies.end() && std::none_of(found + 1, bodies.end(), is_client)) {
        // The index and the end of the bounds are taken before the bodies change, because the
        // erase below invalidates `found` and shortens the list they are measured from.
        const auto at = found - bodies.begin();
        const auto bounds = ctx.body_bounds.begin();
        const auto bounds_end = bounds + static_cast<std::ptrdiff_t>(bodies.size());
        if (!has_body) {
            bodies.erase(found);
            std::copy(bounds + at + 1, bounds_end, bounds + at);
            ctx.body_bounds.resize(world::grown_bounds_room(bodies.size()));
            ctx.bounded_bodies = bodies.size();
            return;
        }
        // With bodies A, B, C and a refresh of B, the copy gives A, C, C and the write to the last
        // place gives A, C, B. The bounds go through the same two steps, so index i means the same
        // body in both lists.
        std::copy(found + 1, bodies.end(), found);
        std::copy(bounds + at + 1, bounds_end, bounds + at);
        bodies.back() = body_of(*player, client);
        ctx.body_bounds[bodies.size() - 1] = world::grown_bounds(bodies.back());
        return;
    }
    std::erase_if(bodies, is_client);
    if (has_body) bodies.push_back(body_of(*player, client));
    bound_player_bodies(ctx);
}

std::vector<EntityBox> collect_entity_boxes(LevelCod1& level) {
    std::vector<EntityBox> boxes;
    collect_entity_boxes_into(level, boxes);
    return boxes;
}

// Collects boxes for the linked entities whose link contents share a bit with ENTITY_BOX_CONTENTS.
// The walk stops at the shorter of the tree's rows and the entity slab, as a number needs a place
// in both.
void collect_entity_boxes_into(LevelCod1& level, std::vector<EntityBox>& boxes) {
    boxes.clear();
    game::level::LevelState& state = *level.state;
    game::entity::EntityTable& table = state.table();
    const game::area::AreaTree& tree = state.geometry.area_tree;
    // Only a number the table answers for can give a box, and most numbers
    // are free: the walk takes the used ones alone, in the same order.
    const auto end = static_cast<std::uint32_t>(std::min<std::size_t>(tree.links.size(), game::entity::SLAB_SIZE));
    for (std::uint32_t n = table.next_used_number(0); n < end; n = table.next_used_number(n + 1)) {
        const game::area::AreaLink& link = tree.links[n];
        if (!link.linked() || (link.link_contents & ENTITY_BOX_CONTENTS) == 0) continue;
        const std::optional<game::entity::EntityHandle> h = table.entity_handle_at(n);
        if (!h) continue;
        const game::entity::GameEntity* e = table.get(h->number, h->generation);
        if (e == nullptr) continue;
        math::Vec3 origin{};
        if (const std::optional<math::Vec3> o = entity_origin_field(level, *h)) origin = *o;
        EntityBox box;
        // The box carries ENTITY_NUM_NONE and not `n`, so the entity it came from cannot be told
        // from the box.
        box.entity_num = world::ENTITY_NUM_NONE;
        // World corners, made from the entity's origin field plus its own mins and maxs, without
        // the one-unit margin that a player's link gets.
        box.absmin = {origin[0] + e->mins[0], origin[1] + e->mins[1], origin[2] + e->mins[2]};
        box.absmax = {origin[0] + e->maxs[0], origin[1] + e->maxs[1], origin[2] + e->maxs[2]};
        box.contents = link.link_contents;
        boxes.push_back(box);
    }
}

// Hands a menu answer to the scripts as two texts, the menu's name and the response. Nothing is
// sent for a client without a live entity, and the notify is skipped when
// client_text_command_event returns false.
void client_command_to_script(LevelCod1& level, std::size_t client, std::optional<std::int32_t> menu_index,
                              std::string_view menu_name, std::string_view response) {
    const std::optional<game::entity::EntityHandle> h = client_entity(level, client);
    if (!h) return;
    std::string menu(menu_name);
    // An index takes the place of the given name: it counts from the start of the menu
    // configstrings, so with a range starting at 10 the index 3 reads string 13. The sum is 64-bit
    // and cannot overflow. An index below 0, past the range or past the table leaves the name
    // empty, and the answer is still sent.
    if (menu_index) {
        menu.clear();
        const brov::cod1::CsRange& range =
            level.state->configstring_layout().range(engine::ConfigStringKind::Menu);
        const std::int64_t index = std::int64_t{range.first} + *menu_index;
        const std::vector<std::string>& table = level.state->configstrings().table;
        if (*menu_index >= 0 && index <= std::int64_t{range.last} &&
            static_cast<std::size_t>(index) < table.size()) {
            menu = table[static_cast<std::size_t>(index)];
        }
    }
    const std::string texts[] = {menu, std::string(response)};
    const auto number = static_cast<std::uint32_t>(client);
    if (!game::script::client_text_command_event(level, number, texts)) return;
    game::script::notify_client_event(level, number, "menuresponse", texts);
}

std::vector<ThinkResultCod1> run_client_commands_cod1(ServerViewCod1 server, ThinkStepsCod1& steps) {
    std::vector<ThinkResultCod1> results;
    run_client_commands_into_cod1(server, steps, results);
    return results;
}

// Runs the whole pass. The events come first, then the operations set aside by the thinks join the
// main queue, then the accumulators are flushed, and the publishing comes last so that it shows
// what the flush left. `results` is replaced, not added to: it ends up with one entry per slot.
void run_client_commands_into_cod1(ServerViewCod1 server, ThinkStepsCod1& steps,
                                   std::vector<ThinkResultCod1>& results) {
    ThinkContextCod1 ctx = build_context(server);
    // Other steps may change any slot between two syncs, so they keep the
    // walk of every record at each.
    if (&steps == &default_think_steps()) ctx.record_sync.start();
    std::optional<std::uint64_t> instant;
    PassEventQueueCod1 events(std::exchange(spare_event_room(), {}));
    start_pass_events(server, events);
    // This local name hides the slot_at of the file. It answers null for a slot outside the world,
    // where the other ends in an internal error.
    const auto slot_at = [&](std::size_t i) { return pass_slot(server, i); };
    for (;;) {
        const std::optional<PassEvent> event = events.next(slot_at);
        if (!event) break;
        // Events with the same packet number in a row share one instant: packets 5, 5, 6 call
        // new_game_instant twice. The first event of a pass opens one too.
        if (!instant || *instant != event->packet) {
            if (LevelCod1* level = running_level(server)) steps.new_game_instant(*level);
            instant = event->packet;
        }
        if (event->command) {
            run_command_event(server, steps, ctx, event->slot);
        } else {
            client_think_usercmd_cod1(server, steps, ctx, event->slot);
        }
        // A slot offers its next event after the one before has run, so it has at most one in the
        // queue and its own events keep their order. A slot whose player is gone offers nothing
        // more.
        if (const PlayerSlotCod1* slot = pass_slot(server, event->slot)) events.offer(*slot, event->slot);
    }
    spare_event_room() = events.take_room();
    LevelCod1* level = running_level(server);
    if (level) {
        PlayerOpQueuesCod1& ops = level->player_ops;
        // Added behind the operations already waiting, which keeps both groups in order. The
        // source is cleared because its entries have been moved from.
        for (QueuedSimOpCod1& op : ops.think_sim_ops) ops.sim_ops.push_back(std::move(op));
        ops.think_sim_ops.clear();
    }
    for (std::size_t i = 0; i < server.slots.size(); ++i) flush_think_accumulator(server, steps, ctx, i);
    if (level) publish_all(server, *level);
    ctx.record_sync.stop();
    // The list `results` held goes to the next pass as its room.
    std::swap(results, ctx.results);
    spare_context() = std::move(ctx);
}

namespace {

// Step 1 of a think: the usercmd and its msec, or none when nothing moves.
struct TakenUsercmd {
    UserCmdCod1 cmd{};
    std::uint64_t packet = 0;
    std::int32_t msec = 0;
};

// Takes the front usercmd and works out how much time it moves. The result is none when the
// backlog was trimmed, when there is no player or when no time is left to move; the think then
// ends, and the slot may offer its next event.
std::optional<TakenUsercmd> take_next_usercmd_cod1(ServerViewCod1 server, ThinkContextCod1& ctx,
                                                   std::size_t client) {
    PlayerSlotCod1& slot = slot_at(server, client);
    if (slot.usercmds.empty()) internal_error("a think without a queued usercmd");
    // Once THINK_BACKLOG_CAP usercmds of this slot have run in the pass, what still waits is cut
    // to the newest. That one is not popped here: it is offered again as the slot's next event and
    // then runs, as the flag lets the cut happen once per pass.
    if (ctx.results[client].usercmds_run >= THINK_BACKLOG_CAP && ctx.backlog_trimmed[client] == 0) {
        slot.usercmds.keep_newest();
        ctx.backlog_trimmed[client] = 1;
        return std::nullopt;
    }
    QueuedUserCmdCod1 queued = slot.usercmds.front();
    slot.usercmds.pop_front();
    platform::tick_trace("ClientThink slot {} packet {} cmd {}", client, queued.packet_count,
                         queued.cmd.server_time);
    PlayerCod1* player = slot.player ? &*slot.player : nullptr;
    bool newest = false;
    // command_time[0] is the newest time seen as the client stamped it, before the clamp.
    // command_time[1] is the time the player's move has reached.
    if (player != nullptr && queued.cmd.server_time > slot.command_time[0]) {
        slot.command_time[0] = queued.cmd.server_time;
        newest = true;
    }
    TakenUsercmd taken{queued.cmd, queued.packet_count, 0};
    // The stamp is held inside a window around t50, which bounds how far one command can move the
    // player. The limits are 64-bit so that the sums cannot overflow.
    const std::int64_t low = std::int64_t{ctx.t50} - THINK_WINDOW_BEHIND_MS;
    const std::int64_t high = std::int64_t{ctx.t50} + THINK_WINDOW_AHEAD_MS;
    taken.cmd.server_time =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(taken.cmd.server_time, low, high));
    const std::int32_t command_time = player != nullptr ? slot.command_time[1] : 0;
    // With the move at 950, a command for 1000 gives 50 ms; one for 950 or earlier gives nothing
    // to run.
    taken.msec = static_cast<std::int32_t>(std::int64_t{taken.cmd.server_time} - command_time);
    if (taken.msec > 0 && player != nullptr) return taken;
    // A new command can still have no time to run, as when the clamp pulls a stamp far ahead down
    // to a time the move has already reached. Its view angles and movement input are kept all the
    // same.
    if (newest && player != nullptr) keep_usercmd_input(*player, queued.cmd);
    return std::nullopt;
}

}  // namespace

// Stores the input of a usercmd that is not moved. think.last_buttons is left alone, so a button
// first pressed in this command still counts as a fresh press at the next think, if it is held
// until then.
void keep_usercmd_input(PlayerCod1& player, const UserCmdCod1& cmd) {
    ClientMoveCod1& m = player.move;
    m.last_usercmd_angles = cmd.angles;
    m.ps.last_cmd_angles = {cmd.angles[0], cmd.angles[1]};
    player.think.button_10 = cmd.buttons & BUTTON_FOLLOW_TOGGLE;
    m.ps.last_forward_move = cmd.forward_move;
    m.ps.last_right_move = cmd.right_move;
}

// Chooses whom a spectator watches from the buttons that changed since its last think. A
// `spectator_client` of 0 or more is a fixed target: it blocks both the toggle and the cycling. A
// negative one leaves the choice to the player.
void cycle_follow_target(PlayerCod1& player, std::int32_t spectator_client, std::uint8_t view_byte,
                         std::uint8_t old_buttons, std::uint8_t new_buttons, std::size_t slot_count,
                         std::span<const std::uint8_t> playing, std::span<const std::uint32_t> teams) {
    // Bit 0x10 of the permission byte allows no free flight by this test: with it set the speed is
    // 0, without it 400.
    player.move.ps.speed = (view_byte & 0x10u) != 0 ? 0.0f : 400.0f;
    // The bits are compared by exclusive or, so a release counts as a change as well as a press.
    const bool pressed_toggle = ((old_buttons ^ new_buttons) & BUTTON_FOLLOW_TOGGLE) != 0;
    if (spectator_client < 0 && player.think.following && pressed_toggle) player.think.following = false;
    int direction = 0;
    // Needs the button down now and up before, so holding it moves on by one client and not by one
    // per usercmd. When both buttons go down together, attack wins.
    if ((new_buttons & BUTTON_ATTACK) != 0 && (old_buttons & BUTTON_ATTACK) == 0) {
        direction = 1;
    } else if ((new_buttons & BUTTON_FOLLOW_PREVIOUS) != 0 && (old_buttons & BUTTON_FOLLOW_PREVIOUS) == 0) {
        direction = -1;
    }
    if (direction == 0 || spectator_client >= 0 || slot_count == 0) return;
    const std::int64_t n = static_cast<std::int64_t>(slot_count);
    std::int64_t at = player.think.following ? static_cast<std::int64_t>(player.think.followed_client) : 0;
    // Looks at each slot once, beginning next to the current one and ending on it, so the present
    // target is kept if no other fits. If none fits at all, nothing changes. A player who follows
    // nobody starts from 0, so a forward search tries 1 first and 0 last.
    for (std::int64_t step = 0; step < n; ++step) {
        // The second remainder brings a negative step back into range: from 0 with direction -1
        // and 4 slots, -1 % 4 is -1, plus 4 is 3.
        at = ((at + direction) % n + n) % n;
        const std::size_t i = static_cast<std::size_t>(at);
        if (i >= playing.size() || playing[i] == 0) continue;
        const std::uint32_t team = i < teams.size() ? teams[i] : 0;
        // A set bit shuts its team out: team 2 is skipped when the byte has bit 4 set. Teams from
        // 8 up have no bit in the byte and are not tested.
        if (team < 8 && (view_byte & (1u << team)) != 0) continue;
        player.think.followed_client = static_cast<std::uint32_t>(i);
        player.think.following = true;
        return;
    }
}

// Closes what the thinks have gathered since the last flush. The animation step takes the events,
// then a weapon notice is queued if the weapon differs from the one recorded at the first think: 3
// to 5 gives a notice, 3 to 5 and back to 3 gives none. The reset lets the next think record its
// weapon anew. A slot without a player is simply cleared.
void flush_think_accumulator(ServerViewCod1 server, ThinkStepsCod1& steps, ThinkContextCod1& ctx,
                             std::size_t client) {
    if (client >= ctx.accumulators.size()) return;
    ThinkAccumulatorCod1& acc = ctx.accumulators[client];
    PlayerCod1* player = client < server.slots.size() && has_player(server.slots[client])
                             ? &*server.slots[client]->player
                             : nullptr;
    LevelCod1* level = running_level(server);
    drive_player_animation(level, player, steps, acc, client);
    if (player != nullptr && level != nullptr && acc.weapon_recorded &&
        player->move.ps.weapon != acc.recorded_weapon) {
        level->weapon_change_notices.push_back(
            WeaponChangeNotice{client, static_cast<std::uint8_t>(player->move.ps.weapon)});
    }
    acc = ThinkAccumulatorCod1{};
}

void run_kill_command(ServerViewCod1 server, ThinkStepsCod1& steps, ThinkContextCod1& ctx,
                      std::size_t client) {
    LevelCod1* level = running_level(server);
    if (level == nullptr) return;
    // The sync and the publishing come before the callback, so the scripts see the player as it
    // stands after its last move. The operations they queue for this client are run at once when
    // the callback reports that it ran.
    sync_game_client_records(server, ctx);
    if (client >= server.slots.size()) internal_error("a kill command past the slot table");
    if (!has_player(server.slots[client])) return;
    PlayerSlotCod1& slot = *server.slots[client];
    PlayerCod1& player = *slot.player;
    publish_player(*level, slot, client);
    if (steps.run_player_killed_callback(*level, client)) {
        run_client_ops(*level, player, client, steps, ctx.game_time, slot.command_time[1]);
    }
}

// Enters the player in the area tree, where the touch search finds it. A player in intermission is
// left with the link it had. The origin is truncated as in publish_all, except for a linked
// player.
void link_player_entity_cod1(LevelCod1& level, const PlayerCod1& player, std::size_t client) {
    if (player.session() == LifeState::Intermission) return;
    const ClientMoveCod1& m = player.move;
    const math::Vec3 origin = player_linked(player) ? m.ps.origin : truncated(m.ps.origin);
    const math::Vec3 mins = player_mins_for_stance(m.ps);
    const math::Vec3 maxs = player_maxs_for_stance(m.ps);
    game::area::AreaLinkParams params;
    for (int k = 0; k < 3; ++k) {
        // The box is widened by one unit on each side: an origin of 100 with a mins of -15 starts
        // at 84.
        params.absmin[k] = origin[k] + mins[k] - 1.0f;
        params.absmax[k] = origin[k] + maxs[k] + 1.0f;
    }
    const bool hold = player.think.hold;
    // A playing player also gets a fixed rectangle reaching 64 units from the origin to each side,
    // whatever the stance, to be used in place of one taken from the box.
    if (player.session() == LifeState::Playing && !hold) {
        params.explicit_box = true;
        params.box =
            game::area::AreaRect{origin[0] - 64.0f, origin[1] - 64.0f, origin[0] + 64.0f, origin[1] + 64.0f};
    }
    params.contents = m.contents;
    game::level::LevelState& state = *level.state;
    const game::host::ClientGameState* record = state.client_record(static_cast<std::uint32_t>(client));
    // On a turret the contents already linked are kept and those of the move are not taken. With
    // no link yet there are none to keep, so they are 0.
    if (record != nullptr && record->turret_use && !hold) {
        params.contents = client < state.geometry.area_tree.links.size() && state.geometry.area_tree.links[client].linked()
                              ? state.geometry.area_tree.links[client].link_contents
                              : 0;
    }
    game::area::AreaTree& tree = state.geometry.area_tree;
    // Both values are read before the link overwrites them. The old and new contents are joined
    // for follow_link, so a row that stops being a touch candidate is noticed as well as one that
    // becomes one.
    const std::uint64_t stamp_before = tree.stamp;
    const std::uint32_t contents_before = client < tree.links.size() ? tree.links[client].contents : 0;
    game::area::area_link_entity(tree, static_cast<std::uint32_t>(client), params);
    // The link moved this one row; the touch search's list of the rows it
    // can find stays as it was unless this row is or was one of them.
    game::script::touch_candidates().follow_link(tree, stamp_before, contents_before | params.contents);
}

void run_pending_client_ops(ServerViewCod1 server, ThinkStepsCod1& steps, ThinkContextCod1& ctx,
                            std::int32_t time) {
    LevelCod1* level = running_level(server);
    if (level == nullptr) return;
    // Most usercmds leave no operation queued. Asking each slot takes the
    // queued work in first, and asking again with nothing run between takes
    // in nothing, so when the first player's ask finds both queues empty no
    // slot has any and the rest of the walk is skipped.
    std::size_t first = 0;
    while (first < server.slots.size() && !has_player(server.slots[first])) ++first;
    if (first == server.slots.size()) return;
    take_in_client_ops(*level);
    if (level->state->clients.ammo_changes.empty() && level->player_ops.sim_ops.empty()) return;
    for (std::size_t i = first; i < server.slots.size(); ++i) {
        // The walk goes upward once. Work that an operation queues for a lower slot waits for the
        // next call.
        if (!has_player(server.slots[i]) || !has_client_ops(*level, i)) continue;
        PlayerSlotCod1& slot = *server.slots[i];
        run_client_ops(*level, *slot.player, i, steps, time, slot.command_time[1]);
        refresh_player_body(ctx, server, i);
    }
}

namespace {

// The session is asked first, so a dead spectator still gives 4. For a playing player a link adds
// one to the number: 0 becomes 1, and a dead player in a vehicle seat gives 7 where one on foot
// gives 6.
std::uint8_t pm_type_of(const PlayerCod1& player) {
    if (player.session() == LifeState::Spectating) return 4;
    if (player.session() == LifeState::Intermission) return 5;
    const bool linked = player_linked(player);
    if (player.move.dead) return linked ? 7 : 6;
    return linked ? 1 : 0;
}

// Step 6: the slices of the move, their events and one movetype byte per
// event.
world::TraceContext think_trace(const ThinkContextCod1& ctx, std::size_t client) {
    world::TraceContext trace;
    trace.world = ctx.world;
    trace.shapes = ctx.bodies;
    trace.shape_bounds = player_body_bounds(ctx);
    trace.boxes = ctx.entity_boxes;
    // The body list includes the mover itself; without its own number passed through, its move
    // would start inside its own box.
    trace.pass_entity = static_cast<std::int32_t>(client);
    return trace;
}

// A vehicle the player walks away from is out of the collision world for
// the move, so that its box does not hold him.
class VehicleModelOut {
  public:
    // Removes the vehicle's model for the lifetime of this object. `model_` stays empty when there
    // is no contact, when the contact does not ask for it, without a world, or when the unlink
    // gives nothing back, and the destructor then has nothing to restore.
    VehicleModelOut(ServerViewCod1 server, const std::optional<VehicleContactResult>& contact) {
        if (!contact || !contact->ignore_vehicle || !server.level_world) return;
        world_ = &server.level_world->collision;
        model_ = world::unlink_entity_model(*world_, static_cast<std::uint32_t>(contact->vehicle));
    }
    // Puts the model back at the end of the list, so its place among the others can change but the
    // vehicle is solid again for whatever runs after the move.
    ~VehicleModelOut() {
        if (!model_) return;
        world_->entity_models.update(world_->has_entity_models,
                                     [&](std::vector<world::EntityModel>& list) { list.push_back(*model_); });
    }
    // A copy would put the same model back a second time.
    VehicleModelOut(const VehicleModelOut&) = delete;
    VehicleModelOut& operator=(const VehicleModelOut&) = delete;

  private:
    world::CollisionWorld* world_ = nullptr;
    std::optional<world::EntityModel> model_;
};

void run_think_move_cod1(ServerViewCod1 server, ThinkStepsCod1& steps, ThinkContextCod1& ctx,
                         std::size_t client, const UserCmdCod1& cmd,
                         const std::optional<VehicleContactResult>& contact, MoveEvents& events,
                         std::vector<std::uint8_t>& movetypes, world::TouchList& touches) {
    PlayerCod1& player = player_at(server, client);
    world::TraceContext trace = think_trace(ctx, client);
    trace.touches = &touches;
    {
        // The inner braces end the vehicle's absence right after the slices, before the body
        // refresh and well before weapon actions and touches, which need the vehicle in the world.
        const VehicleModelOut out(server, contact);
        step_player_move_cod1(steps, player, slot_at(server, client).command_time[1], cmd, trace,
                              level_weapons(server), events);
    }
    // Asked once after the move and given to each of its events, so they share one movetype byte
    // even when they come from different slices.
    movetypes.assign(events.size(), steps.step_movetype(player, cmd));
    // The mover's own body is passed through by its own traces, so one
    // refresh after the slices leaves every trace of them as it was.
    refresh_player_body(ctx, server, client);
}

// Step 8.
MoveResultCod1 finish_think_move_cod1(ServerViewCod1 server, ThinkContextCod1& ctx, std::size_t client,
                                      const TakenUsercmd& taken, const MoveEvents& events,
                                      std::span<const std::uint8_t> movetypes,
                                      const world::TouchList& touches) {
    PlayerSlotCod1& slot = slot_at(server, client);
    PlayerCod1& player = *slot.player;
    ThinkAccumulatorCod1& acc = ctx.accumulators[client];
    const UserCmdCod1& cmd = taken.cmd;
    record_think_events(acc, events, movetypes, cmd.server_time);
    MoveResultCod1 result;
    // Once set, this stays set until a flush resets the accumulator. Later thinks therefore keep
    // reporting the weapon, even if the player has gone back to the recorded one, and the
    // game-side record keeps up.
    if (acc.weapon_recorded && acc.recorded_weapon != player.move.ps.weapon) acc.weapon_differs = true;
    if (acc.weapon_differs) result.changed_weapon = static_cast<std::uint8_t>(player.move.ps.weapon);
    acc.usercmd = cmd;
    acc.holds_usercmd = true;

    result.playing = player.session() == LifeState::Playing;
    result.yaw = player.move.ps.viewangles[1];
    // The origin right after the move. client_think_usercmd_cod1 later compares it with the
    // player's origin to find out whether the weapon actions have moved him.
    result.origin = player.move.ps.origin;
    result.pm_type = pm_type_of(player);
    const ClientViewPoint view = client_view_point(slot);
    result.eye = view.eye;
    result.view_angles = view.angles;
    if (player.session() == LifeState::Playing) result.touched = touches.entities();
    result.on_ground = player.move.ps.on_ground;
    result.stance = player.move.ps.stance;
    result.buttons = cmd.buttons;

    slot.last_usercmd = cmd;
    // Moved on after the slices have run, since they take the old value as their start time. The
    // next usercmd's msec is counted from here.
    slot.command_time[1] = cmd.server_time;

    ThinkResultCod1& r = ctx.results[client];
    // The first time and packet are noted for the first usercmd that runs in the pass; the last
    // ones are overwritten by each that follows.
    if (r.usercmds_run == 0) {
        r.first_command_time = cmd.server_time;
        r.first_packet = taken.packet;
    }
    r.last_command_time = cmd.server_time;
    r.last_packet = taken.packet;
    r.buttons = cmd.buttons;
    ++r.usercmds_run;
    return result;
}

// Step 12.4: what the game-side record keeps of the move.
void copy_move_to_record(game::host::ClientGameState& record, const PlayerCod1& player,
                         const MoveResultCod1& result, const MoveEvents& events) {
    record.pm_type = result.pm_type;
    record.on_ground = result.on_ground;
    record.stance = result.stance;
    const PlayerMoveState& ps = player.move.ps;
    // The prone values count just for a player lying on the ground. On a turret or linked to a
    // vehicle the record gets 0 for both angles and 255 for the variant, so values of an earlier
    // prone stance do not linger.
    const bool prone = ps.stance == Stance::Prone && player.turret_index == NO_TURRET_INDEX &&
                       !player.vehicle_link.has_value();
    record.prone_direction = prone ? ps.prone_direction : 0.0f;
    record.prone_torso_pitch = prone ? ps.prone_torso_pitch : 0.0f;
    record.prone_variant = prone ? ps.variant : 255;
    // The record's weapon is written when the think saw a change and is otherwise left as it is.
    // The slots likewise follow an event 157 and are not copied after each move.
    if (result.changed_weapon) record.weapon = *result.changed_weapon;
    const bool slots_changed =
        std::any_of(events.begin(), events.end(), [](const MoveEvent& e) { return e.event == 157; });
    if (slots_changed) record.weapon_slots = ps.weaponslots;
}

}  // namespace

// Adds each event with the command time of its think and its movetype byte. A list of bytes
// shorter than the events is allowed; the rest get 0.
void record_think_events(ThinkAccumulatorCod1& acc, std::span<const MoveEvent> events,
                         std::span<const std::uint8_t> movetypes, std::int32_t time) {
    for (std::size_t i = 0; i < events.size(); ++i) {
        acc.events.push_back(
            ThinkEventCod1{events[i], time, i < movetypes.size() ? movetypes[i] : std::uint8_t{0}});
    }
}

// Moves the player from `start` to the command's time. The slice loop calls back into the adapter
// for each slice, and the events are added to what `events` already holds.
void step_player_move_cod1(ThinkStepsCod1& steps, PlayerCod1& player, std::int32_t start,
                           const UserCmdCod1& cmd, const world::TraceContext& context,
                           const game::weapon::WeaponTable& weapons, MoveEvents& events) {
    ThinkMove move(steps, player, weapons, events);
    run_move_slices_cod1(start, cmd, move, context);
}

namespace {

// A vehicle pushed or crushed the player: its damage reaches the scripts
// with the slots published, and the operations it queued run at once.
void run_vehicle_contact_damage(ServerViewCod1 server, ThinkStepsCod1& steps, ThinkContextCod1& ctx,
                                std::size_t client, const VehicleContactResult& contact) {
    // Flushed first, so that the events of the earlier moves are handled before the damage changes
    // the player.
    flush_think_accumulator(server, steps, ctx, client);
    LevelCod1* level = running_level(server);
    if (level == nullptr) return;
    sync_game_client_records(server, ctx);
    PlayerSlotCod1& slot = slot_at(server, client);
    PlayerCod1& player = player_at(server, client);
    // A vehicle whose entity is gone deals no damage, but the operations already queued for the
    // client still run below. The client's own come first, then those of the others.
    if (level->state->table().entity_handle_at(static_cast<std::uint32_t>(contact.vehicle))) {
        publish_player(*level, slot, client);
        steps.vehicle_contact_damage(*level, player, client, contact, ctx.game_time);
    }
    run_client_ops(*level, player, client, steps, ctx.game_time, slot.command_time[1]);
    refresh_player_body(ctx, server, client);
    run_pending_client_ops(server, steps, ctx, ctx.game_time);
}

}  // namespace

// One think, whose order matters: aim and vehicle contact, the move, publishing, weapon actions,
// the area link, touches, the use key, and last the operations all of these have queued. A
// spectator who follows someone skips the aim, the contact and the move, but its command time
// still advances and its entity is still updated.
void client_think_usercmd_cod1(ServerViewCod1 server, ThinkStepsCod1& steps, ThinkContextCod1& ctx,
                               std::size_t client) {
    const std::optional<TakenUsercmd> taken = take_next_usercmd_cod1(server, ctx, client);
    if (!taken) return;
    PlayerCod1& player = player_at(server, client);
    LevelCod1* level = running_level(server);
    const UserCmdCod1& cmd = taken->cmd;
    ThinkAccumulatorCod1& acc = ctx.accumulators[client];
    const SessionView& session = ctx.sessions[client];

    // Begin.
    player.move.ps.fall_damage_min_height = ctx.fall_damage_min_height;
    player.move.ps.fall_damage_max_height = ctx.fall_damage_max_height;
    // Noted once per accumulation and not per usercmd, so a flush compares with the weapon held
    // when the gathering began.
    if (!acc.weapon_recorded) {
        acc.recorded_weapon = static_cast<std::uint8_t>(player.move.ps.weapon);
        acc.weapon_recorded = true;
    }
    // Swapped before the follow logic, which needs the old buttons to tell a fresh press from a
    // held one.
    const std::uint8_t old_buttons = std::exchange(player.think.last_buttons, cmd.buttons);
    bool follows = false;
    std::optional<VehicleContactResult> contact;
    if (session.spectating) {
        const bool was_following = player.think.following;
        const std::uint32_t was_followed = player.think.followed_client;
        cycle_follow_target(player, session.spectator_client, session.permission, old_buttons, cmd.buttons,
                            ctx.slot_count, ctx.playing, ctx.teams);
        follows = player.think.following;
        // The follow target is changed here on the player itself, so the tracker is told; the next
        // sync could otherwise pass this client's record over.
        if (follows != was_following || player.think.followed_client != was_followed) ctx.record_sync.mark(client);
    }

    if (!follows) {
        steps.update_weapon_aim(player, client, taken->msec, ctx.t50);
        update_weapon_aim_cod1(player, player.move.ps.viewangles, taken->msec, ctx.t50,
                               level_weapons(server));
        // The contact is tested ahead of the move, because its result decides whether the vehicle
        // is taken out of the world for it. It needs a map and a level, and applies to variant 2
        // alone.
        if (ctx.world != nullptr && level != nullptr && player.move.ps.variant == 2 && !session.spectating) {
            contact = steps.vehicle_contact(*level, player, client, think_trace(ctx, client));
            if (contact && vehicle_contact_hurts(*contact))
                run_vehicle_contact_damage(server, steps, ctx, client, *contact);
        }
    }
    // Set after the contact, since contact damage flushes the accumulator and would wipe both
    // values.
    acc.present = true;
    acc.weapon_before = static_cast<std::uint8_t>(player.move.ps.weapon);

    MoveEvents events;
    std::vector<std::uint8_t> movetypes;
    world::TouchList touches;
    if (!follows) {
        run_think_move_cod1(server, steps, ctx, client, cmd, contact, events, movetypes, touches);
        if (!events.empty()) steps.client_log_ran_line(client, cmd.server_time, events);
    }
    steps.build_weapon_actions(player, client, events);
    // The actions are decided here from the move's events but carried out further down, after the
    // player has been published and its record updated, so that they act on the state after the
    // move.
    const WeaponActionsCod1 actions =
        build_weapon_actions(player, static_cast<std::uint32_t>(client), events, level_weapons(server),
                             ctx.game_time, cmd.server_time);
    if (level != nullptr) {
        level->radius_events.insert(level->radius_events.end(), actions.radius_events.begin(),
                                    actions.radius_events.end());
    }
    const MoveResultCod1 result =
        finish_think_move_cod1(server, ctx, client, *taken, events, movetypes, touches);
    // Runs right after the usercmd was put in the accumulator, which takes the events of this
    // think at once and leaves the later flushes mainly the weapon comparison.
    drive_player_animation(level, &player, steps, acc, client);
    for (const MoveEvent& e : events) {
        // These five events bring a fire kick. The kicks run after `result` has taken the yaw, the
        // eye and the view angles, so those are the values before the kick. They draw on the
        // level's random source, so without a level none is applied.
        if (e.event == 159 || e.event == 160 || e.event == 161 || e.event == 168 || e.event == 4261) {
            steps.view_kick(player, client, e);
            if (level != nullptr)
                apply_fire_kicks_cod1(player, level_weapons(server), e, *level->state->randoms.game);
        }
    }

    if ((cmd.buttons & BUTTON_USE) != 0) {
        const bool was_held = ctx.use_held[client] != 0;
        ctx.use_held[client] = 1;
        // Flushes on the press and not while the key is held: with the key up before, the usercmds
        // down, down, up, down flush at the first and the fourth.
        if (!was_held && level != nullptr) flush_think_accumulator(server, steps, ctx, client);
    } else {
        ctx.use_held[client] = 0;
    }

    if (level != nullptr) {
        PlayerSlotCod1& slot = slot_at(server, client);
        // Published before the weapon actions, and the entity's origin is set truncated, so that
        // scripts started by a shot find the player where this move ended.
        publish_player(*level, slot, client);
        set_client_entity_origin(*level, client, truncated(result.origin));
        if (game::host::ClientGameState* record =
                level->state->client_record(static_cast<std::uint32_t>(client))) {
            // The move is copied first and the drop applied after it, as copying a changed weapon
            // could otherwise undo what the drop wrote.
            copy_move_to_record(*record, player, result, events);
            drop_weapon_from_record(*record, actions);
        }
    }
    if (level != nullptr) steps.carry_out_weapon_actions(*level, player, client);
    run_weapon_actions(server, steps, ctx, actions.actions);

    if (level != nullptr) {
        const math::Vec3 origin = player.move.ps.origin;
        // The truncated origin is written again when the weapon actions left the player in place.
        // If they moved him, the entity keeps the origin it was given meanwhile.
        if (origin[0] == result.origin[0] && origin[1] == result.origin[1] && origin[2] == result.origin[2]) {
            set_client_entity_origin(*level, client, truncated(origin));
        }
        // Linked at the new place before the touch pass, which searches the area tree.
        link_player_entity_cod1(*level, player, client);
        // The eye was taken before the weapon actions, so it is shifted by as much as they moved
        // the player: moved up by 8, an eye at 60 becomes 68.
        const math::Vec3 eye{result.eye[0] + (origin[0] - result.origin[0]),
                             result.eye[1] + (origin[1] - result.origin[1]),
                             result.eye[2] + (origin[2] - result.origin[2])};
        sync_game_client_records(server, ctx);
        steps.touch_entity_triggers(*level, client, ctx.game_time, origin);
        // From here on the entity holds the exact origin, fractions included, for the touches with
        // solid entities and the use key. The trigger pass above ran with the origin set earlier.
        set_client_entity_origin(*level, client, origin);
        if (!result.touched.empty()) {
            level->state->dispatch_touch(static_cast<std::uint32_t>(client), result.touched);
        }
        steps.touch_notify_pair(*level, client, cmd.buttons, eye, player.move.ps.viewangles);
        // The use key can seat or unseat players, so the seats are settled before the turret views
        // are worked out from the player's place and stance.
        steps.apply_seat_transitions(server);
        steps.apply_turret_views(*level, player, client, origin, player.move.ps.stance,
                                 player.move.ps.viewangles);
        apply_think_turret_views(*level, player, origin, player.move.ps.stance, player.move.ps.viewangles);
    }

    if (level != nullptr) {
        const game::host::ClientGameState* record =
            level->state->client_record(static_cast<std::uint32_t>(client));
        const bool on_turret =
            record != nullptr && record->turret_use && !player.think.hold && player.session() == LifeState::Playing;
        // On a turret the accumulator is flushed at each usercmd, and the client's operations are
        // run even when none is reported as queued.
        if (on_turret) flush_think_accumulator(server, steps, ctx, client);
        if (on_turret || has_client_ops(*level, client)) {
            PlayerSlotCod1& slot = slot_at(server, client);
            run_client_ops(*level, *slot.player, client, steps, ctx.game_time, slot.command_time[1]);
            // The operations can have moved the player or changed its contents since the refresh
            // after the move.
            refresh_player_body(ctx, server, client);
        }
    }
    // Last, the work this think queued for any player, such as damage from its shots, so that the
    // next event of the pass starts with it done.
    run_pending_client_ops(server, steps, ctx, ctx.game_time);
}

}  // namespace brov::game::cod1
