/*
 * Turns a slot's player record into the word arrays sent to clients: a playerState for its own
 * client and an entityState for a player's entity. A Writer finds the protocol table's row for
 * each field name and writes through it, so one piece of code serves tables with different fields.
 * The entity path has two steps: the player is flattened into plain input words, and the wire
 * words are then made from those alone, which lets a kept copy be reused while the inputs are byte
 * for byte the same. Both states share the eFlags, animation and ground rules, and reading a slot
 * needs a player record in it. Synthetic moving test entities and a client's leaned eye point are
 * made here too.
 */
#include "game/cod1/player_state_fields.h"

#include "game/movement/lean.h"
#include <array>
#include <bit>
#include <cstring>
#include <type_traits>
#include <utility>

#include "base/byte_cursor.h"
#include "base/internal_error.h"
#include "net/codec.h"
#include "net/named_rows.h"
#include "world/entity_numbers.h"

namespace brov::game::cod1 {
namespace {

// Test entity indices are shifted by this, so index 0 goes out as entity number 32.
constexpr std::uint32_t FIRST_TEST_ENTITY = 32;
constexpr std::int32_t TEST_ENTITY_PERIOD = 4000;
// The float heights are compared exactly with the targets the move sets; the integer ones further
// down are what goes into integer fields. The two sets have to agree.
constexpr float PRONE_VIEW_HEIGHT = 11.0f;
constexpr float CROUCH_VIEW_HEIGHT = 40.0f;
constexpr std::int32_t PRONE_VIEW_HEIGHT_I = 11;
constexpr std::int32_t CROUCH_VIEW_HEIGHT_I = 40;
constexpr std::int32_t STAND_VIEW_HEIGHT_I = 60;
constexpr std::int32_t DEAD_VIEW_HEIGHT = 8;
// The top of every stance's box as the clients predict it.
constexpr float PLAYER_BOX_TOP = 70.0f;
// Sent in place of a negative hint string index.
constexpr std::int32_t NO_HINT_STRING = 255;

// pm_flags bits the state writer sets itself, and the ten the move's flags
// stand behind.
constexpr std::uint32_t PMF_PRONE = 1u << 0;
// Also one of PMF_MOVE_BITS, so it reaches the client from the move's bits. Here it is read as
// well, to choose the shorter torso lerp times.
constexpr std::uint32_t PMF_QUICK_STANCE = 1u << 2;
constexpr std::uint32_t PMF_ADS = 1u << 5;
constexpr std::uint32_t PMF_ADS_STEADY = 1u << 7;
constexpr std::uint32_t PMF_RESPAWNED = 1u << 11;
constexpr std::uint32_t PMF_ALIVE = 1u << 18;
constexpr std::uint32_t PMF_VEHICLE_SET = 1u << 26;
// Bits outside this mask are dropped from movement_flag_bits. The prone, aiming, respawned, alive
// and vehicle bits are left out because pm_flags_of works them out from the player's state.
constexpr std::uint32_t PMF_MOVE_BITS = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4) | (1u << 6) | (1u << 13) |
                                        (1u << 15) | (1u << 21) | (1u << 24) | (1u << 25);

// Set in the entity's eFlags only; the playerState tells aiming through PMF_ADS.
constexpr std::uint32_t EF_AIMING = 512;
constexpr std::uint32_t EF_TURRET_ACTIVE = 1024;
// Bits 17 to 20, which the end of the frame and the move set.
constexpr std::uint32_t EF_FRAME_BITS = 0xFu << 17;
// This bit and the driver's lie just above EF_FRAME_BITS, so OR-ing the frame's bits in cannot
// disturb them.
constexpr std::uint32_t EF_IN_VEHICLE = 0x200000;
constexpr std::uint32_t EF_VEHICLE_DRIVER = 0x400000;

constexpr std::uint32_t ETYPE_PLAYER = 1;
constexpr std::int32_t TR_INTERPOLATE = 1;
constexpr std::int32_t TR_LINEAR_STOP = 3;
// A player's entity moves on from its last frame for one frame at most.
constexpr std::int32_t PLAYER_TRAJECTORY_MS = 50;

// Gives the slot's player record and reports an internal error when there is none. The reference
// points into the slot, so it must not outlive that player.
const PlayerCod1& player_of(const PlayerSlotCod1& slot) {
    if (!slot.player) internal_error("a player state asked of a slot without a player record");
    return *slot.player;
}

// Every playerState field the state writer sets, its event ring among them.
constexpr net::FieldNames<107> PLAYER_FIELD_NAMES{{
    "clientNum", "iCompassFriendInfo", "commandTime", "legsTimer", "torsoTimer", "pm_type", "eFlags", "speed",
    "gravity", "bobCycle", "pm_flags", "viewHeightCurrent", "viewHeightTarget", "groundEntityNum", "pm_time",
    "jumpTime", "fJumpPeak", "viewHeightLerpTarget", "viewHeightLerpTime", "damageEvent", "damageCount",
    "damageYaw", "damagePitch", "proneDirection", "proneDirectionPitch", "proneTorsoPitch", "vLadderVec[0]",
    "vLadderVec[1]", "vLadderVec[2]", "fTorsoHeight", "fTorsoPitch", "fWaistPitch", "movementDir",
    "viewHeightLerpDown", "leanf", "serverCursorHint", "serverCursorHintVal", "serverCursorHintString",
    "viewmodelIndex", "legsAnim", "torsoAnim", "fWeaponPosFrac", "aimSpreadScale", "viewlocked",
    "shellshockIndex", "shellshockTime", "shellshockDuration", "viewlocked_entNum", "vehType", "vehMotion",
    "vehPos", "gunfx", "weapons[0]", "weapons[1]", "weaponslots[0]", "weaponslots[4]", "weapon", "weaponstate",
    "weapAnim", "weaponTime", "weaponDelay", "grenadeTimeLeft", "weaponrechamber[0]", "weaponrechamber[1]",
    "mins[0]", "mins[1]", "mins[2]", "maxs[0]", "maxs[1]", "maxs[2]", "proneViewHeight", "crouchViewHeight",
    "standViewHeight", "deadViewHeight", "walkSpeedScale", "runSpeedScale", "proneSpeedScale",
    "crouchSpeedScale", "strafeSpeedScale", "backSpeedScale", "leanSpeedScale", "friction", "sprintSpeedScale",
    "fatigueScale", "lastSprintTime", "iFatigueSoundTime", "origin[0]", "origin[1]", "origin[2]", "velocity[0]",
    "velocity[1]", "velocity[2]", "viewangles[0]", "viewangles[1]", "viewangles[2]", "delta_angles[0]",
    "delta_angles[1]", "delta_angles[2]", "eventSequence", "events[0]", "eventParms[0]", "events[1]",
    "eventParms[1]", "events[2]", "eventParms[2]", "events[3]", "eventParms[3]",
}};

// Every entityState field of a player's entity, its event ring among them.
constexpr net::FieldNames<40> PLAYER_ENTITY_FIELD_NAMES{{
    "eType", "clientNum", "eFlags", "solid", "legsAnim", "torsoAnim", "weapon", "iHeadIcon", "iHeadIconTeam",
    "otherEntityNum", "surfType", "eventParm", "groundEntityNum", "leanf", "fTorsoHeight", "fTorsoPitch",
    "fWaistPitch", "pos.trType", "pos.trTime", "pos.trDuration", "apos.trType", "pos.trBase[0]", "pos.trBase[1]",
    "pos.trBase[2]", "pos.trDelta[0]", "pos.trDelta[1]", "pos.trDelta[2]", "apos.trBase[0]", "apos.trBase[1]",
    "apos.trBase[2]", "angles2[1]", "eventSequence", "events[0]", "eventParms[0]", "events[1]", "eventParms[1]",
    "events[2]", "eventParms[2]", "events[3]", "eventParms[3]",
}};

// Writes a state's words by field through the rows of `NAMES` in the
// protocol's table; a field the table lacks is skipped. The words are one
// per row of that table, checked once here: every row found is one of the
// table's, so each write is in range without a check of its own.
template <const auto& NAMES>
struct Writer {
    using Field = net::FieldOf<NAMES>;
    using Triple = net::TripleOf<NAMES>;

