/*
 * Advances a CoD4 level by one frame and turns what scripts asked of players into changes of their
 * state. A player's state is a flat array of 32-bit words inside its client record in HostState,
 * while the shared LevelState holds the clock, the request queues and the general client records.
 * run_level_frame_cod4 fixes the order: touches and scripts come first and fill the queues, the
 * apply and run functions then drain them, and entities, end frames, poses and the archive work on
 * the result. Steps owned by other game parts go through the LevelFrameStepsCod4 passed in, so a
 * caller can replace single steps without changing the order.
 */
#include "game/cod4/level.h"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

#include "base/internal_error.h"
#include "base/text.h"
#include "cod4/net/wire.h"
#include "game/area/area_tree.h"
#include "game/builtins/client.h"
#include "game/combat/temp_entities.h"
#include "game/cod4/client_move.h"
#include "game/cod4/client_record.h"
#include "game/cod4/collision_world.h"
#include "game/cod4/damage.h"
#include "game/cod4/dropped_weapons.h"
#include "game/cod4/corpses.h"
#include "game/cod4/end_frame.h"
#include "game/cod4/explosion.h"
#include "game/cod4/hit_boxes_pose.h"
#include "game/cod4/pmove_wire.h"
#include "game/cod4/poses_archive.h"
#include "game/cod4/frame_routines.h"
#include "game/cod4/missile.h"
#include "game/cod4/player_poses.h"
#include "game/cod4/trace_bodies.h"
#include "game/cod4/turret.h"
#include "game/cod4/vehicle_pass.h"
#include "game/cod4/weapon_cache.h"
#include "game/cod4/wire.h"
#include "game/combat/temp_entities.h"
#include "game/commands/vote_step.h"
#include "game/entity_states/entity_state_pass.h"
#include "game/wire/wire_protocol.h"
#include "game/script/script_passes.h"
#include "game/script/touch.h"
#include "platform/tick_profile.h"
#include "game/host/client_fields.h"
#include "game/host/level_state.h"
#include "game/host/world_record_hooks.h"
#include "game/script/context.h"
#include "platform/tick_trace.h"
#include "world/entity_numbers.h"

