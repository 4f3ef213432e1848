/*
 * Ties one loaded CoD2 level to the server that hosts it: client commands and joins go in, and
 * player states, entity snapshots and archived frames come out. The object owns the level, the
 * map's collision world and the per-slot client records, and the level state holds pointers back
 * into it from construction to destruction. A slot is filled by the record setup, marked as
 * playing by the begin step and emptied on disconnect, and the accessors in between treat an empty
 * slot as no client. Snapshots for one server time are built once, shared by the sending and the
 * archiving code, and dropped when the archive has taken them.
 */
#include "hosts/cod2/rules_level.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <string>
#include <utility>

#include "base/internal_error.h"
#include "game/builtins/cod2.h"
#include "game/cod1/attachments.h"
#include "game/cod2/blast.h"
#include "game/cod2/commands.h"
#include "game/cod2/end_frame.h"
#include "game/cod2/frame_snapshot.h"
#include "game/cod2/frame_state.h"
#include "game/cod2/missile.h"
#include "game/cod2/test_clients.h"
#include "game/cod2/weapon_records.h"
#include "game/cod2/wire.h"
#include "game/commands/say.h"
#include "game/commands/scoreboard.h"
#include "game/corpse.h"
#include "game/damage/combat_records.h"
#include "game/entity/table.h"
#include "game/host/client_fields.h"
#include "game/host/game_host.h"
#include "game/host/world_record_hooks.h"
#include "game/script/client_cells.h"
#include "game/script/script_structs.h"
#include "game/script/clients.h"
#include "game/script/context.h"
#include "game/script/damage.h"
#include "gsc/vm/throwaway_ctx.h"
#include "hosts/cod2/client_msg.h"
#include "hosts/cod2/link_services.h"
#include "hosts/cod2/turret_fire.h"
#include "world/collision/query.h"