    // Points into the caller's vector, which must not be resized or reassigned while the writer is
    // in use.
    std::uint32_t* words;
    net::NamedRows<NAMES.size()> rows;

    // The vector must already hold one word per row of `table`. That is why callers assign it full
    // of zeros first; fields they then leave unset go out as 0.
    Writer(std::vector<std::uint32_t>& into, net::NetFieldTable table)
        : words(into.data()), rows(net::named_rows<NAMES>(table)) {
        if (into.size() != table.size()) internal_error("state words not sized from their table");
    }

    // `id` is a position in `NAMES`, not a row of the table; `rows` maps one to the other.
    void set(std::size_t id, std::uint32_t word) {
        const std::int16_t r = rows.rows[id];
        if (r != net::NO_ROW) words[static_cast<std::size_t>(r)] = word;
    }
    void u32(Field f, std::uint32_t word) { set(f.id, word); }
    void i32(Field f, std::int32_t v) { u32(f, static_cast<std::uint32_t>(v)); }
    void f32(Field f, float v) { u32(f, std::bit_cast<std::uint32_t>(v)); }
    // Needs the names for [0], [1] and [2] to stand next to each other in `NAMES`, since only the
    // first one's place is known.
    void f32x3(Triple t, const math::Vec3& v) {
        for (std::size_t i = 0; i < 3; ++i) set(t.first + i, std::bit_cast<std::uint32_t>(v[i]));
    }
    // The ring goes through the rows found already: the shared event
    // writer's own lookup would miss its cache, as a frame asks it for the
    // playerState's table and the entity table in turn.
    void event_ring(const EventRing& ring) {
        // Events and parms alternate in the name list, so entry i is found 2 * i past the first of
        // its kind: events[3] lies 6 past events[0]. The assertion stops the build if an edit to
        // the list breaks that spacing.
        constexpr std::size_t events = NAMES.id("events[0]");
        constexpr std::size_t parms = NAMES.id("eventParms[0]");
        static_assert(NAMES.id("events[3]") == events + 6 && NAMES.id("eventParms[3]") == parms + 6);
        set(NAMES.id("eventSequence"), ring.sequence);
        // Entries go out in storage order, not oldest first; the sequence number goes beside them.
        for (std::size_t i = 0; i < ring.events.size(); ++i) {
            set(events + 2 * i, static_cast<std::uint32_t>(ring.events[i]));
            set(parms + 2 * i, static_cast<std::uint32_t>(ring.parms[i]));
        }
    }
};
using PlayerWriter = Writer<PLAYER_FIELD_NAMES>;
using PlayerEntityWriter = Writer<PLAYER_ENTITY_FIELD_NAMES>;

// Pairs a playerState field with a constant. The name is turned into its place in the list at
// compile time, so a fill does no text lookup for it.
struct SpeedScale {
    PlayerWriter::Field field;
    float scale;
};
// The same for each player and session; fill_player_state_fields_into writes them whatever the
// player is doing.
constexpr std::array<SpeedScale, 9> SPEED_SCALES = {{
    {"walkSpeedScale", 0.4f},
    {"runSpeedScale", 1.0f},
    {"proneSpeedScale", 0.15f},
    {"crouchSpeedScale", 0.65f},
    {"strafeSpeedScale", 0.8f},
    {"backSpeedScale", 0.7f},
    {"leanSpeedScale", 0.4f},
    {"friction", 1.0f},
    {"sprintSpeedScale", 1.6f},
}};

// Milliseconds until the animation's timer ends, never negative. An end of 1500 gives 300 at time
// 1200 and 0 at time 1600.
std::int32_t anim_time_left(const PlayerAnimCod1& anim, std::int32_t t) {
    if (!anim.timer_running) return 0;
    // Subtracting as unsigned and reading the result as signed keeps the difference right when the
    // clock wraps past the 32-bit limit, where a signed subtraction would overflow.
    const auto left =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(anim.timer_end) - static_cast<std::uint32_t>(t));
    return left > 0 ? left : 0;
}