namespace brov::game::cod4 {

namespace {

using brov::cod4::PlayerStateSlots;

// Each constant is the index of a named field in the player's word array. The words are unsigned,
// so float fields must go through slot_float and set_slot_float, and signed fields are cast before
// they are compared.
constexpr std::size_t PS_PM_TYPE = ps_slot_cod4("pm_type");
constexpr std::size_t PS_PM_FLAGS = ps_slot_cod4("pm_flags");
constexpr std::size_t PS_WEAP_FLAGS = ps_slot_cod4("weapFlags");
constexpr std::size_t PS_OTHER_FLAGS = ps_slot_cod4("otherFlags");
constexpr std::size_t PS_E_FLAGS = ps_slot_cod4("eFlags");
constexpr std::size_t PS_CLIENT_NUM = ps_slot_cod4("clientNum");
constexpr std::size_t PS_WEAPONSTATE = ps_slot_cod4("weaponstate");
constexpr std::size_t PS_GRAVITY = ps_slot_cod4("gravity");
constexpr std::size_t PS_COMMAND_TIME = ps_slot_cod4("commandTime");
constexpr std::size_t PS_VIEW_HEIGHT_TARGET = ps_slot_cod4("viewHeightTarget");
constexpr std::size_t PS_VIEW_HEIGHT_CURRENT = ps_slot_cod4("viewHeightCurrent");
constexpr std::size_t PS_VIEWLOCKED_ENTNUM = ps_slot_cod4("viewlocked_entNum");
constexpr std::size_t PS_THROWBACK_OWNER = ps_slot_cod4("throwBackGrenadeOwner");
constexpr std::size_t PS_DOF_NEAR_BLUR = ps_slot_cod4("dofNearBlur");
constexpr std::size_t PS_DOF_FAR_BLUR = ps_slot_cod4("dofFarBlur");
constexpr std::size_t PS_SPRINT_START = ps_slot_cod4("sprintState.lastSprintStart");
constexpr std::size_t PS_SPRINT_END = ps_slot_cod4("sprintState.lastSprintEnd");
constexpr std::array<std::size_t, 3> PS_ORIGIN{ps_slot_cod4("origin[0]"), ps_slot_cod4("origin[1]"),
                                               ps_slot_cod4("origin[2]")};
constexpr std::array<std::size_t, 3> PS_VELOCITY{ps_slot_cod4("velocity[0]"), ps_slot_cod4("velocity[1]"),
                                                 ps_slot_cod4("velocity[2]")};

constexpr std::uint64_t OP_SET_ORIGIN = 3;
constexpr std::uint64_t OP_SET_ANGLES = 4;
// All bits set, which is -1 when read as a signed number. It ends the queue of player operations.
constexpr std::uint64_t OP_QUEUE_END = ~std::uint64_t{0};
constexpr std::int32_t LINK_QUEUE_END = 2;
constexpr std::uint32_t EF_TELEPORT_COD4 = 0x2u;
// The mask includes the teleport bit 0x2, so a spawn carries the old value of that bit over and
// can then flip it. The turret bits 0x300 are outside the mask and are lost at a spawn.
constexpr std::uint32_t EF_KEPT_AT_SPAWN_COD4 = 0x100002u;
constexpr std::uint32_t EF_TURRET_BITS_COD4 = 0x300u;
constexpr std::uint32_t WEAP_FLAG_NIGHT_VISION_COD4 = 0x40u;
constexpr std::uint32_t PMF_SPAWNED_COD4 = 1024u;
constexpr std::uint32_t NO_ENTITY_NUMBER_COD4 = world::ENTITY_NUM_NONE;
constexpr std::int32_t WEAPONSTATE_FIRING_COD4 = 5;
constexpr std::int32_t PM_LINKED_LIMIT_COD4 = 7;

math::Vec3 slot_origin(const PlayerStateSlots& slots) {
    return {slot_float(slots, PS_ORIGIN[0]), slot_float(slots, PS_ORIGIN[1]), slot_float(slots, PS_ORIGIN[2])};
}

// A cvar that does not exist reads as 0, just as if it had been set to 0.
std::int32_t cvar_int_lenient(const CvarStore& cvars, std::string_view name) {
    const Cvar* cvar = cvar_find(cvars, name);
    return cvar != nullptr ? parse_int_lenient(cvar->value) : 0;
}

// Only queues the event for the player's entity. No script runs inside this call, so callers may
// go on changing player state after it.
void queue_player_notify(level::LevelState& state, entity::EntityHandle player, std::string event,
                         std::vector<gsc::Value> args = {}) {
    state.script.pending_notifies.push_back(host::PendingNotify{std::move(event), player, std::move(args)});
}

}  // namespace

// The gate to a player's state. It checks the number against both client arrays, so after a
// non-null result callers index either one without a test of their own. The number stays 64 bits
// wide so that an oversized one from a queue is caught here and not cut down to a valid slot. The
// pointer leads into the record's player and must not be used once that player is gone.
PlayerStateSlots* used_player_slots_cod4(script::Level& level, std::uint64_t client) {
    level::LevelState& state = *level.state;
    HostState& cod4 = cod4_host_state(state);
    if (client >= cod4.client_records.size() || client >= state.clients.records.size()) {
        internal_error("a CoD4 slot number past the client records");
    }
    ClientRecordCod4& record = cod4.client_records[client];
    if (!record.player) return nullptr;
    return &record.player->ps;
}

std::vector<std::uint32_t> RunningLevelStepsCod4::client_move(script::Level& level, std::uint32_t client,
                                                              const brov::cod4::Cod4UserCmd& cmd) {
    // The movement gets its own copy, so the caller's command stays as it was. A move that did not
    // take place returns an empty list, which looks the same as a move that touched nothing.
    brov::cod4::Cod4UserCmd move = cmd;
    std::optional<ClientMoveResultCod4> moved = client_move_cod4(level, client, move);
    if (!moved) return {};
    return std::move(moved->touches);
}

void RunningLevelStepsCod4::client_team_hud(script::Level& level, std::uint32_t slot) {
    client_team_hud_cod4(level, slot, true);
}

void RunningLevelStepsCod4::client_end_frame(script::Level& level, std::uint32_t slot) {
    cod4_client_end_frame(level, slot);
}

void RunningLevelStepsCod4::poses_and_history(script::Level& level) { poses_and_history_cod4(level); }

void RunningLevelStepsCod4::update_player_anim_clock(script::Level& level, std::uint32_t client) {
    update_level_player_anim_clock_cod4(level, client);
}

void RunningLevelStepsCod4::archive_frame(script::Level& level) { archive_frame_cod4(level); }

void RunningLevelStepsCod4::player_damage_effects(script::Level& level) { player_damage_effects_cod4(level); }

void RunningLevelStepsCod4::corpse_pass(script::Level& level) { run_level_corpses_cod4(level); }

const host::Cod4TraceWorld* RunningLevelStepsCod4::trace_world(script::Level& level) {
    return cod4_host_state(*level.state).trace_world.get();
}

std::uint32_t RunningLevelStepsCod4::point_contents(script::Level& level, const math::Vec3& point) {
    const TraceWorldCod4* traces = cod4_host_state(*level.state).trace_world.get();
    return traces ? traces->world().clipmap_point_contents(point) : 0;
}

LevelFrameStepsCod4& running_level_steps_cod4() {
    static RunningLevelStepsCod4 steps;
    return steps;
}

// An absent world is stored as a null trace world, not as a wrapper around null. The null tests in
// trace_world, point_contents and the dropped weapon step depend on that.
void keep_collision_world_cod4(HostState& state, std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4> world) {
    state.trace_world =
        world ? std::make_shared<const TraceWorldCod4>(std::move(world), trace_clip_filter_hit_cod4) : nullptr;
}

void set_view_angles_cod4(script::Level& level, std::uint32_t client) {
    level::LevelState& state = *level.state;
    // The slot has to be tested before the next line, which dereferences the record's player
    // unchecked.
    if (used_player_slots_cod4(level, client) == nullptr) return;
    set_view_angles_cod4(level, client, read_ps_slots_cod4(*cod4_host_state(state).client_records[client].player));
}

// Copies the given position outward and does not write it back to the player's slots. A caller
// that changes the slots must do so before it publishes, or the other records keep the old place.
void set_view_angles_cod4(script::Level& level, std::uint32_t client, const PlayerStateCod4& ps) {
    if (used_player_slots_cod4(level, client) == nullptr) return;
    level::LevelState& state = *level.state;
    HostState& cod4 = cod4_host_state(state);
    const math::Vec3 origin = ps.origin;
    const std::int32_t pm_type = ps.pm_type;
    const float height = body_height_cod4(static_cast<std::uint32_t>(ps.pm_flags));

    host::ClientGameState& record = state.clients.records[client];
    record.pm_type = static_cast<std::uint8_t>(pm_type);
    record.on_ground = ps.groundEntityNum != NO_ENTITY_NUMBER_COD4;
    record.origin = origin;
    // This is a world height, not an offset: an origin at z 100 with a current view height of 60
    // gives 160.
    record.eye_height = origin[2] + ps.viewHeightCurrent;
    record.view_angles = {ps.viewangles[0], ps.viewangles[1]};
    record.position_word = 0;
    if (const std::optional<entity::EntityHandle> h = host::live_client_handle(state, client)) {
        // The entity gets the yaw alone, so its box and model do not tilt when the player looks up
        // or down. A view of pitch 30 and yaw 90 is written as (0, 90, 0), while the game record
        // above keeps both.
        script::write_origin_angles_closure(level.vm, state, *h, origin, {0.0f, ps.viewangles[1], 0.0f});
    }

    std::vector<TraceBody>& bodies = cod4.frame.trace_bodies;
    // Kind and number must both match, because the list can hold bodies that are not players.
    auto body = std::find_if(bodies.begin(), bodies.end(), [&](const TraceBody& b) {
        return b.kind == TRACE_BODY_PLAYER && b.number == client;
    });
    // Movement types above 3 have no body in the world, and a spawn of type 4 or 5 lands here. The
    // early return also leaves player_height at its former value.
    if (pm_type > 3) {
        if (body != bodies.end()) bodies.erase(body);
        if (client < state.geometry.area_tree.links.size()) area::area_unlink_entity(state.geometry.area_tree, client);
        return;
    }
    // Only a body already in the list is moved. A missing one is not added here, and of its box
    // only the top changes with the stance.
    if (body != bodies.end()) {
        body->origin = origin;
        body->maxs[2] = height;
    }
    record.player_height = height;
    builtins::link_player_box(state, client, origin, {-15.0f, -15.0f, 0.0f}, {15.0f, 15.0f, height},
                              PLAYER_BODY_CONTENTS_COD4, true);
}

void reset_spawn_tables_cod4(HostState& state, std::uint32_t client) {
    // The firing records of a client join this reset when the level keeps
    // them. The fresh player state counts its events from 0 again, so the
    // entity's copy starts over with it.
    brov::at(state.last_pm_flags, client) = 0;
    brov::at(state.end_frame.damage, client) = DamageStateCod4{};
    brov::at(state.end_frame.event_rings, client).last_sequence = 0;
}

void apply_player_ops_cod4(script::Level& level) {
    const std::vector<host::ClientOp> ops = std::exchange(level.state->clients.ops, {});
    HostState& cod4 = cod4_host_state(*level.state);
    for (const host::ClientOp& op : ops) {
        // The queue was emptied before the loop, so entries behind the end marker are dropped and
        // not kept for the next frame.
        if (op.kind == OP_QUEUE_END) break;
        PlayerStateSlots* slots = used_player_slots_cod4(level, op.client);
        if (slots == nullptr) continue;
        const ClientRecordCod4& record = cod4.client_records[op.client];
        if (op.kind == OP_SET_ANGLES) {
            // Null until the client has sent its first command.
            const brov::cod4::Cod4UserCmd* cmd = record.last_usercmd ? &*record.last_usercmd : nullptr;
            set_client_view_angles_cod4(*slots, slot_origin(*slots), op.vector, cmd);
        } else if (op.kind == OP_SET_ORIGIN) {
            // The origin has to be in the slots before set_view_angles_cod4 runs below, since that
            // overload reads the position back from them. The teleport bit is flipped rather than
            // set, so that a move shows as a change even when the bit was already on.
            for (std::size_t axis = 0; axis < 3; ++axis) set_slot_float(*slots, PS_ORIGIN[axis], op.vector[axis]);
            (*slots)[PS_E_FLAGS] ^= EF_TELEPORT_COD4;
            set_view_angles_cod4(level, static_cast<std::uint32_t>(op.client));
        }
    }
}

void apply_link_ops_cod4(script::Level& level) {
    const std::vector<ClientLinkOp> ops = std::exchange(level.state->clients.link_ops, {});
    HostState& cod4 = cod4_host_state(*level.state);
    for (const ClientLinkOp& op : ops) {
        // This test must come before the one on the low bit: the end marker 2 is even and would
        // otherwise be taken for a link.
        if (op.kind == LINK_QUEUE_END) break;
        PlayerStateSlots* slots = used_player_slots_cod4(level, op.client);
        if (slots == nullptr) continue;
        ClientRecordCod4& record = cod4.client_records[op.client];
        std::uint32_t& pm_type = (*slots)[PS_PM_TYPE];
        // Odd kinds unlink and even kinds link. A movement type outside the pairs 0/1 and 7/8
        // stays as it is, but the record's linked flag changes all the same.
        if ((op.kind & 1) != 0) {
            record.linked = false;
            if (pm_type == 1) pm_type = 0;
            else if (pm_type == 8) pm_type = 7;
        } else {
            record.linked = true;
            if (pm_type == 7) pm_type = 8;
            else if (pm_type == 0) pm_type = 1;
            // A linked player keeps no speed of its own. Unlinking does not restore the old
            // velocity, so the player starts again from rest.
            for (const std::size_t at : PS_VELOCITY) set_slot_float(*slots, at, 0.0f);
        }
    }
}

void queue_player_notifies_cod4(script::Level& level) {
    level::LevelState& state = *level.state;
    HostState& cod4 = cod4_host_state(state);
    // The two arrays are sized separately, so the loop stops at the shorter one.
    const std::size_t count = std::min(cod4.client_records.size(), cod4.frame.weapon_notify.size());
    for (std::uint32_t client = 0; client < count; ++client) {
        PlayerStateSlots* found = used_player_slots_cod4(level, client);
        if (found == nullptr) continue;
        const std::optional<entity::EntityHandle> player = host::live_client_handle(state, client);
        // A player without a live entity is skipped before its told state is touched. A change
        // made meanwhile is therefore still announced once the entity exists.
        if (!player) continue;
        const PlayerStateSlots& slots = *found;
        WeaponNotifyCod4& told = cod4.frame.weapon_notify[client];
        // Compares with what was last announced, so a switch away and back between two calls sends
        // nothing.
        if (told.current_weapon != told.announced_weapon) {
            told.announced_weapon = told.current_weapon;
            const std::vector<WeaponDefCod4>& weapons = cod4.weapon_table.records;
            // Index 0 stands for no weapon. With five records, index 4 gives the last name, while
            // 5 gives "none" instead of reading past the list.
            const std::string name = told.current_weapon == 0 || told.current_weapon >= weapons.size()
                                         ? std::string("none")
                                         : weapons[told.current_weapon].name;
            queue_player_notify(state, *player, "weapon_change",
                                {gsc::Value::string(level.vm.atoms().intern_exact(name))});
        }
        const bool firing = static_cast<std::int32_t>(slots[PS_WEAPONSTATE]) == WEAPONSTATE_FIRING_COD4 &&
                            static_cast<std::int32_t>(slots[PS_PM_TYPE]) < PM_LINKED_LIMIT_COD4;
        const bool night_vision = (slots[PS_WEAP_FLAGS] & WEAP_FLAG_NIGHT_VISION_COD4) != 0;
        const auto sprint_start = static_cast<std::int32_t>(slots[PS_SPRINT_START]);
        // Sprinting means the last start is later than the last end. A start at 5000 with an end
        // at 4000 counts as sprinting; once the end becomes 5600 it does not, and a start of 0
        // means no sprint has begun.
        const bool sprinting = sprint_start != 0 && sprint_start > static_cast<std::int32_t>(slots[PS_SPRINT_END]);
        // Each pair joins the remembered flag with its present value. The order must match the
        // rows of EVENTS below, as one index serves both.
        const std::array<std::pair<bool*, bool>, 3> changes{
            std::pair{&told.firing, firing}, std::pair{&told.night_vision, night_vision},
            std::pair{&told.sprinting, sprinting}};
        static constexpr std::array<std::array<const char*, 2>, 3> EVENTS{{
            {"end_firing", "begin_firing"},
            {"night_vision_off", "night_vision_on"},
            {"sprint_end", "sprint_begin"},
        }};
        // A change of firing from false to true picks row 0, column 1, which is "begin_firing".
        // The remembered flag is updated along with it, so a state that lasts is told once.
        for (std::size_t i = 0; i < changes.size(); ++i) {
            auto [stored, now] = changes[i];
            if (*stored == now) continue;
            *stored = now;
            queue_player_notify(state, *player, EVENTS[i][now ? 1 : 0]);
        }
    }
}

void free_queued_entities_cod4(script::Level& level) {
    level::LevelState& state = *level.state;
    const std::vector<entity::EntityHandle> frees = std::exchange(cod4_host_state(state).frame.entities_to_free, {});
    host::WorldRecordHooks hooks(state);
    for (const entity::EntityHandle h : frees) entity::free_entity(state.table(), hooks, h.number, h.generation);
}

// Replaces a player's state with a new life and lets it take its first movement step. The new
// state is built apart from the old one, because some of the old flags are still needed while it
// is built.
void run_pending_spawns_cod4(script::Level& level, LevelFrameStepsCod4& steps) {
    level::LevelState& state = *level.state;
    HostState& cod4 = cod4_host_state(state);
    const std::vector<host::PendingSpawn> spawns = std::exchange(state.clients.spawns, {});
    for (const host::PendingSpawn& spawn : spawns) {
        if (spawn.spawn_mode == host::SpawnMode::End) break;
        platform::tick_trace("ClientSpawn slot {}", spawn.client);
        const std::int32_t inactivity = cvar_int_lenient(state.cvars(), "g_inactivity");
        const std::int32_t gravity = cvar_int_lenient(state.cvars(), "g_gravity");
        const auto client = static_cast<std::uint32_t>(spawn.client);
        // The turret has to be left while the old state is in place. The new flags drop the turret
        // bits, and with them the sign that the player was using a gun.
        if (PlayerStateSlots* old = used_player_slots_cod4(level, spawn.client)) {
            if (((*old)[PS_OTHER_FLAGS] & OTHER_FLAG_PLAYER_COD4) != 0 &&
                ((*old)[PS_E_FLAGS] & EF_TURRET_BITS_COD4) != 0) {
                steps.dismount_turret_of(level, client);
            }
        }
        // Looked up afresh because the dismount step ran in between and may have changed the slot.
        PlayerStateSlots* old = used_player_slots_cod4(level, spawn.client);
        if (old == nullptr) continue;
        const std::int32_t t = state.level_clock.time;

        PlayerStateSlots fresh = brov::cod4::new_player_state_cod4().ps;
        // Old flags of 0x100302 become 0x100002 under the mask and 0x100000 after the flip; old
        // flags of 0x300 become 0x2. The teleport bit thus differs from the former life each time.
        fresh[PS_E_FLAGS] = ((*old)[PS_E_FLAGS] & EF_KEPT_AT_SPAWN_COD4) ^ EF_TELEPORT_COD4;
        fresh[PS_CLIENT_NUM] = client;
        fresh[PS_VIEWLOCKED_ENTNUM] = NO_ENTITY_NUMBER_COD4;
        fresh[PS_THROWBACK_OWNER] = NO_ENTITY_NUMBER_COD4;
        fresh[PS_VIEW_HEIGHT_TARGET] = 60;
        set_slot_float(fresh, PS_VIEW_HEIGHT_CURRENT, 60.0f);
        static constexpr std::array<std::uint32_t, 3> PM_TYPE_OF_KIND{0, 4, 5};
        const auto kind = static_cast<std::uint8_t>(spawn.spawn_mode);
        // Mode values 0, 1 and 2 give movement types 0, 4 and 5, and a higher value also gives 5
        // instead of reading past the table.
        fresh[PS_PM_TYPE] = PM_TYPE_OF_KIND[kind < 3 ? kind : 2];
        fresh[PS_PM_FLAGS] = PMF_SPAWNED_COD4;
        set_slot_float(fresh, PS_DOF_NEAR_BLUR, 6.0f);
        set_slot_float(fresh, PS_DOF_FAR_BLUR, 1.8f);

        ClientRecordCod4& record = cod4.client_records[client];
        record.max_health = state.clients.records[client].max_health;
        ++record.spawn_count;
        const brov::cod4::Cod4UserCmd* cmd = record.last_usercmd ? &*record.last_usercmd : nullptr;
        set_client_view_angles_cod4(fresh, spawn.origin, {0.0f, spawn.yaw, 0.0f}, cmd);
        fresh[PS_GRAVITY] = static_cast<std::uint32_t>(gravity);
        // Sets the clock 100 ms back so that the first move, stamped with t below, has time to
        // cover. At t = 5000 the command time starts at 4900.
        fresh[PS_COMMAND_TIME] = static_cast<std::uint32_t>(t - 100);

        *old = fresh;
        // These fields sit in the record outside the player state, so replacing the state does not
        // clear them. A link from the former life would otherwise outlast the spawn.
        record.linked = false;
        record.follow_target = -1;
        // The cvar is in seconds and the clock in milliseconds: 120 at time 5000 gives 125000. A
        // value of 0 puts the deadline at the spawn time itself.
        record.inactivity_deadline = t + inactivity * 1000;
        reset_spawn_tables_cod4(cod4, client);

        // An intermission spawn makes no move. The animation clock is updated for a playing spawn
        // alone, and before the move.
        if (spawn.spawn_mode != host::SpawnMode::Intermission) {
            if (spawn.spawn_mode == host::SpawnMode::Playing) steps.update_player_anim_clock(level, client);
            // Works on a copy, so the stored last command keeps its own time. A client that has
            // sent none moves with a default command.
            brov::cod4::Cod4UserCmd move = record.last_usercmd.value_or(brov::cod4::Cod4UserCmd{});
            move.server_time = t;
            const std::vector<std::uint32_t> touched = steps.client_move(level, client, move);
            if (!touched.empty()) state.dispatch_touch(client, touched);
        }
        // The move and the touch handlers ran since the last lookup, so the slot is checked again.
        // Setting the time here also covers an intermission spawn, which would otherwise stay 100
        // ms behind.
        if (PlayerStateSlots* now = used_player_slots_cod4(level, spawn.client)) {
            (*now)[PS_COMMAND_TIME] = static_cast<std::uint32_t>(t);
        }
    }
    // Once after the whole queue is enough, since the call covers the host state and not a single
    // client.
    sync_weapon_cache_cod4(cod4);
}

namespace {

constexpr std::uint32_t FIRST_BODY_ENTITY_COD4 = 64;
// Exclusive end: the body entities are numbers 64 to 71.
constexpr std::uint32_t BODY_ENTITY_END_COD4 = 72;

// Decodes each player's words into a typed copy. Writes to the slots after this call do not show
// in the copies, and an empty slot is reset so that a departed player's last state does not
// linger.
void refresh_player_view(script::Level& level) {
    HostState& cod4 = cod4_host_state(*level.state);
    std::vector<std::optional<PlayerStateCod4>>& view = cod4.frame.player_view;
    for (std::size_t slot = 0; slot < cod4.client_records.size() && slot < view.size(); ++slot) {
        const ClientRecordCod4& record = cod4.client_records[slot];
        if (record.player) {
            view[slot] = read_ps_slots_cod4(*record.player);
        } else {
            view[slot].reset();
        }
    }
}

void free_handles(level::LevelState& state, const std::vector<entity::EntityHandle>& handles) {
    host::WorldRecordHooks hooks(state);
    for (const entity::EntityHandle h : handles) entity::free_entity(state.table(), hooks, h.number, h.generation);
}

// The brush models among the entities' network states, in number order.
std::vector<BrushModelEntityState> collect_brush_models(script::Level& level) {
    level::LevelState& state = *level.state;
    // Every frame asks for these states, so the records and their words are
    // kept from one frame to the next on the frame's thread. Only the states
    // that can carry the brush-model solid are built: no other is one.
    thread_local std::vector<wire::EntityStateRecord> rows;
    thread_local std::vector<EntityStateCod4> states;
    // The rows keep their storage between frames, so the returned count, not the size of the
    // vector, says how many belong to this call.
    const std::size_t count = entity_states::collect_brush_solid_states_into(
        level.vm.atoms(), level.vm.heap(), state, wire::cod2_wire_protocol(),
        entity_states::default_entity_state_sources(), rows);
    // Without this the kept vector would still hold the states of the frame before. Rows that have
    // no CoD4 translation are left out.
    states.clear();
    for (std::size_t i = 0; i < count; ++i) {
        if (std::optional<EntityStateCod4> translated = translate_entity_state_cod4(rows[i])) {
            states.push_back(*translated);
        }
    }
    std::vector<BrushModelEntityState> models;
    // The cursor is carried from one call to the next, so each search resumes where the last one
    // stopped until none is found.
    std::size_t at = 0;
    while (std::optional<BrushModelEntityState> model = next_brush_model_entity_cod4(states, at)) {
        models.push_back(*model);
    }
    return models;
}

}  // namespace

void RunningLevelStepsCod4::missile_pass(script::Level& level) {
    missile_pass_cod4(level, default_missile_pass_services_cod4());
}

void RunningLevelStepsCod4::dismount_turret_of(script::Level& level, std::uint32_t client) {
    if (const auto turret = turret_of_client_cod4(level.state->linking.turrets, client)) {
        dismount_turret_cod4(level, *turret);
    }
}

void RunningLevelStepsCod4::release_departed_turrets(script::Level& level) {
    const HostState& cod4 = cod4_host_state(*level.state);
    for (const entity::EntityHandle turret : turret_list_cod4(level.state->linking.turrets)) {
        const TurretRecord& gun = level.state->linking.turrets.at(turret);
        // A free gun is skipped first, as its user number means nothing then. A user past the
        // client records counts as departed, and that bound is tested before the record is
        // indexed.
        if (gun.in_use == TurretUse::Free) continue;
        if (gun.user < cod4.client_records.size() && cod4.client_records[gun.user].player) continue;
        dismount_turret_cod4(level, turret);
    }
}

void RunningLevelStepsCod4::turret_and_vehicle_pass(script::Level& level) {
    turret_and_vehicle_pass_cod4(level, default_vehicle_pass_services_cod4());
}

void run_level_frame_cod4(script::Level& level, std::int32_t level_time, LevelFrameStepsCod4& steps) {
    level::LevelState& state = *level.state;
    HostState& cod4 = cod4_host_state(state);
    // Must be saved before the clock is overwritten, because the script phase needs the old time
    // as its start.
    cod4.previous_level_time = state.level_clock.time;
    state.level_clock.time = level_time;
    const auto slot_count = static_cast<std::uint32_t>(cod4.client_records.size());

    platform::tick_trace("G_TouchTriggers");
    {
        platform::ProfileScope phase("frame/touch triggers");
        for (std::uint32_t slot = 0; slot < slot_count; ++slot) {
            const PlayerStateSlots* slots = used_player_slots_cod4(level, slot);
            // Touching needs both a used slot and a live entity, since the triggers are run for
            // the client's entity.
            if (slots == nullptr || !host::live_client_handle(state, slot)) continue;
            script::touch_entity_triggers(level, slot, level_time, slot_origin(*slots));
            if (!cod4.items.empty()) pickup_dropped_weapons_cod4(level, slot);
        }
    }
    {
        platform::ProfileScope phase("frame/scripts");
        // Taken right before the scripts, so the typed copies hold the positions as the touch
        // phase left them.
        refresh_player_view(level);
        platform::tick_trace("Scr_RunThreads");
        // A local start time is handed over, so previous_level_time keeps its value. For a frame
        // from 5000 to 5050 the passes get 5000 and 5050.
        std::int32_t frame_time = cod4.previous_level_time;
        script::run_script_passes(level, frame_time, level_time, false);
    }
    {
        platform::ProfileScope phase("frame/script ops");
        // The order matters. Moves and links act on the present life, and spawns come last so that
        // a new life is not moved or linked by requests meant for the old one. Notifies compare
        // states before the spawns, so what a spawn changes is told in a later frame.
        apply_player_ops_cod4(level);
        apply_link_ops_cod4(level);
        queue_player_notifies_cod4(level);
        free_queued_entities_cod4(level);
        steps.player_damage_effects(level);
        run_pending_spawns_cod4(level, steps);
    }
    {
        platform::ProfileScope phase("frame/entities");
        // A temp entity only carries its event to the snapshots of its
        // lifetime; freed later, it would hold its number to the level's end.
        combat::free_spent_temp_entities(state, level_time);
        steps.corpse_pass(level);
        for (std::uint32_t n = FIRST_BODY_ENTITY_COD4; n < BODY_ENTITY_END_COD4; ++n) {
            bodies::update_body_flags(state.body_queue, n, level_time, wire::cod2_wire_protocol());
        }
        // Without a trace world the dropped weapons stay where they are. Contents are asked
        // through steps as well, so that a replaced step answers both kinds of query.
        if (const host::Cod4TraceWorld* traces = steps.trace_world(level)) {
            const DroppedWeaponWorldCod4 world{
                *traces, [&](const math::Vec3& point) { return steps.point_contents(level, point); }};
            run_dropped_weapon_motion_cod4(level, world);
        }
        // Rebuilt whole in each frame, after the corpses and dropped weapons and before the
        // missile, turret and vehicle passes.
        cod4.brush_models = collect_brush_models(level);
        steps.missile_pass(level);
        free_handles(state, expire_timed_entities(cod4.timed_entities, level_time));
        free_handles(state, expire_explosion_events_cod4(cod4.explosion_events, level_time));
        steps.turret_and_vehicle_pass(level);
        (void)level.vm.run_pass_untimed(state);
    }
    {
        // The step runs no section, so the bots' workers are not woken for
        // it: a woken worker spins until a job or a rest comes, and the
        // wake-up tends to put a spinning worker on the frame thread's own
        // processor, so the frame thread waited out the worker's 4 ms spin
        // before it could reach the rest (up to a tenth of a core with 32
        // bots). A section publishing its job wakes the workers itself.
        platform::ProfileScope phase("frame/trace bodies");
        store_trace_bodies_cod4(cod4);
    }
    {
        platform::ProfileScope phase("frame/mantle and hud");
        expire_mantle_blocks_cod4(level);
        // Runs for empty slots too, unlike the end frames below, so the step itself has to cope
        // with a slot without a player.
        for (std::uint32_t slot = 0; slot < slot_count; ++slot) steps.client_team_hud(level, slot);
    }
    {
        platform::ProfileScope phase("frame/end frames");
        // The loop below skips empty slots, so a gun whose user has left would not be released
        // there.
        steps.release_departed_turrets(level);
        for (std::uint32_t slot = 0; slot < slot_count; ++slot) {
            if (used_player_slots_cod4(level, slot) != nullptr) steps.client_end_frame(level, slot);
        }
    }
    {
        platform::ProfileScope phase("end frames/poses");
        // Waits until the end frames of all used slots are done, so that no player's pose is taken
        // while another's frame is still open.
        steps.poses_and_history(level);
    }
    {
        platform::ProfileScope phase("frame/vote and archive");
        platform::tick_trace("CheckVote");
        // CoD4's tally queues its passed or failed message for every client
        // itself, so nothing comes back to hand on.
        (void)commands::run_check_vote(level.vm, state, level_time);
        steps.archive_frame(level);
    }
}

}  // namespace brov::game::cod4
