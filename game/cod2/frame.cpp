/*
 * Edits the stored player state for spawns, script operations, links and turret exits, and runs
 * the steps of one server frame in a fixed order. The edits are free functions that write into a
 * client record, while cod2_run_frame calls nothing but its steps interface, so the implementer of
 * that interface decides where each edit is applied. Code that turns a player's view works against
 * the angles in record.last_cmd, so that command must be current before a spawn, an angle change
 * or a turret exit.
 */
#include "game/cod2/frame.h"

#include "platform/tick_profile.h"
#include "platform/tick_trace.h"

namespace brov::game::cod2 {

namespace {

constexpr std::int32_t EV_ITEM_PICKUP = 144;
constexpr std::int32_t EV_AMMO_PICKUP = 145;
constexpr std::int32_t EF_TELEPORT = 0x2;

// Writes into a ring of four, so a fifth event overwrites the first. With eventSequence at 5 the
// event lands in slot 1 and the sequence becomes 6. The unsigned cast keeps the slot within 0 to 3
// even for a negative sequence.
void add_player_event(brov::cod2::Cod2PlayerState& ps, std::int32_t event, std::int32_t parm) {
    const std::size_t i = static_cast<std::uint32_t>(ps.eventSequence) % 4;
    ps.events[i] = event;
    ps.eventParms[i] = parm;
    ++ps.eventSequence;
}

// Gives the offset that, added to the command angle modulo 65536, yields the wanted angle. A
// wanted short of 100 with a command angle of 300 gives 65336, and 300 + 65336 wraps back to 100.
// Subtracting as unsigned avoids signed overflow.
std::int32_t short_minus(float angle, std::int32_t cmd_angle) {
    return static_cast<std::int32_t>(
        (static_cast<std::uint32_t>(angle_to_short_cod2(angle)) - static_cast<std::uint32_t>(cmd_angle)) & 0xFFFFu);
}

// The section open until the next one opens, or until the frame ends.
class Sections {
public:
    // The previous span is ended before the new one opens, so sections follow one another and
    // never nest.
    void open(std::string_view name) {
        platform::tick_profile_end_section(span_);
        span_ = platform::tick_profile_open(name);
    }
    // Closes the last section on every way out of the scope, including an exception thrown by a
    // step.
    ~Sections() { platform::tick_profile_end_section(span_); }

private:
    platform::ProfileSpan span_;
};

}  // namespace

SpawnDefaults cod2_spawn_defaults(host::SpawnMode kind) {
    switch (kind) {
        case host::SpawnMode::Playing:
            return {PM_NORMAL, PMF_SPAWNED, 800, 190, world::ENTITY_NUM_NONE};
        case host::SpawnMode::Spectator:
            return {PM_SPECTATOR, PMF_SPECTATOR | PMF_SPAWNED, 0, 400, 0};
        default: return {PM_INTERMISSION, PMF_SPAWNED, 800, 190, world::ENTITY_NUM_NONE};
    }
}

void apply_spawn(Cod2ClientRecord& record, Cod2ClientEntry& entry, std::size_t slot, const host::PendingSpawn& spawn,
                 std::int32_t t) {
    const SpawnDefaults defaults = cod2_spawn_defaults(spawn.spawn_mode);
    // Starts from a local state built from the old one. Fields not assigned below keep what
    // fresh_life_state gave them, and record.ps is replaced in one go once the copy is complete.
    brov::cod2::Cod2PlayerState ps = fresh_life_state(record.ps, slot, record.ps.eFlags);
    ps.commandTime = t;
    ps.pm_type = defaults.pm_type;
    ps.pm_flags = defaults.pm_flags;
    ps.gravity = defaults.gravity;
    ps.speed = defaults.speed;
    ps.groundEntityNum = defaults.ground_entity;
    ps.origin = spawn.origin;
    for (std::size_t i = 0; i < 3; ++i) ps.delta_angles[i] = short_minus(spawn.angles[i], record.last_cmd.angles[i]);
    ps.viewangles = spawn.angles;
    record.ps = ps;
    record.mirrored_up_to = 0;
    record.last_attacker.reset();
    record.kick_start_time = 0;
    record.side_kick = 0.0f;
    record.forward_kick = 0.0f;
    record.weapon_angles = {};
    record.damage_taken = 0;
    record.damage_dir = {};
    record.damage_from_world = false;
    record.follow_mode = FOLLOW_NONE;
    record.followed_frame_state.reset();
    record.weapons = Cod2WeaponState{};
    ++entry.spawn_counter;
}

void apply_player_op(Cod2ClientRecord& record, const host::ClientOp& op) {
    brov::cod2::Cod2PlayerState& ps = record.ps;
    switch (op.kind) {
        case host::ClientOp::EVENT:
            // Only these two event numbers are translated; others add nothing. The parameter is
            // cut to its low byte, so 300 is stored as 44.
            if (op.event == 146) add_player_event(ps, EV_ITEM_PICKUP, op.parameter & 0xFF);
            else if (op.event == 148) add_player_event(ps, EV_AMMO_PICKUP, op.parameter & 0xFF);
            break;
        case host::ClientOp::SET_ORIGIN:
            ps.origin = op.vector;
            ps.velocity = {};
            // Toggled, not set, so that two teleports in a row each change the bit: 0, then 2,
            // then 0 again.
            ps.eFlags ^= EF_TELEPORT;
            break;
        case host::ClientOp::SET_ANGLES:
            for (std::size_t i = 0; i < 3; ++i) ps.delta_angles[i] = short_minus(op.vector[i], record.last_cmd.angles[i]);
            ps.viewangles = op.vector;
            break;
        default: break;
    }
}

// Switches only between the normal and linked move types, so a player in another type is left
// alone and a repeated call changes nothing. Velocity is cleared on linking, not on unlinking.
void apply_player_link(Cod2ClientRecord& record, bool unlink) {
    brov::cod2::Cod2PlayerState& ps = record.ps;
    if (unlink) {
        if (ps.pm_type == PM_NORMAL_LINKED) ps.pm_type = PM_NORMAL;
    } else if (ps.pm_type == PM_NORMAL) {
        ps.pm_type = PM_NORMAL_LINKED;
        ps.velocity = {};
    }
}

// Returns the final origin, which is one unit above the given exit point.
std::array<float, 3> release_turret_user(Cod2ClientRecord& record, const std::array<float, 3>& exit,
                                         world::Stance stance) {
    brov::cod2::Cod2PlayerState& ps = record.ps;
    if (stance != world::Stance::None)
        add_player_event(ps, EV_STANCE_FORCE_STAND + world::stance_code(stance), 0);
    ps.origin = {exit[0], exit[1], exit[2] + 1.0f};
    // Pitch and roll are levelled by cancelling the command angle: a command pitch of 500 gives
    // 65036, which sums to 0 modulo 65536. Yaw is rebased so the player keeps facing the same way.
    ps.delta_angles = {
        static_cast<std::int32_t>((0u - static_cast<std::uint32_t>(record.last_cmd.angles[0])) & 0xFFFFu),
        short_minus(ps.viewangles[1], record.last_cmd.angles[1]),
        static_cast<std::int32_t>((0u - static_cast<std::uint32_t>(record.last_cmd.angles[2])) & 0xFFFFu),
    };
    ps.viewangles[0] = 0.0f;
    ps.viewangles[2] = 0.0f;
    ps.eFlags = (ps.eFlags & ~EF_TURRET) ^ EF_TELEPORT;
    ps.viewlocked = 0;
    ps.viewlocked_entNum = world::ENTITY_NUM_NONE;
    record.turret_state = TurretSeat::Off;
    return ps.origin;
}

std::vector<std::uint32_t> run_client_move_cod2(Cod2ClientRecord& record, const brov::cod2::Cod2UserCmd& cmd,
                                                const world::TraceContext& trace, const Cod2PmoveSettings& settings,
                                                float weapon_speed_scale) {
    return pmove_from_entity_cod2(record.ps, cmd, record.last_cmd, trace, settings, weapon_speed_scale);
}

// Sets commandTime 100 behind the command, so for t = 5000 the move spans 4900 to 5000. The time
// is stamped on a copy of the last command, and the list the move returns is dropped.
void initial_move_cod2(Cod2ClientRecord& record, std::int32_t t, const world::TraceContext& trace,
                       const Cod2PmoveSettings& settings, float weapon_speed_scale) {
    brov::cod2::Cod2UserCmd cmd = record.last_cmd;
    cmd.server_time = t;
    record.ps.commandTime = t - 100;
    (void)run_client_move_cod2(record, cmd, trace, settings, weapon_speed_scale);
}

// An entry is due when its time is at or before now: at 1000, entries for 900 and 1000 are freed
// and 1001 is kept. The list is settled before any callback runs, so a callback may append to it
// without disturbing the loop, and its entry waits for a later call.
void free_expired_entities(std::vector<DeferredEntityFree>& frees, std::int32_t now,
                           const std::function<void(std::uint32_t number, std::uint32_t generation)>& free) {
    std::vector<DeferredEntityFree> due;
    std::vector<DeferredEntityFree> kept;
    for (const DeferredEntityFree& entry : frees) (entry.time <= now ? due : kept).push_back(entry);
    frees = std::move(kept);
    for (const DeferredEntityFree& entry : due) free(entry.number, entry.generation);
}

void cod2_run_frame(Cod2FrameSteps& steps, std::int32_t t) {
    Sections sections;
    sections.open("frame/drops");
    steps.place_items_at_tags();
    steps.begin_frame(t);
    platform::tick_trace("Scr_RunThreads");
    sections.open("frame/scripts");
    steps.run_threads(t);
    // Items the scripts dropped are placed in the same frame.
    sections.open("frame/drops");
    steps.place_items_at_tags();
    sections.open("frame/test clients");
    steps.run_test_clients();
    platform::tick_trace("G_RunFrame entities");
    sections.open("frame/mantle and weapons");
    steps.mantle_and_weapons();
    sections.open("frame/missiles");
    steps.run_missiles();
    sections.open("frame/corpses");
    steps.cod2_corpse_frame();
    sections.open("frame/spawns");
    // Spawns queued while these run wait for the next frame.
    for (const host::PendingSpawn& spawn : steps.take_spawns()) {
        platform::tick_trace("ClientSpawn slot {}", spawn.client);
        steps.spawn(spawn);
    }
    sections.open("frame/script ops");
    // Runs after the spawns because apply_spawn replaces the whole player state, and an origin or
    // angle change made before it would be lost.
    steps.script_ops();
    sections.open("frame/end frames");
    steps.end_frames();
    platform::tick_trace("identify_clients");
    sections.open("frame/identify");
    steps.identify_clients();
    platform::tick_trace("CheckVote");
    sections.open("frame/vote");
    steps.check_vote();
}

}  // namespace brov::game::cod2