// The toggle sits in bit 9 above the animation number, so a restart of the same animation still
// changes the word: number 5 gives 5 or, toggled, 517. The number has to stay below 512 for the
// two not to mix.
std::int32_t anim_word(const PlayerAnimCod1& anim) { return anim.number | (std::int32_t{anim.toggle} * 512); }

// A stance that is neither crouch nor prone counts as standing.
std::int32_t stance_view_height(Stance stance) {
    switch (stance) {
        case Stance::Crouch:
            return CROUCH_VIEW_HEIGHT_I;
        case Stance::Prone:
            return PRONE_VIEW_HEIGHT_I;
        default: return STAND_VIEW_HEIGHT_I;
    }
}

// 1.1 sends the stance itself; 1.5 and United Offensive tell it by the view
// height the move aims for.
std::uint32_t player_stance_code(const PlayerMoveState& ps) {
    if (ps.variant == 0) return world::stance_code(ps.stance);
    // The target is compared exactly, so a height that is neither 40 nor 11 counts as standing.
    if (ps.view_height_target == CROUCH_VIEW_HEIGHT) return 1;
    if (ps.view_height_target == PRONE_VIEW_HEIGHT) return 2;
    return 0;
}

// The stored ground entity is used only while the player is on the ground. In the air it may be
// left over from the last landing, so the "none" number goes out instead.
std::uint32_t ground_entity_of(const PlayerMoveState& ps) {
    return ps.on_ground ? static_cast<std::uint32_t>(ps.ground_entity_num) : world::ENTITY_NUM_NONE;
}


// Called for players in play only, which is why PMF_ALIVE is set without a condition. Outside play
// the caller writes a much smaller set of flags itself.
std::uint32_t pm_flags_of(const PlayerCod1& p) {
    const PlayerMoveState& ps = p.move.ps;
    // movement_flag_word is OR-ed in unmasked, unlike movement_flag_bits, so whatever bits it
    // holds reach the client as they are.
    std::uint32_t flags = (p.movement_flag_bits & PMF_MOVE_BITS) | p.movement_flag_word | PMF_ALIVE;
    if (ps.stance == Stance::Prone) flags |= PMF_PRONE;
    if (p.spawned) flags |= PMF_RESPAWNED;
    if (p.sight_aiming) {
        flags |= PMF_ADS;
        // Bit 7 joins for a player on foot and not prone whose weapon is not
        // busy (states 5 to 9).
        const bool busy = ps.weaponstate >= 5 && ps.weaponstate <= 9;
        if (!p.vehicle_link && ps.stance != Stance::Prone && !busy) flags |= PMF_ADS_STEADY;
    }
    // Being linked to a vehicle is not enough for this bit: the link's `set` has to be exactly 1.
    if (p.vehicle_link && p.vehicle_link->set == 1) flags |= PMF_VEHICLE_SET;
    return flags;
}

// Truncated toward zero, saturating, as a float again.
float whole(float f) { return static_cast<float>(net::trunc_to_i32(f)); }

float clamp01(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

// An angle as the network carries it: 16 bits of a turn, back in degrees
// from -180 to 180.
float network_angle(float degrees) {
    // The factor is 65536 / 360 and the one below its inverse. For -90 degrees the product
    // truncates to -16384, the mask makes that 49152, which is 270 degrees, and the last step
    // brings it back to -90. The mask also folds whole turns away.
    const auto bits = static_cast<std::uint32_t>(net::trunc_f64_to_i32(static_cast<double>(degrees) * 182.04444885253906)) & 0xFFFFu;
    float a = static_cast<float>(bits) * 0.0054931640625f;
    // Exactly 180 is kept as 180; only larger values move to the negative side.
    if (a > 180.0f) a -= 360.0f;
    return a;
}

// How far along its lerp the torso stands: 1 at the start of a lerp up, 0 at
// its end; lerps down the other way.
float torso_lerp_factor(const TorsoLerpInputs& in, std::int32_t time) {
    // With no lerp running there is nothing to time: the torso values count in full when prone or
    // heading there, and not at all otherwise.
    if (!in.lerp_time) return in.prone || in.lerp_target == PRONE_VIEW_HEIGHT ? 1.0f : 0.0f;
    // Times wrap as 32-bit counts.
    const auto e = static_cast<float>(
        static_cast<std::int32_t>(static_cast<std::uint32_t>(time) - static_cast<std::uint32_t>(*in.lerp_time)));
    // Takes separate durations for the two directions. With 200 ms for both and 50 ms elapsed, a
    // lerp down gives 0.25 and a lerp up 0.75. The clamp holds the end value once the duration is
    // over, and the start value for a time before the lerp began.
    const auto by = [&](float down_ms, float up_ms) {
        return in.lerp_down ? clamp01(e / down_ms) : 1.0f - clamp01(e / up_ms);
    };
    // Covers moves into prone and out of it. The stance and the target are both asked, as either
    // may be prone while the other is not.
    if (in.prone || in.lerp_target == PRONE_VIEW_HEIGHT) {
        // Between prone and crouch the way up takes 400 ms whether quick or not; only the way down
        // is shortened. Quick, down and 50 ms in gives 50 / 100 = 0.5.
        if (in.lerp_target == CROUCH_VIEW_HEIGHT) return by(in.quick ? 100.0f : 150.0f, 400.0f);
        if (in.lerp_target == PRONE_VIEW_HEIGHT) {
            const float duration = in.quick ? 200.0f : 400.0f;
            return by(duration, duration);
        }
        // Prone with any other target, such as standing straight up.
        return by(200.0f, 200.0f);
    }
    // The stance has already left prone here. Only a rise to crouch still has torso pose to fade
    // out, 0.75 of it after 100 ms; a drop from standing to crouch never had any.
    if (in.lerp_target != CROUCH_VIEW_HEIGHT || in.lerp_down) return 0.0f;
    return 1.0f - clamp01(e / 400.0f);
}

}  // namespace