namespace brov::hosts::cod2 {

namespace {

using game::cod2::Cod2ClientRecord;

constexpr std::string_view PLAYER_DAMAGE_CALLBACK = "CodeCallback_PlayerDamage";
}  // namespace

// The services are built on the first call and shared by every later caller in the process, so
// what one level load leaves in them is there for the next.
game::builtins::Cod2WeaponLoadServices& cod2_level_load_services() {
    static game::builtins::Cod2WeaponLoadServices services;
    return services;
}

// From here on the level state holds the addresses of this object's `cvars` and `configstrings`
// and of the object itself. Moving it to another address would leave those pointers at the old
// place.
Cod2LevelRules::Cod2LevelRules(game::script::Level loaded, std::shared_ptr<const Cod2MapData> data,
                               brov::cod2::Cod2LevelWorld level_world, game::cod2::Cod2PmoveSettings settings)
    : level(std::move(loaded)), map_data(std::move(data)), world(std::move(level_world)), pmove(std::move(settings)) {
    game::level::LevelState& state = *level.state;
    cvars = state.cvars();
    configstrings = state.configstrings();
    state.server.cvars = &cvars;
    state.server.configstrings = &configstrings;
    script_frame_time = state.level_clock.time;
    game::builtins::cod2_state(state).builtin_services = this;
    // A map without leafs gets no entity view. The sight methods below test for that and then hide
    // nothing.
    if (!world.map.leafs.empty()) entity_view_.emplace(world.map);
}

// Takes back the pointers that the level state holds into this object. The state can be null here,
// in which case there is nothing to undo.
Cod2LevelRules::~Cod2LevelRules() {
    if (level.state) {
        game::builtins::cod2_state(*level.state).builtin_services = nullptr;
        // The collision world and the link services are unhooked when the state still points at
        // this object's own. A pointer that was since set to something else is left as it is.
        if (world.collision && level.state->geometry.collision_world == world.collision.get())
            level.state->geometry.collision_world = nullptr;
        if (link_services && level.state->link_services == link_services.get())
            level.state->link_services = &game::default_link_services();
    }
}

game::cod2::Cod2HostState& Cod2LevelRules::host_state() { return game::builtins::cod2_state(*level.state); }

// Null stands both for a slot past the end and for one without a client. The pointer refers to the
// stored record, so it must not be kept across a disconnect or a new setup of the same slot.
Cod2ClientRecord* Cod2LevelRules::record(std::uint64_t slot) {
    if (slot >= records.size() || !records[slot]) return nullptr;
    return &*records[slot];
}

void Cod2LevelRules::cod2_corpse_frame() {
    (void)game::run_level_cod2_corpses(*level.state, host_state().corpses, world.collision.get(), level_time());
}

// The view is put together anew on each call and carries plain pointers to members of this object,
// so it is meant for the call at hand and must not outlive the object.
game::cod2::Cod2GameView Cod2LevelRules::game_view() {
    game::cod2::Cod2GameView view{level, records};
    view.collision = world.collision.get();
    view.level_time = level.state->level_clock.time;
    // An archive set from outside takes precedence over the level's own reader. The combat seams
    // below are chosen in the same way.
    view.archive = client_archive != nullptr ? client_archive : &archive_reader;
    view.weapon_files = &weapon_files;
    view.turret_info = &turret_info;
    // Made at the first view and kept for later ones, since the view receives a bare pointer and
    // something has to own the seams.
    if (!level_combat_seams) level_combat_seams = make_level_combat_seams(*this);
    view.seams = combat_seams != nullptr ? combat_seams : level_combat_seams.get();
    return view;
}

// The game code returns its log lines and commands as plain output, which is repacked here for the
// host to send. The `true` marks a command as meant for one client, the field that `callvote` sets
// from the kind of reply.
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

// The chat code needs a script context although no script is calling, so a temporary one is made
// on the level's VM for the length of this call.
ServerCommandQueue Cod2LevelRules::say(std::size_t slot, bool team_only, std::string_view message) {
    gsc::vm::ThrowawayCtx scratch(level.vm);
    return game::commands::client_say_command(
        *level.state, scratch.ctx, static_cast<std::uint32_t>(slot), false, 0,
        team_only ? game::commands::ChatMode::SayTeam : game::commands::ChatMode::Say, message);
}

// The slot is not used: the text is built from the level state alone, whichever client asks.
std::string Cod2LevelRules::scoreboard(std::size_t) {
    return game::commands::scoreboard_for_client(level.vm.atoms(), level.vm.heap(), *level.state);
}

ServerCommandQueue Cod2LevelRules::callvote(std::size_t slot, std::span<const std::string> words,
                                            std::int32_t server_time) {
    ServerCommandQueue pending;
    for (game::commands::CommandReply& reply :
         game::script::handle_callvote_command(level, static_cast<std::uint32_t>(slot), words, server_time)) {
        // The flag tells a reply to one client from one that goes out more widely. The client
        // number is narrowed to 8 bits, so it has to be below 256 to arrive unchanged.
        pending.push_back(QueuedServerCommand{0, reply.kind == game::commands::ReplyTo::Client,
                                              static_cast<std::uint8_t>(reply.client),
                                              std::move(reply.text)});
    }
    return pending;
}

// Copies the angles and origin of the client's record to the entry the game code shares. Without a
// record the entry keeps whatever it held, including its valid mark.
void Cod2LevelRules::publish_view(std::size_t slot) {
    const Cod2ClientRecord* rec = record(slot);
    if (rec == nullptr) return;
    game::cod2::Cod2ClientEntry& shared =
        game::builtins::cod2_client_record(*level.state, static_cast<std::uint32_t>(slot));
    shared.view_angles = rec->ps.viewangles;
    shared.current_origin = rec->ps.origin;
    shared.origin_valid = true;
}

// The slot must hold a record, as it is read here without a test. The view is settled first, then
// the record is reset to it, then a first move is run, and last the entity is placed.
void Cod2LevelRules::end_following(std::size_t slot, std::optional<std::string_view> session,
                                   std::int32_t server_time) {
    Cod2ClientRecord& rec = *records[slot];
    // Cleared ahead of the search for a view, so the following ends even when there is no view to
    // go on from and the method returns early.
    rec.follow_mode = game::cod2::FOLLOW_NONE;
    // The view to go on from: a frame held of the followed player, which is
    // given up then, else the followed player's record while it is in use.
    game::cod2::FollowView view;
    if (rec.followed_frame_state) {
        view = game::cod2::follow_view_of(*rec.followed_frame_state);
        // Given up after the view has been taken from it, because the view is read out of this
        // very state.
        rec.followed_frame_state.reset();
    } else if (const Cod2ClientRecord* followed = record(rec.followed_client)) {
        view = game::cod2::follow_view_of(followed->ps);
    } else {
        return;
    }
    // Must come before the first move below, which starts from the record as this leaves it.
    game::cod2::reset_after_following(rec, brov::at(host_state().client_entries, slot), slot, view, session, server_time);
    // The first move needs a world to trace against. Without one the client stays where the reset
    // has put it.
    if (world.collision) {
        world::TraceContext trace;
        trace.world = world.collision.get();
        game::cod2::initial_move_cod2(rec, server_time, trace, pmove, 1.0f);
    }
    // The origin is read from the record after the move, so that the entity stands where the
    // client ended up, while the yaw is still that of the view taken over.
    game::cod2::set_entity_origin_angles(level, slot, rec.ps.origin, view.yaw);
}

// Commands wait in two places, the level state's outgoing list and this object's own queue.
// Emptying one alone would let the other's commands go out later.
void Cod2LevelRules::drop_queued_commands() {
    level.state->outgoing.commands.clear();
    queued_commands.clear();
}

void Cod2LevelRules::set_client_name(std::size_t slot, std::string_view name) {
    // The list grows to reach the slot and never shrinks: with an empty list, slot 5 makes six
    // names, the first five of them empty. A name may thus be set before the client has a record,
    // and the record setup picks it up.
    if (names.size() <= slot) names.resize(slot + 1);
    names[slot] = std::string(name);
    // A new name in a later userinfo reaches the game record chat reads.
    game::level::LevelState& state = *level.state;
    if (slot < state.clients.records.size() && state.clients.records[slot].in_use())
        state.clients.records[slot].name = names[slot];
}

// The game code adds the test clients and reports each one, and the reports wait in a queue for
// the host to collect. The name is moved out because the returned list is not used again.
void Cod2LevelRules::cod2_run_test_clients() {
    for (game::cod2::Cod2AddedTestClient& added : game::cod2::cod2_run_test_clients(*level.state, records, frame_time))
        queued_test_clients.push_back(QueuedTestClient{added.slot, added.tag, std::move(added.name)});
}

// Sets a slot up for a new client, who starts as a spectator at the given point. The shared entry,
// pose, view motion and stored input are reset too, so nothing of the slot's last player carries
// over.
void Cod2LevelRules::cod2_init_client_record(std::size_t slot, const ViewPoint& at) {
    game::level::LevelState& state = *level.state;
    const auto number = static_cast<std::uint32_t>(slot);
    const std::string name = slot < names.size() ? names[slot] : std::string();
    // The connect event is queued with a copy of the name, so a later rename does not change what
    // this event carries.
    game::script::queue_client_event(level, game::level::ClientEvent{game::level::ClientEventKind::Connect, number, name});
    if (records.size() <= slot) records.resize(slot + 1);
    records[slot] = game::cod2::spectator_client_record(slot, at.origin, at.angles, frame_time);
    brov::at(host_state().client_entries, slot) = game::cod2::fresh_client_entry();
    game::host::ClientGameState& client = brov::at(state.clients.records, slot);
    client.state = 0;
    client.state_value = 0;
    // Stays false until `queue_client_begin` marks the client as playing.
    client.in_game = false;
    game::cod2::reset_client_pose_cod2(host_state().hit_poses, slot);
    // These two lists may be shorter than the slot number, in which case they hold nothing to
    // clear.
    if (slot < combat.view_motion.size()) combat.view_motion[slot] = {};
    if (slot < combat.stored_inputs.size()) combat.stored_inputs[slot] = {};
}

void Cod2LevelRules::queue_client_begin(std::size_t slot) {
    game::level::LevelState& state = *level.state;
    const auto number = static_cast<std::uint32_t>(slot);
    // Only a slot in use is marked as playing, but the begin event below is queued in either case.
    if (game::host::ClientGameState* client = state.client_record(number); client && client->in_use())
        client->in_game = true;
    game::script::queue_client_event(level, game::level::ClientEvent{game::level::ClientEventKind::Begin, number, {}});
}

// A menu is answered by name or by index. A given index wins, and the name is then looked up in
// the menu range of the config strings.
void Cod2LevelRules::client_command_to_script(std::size_t slot, const game::commands::MenuResponse& answer) {
    std::string menu = answer.menu_name;
    if (answer.menu_index) {
        // Emptied before the lookup, so an index that fails the checks yields an empty menu name
        // and not the one that came with the answer.
        menu.clear();
        const auto& range = engine::cs_layout_cod2().range(engine::ConfigStringKind::Menu);
        // Summed in 64 bits because the index comes with the client's answer: one near 2147483647
        // would overflow 32 bits when the start of the range is added.
        const std::int64_t index = std::int64_t{range.first} + *answer.menu_index;
        // A negative index would reach config strings that lie before the menus, one past `last`
        // those that lie after them, and the size test covers a table that ends inside the range.
        if (*answer.menu_index >= 0 && index <= std::int64_t{range.last} &&
            static_cast<std::size_t>(index) < configstrings.table.size()) {
            menu = configstrings.table[static_cast<std::size_t>(index)];
        }
    }
    const std::string texts[] = {menu, answer.response};
    const auto number = static_cast<std::uint32_t>(slot);
    // The text command event goes first and can stop the answer: when it returns false, no
    // "menuresponse" is sent.
    if (!game::script::client_text_command_event(level, number, texts)) return;
    game::script::notify_client_event(level, number, "menuresponse", texts);
}

void Cod2LevelRules::cod2_client_disconnect(std::size_t slot) {
    game::level::LevelState& state = *level.state;
    const auto number = static_cast<std::uint32_t>(slot);
    // A connect queued this frame runs before the leave.
    game::script::flush_client_callbacks(level, number);
    game::host::ClientGameState& client = brov::at(state.clients.records, slot);
    client.state = game::host::CLIENT_SLOT_FREE;
    client.in_game = false;
    // The radius damage below passes over entries without a valid hit test, so the player who left
    // can no longer be hit.
    brov::at(host_state().client_entries, slot).hit_test.valid = false;
    if (slot < records.size()) records[slot].reset();
    // The leaver's missiles fly on without an owner.
    for (game::cod2::Cod2Missile& missile : combat.missiles)
        if (missile.owner == slot) missile.owner.reset();
}

void Cod2LevelRules::cod2_kill_client(std::size_t slot) {
    Cod2ClientRecord* rec = record(slot);
    // Spectators and every move type numbered above them have no life to lose, so the kill does
    // nothing for them, nor for an empty slot.
    if (rec == nullptr || rec->ps.pm_type >= game::cod2::PM_SPECTATOR) return;
    game::level::LevelState& state = *level.state;
    const auto number = static_cast<std::uint32_t>(slot);
    // Both protection flags go before the callback runs, so the script finds a player who is no
    // longer protected.
    game::builtins::cod2_client_record(state, number).flags &=
        ~(game::builtins::COD2_FLAG_GOD | game::builtins::COD2_FLAG_DEMIGOD);
    game::level::PlayerCallbackValues& values = host_state().callback_values;
    // The second value is the death animation, picked before the callback starts because the
    // callback's arguments draw on these values.
    values = {0, game::builtins::cod2_pick_death_anim(state, number)};
    // The values are the callback's only while it starts.
    struct Clear {
        // Resets the values when the method is left, also when the callback throws, so that no
        // later callback sees this death's animation.
        game::level::PlayerCallbackValues& values;
        ~Clear() { values = {}; }
    } clear{values};
    (void)game::script::run_player_killed_callback(level, number);
}

// Repeats the slot test of `record`, which is not const and so cannot be called from here.
std::optional<std::int32_t> Cod2LevelRules::pm_type(std::size_t slot) const {
    if (slot >= records.size() || !records[slot]) return std::nullopt;
    return records[slot]->ps.pm_type;
}

// No result means that the slot has no client, while a client whose field gives no text yields an
// empty string. Callers can tell the two apart.
std::optional<SessionFieldsCod2> Cod2LevelRules::session_fields(std::size_t slot) {
    if (record(slot) == nullptr) return std::nullopt;
    gsc::vm::ThrowawayCtx scratch(level.vm);
    const auto number = static_cast<std::uint32_t>(slot);
    SessionFieldsCod2 fields;
    fields.sessionstate =
        game::host::client_field_text(*level.state, scratch.ctx, number, "sessionstate").value_or(std::string());
    fields.sessionteam =
        game::host::client_field_text(*level.state, scratch.ctx, number, "sessionteam").value_or(std::string());
    return fields;
}

namespace {

// CoD2 registers the model of a new attachment whatever the client's state,
// as every protocol but CoD 1.1's does in the shared attachment code.
constexpr std::int32_t ATTACHMENT_PROTOCOL_COD2 = 6;

// Lets the shared client code ask for attachments without knowing the protocol. It hands on each
// attachment as a pair, the model first and the tag second, in the order received.
class AttachmentIndicesCod2 final : public game::script::AttachmentIndices {
  public:
    std::vector<std::pair<std::uint32_t, std::uint32_t>> attachment_config_indices(game::level::LevelState& state,
                                                                                   gsc::vm::ScriptCtx& ctx,
                                                                                   std::uint32_t number) override {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
        for (const game::entity::Attachment& a :
             game::cod1::attachment_config_indices(state, ctx, number, ATTACHMENT_PROTOCOL_COD2)) {
            out.emplace_back(a.model, a.tag);
        }
        return out;
    }
};

}  // namespace

void Cod2LevelRules::complete_client_entry(std::size_t slot, brov::cod2::ClientState& entry) {
    gsc::vm::ThrowawayCtx scratch(level.vm);
    AttachmentIndicesCod2 attachments;
    const auto number = static_cast<std::uint32_t>(slot);
    // Every client's entry is completed each frame: one record, made in
    // place rather than in a list of one.
    const game::script::ClientEntityExtras extras =
        game::script::client_entity_state_extras_of(*level.state, scratch.ctx, number, attachments);
    game::cod2::cod2_set_client_entry_game_words(entry, extras.session_team, extras.model_index,
                                                 extras.attachments);
}

std::optional<std::string> Cod2LevelRules::read_entity_field(std::size_t slot, std::string_view name) {
    gsc::vm::ThrowawayCtx scratch(level.vm);
    return game::host::client_field_text(*level.state, scratch.ctx, static_cast<std::uint32_t>(slot), name);
}

// Stamps the level's clock, not the server's, so whatever compares this time has to use the level
// clock as well.
void Cod2LevelRules::mark_talking(std::size_t slot) {
    if (record(slot) == nullptr) return;
    game::level::LevelState& state = *level.state;
    game::builtins::cod2_client_record(state, static_cast<std::uint32_t>(slot)).last_voice_time =
        state.level_clock.time;
}

std::optional<brov::cod2::Cod2UserCmd> Cod2LevelRules::test_client_command(std::size_t slot) {
    game::level::LevelState& state = *level.state;
    // The command is chosen with the whole client list at hand, so a record is filled for every
    // slot, free ones included, and its index is the slot number.
    std::vector<game::script::TestClientRecordCod2> clients(state.clients.records.size());
    for (std::size_t i = 0; i < clients.size(); ++i) {
        clients[i].free = !state.clients.records[i].in_use();
        // Keeps the low 8 bits of the weapon number: 300 would become 44.
        clients[i].weapon = static_cast<std::uint8_t>(state.clients.records[i].weapon);
    }
    return game::script::random_test_client_cmd_cod2(state, clients, *host_state().random,
                                                     static_cast<std::uint32_t>(slot));
}

// Works in two passes. The players who are hit are gathered first with damage and direction, then
// a damage callback is queued for each. Entities that are not players are handled by the last
// call.
void Cod2LevelRules::cod2_radius_damage(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx, const math::Vec3& origin,
                                        float range, float max_damage, float min_damage) {
    game::damage::CombatState& combat = game::damage::combat_state(host);
    game::damage::ExplosionRecord mark;
    mark.origin = origin;
    // The explosion is recorded even when radius damage is being ignored, since the flag is tested
    // further down and for the players' part alone.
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
            // The scale can bring a small hit down to 0. Such a hit is dropped, so the script gets
            // no callback without damage.
            const std::int32_t damage = game::cod2::scale_blast_damage(hit.damage, host_state().radius_damage_scale);
            if (damage > 0) hits.push_back({number, damage, hit.direction});
        }
    }
    // Emptied before the extra arguments are asked for, so that values from another callback do
    // not end up in these calls.
    host_state().callback_values = {};
    for (const PlayerHit& hit : hits) {
        // The handle is looked up afresh, and a hit without a live entity is passed over, as the
        // call needs an entity to run on.
        const std::optional<game::entity::EntityHandle> player = game::host::live_client_handle(host, hit.client);
        if (!player) continue;
        const game::entity::EntityHandle world_entity = host.table().spawn_worldspawn(ctx);
        // The order is that of the script callback's parameters: inflictor, attacker, damage,
        // flags, means of death, weapon, point, direction and hit location. There is no inflictor,
        // and the world stands in as the attacker.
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
        // The number and generation together name this very entity, so the call is not aimed at a
        // later one that reuses the number.
        ctx.queue_script_call(ctx.intern_exact(game::script::CALLBACK_FILE), ctx.intern_exact(PLAYER_DAMAGE_CALLBACK),
                              gsc::Receiver::entity({player->number, player->generation}), std::move(full));
    }
    game::cod2::radius_damage_entities(host, ctx, world.collision.get(), origin, max_damage, min_damage, range);
}

