/*
 * Closes a client's server frame by turning what the level knows about it (session, health,
 * pending damage, settings from scripts) into the slots of its player state. The session decides
 * the path: intermission and spectators leave early, while living and dead players get their slots
 * written, then the use hints, animation and turret steps, and last their new events are copied to
 * the entity's ring. Requests marked as pending are taken and cleared as they are read, so a
 * second call in the same frame would not see them. Several steps go through a services object
 * that the caller passes in. The order matters, since later steps read slots that earlier ones
 * wrote.
 */
#include "game/cod4/end_frame.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "base/internal_error.h"
#include "base/text.h"
#include "base/kept_by_revision.h"
#include "engine/cvars.h"
#include "game/anim/player_anim_lookup.h"
#include "game/cod4/client_move.h"
#include "game/cod4/client_think.h"
#include "game/cod4/hit_boxes_pose.h"
#include "game/cod4/host_state.h"
#include "game/cod4/pmove_anim.h"
#include "game/cod4/player_anim_tables.h"
#include "game/cod4/pmove_wire.h"
#include "game/cod4/spectator.h"
#include "game/cod4/turret.h"
#include "game/cod4/use_key_hints.h"
#include "game/cod4/view_geometry.h"
#include "game/host/client_fields.h"
#include "game/host/level_state.h"
#include "gsc/vm/throwaway_ctx.h"
#include "math/x87.h"