// True when the player is held by an entity, a vehicle or the move's own link. An entity_link that
// exists but is not linked does not count by itself.
bool player_link_held_cod1(const PlayerCod1& p) {
    return (p.entity_link && p.entity_link->linked) || p.vehicle_link || p.move.entity_linked;
}

// The session decides first, so a spectator gets 4 and an intermission 5 even when dead or linked.
// In play the result is 0 free, 1 linked, 6 dead, 7 dead and linked.
std::int32_t player_pm_type_cod1(const PlayerCod1& p) {
    switch (p.session()) {
        case LifeState::Spectating: return 4;
        case LifeState::Intermission: return 5;
        default: break;
    }
    const bool linked = player_link_held_cod1(p);
    if (p.move.dead) return linked ? 7 : 6;
    return linked ? 1 : 0;
}

// Scales the torso's height and angles by one lerp factor. Angles are rounded to network steps
// before the scaling, not after, so the results need not lie on a network step themselves. The
// entity words are built through this too.
TorsoLerp entity_torso_lerp(const TorsoLerpInputs& inputs, std::int32_t time) {
    const float d = torso_lerp_factor(inputs, time);
    return TorsoLerp{inputs.torso_height * d, network_angle(inputs.torso_pitch) * d,
                     network_angle(inputs.waist_pitch) * d};
}

// Computes from the live player what the entity words compute from packed inputs. A change to
// which values feed the lerp has to be made in player_entity_inputs_cod1 as well, or the two poses
// drift apart.
TorsoLerp player_torso_lerp_cod1(const PlayerCod1& p, std::int32_t time) {
    const PlayerMoveState& ps = p.move.ps;
    // After a dead move the lerp counts as having no start, so the factor is a plain 1 or 0 and
    // the body's pose stops changing with time.
    const std::optional<std::int32_t> lerp_time =
        p.move.dead_move_ran ? std::nullopt : p.move.view_height_lerp_time;
    return entity_torso_lerp(
        TorsoLerpInputs{ps.torso_height, ps.torso_pitch, ps.waist_pitch, ps.stance == Stance::Prone,
                        ps.view_height_lerp_target, ps.view_height_lerp_down, lerp_time,
                        (p.movement_flag_bits & PMF_QUICK_STANCE) != 0},
        time);
}

std::optional<std::size_t> player_field_index(const game::wire::WireProtocol& protocol, std::string_view name) {
    return net::find_row(protocol.player, name);
}

// Builds into fresh storage. The form below takes the storage from the caller, so its vectors keep
// their room from one frame to the next.
PlayerStateValues fill_player_state_fields(const PlayerSlotCod1& slot, const game::wire::WireProtocol& protocol,
                                           std::int32_t client_num, std::int32_t time) {
    PlayerStateValues out;
    fill_player_state_fields_into(slot, protocol, client_num, time, out);
    return out;
}