// Tests the map's collision world alone. The flag and the entity passed in are not used, so no
// entity blocks the path.
bool Cod2LevelRules::bullet_trace_cod1(game::host::GameHost&, gsc::vm::ScriptCtx&, const math::Vec3& start,
                                       const math::Vec3& end, bool, std::optional<game::entity::EntityHandle>) {
    return bullet_path_clear_cod2(world.collision.get(), start, end);
}

// Works on a copy of the state, so the patched values never reach the record. `cod2_usercmd_base`
// applies the same rules without the copy, and a change to one must be made in the other.
std::optional<brov::cod2::Cod2PlayerState> Cod2LevelRules::cod2_build_player_state(std::size_t slot, std::int32_t) {
    Cod2ClientRecord* rec = record(slot);
    if (rec == nullptr) return std::nullopt;
    // The weapon values as the snapshots show them, which the client's
    // commands are written against.
    brov::cod2::Cod2PlayerState ps = rec->ps;
    const game::host::ClientGameState* client = level.state->client_record(static_cast<std::uint32_t>(slot));
    ps.weapon = client ? static_cast<std::int32_t>(client->weapon & 0xFFu) : 0;
    ps.fWeaponPosFrac = rec->weapons.fWeaponPosFrac;
    // A slot beyond the entries keeps the off-hand value of its own record, whereas a missing
    // client record above gives weapon 0.
    if (slot < host_state().client_entries.size())
        ps.offHandIndex = static_cast<std::int32_t>(host_state().client_entries[slot].offhand & 0xFFu);
    return ps;
}