namespace brov::game::cod4 {
namespace {

using brov::cod4::PlayerStateSlots;

// Indexes into the player state's slot array, found by field name at compile time. Float fields
// live in the same array and go through slot_float and set_slot_float.
constexpr std::size_t EF_PM_TYPE = ps_slot_cod4("pm_type");
constexpr std::size_t EF_PM_FLAGS = ps_slot_cod4("pm_flags");
constexpr std::size_t EF_WEAP_FLAGS = ps_slot_cod4("weapFlags");
constexpr std::size_t EF_OTHER_FLAGS = ps_slot_cod4("otherFlags");
constexpr std::size_t EF_E_FLAGS = ps_slot_cod4("eFlags");
constexpr std::size_t EF_GRAVITY = ps_slot_cod4("gravity");
constexpr std::size_t EF_SPEED = ps_slot_cod4("speed");
constexpr std::size_t EF_LEGS_ANIM = ps_slot_cod4("legsAnim");
constexpr std::size_t EF_TORSO_ANIM = ps_slot_cod4("torsoAnim");
constexpr std::size_t EF_EVENT_SEQUENCE = ps_slot_cod4("eventSequence");
// The player's last four events; the event with sequence number n is in entry n & 3, its parameter
// at the same index.
constexpr std::array<std::size_t, 4> EF_EVENTS{ps_slot_cod4("events[0]"), ps_slot_cod4("events[1]"),
                                               ps_slot_cod4("events[2]"), ps_slot_cod4("events[3]")};
constexpr std::array<std::size_t, 4> EF_EVENT_PARMS{ps_slot_cod4("eventParms[0]"), ps_slot_cod4("eventParms[1]"),
                                                    ps_slot_cod4("eventParms[2]"), ps_slot_cod4("eventParms[3]")};
constexpr std::size_t EF_VIEWMODEL_INDEX = ps_slot_cod4("viewmodelIndex");
constexpr std::array<std::size_t, 3> EF_ORIGIN{ps_slot_cod4("origin[0]"), ps_slot_cod4("origin[1]"),
                                               ps_slot_cod4("origin[2]")};
constexpr std::array<std::size_t, 3> EF_VELOCITY{ps_slot_cod4("velocity[0]"), ps_slot_cod4("velocity[1]"),
                                                 ps_slot_cod4("velocity[2]")};
constexpr std::array<std::size_t, 3> EF_VIEWANGLES{ps_slot_cod4("viewangles[0]"), ps_slot_cod4("viewangles[1]"),
                                                   ps_slot_cod4("viewangles[2]")};
constexpr std::size_t EF_DAMAGE_EVENT = ps_slot_cod4("damageEvent");
constexpr std::size_t EF_DAMAGE_YAW = ps_slot_cod4("damageYaw");
constexpr std::size_t EF_DAMAGE_PITCH = ps_slot_cod4("damagePitch");
constexpr std::size_t EF_DAMAGE_COUNT = ps_slot_cod4("damageCount");
constexpr std::size_t EF_RADAR = ps_slot_cod4("radarEnabled");
constexpr std::size_t EF_LOCATION = ps_slot_cod4("locationSelectionInfo");
constexpr std::size_t EF_MOVE_SPEED_SCALE = ps_slot_cod4("moveSpeedScaleMultiplier");
constexpr std::size_t EF_PERKS = ps_slot_cod4("perks");
constexpr std::size_t EF_AIM_SPREAD = ps_slot_cod4("aimSpreadScale");
constexpr std::size_t EF_WEAPON = ps_slot_cod4("weapon");
constexpr std::size_t EF_SHELLSHOCK_INDEX = ps_slot_cod4("shellshockIndex");
constexpr std::size_t EF_SHELLSHOCK_TIME = ps_slot_cod4("shellshockTime");
constexpr std::size_t EF_SHELLSHOCK_DURATION = ps_slot_cod4("shellshockDuration");
constexpr std::array<std::size_t, 6> EF_DOF{ps_slot_cod4("dofNearStart"), ps_slot_cod4("dofNearEnd"),
                                            ps_slot_cod4("dofFarStart"),  ps_slot_cod4("dofFarEnd"),
                                            ps_slot_cod4("dofNearBlur"),  ps_slot_cod4("dofFarBlur")};

// Cleared as a group before the end frame sets the flag of a playing client, so no bit of an
// earlier view stays on.
constexpr std::uint32_t OTHER_FLAGS_VIEW_BITS = 0x1cu;
constexpr std::uint32_t EF_TURRET_BITS = 0x300u;
constexpr std::uint32_t EF_PINGED = 0x400000u;
constexpr std::uint32_t WEAP_FLAG_DISABLED = 0x80u;
constexpr std::uint32_t PMF_FROZEN = 0x800u;
constexpr std::uint32_t PMF_SHELLSHOCK = 0x10000u;
constexpr std::uint32_t PM_INTERMISSION = 5;
// The order of these values matters: the checks below compare with <, <= and >, and a dead player
// who is linked gets PM_DEAD + 1.
constexpr std::uint32_t PM_LAST_STAND = 6;
constexpr std::uint32_t PM_DEAD = 7;
constexpr std::int32_t DAMAGE_COUNT_CAP = 127;
constexpr float AIM_SPREAD_CAP = 255.0f;
constexpr std::int32_t DAMAGE_COUNT_HOLD_MS = 500;
constexpr std::uint32_t NO_DAMAGE_DIRECTION = 255;
constexpr std::uint8_t TEAM_ANY_OTHER = 3;
// Events the client entity never carries: the player's own feedback.
constexpr std::array<std::uint8_t, 14> PLAYER_ONLY_EVENTS{6, 7, 8, 13, 14, 19, 20, 31, 32, 33, 34, 37, 42, 43};

void set_bit(std::uint32_t& word, std::uint32_t bit, bool on) { word = on ? (word | bit) : (word & ~bit); }
math::Vec3 slot_vec(const PlayerStateSlots& ps, const std::array<std::size_t, 3>& at) {
    return {slot_float(ps, at[0]), slot_float(ps, at[1]), slot_float(ps, at[2])};
}

// A cvar that does not exist is parsed as empty text, so a missing setting raises no error here.
std::int32_t cvar_int(const CvarStore& cvars, std::string_view name) {
    const Cvar* cvar = cvar_find(cvars, name);
    return parse_int_lenient(cvar != nullptr ? std::string_view(cvar->value) : std::string_view());
}

// Truncated toward zero, NaN 0, saturating at the 32-bit limits.
std::int32_t saturating_i32(double x) {
    // Has to come first: comparisons with NaN are false, so it would reach the cast, which is
    // undefined for NaN and for values out of range.
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (x <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(x);
}

// Takes in the damage gathered since the last call: fills the damage slots, widens the aim spread
// and sets the view kick, then clears the pending amount. Without damage it only lets an old count
// run out.
void damage_feedback(HostState& cod4, std::uint32_t client, PlayerStateSlots& ps, std::int32_t max_health,
                     std::int32_t level_time) {
    DamageStateCod4& damage = cod4.end_frame.damage[client];
    // Still the type from before this end frame, which writes the new one after this call.
    const auto pm_type = static_cast<std::int32_t>(ps[EF_PM_TYPE]);
    // A maximum health below 1 also ends here, which keeps the division below from dividing by
    // zero.
    if (damage.pending_amount < 1 || max_health < 1) {
        // The kick time lies 20 ms before the hit, so the count really holds for 480 ms. For a hit
        // at 8000 the kick time is 7980; at 8480 the difference is 500 and the count stays, at
        // 8481 it is cleared.
        if (level_time - damage.kick_time > DAMAGE_COUNT_HOLD_MS && pm_type < static_cast<std::int32_t>(PM_DEAD)) {
            ps[EF_DAMAGE_COUNT] = 0;
        }
    } else if (pm_type <= static_cast<std::int32_t>(PM_LAST_STAND)) {
        // Damage as a percentage of maximum health, rounded down: 30 of 150 gives 20, and 200 of
        // 100 is cut to 127. The product is taken in 64 bits so that large damage cannot overflow.
        const auto count = static_cast<std::int32_t>(
            std::min<std::int64_t>(std::int64_t{damage.pending_amount} * 100 / max_health, DAMAGE_COUNT_CAP));
        const bool has_direction = damage.pending_direction_flag == 1;
        if (has_direction) {
            const math::Vec3 angles = vector_to_angles_cod4(damage.pending_direction);
            // Degrees become 256ths of a turn: 90 gives 64.
            ps[EF_DAMAGE_PITCH] = static_cast<std::uint32_t>(saturating_i32(double{angles[0]} / 360.0 * 256.0));
            ps[EF_DAMAGE_YAW] = static_cast<std::uint32_t>(saturating_i32(double{angles[1]} / 360.0 * 256.0));
        } else {
            ps[EF_DAMAGE_PITCH] = NO_DAMAGE_DIRECTION;
            ps[EF_DAMAGE_YAW] = NO_DAMAGE_DIRECTION;
        }
        // Goes up with each hit taken in, so two hits with equal values still differ in this slot.
        ++ps[EF_DAMAGE_EVENT];
        ps[EF_DAMAGE_COUNT] = static_cast<std::uint32_t>(count);
        // The percentage is added to the spread up to the cap: 200 + 80 stays at 255.
        set_slot_float(ps, EF_AIM_SPREAD,
                       std::min(slot_float(ps, EF_AIM_SPREAD) + static_cast<float>(count), AIM_SPREAD_CAP));
        damage.last_direction_flag = damage.pending_direction_flag;
        damage.last_direction = damage.pending_direction;
        // Saved before the pending flag is cleared. The pending direction itself is not cleared,
        // so it can still be read for the kick.
        const std::int32_t flag = damage.pending_direction_flag;
        damage.pending_amount = 0;
        damage.pending_direction_flag = 0;
        const std::optional<math::Vec3> direction =
            (flag & 1) != 0 ? std::optional<math::Vec3>(damage.pending_direction) : std::nullopt;
        const DamageKickCod4 kick = damage_kick_cod4(count, direction, slot_vec(ps, EF_VIEWANGLES), level_time);
        damage.kick_time = kick.time;
        damage.kick_angles = {kick.pitch, kick.yaw};
    }
    // Runs on every path, with or without damage, so the fraction follows the slot: 127.5 gives
    // 0.5.
    damage.aim_spread_fraction = slot_float(ps, EF_AIM_SPREAD) / 255.0f;
}

void write_body_record(HostState& cod4, std::uint32_t client, const PlayerStateSlots& ps) {
    ClientBodyCod4& body = cod4.motion.bodies.at(client);
    body.in_use = true;
    body.origin = slot_vec(ps, EF_ORIGIN);
    body.velocity = slot_vec(ps, EF_VELOCITY);
    body.height = body_height_cod4(ps[EF_PM_FLAGS]);
    body.yaw = slot_float(ps, EF_VIEWANGLES[1]);
    body.entity_flags = ps[EF_E_FLAGS];
    body.legs_anim = ps[EF_LEGS_ANIM];
    body.torso_anim = ps[EF_TORSO_ANIM];
}

// Hands the events added since the last call on to the entity's ring, leaving out the player's own
// feedback.
void copy_events(EntityEventRingCod4& ring, const PlayerStateSlots& ps) {
    const auto sequence = static_cast<std::int32_t>(ps[EF_EVENT_SEQUENCE]);
    // Only the last four events still exist in the slots. With the last sequence at 1 and now 8,
    // copying starts at 4, since 1 to 3 have been overwritten. The test keeps the subtraction from
    // underflowing near the lowest 32-bit value.
    const std::int32_t back =
        sequence < std::numeric_limits<std::int32_t>::min() + 4 ? std::numeric_limits<std::int32_t>::min() : sequence - 4;
    for (std::int64_t i = std::max(ring.last_sequence, back); i < sequence; ++i) {
        // Going through unsigned gives the right entry for negative numbers too: -1 falls in entry
        // 3.
        const std::size_t at = static_cast<std::size_t>(static_cast<std::uint64_t>(i) & 3u);
        const auto event = static_cast<std::uint8_t>(ps[EF_EVENTS[at]]);
        const auto parm = static_cast<std::uint8_t>(ps[EF_EVENT_PARMS[at]]);
        // A skipped event takes no place in the entity's ring, but it counts as seen and is not
        // looked at again.
        if (std::find(PLAYER_ONLY_EVENTS.begin(), PLAYER_ONLY_EVENTS.end(), event) != PLAYER_ONLY_EVENTS.end()) {
            continue;
        }
        ring.events[ring.head % 4] = event;
        ring.parms[ring.head % 4] = parm;
        // 256 is a multiple of 4, so the entries go on in order over the wrap: 255 uses entry 3
        // and 0 uses entry 0. `overflow` counts the wraps.
        ring.head = (ring.head + 1) % 256;
        if (ring.head == 0) ++ring.overflow;
    }
    // Set even when nothing was copied. If the player's sequence has gone back, the loop does not
    // run and counting goes on from the lower number.
    ring.last_sequence = sequence;
}

}  // namespace

void LevelEndFrameServicesCod4::update_use_hints(script::Level& level, std::uint32_t client) {
    update_use_hints_cod4(level, client);
}

void LevelEndFrameServicesCod4::mounted_turret(script::Level& level, std::uint32_t client) {
    // A client on no turret is passed over without error.
    if (const auto turret = turret_of_client_cod4(level.state->linking.turrets, client)) {
        mounted_turret_step_cod4(level, client, *turret);
    }
}

void LevelEndFrameServicesCod4::update_player_anim_clock(script::Level& level, std::uint32_t client) {
    update_level_player_anim_clock_cod4(level, client);
}

std::optional<PlayerAnimContextCod4> LevelEndFrameServicesCod4::player_anims(script::Level& level,
                                                                            std::uint32_t client) {
    HostState& cod4 = cod4_host_state(*level.state);
    const anim::PlayerAnimScript* tables = ensure_player_anims_cod4(cod4);
    // Without animation tables there is no context, and the end frame then skips the shellshock
    // animation.
    if (tables == nullptr) return std::nullopt;
    const ClientRecordCod4& record = brov::at(cod4.client_records, client);
    // A free client record counts as holding weapon 0.
    const std::int32_t weapon = record.player ? static_cast<std::int32_t>(record.player->ps[EF_WEAPON]) : 0;
    return player_anim_context_cod4(cod4, tables, weapon);
}

EndFrameServicesCod4& default_end_frame_services_cod4() {
    static LevelEndFrameServicesCod4 services;
    return services;
}

DamageKickCod4 damage_kick_cod4(std::int32_t count, const std::optional<math::Vec3>& direction,
                                const math::Vec3& view_angles, std::int32_t level_time) {
    // A fifth of the count, but at least 5: a count of 20 gives 4 and is raised to 5, 100 gives
    // 20. The count from damage_feedback is at most 127, so from there the kick stays near 25,
    // well below 90.
    const float magnitude = std::clamp(static_cast<float>(count) * 0.2f, 5.0f, 90.0f);
    DamageKickCod4 kick;
    kick.time = level_time - 20;
    if (!direction) {
        // Without a direction the kick is pitch alone, and the yaw keeps its default.
        kick.pitch = -magnitude;
        return kick;
    }
    // Splits the direction along the player's view axes. A hit along the first axis gives the full
    // magnitude as pitch and no yaw, one along the second gives only yaw, negated. A direction
    // that is not of unit length scales the kick with it.
    const math::Axis axis = math::angles_to_entity_axis(view_angles[0], view_angles[1], view_angles[2]);
    const auto dot = [&](const math::Vec3& row) {
        return double{(*direction)[0]} * row[0] + double{(*direction)[1]} * row[1] + double{(*direction)[2]} * row[2];
    };
    kick.pitch = static_cast<float>(magnitude * dot(axis[0]));
    kick.yaw = static_cast<float>(-magnitude * dot(axis[1]));
    return kick;
}

// Finds the animation by name, takes the clause that matches the player's state and starts one of
// its variants at random. It changes the decoded `ps` only, so the caller has to write it back to
// the slots. False means that nothing was started.
bool play_random_player_anim_cod4(PlayerStateCod4& ps, std::int32_t buttons, const PlayerAnimContextCod4& anims,
                                  std::string_view name, math::LaggedState& random, bool restart, bool force) {
    // Dead players, linked or not, are refused every animation except "death".
    if (name != "death" && ps.pm_type > static_cast<std::int32_t>(PM_LAST_STAND)) return false;
    if (anims.script == nullptr) return false;
    const anim::ScriptEntry* entry = anim::find_anim_by_name(anims.script->parsed, name);
    if (entry == nullptr) return false;
    const anim::ScriptClause* item = match_anim_item_cod4(ps, buttons, anims, entry->clauses);
    if (item == nullptr) return false;
    // The leg and torso lists may differ in length. The draw covers the longer one: with 3 legs
    // and 1 torso the variant is 0 to 2, and it is passed on without being fitted to the shorter
    // list.
    const std::size_t variants = std::max(item->legs.size(), item->torso.size());
    // Two empty lists would make the modulo below divide by zero.
    if (variants == 0) return false;
    // Drawn only after every early return, so a call that finds no animation leaves the random
    // sequence where it was.
    const auto variant = static_cast<std::int32_t>(math::random_next_lagged(random) % variants);
    const std::uint32_t flags = (force ? ANIM_START_FORCE_COD4 : 0u) |
                                (restart ? ANIM_START_KEEP_RUNNING_COD4 | ANIM_START_SET_TIMERS_COD4
                                         : ANIM_START_SET_TIMERS_COD4);
    return start_player_anim_cod4(ps, *anims.script, *item, variant, flags) >= 0;
}

// Needs a client number inside each of the client lists. A record without a player state is
// accepted only for spectators and clients with no session state; in the other sessions it is an
// internal error.
void cod4_client_end_frame(script::Level& level, std::uint32_t client, EndFrameServicesCod4& services) {
    level::LevelState& state = *level.state;
    HostState& cod4 = cod4_host_state(state);
    if (client >= cod4.client_records.size() || client >= END_FRAME_CLIENTS_COD4 ||
        client >= state.clients.records.size()) {
        internal_error("a CoD4 slot number past the client records");
    }
    ClientRecordCod4& record = cod4.client_records[client];
    PlayerStateSlots* ps = record.player ? &record.player->ps : nullptr;
    ClientFrameFactsCod4& facts = cod4.end_frame.facts[client];
    gsc::vm::ThrowawayCtx scratch(level.vm);

    if (ps != nullptr) record.archived_view = false;
    cod4.pressed_buttons[client] = 0;
    const std::uint8_t team = host::read_client_session_team(state, scratch.ctx, client);
    // The flags are stored by team; team 3 is not looked up and gets 0.
    const std::uint32_t radar = team == TEAM_ANY_OTHER ? 0u : cod4.radar_flags[team];
    // Taken before the player state is checked, so a request made for a client without one is
    // dropped, not kept for later.
    const std::uint32_t dof_pending = std::exchange(facts.dof_pending, 0);
    const std::uint32_t location_pending = std::exchange(facts.location_pending, 0);
    if (ps != nullptr) {
        // Only the lowest bit asks for the depth of field values; with other bits alone the slots
        // stay as they are.
        if ((dof_pending & 1u) != 0) {
            for (std::size_t i = 0; i < EF_DOF.size(); ++i) set_slot_float(*ps, EF_DOF[i], facts.dof[i]);
        }
        if (location_pending != 0) (*ps)[EF_LOCATION] = facts.location_value;
        (*ps)[EF_RADAR] = radar;
        // Written before the session is looked at, so clients in intermission and spectators get
        // it too, although they return before the player's slots are filled below.
        set_slot_float(*ps, EF_MOVE_SPEED_SCALE, facts.move_speed_scale);
    }
    const entity::SessionState session = host::read_client_session_state(state, scratch.ctx, client).state;

    if (session == entity::SessionState::Intermission) {
        if (ps == nullptr) internal_error("a CoD4 end frame in intermission on a free client record");
        (*ps)[EF_OTHER_FLAGS] &= ~OTHER_FLAGS_VIEW_BITS;
        (*ps)[EF_PM_TYPE] = PM_INTERMISSION;
        (*ps)[EF_VIEWMODEL_INDEX] = 0;
        // Leaves before the shellshock change is taken, so one that is pending waits until the
        // client is alive or dead in the game again. No events are copied either.
        return;
    }
    if (session == entity::SessionState::Spectator || session == entity::SessionState::None) {
        spectator_end_frame_cod4(level, client);
        return;
    }

    const host::ClientGameState& game = state.clients.records[client];
    // Each player's end frame reads the same two settings.
    const std::int32_t speed =
        kept_by_revision(state.cvars(), [](const CvarStore& c) { return cvar_int(c, "g_speed"); });
    const std::int32_t gravity =
        kept_by_revision(state.cvars(), [](const CvarStore& c) { return cvar_int(c, "g_gravity"); });
    // Taken for the dead as well: the change still switches their shellshock flag below, but
    // starts no animation.
    const ShellshockChangeCod4 shellshock_start =
        std::exchange(facts.shellshock_start, ShellshockChangeCod4::Unchanged);
    const bool dead = session == entity::SessionState::Dead;
    // Runs before the new movement type is written, because it judges by the old one. Damage
    // pending on a dead player is left untouched.
    if (!dead && ps != nullptr) damage_feedback(cod4, client, *ps, game.max_health, state.level_clock.time);
    if (ps == nullptr) internal_error("a CoD4 end frame of a player on a free client record");

    // Refers to the slot itself, so the turret test near the end sees whatever later steps have
    // written to it.
    std::uint32_t& other_flags = (*ps)[EF_OTHER_FLAGS];
    other_flags = (other_flags & ~OTHER_FLAGS_VIEW_BITS) | OTHER_FLAG_PLAYER_COD4;
    (*ps)[EF_VIEWMODEL_INDEX] = static_cast<std::uint32_t>(game.view_model);
    // The movement type then comes out as 7 for the dead, or 8 if linked; 6 in last stand, linked
    // or not; otherwise 0, or 1 if linked.
    const std::uint32_t linked = record.linked ? 1u : 0u;
    (*ps)[EF_PM_TYPE] = dead ? PM_DEAD + linked : record.last_stand != 0 ? PM_LAST_STAND : linked;
    record.health = game.health;
    record.max_health = game.max_health;
    (*ps)[EF_SPEED] = static_cast<std::uint32_t>(speed);
    (*ps)[EF_GRAVITY] = static_cast<std::uint32_t>(gravity);
    set_slot_float(*ps, EF_MOVE_SPEED_SCALE, facts.move_speed_scale);
    (*ps)[EF_PERKS] = record.perks;
    // Copies this one bit and keeps the other weapon flags in the slot.
    set_bit((*ps)[EF_WEAP_FLAGS], WEAP_FLAG_DISABLED, (facts.weapon_flags & WEAP_FLAG_DISABLED) != 0);
    set_bit((*ps)[EF_PM_FLAGS], PMF_FROZEN, facts.frozen_controls != 0);
    // Two separate tests, because an unchanged state must leave the flag from earlier frames
    // alone.
    if (shellshock_start == ShellshockChangeCod4::Stop) set_bit((*ps)[EF_PM_FLAGS], PMF_SHELLSHOCK, false);
    if (shellshock_start == ShellshockChangeCod4::Start) set_bit((*ps)[EF_PM_FLAGS], PMF_SHELLSHOCK, true);
    // The ping is over at the very millisecond it ends: an end time equal to the level time clears
    // the flag.
    set_bit((*ps)[EF_E_FLAGS], EF_PINGED, facts.ping_until > state.level_clock.time);
    (*ps)[EF_SHELLSHOCK_INDEX] = static_cast<std::uint32_t>(game.shellshock_index);
    (*ps)[EF_SHELLSHOCK_TIME] = static_cast<std::uint32_t>(game.shellshock_start);
    (*ps)[EF_SHELLSHOCK_DURATION] = static_cast<std::uint32_t>(game.shellshock_duration);
    // The weapon builtins change the inventory record; the move wrote its
    // own changes back into it, so the record is the newest of the two.
    if (client < MOTION_CLIENTS_COD4) apply_weapon_record_cod4(*record.player, cod4.motion.inventory[client]);

    // The dead get their use hints but no new body record, animation clock or death animation
    // choice, so the body keeps its last values.
    if (dead) {
        services.update_use_hints(level, client);
    } else {
        // Has to follow the flag slots above: the height comes from pm_flags, and the entity flags
        // include the ping just set. It holds the animations from before this frame's shellshock
        // start.
        write_body_record(cod4, client, *ps);
        services.update_use_hints(level, client);
        if (shellshock_start == ShellshockChangeCod4::Start) {
            if (const std::optional<PlayerAnimContextCod4> anims = services.player_anims(level, client)) {
                // The animation code works on a decoded copy, so the slots are read, changed and
                // written back as a whole. A slot written directly in between would be lost.
                PlayerStateCod4 decoded = read_ps_slots_cod4(*record.player);
                const std::int32_t buttons = static_cast<std::int32_t>(cod4.last_buttons[client]);
                play_random_player_anim_cod4(decoded, buttons, *anims, "shellshock", cod4.random_ring, false, true);
                write_ps_slots_cod4(decoded, *record.player);
            }
        }
        // Comes after the write back, so the clock and the death choices work from slots that
        // already hold the shellshock animation.
        services.update_player_anim_clock(level, client);
        death_anim_choices_cod4(level, client);
    }

    cod4.end_frame.state_override[client] = 0;
    // Both have to hold: the client is a player and one of the two turret bits is set in its
    // entity flags.
    if ((other_flags & OTHER_FLAG_PLAYER_COD4) != 0 && ((*ps)[EF_E_FLAGS] & EF_TURRET_BITS) != 0) {
        services.mounted_turret(level, client);
    }
    // Last, so that events added by the steps above go out in this same frame.
    copy_events(cod4.end_frame.event_rings[client], *ps);
}

}  // namespace brov::game::cod4