// Fills `out` completely enough to reuse it for another slot: fields are zeroed, objectives and
// HUD lists emptied, and stats and ammo arrays overwritten at the end. Objectives and HUD elements
// are not filled here.
void fill_player_state_fields_into(const PlayerSlotCod1& slot, const game::wire::WireProtocol& protocol,
                                   std::int32_t client_num, std::int32_t time, PlayerStateValues& out) {
    const PlayerCod1& p = player_of(slot);
    const PlayerMoveState& ps = p.move.ps;
    const LifeState m = p.session();
    // Has to come before the writer is made, which takes the vector's data pointer and checks its
    // size.
    out.fields.assign(protocol.player.size(), 0);
    out.objectives = {};
    out.hud_current.clear();
    out.hud_archival.clear();
    PlayerWriter w(out.fields, protocol.player);

    w.i32("clientNum", client_num);
    w.i32("iCompassFriendInfo", p.compass_friend_info);
    // A held command time replaces the frame's time. The animation timers below are measured from
    // the same value, so the client sees time left that fits the commandTime it gets.
    const std::int32_t t = p.held_command_time.value_or(time);
    w.i32("commandTime", t);
    w.i32("legsTimer", anim_time_left(p.legs_anim, t));
    w.i32("torsoTimer", anim_time_left(p.torso_anim, t));
    w.i32("pm_type", player_pm_type_cod1(p));
    w.u32("eFlags", player_eflags_cod1(slot));
    w.i32("speed", net::trunc_to_i32(ps.speed));
    // Spectators and players at intermission get no gravity, so their client does not predict a
    // fall.
    w.i32("gravity", m != LifeState::Playing ? 0 : net::trunc_to_i32(ps.gravity));
    w.u32("bobCycle", ps.bob_cycle);

    // Outside play most of the movement, damage, hint and animation fields keep the zero they were
    // assigned, and pm_flags holds at most the respawned bit, without PMF_ALIVE.
    if (m != LifeState::Playing) {
        if (p.spawned) w.u32("pm_flags", PMF_RESPAWNED);
    } else {
        w.f32("viewHeightCurrent", ps.view_height_current);
        std::int32_t target = stance_view_height(ps.stance);
        // A dead move wins over the stance and sets the low height of 8. Otherwise variant 0 uses
        // the stance's fixed height, and the other variants use the target the move holds, cut to
        // a whole number.
        if (p.move.dead_move_ran) {
            target = DEAD_VIEW_HEIGHT;
        } else if (ps.variant != 0) {
            target = net::trunc_to_i32(ps.view_height_target);
        }
        w.i32("viewHeightTarget", target);
        w.u32("groundEntityNum", ground_entity_of(ps));
        w.u32("pm_flags", pm_flags_of(p));
        w.i32("pm_time", ps.pm_time);
        w.i32("jumpTime", p.move.jump_time);
        w.f32("fJumpPeak", ps.jump_peak);
        w.i32("viewHeightLerpTarget", net::trunc_to_i32(ps.view_height_lerp_target));
        // 0 stands for no lerp, and also for one cut short by a dead move, in line with
        // player_torso_lerp_cod1.
        w.i32("viewHeightLerpTime",
              p.move.view_height_lerp_time && !p.move.dead_move_ran ? *p.move.view_height_lerp_time : 0);
        w.i32("damageEvent", p.damage_event);
        w.i32("damageCount", p.damage_count);
        w.i32("damageYaw", p.damage_yaw);
        w.i32("damagePitch", p.damage_pitch);
        w.f32("proneDirection", ps.prone_direction);
        w.f32("proneDirectionPitch", ps.prone_direction_pitch);
        w.f32("proneTorsoPitch", ps.prone_torso_pitch);
        w.f32x3("vLadderVec", ps.ladder_vec);
        w.f32("fTorsoHeight", ps.torso_height);
        w.f32("fTorsoPitch", ps.torso_pitch);
        w.f32("fWaistPitch", ps.waist_pitch);
        w.i32("movementDir", ps.movement_dir);
        w.u32("viewHeightLerpDown", ps.view_height_lerp_down ? 1u : 0u);
        w.f32("leanf", ps.leanf);
        w.i32("serverCursorHint", p.cursor_hint);
        w.i32("serverCursorHintVal", p.cursor_hint_value);
        w.i32("serverCursorHintString", p.cursor_hint_string < 0 ? NO_HINT_STRING : p.cursor_hint_string);
        w.i32("viewmodelIndex", p.view_model);
        w.i32("legsAnim", anim_word(p.legs_anim));
        w.i32("torsoAnim", anim_word(p.torso_anim));
        w.f32("fWeaponPosFrac", ps.weapon_pos_frac);
        w.f32("aimSpreadScale", ps.aim_spread_scale);
    }
    // At intermission the view keeps its height although the block above was skipped; without this
    // the camera would sit at the origin's own height. A spectator gets neither value.
    if (m == LifeState::Intermission) {
        w.f32("viewHeightCurrent", ps.view_height_current);
        w.i32("viewHeightTarget", stance_view_height(ps.stance));
    }

    // From here on the fields are written in each session state, in play or not.
    w.u32("viewlocked", p.view_locked ? 1u : 0u);
    w.i32("shellshockIndex", p.shellshock_index);
    w.i32("shellshockTime", p.shellshock_time);
    w.i32("shellshockDuration", p.shellshock_duration);
    w.i32("viewlocked_entNum", p.view_lock_entity);
    w.i32("vehType", p.vehicle_type);
    w.i32("vehMotion", static_cast<std::int32_t>(p.vehicle_motion));
    // Only the seat comes from the link. Type and motion are read from the player record, so they
    // go out even when no vehicle is linked.
    if (p.vehicle_link) w.u32("vehPos", p.vehicle_link->seat_kind);
    w.u32("gunfx", p.gun_effect);

    // The 64-bit weapon set goes out as two words, low half first: weapon bit 33 becomes bit 1 of
    // weapons[1]. weaponrechamber is split the same way.
    w.u32("weapons[0]", static_cast<std::uint32_t>(ps.weapons));
    w.u32("weapons[1]", static_cast<std::uint32_t>(ps.weapons >> 32));
    // The slots are single bytes packed four to a word, so the array must hold at least 8 of them.
    w.u32("weaponslots[0]", ByteCursor::load_u32(ps.weaponslots.data()));
    w.u32("weaponslots[4]", ByteCursor::load_u32(ps.weaponslots.data() + 4));
    w.u32("weapon", ps.weapon);
    w.u32("weaponstate", ps.weaponstate);
    w.u32("weapAnim", ps.weap_anim);
    w.i32("weaponTime", ps.weapon_time);
    w.i32("weaponDelay", ps.weapon_delay);
    w.i32("grenadeTimeLeft", ps.grenade_time_left);
    w.u32("weaponrechamber[0]", static_cast<std::uint32_t>(ps.weaponrechamber));
    w.u32("weaponrechamber[1]", static_cast<std::uint32_t>(ps.weaponrechamber >> 32));
    // This is the playerState's own ring; the entity carries p.entity_events instead.
    w.event_ring(ps.events);

    const math::Vec3 mins = world::player_mins_for_state(ps);
    const math::Vec3 stance_maxs = player_maxs_for_stance(ps);
    // Only the sides come from the stance. The top is fixed at 70, so a crouched or prone player
    // is sent a full-height box.
    const math::Vec3 maxs{stance_maxs[0], stance_maxs[1], PLAYER_BOX_TOP};
    w.f32x3("mins", mins);
    w.f32x3("maxs", maxs);

    w.i32("proneViewHeight", PRONE_VIEW_HEIGHT_I);
    w.i32("crouchViewHeight", CROUCH_VIEW_HEIGHT_I);
    w.i32("standViewHeight", STAND_VIEW_HEIGHT_I);
    w.i32("deadViewHeight", DEAD_VIEW_HEIGHT);
    for (const SpeedScale& s : SPEED_SCALES) w.f32(s.field, s.scale);

    w.f32("fatigueScale", ps.fatigue_scale);
    w.i32("lastSprintTime", ps.last_sprint_time);
    w.i32("iFatigueSoundTime", ps.fatigue_sound_time);
    w.f32x3("origin", ps.origin);
    w.f32x3("velocity", ps.velocity);
    w.f32x3("viewangles", ps.viewangles);
    w.i32("delta_angles[0]", ps.delta_angles[0]);
    w.i32("delta_angles[1]", ps.delta_angles[1]);
    w.i32("delta_angles[2]", ps.delta_angles[2]);

    // Stats are told apart by position, not by name, so their order is part of the format.
    out.stats = {p.settings.health, p.death_stat, p.settings.max_health, 63, 0, p.carried_stat};
    // Ammo counts are narrowed to the signed 16 bits an entry holds.
    for (std::size_t i = 0; i < net::PS_ARRAY_ENTRIES; ++i) {
        out.ps_array_a[i] = static_cast<std::int16_t>(ps.ammo[i]);
        out.ps_array_b[i] = static_cast<std::int16_t>(ps.ammoclip[i]);
    }
}