std::optional<brov::cod2::Cod2UserCmd> Cod2LevelRules::cod2_usercmd_base(std::size_t slot) {
    // The three values `cod2_build_player_state` patches, read in place.
    const Cod2ClientRecord* rec = record(slot);
    if (rec == nullptr) return std::nullopt;
    const game::host::ClientGameState* client = level.state->client_record(static_cast<std::uint32_t>(slot));
    const std::int32_t weapon = client ? static_cast<std::int32_t>(client->weapon & 0xFFu) : 0;
    const std::int32_t offhand =
        slot < host_state().client_entries.size()
            ? static_cast<std::int32_t>(host_state().client_entries[slot].offhand & 0xFFu)
            : rec->ps.offHandIndex;
    return cod2_usercmd_from_player_state(rec->ps, weapon, offhand, rec->weapons.fWeaponPosFrac);
}

game::cod2::Cod2FrameStateWorld Cod2LevelRules::frame_state_world() {
    return game::cod2::Cod2FrameStateWorld{*level.state, records, client_objectives};
}

std::optional<brov::cod2::PlayerStateWire> Cod2LevelRules::cod2_build_frame_state(std::size_t slot,
                                                                                  std::int32_t team) {
    return game::cod2::cod2_build_player_state(frame_state_world(), slot, static_cast<std::uint32_t>(team));
}