// Makes a new state with its own storage; the overloads below write into storage the caller keeps.
EntityStateValues fill_entity_state_fields(const PlayerSlotCod1& slot, const game::wire::WireProtocol& protocol,
                                           std::uint32_t number, std::int32_t time) {
    EntityStateValues out{{}, number};
    fill_entity_state_fields_into(slot, protocol, number, time, out.values);
    return out;
}

// An `out` that already holds a state is overwritten in place, so its word vector's room is used
// again; an empty one is created first.
void fill_entity_state_fields_into(const PlayerSlotCod1& slot, const game::wire::WireProtocol& protocol,
                                   std::uint32_t number, std::int32_t time,
                                   std::optional<EntityStateValues>& out) {
    if (!out) out.emplace();
    out->number = number;
    fill_entity_state_fields_into(slot, protocol, number, time, out->values);
}

// The uncached route to the entity words. It runs the same two steps as
// kept_player_entity_words_cod1, so both give equal words for equal arguments.
void fill_entity_state_fields_into(const PlayerSlotCod1& slot, const game::wire::WireProtocol& protocol,
                                   std::uint32_t number, std::int32_t time,
                                   game::wire::NetfieldValues& values) {
    entity_state_words_from_inputs_cod1(player_entity_inputs_cod1(slot, number, time), protocol, values);
}

// Gathers what the entity's words depend on, without looking at the protocol. Floats are stored as
// their bits and flags as whole words, so two sets of inputs can be compared as raw bytes.
PlayerEntityInputsCod1 player_entity_inputs_cod1(const PlayerSlotCod1& slot, std::uint32_t number,
                                                 std::int32_t time) {
    const PlayerCod1& p = player_of(slot);
    const PlayerMoveState& ps = p.move.ps;
    const auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
    // in_vehicle, surf_type, lerp_timed and lerp_time are assigned only under a condition below.
    // In the other case they keep the value the struct starts with, which has to read as zero.
    PlayerEntityInputsCod1 in;
    in.number = number;
    in.time = static_cast<std::uint32_t>(time);
    // A dead player at intermission or spectating is not marked dead.
    const std::uint32_t dead = p.session() == LifeState::Playing && p.move.dead ? 1u : 0u;
    // Aiming and death are added for the entity only; the playerState's eFlags come straight from
    // player_eflags_cod1.
    in.eflags = player_eflags_cod1(p) | (p.sight_aiming ? EF_AIMING : 0u) | dead;
    in.solid = p.move.solid;
    in.legs_anim = static_cast<std::uint32_t>(anim_word(p.legs_anim));
    in.torso_anim = static_cast<std::uint32_t>(anim_word(p.torso_anim));
    in.weapon = ps.weapon;
    in.head_icon = static_cast<std::uint32_t>(p.head_icon);
    in.head_icon_team = static_cast<std::uint32_t>(p.head_icon_team);
    // The turret is named only while one is held. A vehicle link below replaces it, as both share
    // this field.
    in.other_entity = static_cast<std::uint32_t>(p.turret_index != NO_TURRET_INDEX ? p.turret_entity : 0);
    if (p.vehicle_link) {
        const VehicleLinkCod1& v = *p.vehicle_link;
        in.in_vehicle = 1;
        in.other_entity = static_cast<std::uint32_t>(v.vehicle_id);
        // Seat from bit 0, vehicle type from bit 3, motion from bit 6. Seat 2, type 1 and motion 3
        // give 2 + 8 + 192 = 202. Seat and type must each stay below 8 to keep apart, and the cast
        // to 8 bits stops a motion value from filling the bits above its own.
        in.surf_type = std::uint32_t{v.seat_kind} | (std::uint32_t{v.vehicle_type} << 3) |
                       (std::uint32_t{static_cast<std::uint8_t>(v.motion)} << 6);
    }
    const EntityEventRingCod1& ring = p.entity_events;
    in.event_sequence = ring.sequence;
    for (std::size_t i = 0; i < ring.events.size(); ++i) {
        in.events[i] = static_cast<std::uint32_t>(ring.events[i]);
        in.event_parms[i] = static_cast<std::uint32_t>(ring.parms[i]);
    }
    in.event_parm = static_cast<std::uint32_t>(p.entity_event_parm);
    in.ground_entity = ground_entity_of(ps);
    in.leanf = bits(ps.leanf);
    in.torso_height = bits(ps.torso_height);
    in.torso_pitch = bits(ps.torso_pitch);
    in.waist_pitch = bits(ps.waist_pitch);
    in.prone = ps.stance == Stance::Prone ? 1u : 0u;
    in.lerp_target = bits(ps.view_height_lerp_target);
    in.lerp_down = ps.view_height_lerp_down ? 1u : 0u;
    // A dead move ran: the lerp has no start, as in the player's own torso
    // lerp.
    if (!p.move.dead_move_ran && p.move.view_height_lerp_time) {
        // A separate flag, because a lerp that started at time 0 is not the same as no lerp.
        in.lerp_timed = 1;
        in.lerp_time = static_cast<std::uint32_t>(*p.move.view_height_lerp_time);
    }
    in.quick = (p.movement_flag_bits & PMF_QUICK_STANCE) != 0 ? 1u : 0u;
    for (std::size_t i = 0; i < 3; ++i) {
        in.origin[i] = bits(ps.origin[i]);
        in.velocity[i] = bits(ps.velocity[i]);
        in.viewangles[i] = bits(ps.viewangles[i]);
    }
    // Kept as an unsigned word here; the sign is restored when the field is written.
    in.movement_dir = static_cast<std::uint32_t>(ps.movement_dir);
    return in;
}

// Reads nothing but `in` and the protocol, which is what makes keeping the result valid. A new
// field that depends on the player has to get its value through PlayerEntityInputsCod1, or kept
// words would go stale unnoticed.
void entity_state_words_from_inputs_cod1(const PlayerEntityInputsCod1& in,
                                         const game::wire::WireProtocol& protocol,
                                         game::wire::NetfieldValues& values) {
    const auto f = [](std::uint32_t word) { return std::bit_cast<float>(word); };
    // Clears old words and sets the size the writer checks, so it has to come before the writer.
    values.assign(protocol.entity.size(), 0);
    PlayerEntityWriter w(values, protocol.entity);

    w.u32("eType", ETYPE_PLAYER);
    w.u32("clientNum", in.number);
    w.u32("eFlags", in.eflags);
    w.u32("solid", in.solid);
    w.u32("legsAnim", in.legs_anim);
    w.u32("torsoAnim", in.torso_anim);
    w.u32("weapon", in.weapon);
    w.u32("iHeadIcon", in.head_icon);
    w.u32("iHeadIconTeam", in.head_icon_team);
    w.u32("otherEntityNum", in.other_entity);
    if (in.in_vehicle != 0) w.u32("surfType", in.surf_type);
    {
        // Same alternating layout as Writer::event_ring, written out here because the inputs hold
        // ready words rather than an EventRing.
        constexpr std::size_t events = PLAYER_ENTITY_FIELD_NAMES.id("events[0]");
        constexpr std::size_t parms = PLAYER_ENTITY_FIELD_NAMES.id("eventParms[0]");
        w.set(PLAYER_ENTITY_FIELD_NAMES.id("eventSequence"), in.event_sequence);
        for (std::size_t i = 0; i < in.events.size(); ++i) {
            w.set(events + 2 * i, in.events[i]);
            w.set(parms + 2 * i, in.event_parms[i]);
        }
    }
    w.u32("eventParm", in.event_parm);
    w.u32("groundEntityNum", in.ground_entity);
    w.u32("leanf", in.leanf);
    // Turns the flag and word back into an optional start time, so the lerp takes the same path as
    // for a live player.
    const std::optional<std::int32_t> lerp_time =
        in.lerp_timed != 0 ? std::optional<std::int32_t>(static_cast<std::int32_t>(in.lerp_time)) : std::nullopt;
    const TorsoLerp torso =
        entity_torso_lerp(TorsoLerpInputs{f(in.torso_height), f(in.torso_pitch), f(in.waist_pitch), in.prone != 0,
                                          f(in.lerp_target), in.lerp_down != 0, lerp_time, in.quick != 0},
                          static_cast<std::int32_t>(in.time));
    w.f32("fTorsoHeight", torso.height);
    w.f32("fTorsoPitch", torso.torso_pitch);
    w.f32("fWaistPitch", torso.waist_pitch);
    // On foot the client may carry the player on along its velocity for the duration below. In a
    // vehicle it only interpolates between the positions it receives.
    w.i32("pos.trType", in.in_vehicle != 0 ? TR_INTERPOLATE : TR_LINEAR_STOP);
    w.u32("pos.trTime", in.time);
    w.i32("pos.trDuration", PLAYER_TRAJECTORY_MS);
    w.i32("apos.trType", TR_INTERPOLATE);
    // Position and angles are cut to whole numbers toward zero, so -12.7 goes out as -12; the
    // velocity keeps its fraction.
    w.f32x3("pos.trBase", {whole(f(in.origin[0])), whole(f(in.origin[1])), whole(f(in.origin[2]))});
    w.f32x3("pos.trDelta", {f(in.velocity[0]), f(in.velocity[1]), f(in.velocity[2])});
    w.f32x3("apos.trBase", {whole(f(in.viewangles[0])), whole(f(in.viewangles[1])), whole(f(in.viewangles[2]))});
    // The entity carries the direction as a float, the playerState as an integer. Going through
    // the signed type first makes a stored -45 come out as -45.0 and not as a number above four
    // billion.
    w.f32("angles2[1]", static_cast<float>(static_cast<std::int32_t>(in.movement_dir)));
}