// Builds the same state as the method above, but into storage the caller can use again from frame
// to frame.
bool Cod2LevelRules::cod2_build_frame_state_into(std::size_t slot, std::int32_t team,
                                                 brov::cod2::PlayerStateWire& out) {
    return game::cod2::cod2_build_player_state_into(frame_state_world(), slot,
                                                    static_cast<std::uint32_t>(team), out);
}

// Holds one snapshot, keyed by server time. Changes to the level after the first call for a time
// do not show until another time is asked for or the archive step drops it. The reference stays
// the same object, whose content the next build replaces.
const game::cod2::Cod2FrameSnapshot& Cod2LevelRules::frame_snapshot_at(std::int32_t server_time) {
    if (frame_snapshot_time_ != server_time) {
        // Unset first: should the build throw, no half-built frame is kept
        // as this time's.
        frame_snapshot_time_.reset();
        // The missiles are turned into wire form first because the snapshot build takes them as
        // input.
        game::cod2::cod2_missile_wires_into(combat.missiles, missile_wires_);
        game::cod2::cod2_build_frame_snapshot_into(level.vm.atoms(), level.vm.heap(), *level.state, records,
                                                   missile_wires_, event_times, server_time, frame_snapshot_);
        frame_snapshot_time_ = server_time;
    }
    return frame_snapshot_;
}

FrameSnapshotCod2 Cod2LevelRules::cod2_build_frame_snapshot(std::int32_t server_time) {
    FrameSnapshotCod2 out;
    cod2_build_frame_snapshot_into(server_time, out);
    return out;
}

void Cod2LevelRules::cod2_build_frame_snapshot_into(std::int32_t server_time, FrameSnapshotCod2& out) {
    // Clearing keeps the storage, so a caller that passes the same object each frame avoids most
    // new allocations.
    out.entities.clear();
    out.without_position.clear();
    out.send_rules.clear();
    const game::entity::EntityTable& table = level.state->table();
    const game::cod2::Cod2FrameSnapshot& snapshot = frame_snapshot_at(server_time);
    // One allocation for the frame's states, not one per doubling.
    out.entities.reserve(snapshot.size());
    for (const auto& [number, record] : snapshot) {
        out.entities.push_back(record.state);
        // Numbers from `SLAB_SIZE` up lie outside the entity table. Their state is still sent, but
        // there is no entity to look up a send rule for.
        if (number >= game::entity::SLAB_SIZE) continue;
        // Asking with the table's current generation finds whatever entity holds the number now.
        const game::entity::GameEntity* e = table.get(number, table.generation(number));
        if (e != nullptr && e->shown_only_to) {
            out.send_rules.push_back({number, SendRuleCod2::OnlyToClient, *e->shown_only_to});
        }
    }
}