// Returns the entity's words, rebuilding them only when something they depend on has changed. The
// reference points into `kept` and its contents change with the next rebuild. Time is one of the
// inputs, so a hit needs the same frame time as well as an unchanged player.
const game::wire::NetfieldValues& kept_player_entity_words_cod1(const PlayerSlotCod1& slot,
                                                                 const game::wire::WireProtocol& protocol,
                                                                 std::uint32_t number, std::int32_t time,
                                                                 KeptPlayerEntityWordsCod1& kept) {
    const PlayerEntityInputsCod1 inputs = player_entity_inputs_cod1(slot, number, time);
    // Words without padding: equal bytes are equal inputs, told by one
    // block compare rather than one compare and branch per member.
    static_assert(std::has_unique_object_representations_v<PlayerEntityInputsCod1>);
    // The protocol is told by its address, so it must stay in place and unchanged while words are
    // kept for it. Comparing bits can at worst see a difference between 0.0 and -0.0, which costs
    // a rebuild but never gives wrong words.
    if (kept.protocol == &protocol && std::memcmp(&kept.inputs, &inputs, sizeof inputs) == 0) return kept.words;
    // Unkept until made, so that a build that fails leaves nothing standing
    // for inputs it was not made from.
    kept.protocol = nullptr;
    entity_state_words_from_inputs_cod1(inputs, protocol, kept.words);
    kept.inputs = inputs;
    kept.protocol = &protocol;
    return kept.words;
}

std::uint32_t player_eflags_cod1(const PlayerSlotCod1& slot) { return player_eflags_cod1(player_of(slot)); }

// Builds the flags both states share. With teleport_toggle 1, no turret and stance code 1 for
// crouch, the word is 8 + 16 + 32 = 56.
std::uint32_t player_eflags_cod1(const PlayerCod1& p) {
    std::uint32_t word = 8u * p.teleport_toggle;
    // Each listed case sets bit 4, and a turret index adds its own pattern of bits 14 and 15. An
    // index outside the list sets none of them.
    switch (p.turret_index) {
        case NO_TURRET_INDEX: word |= 0x0010u; break;
        case 0: word |= 0xC010u; break;
        case 1: word |= 0x8010u; break;
        case 2: word |= 0x4010u; break;
        default: break;
    }
    if (p.turret_in_use) word |= EF_TURRET_ACTIVE;
    // Stance codes 1 and 2 land in bits 5 and 6. Outside play they stay clear, so a stance left
    // over from play is not shown.
    if (p.session() == LifeState::Playing) word |= 32u * player_stance_code(p.move.ps);
    // The mask keeps stray bits in eflag_bits from overwriting the ones worked out here.
    word |= p.eflag_bits & EF_FRAME_BITS;
    // A passenger gets the first bit alone, the driver both.
    if (p.vehicle_link) word |= EF_IN_VEHICLE | (std::uint32_t{p.vehicle_link->driver} * EF_VEHICLE_DRIVER);
    return word;
}

// Makes a moving entity from the index and time alone, so the same arguments give the same state
// without anything being stored between frames.
EntityStateValues test_entity_state(const math::Vec3& base, const game::wire::WireProtocol& protocol,
                                    std::uint32_t index, std::int32_t time) {
    EntityStateValues out{game::wire::new_entity_values(protocol), index + FIRST_TEST_ENTITY};
    const net::NetFieldTable table = protocol.entity;
    // Every 4 s the stream starts over from its base, as a whole-period step
    // even before time 0.
    std::int32_t periods = time / TEST_ENTITY_PERIOD;
    // Division rounds toward zero, so a negative time with a remainder needs one period less. Time
    // 9500 starts its period at 8000, and time -1 at -4000 rather than 0; -4000 divides evenly and
    // is left alone.
    if (time % TEST_ENTITY_PERIOD < 0) --periods;
    const std::int32_t period_start = periods * TEST_ENTITY_PERIOD;
    game::wire::set_state_i32(out.values, table, "pos.trType", 2);
    game::wire::set_state_i32(out.values, table, "pos.trTime", period_start);
    // Entities stand 64 units apart along the first axis: index 3 with a base of 100 starts at
    // 292.
    game::wire::set_state_f32(out.values, table, "pos.trBase[0]", 64.0f * static_cast<float>(index) + base[0]);
    game::wire::set_state_f32(out.values, table, "pos.trBase[1]", base[1]);
    game::wire::set_state_f32(out.values, table, "pos.trBase[2]", base[2]);
    game::wire::set_state_f32(out.values, table, "pos.trDelta[1]", 100.0f);
    return out;
}

// Covers indices from `first` up to but not including `end`, and gives an empty list when `first`
// is not below `end`.
std::vector<EntityStateValues> collect_test_entity_states(std::uint32_t first, std::uint32_t end,
                                                          std::optional<std::uint32_t> skip, const math::Vec3& base,
                                                          const game::wire::WireProtocol& protocol,
                                                          std::int32_t time) {
    std::vector<EntityStateValues> out;
    for (std::uint32_t i = first; i < end; ++i) {
        // `skip` is an index as counted here, before FIRST_TEST_ENTITY is added. An empty one
        // equals no index, so nothing is left out.
        if (skip == i) continue;
        out.push_back(test_entity_state(base, protocol, i, time));
    }
    return out;
}

// Gives the eye position and angles of a slot's client; the slot must have a player. The current
// view height is used rather than the target, so the eye follows a stance change while it is under
// way.
ClientViewPoint client_view_point(const PlayerSlotCod1& slot, std::uint8_t flavour) {
    const PlayerMoveState& ps = player_of(slot).move.ps;
    const math::Vec3 eye{ps.origin[0], ps.origin[1], ps.origin[2] + ps.view_height_current};
    return ClientViewPoint{
        game::movement::apply_lean_offset(eye, ps.viewangles[1] * RADIANS_PER_DEGREE, ps.leanf, flavour),
        ps.viewangles};
}

}  // namespace brov::game::cod1