void Cod2LevelRules::cod2_archive_snapshot(std::span<const brov::cod2::ClientState> entries,
                                           std::int32_t server_time) {
    // Copied from the level on each call, so `keeps_archive` answers with the setting as of the
    // last archive step and not as of the last script change.
    archive.enabled = level.state->clients.archive_states;
    if (!archive.enabled) return;
    gsc::vm::ThrowawayCtx scratch(level.vm);
    const auto team_of = [&](std::size_t slot) {
        return game::host::read_client_session_team(*level.state, scratch.ctx, static_cast<std::uint32_t>(slot));
    };
    const game::cod2::Cod2FrameSnapshot& snapshot = frame_snapshot_at(server_time);
    game::cod2::cod2_archive_frame(archive, frame_state_world(), snapshot, entries, team_of, level.state->level_clock.time);
    // The frame is over once it is archived. Dropping the time forces a new build even if the next
    // request names the same server time.
    frame_snapshot_time_.reset();
}

const brov::cod1::EntityWorldView* Cod2LevelRules::entity_world() const {
    return entity_view_ ? &*entity_view_ : nullptr;
}

// Without a view there is nothing to test against, so everything counts as seen.
bool Cod2LevelRules::entity_in_sight(const math::Vec3& eye, const brov::cod1::EntityCore& core) const {
    return !entity_view_ || entity_view_->in_sight(eye, core);
}

void Cod2LevelRules::entities_in_sight(const math::Vec3& eye, std::span<const EntityCoreCod2>,
                                       const game::level::SightTable& table, std::vector<std::uint8_t>& seen) const {
    // The eye's area, cluster and PVS row are found once for all the cores.
    if (entity_view_) {
        entity_view_->sees_all(entity_view_->eye_sight(eye), table, seen);
        return;
    }
    seen.resize(table.size());
    // Entries line up with the table by index. With no view to test, each one that has a position
    // is marked 1 and the rest 0.
    for (std::size_t i = 0; i < table.size(); ++i) seen[i] = table.positioned(i) ? 1 : 0;
}

bool Cod2LevelRules::keeps_archive() const { return archive.enabled; }

std::int32_t Cod2LevelRules::archive_frame_number() const {
    // The count is 64 bits wide and the frame number 32, so the number stops at 2147483647 instead
    // of wrapping to a negative one.
    return static_cast<std::int32_t>(std::min<std::uint64_t>(archive.count, std::numeric_limits<std::int32_t>::max()));
}

// Frames are numbered from the start of the archive, but only the latest are held. With a count of
// 100 and 40 frames held, the first is 60, so 60 to 99 can be asked for and other numbers give
// null.
const ArchivedFrameCod2* Cod2LevelRules::archived_frame(std::int32_t number) const {
    // Has to come before the cast below, which would turn -1 into a huge unsigned number.
    if (number < 0) return nullptr;
    const std::uint64_t first = archive.count - archive.frames.size();
    const auto wanted = static_cast<std::uint64_t>(number);
    if (wanted < first || wanted >= archive.count) return nullptr;
    // What was handed out stays valid until the archive next changes.
    if (archived_views_count_ != archive.count) {
        // Views handed out earlier die here. This runs on the first valid request after the count
        // has changed.
        archived_views_.clear();
        archived_views_count_ = archive.count;
    }
    if (const auto found = archived_views_.find(number); found != archived_views_.end()) return &found->second;
    // The oldest held frame is at the front: in the example above, frame 75 is at index 15.
    const game::cod2::Cod2ArchivedFrame& held = *archive.frames[static_cast<std::size_t>(wanted - first)];
    // The view holds its own copies of the states and client entries. Its time is shifted by the
    // level's start: a held time of 5000 with a start of 1000 becomes 6000.
    ArchivedFrameCod2 view;
    view.snapshot.entities.reserve(held.entities.size());
    for (const auto& [entity_number, record] : held.entities) view.snapshot.entities.push_back(record->state);
    if (held.client_entries) view.clients = *held.client_entries;
    // On the clock of `frame_time`, the server's, as the live frame's times
    // are read.
    view.time = static_cast<std::int32_t>(static_cast<std::uint32_t>(held.time) + level.start_time);
    return &archived_views_.emplace(number, std::move(view)).first->second;
}

std::int32_t Cod2LevelRules::archivetime(std::size_t slot) const {
    return game::script::entity_client_record(*level.state, static_cast<std::uint32_t>(slot));
}

// Goes to the level's script state and not to `records`, so no client record is looked for here.
void Cod2LevelRules::set_client_cell_archivetime(std::size_t slot, std::int32_t value) {
    game::script::set_client_cell_archivetime(*level.state, static_cast<std::uint32_t>(slot), value);
}

}  // namespace brov::hosts::cod2
