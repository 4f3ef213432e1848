/*
 * Converts between the flat 32-bit player slots of a wire record and the typed PlayerStateCod4,
 * and derives a player's entity state from the same slots. One field table, visit_ps_fields_cod4,
 * is walked by three visitors: the reader fills the struct, the writer puts fields back, and the
 * settler normalises slots in place. Ammo and clip counts travel outside the slots, in two arrays
 * of the side record. The entity state is built from the raw slots and not from the struct, so it
 * does its own bounds checks and float handling.
 */
#include "game/cod4/pmove_wire.h"

#include <bit>
#include <cmath>

#include "base/internal_error.h"

namespace brov::game::cod4 {

namespace {

using brov::cod4::EntityStateCod4;
using brov::cod4::PlayerStateWireCod4;

// How a float slot is made usable on the way in.
enum class WireFloatCod4 { finite, unit, yaw };

// Named values for the second visitor argument. The reader ignores it; the writer and the settler
// leave a WIRE_KEEP slot exactly as they found it.
constexpr bool WIRE_BACK = true;
constexpr bool WIRE_KEEP = false;

// Every slot the conversions name, once: the slot, whether the write puts it
// back, and its field. `State` is the record, const for the write.
template <typename State, typename Visit>
void visit_ps_fields_cod4(State& ps, Visit&& v) {
    // A row added here takes part in reading, writing and settling at once. The type of the field
    // picks the visitor overload, so changing a field from int to float also changes how its slot
    // is converted.
    v(ps_slot_cod4("commandTime"), WIRE_BACK, ps.commandTime);
    v(ps_slot_cod4("pm_type"), WIRE_BACK, ps.pm_type);
    v(ps_slot_cod4("bobCycle"), WIRE_BACK, ps.bobCycle);
    v(ps_slot_cod4("pm_flags"), WIRE_BACK, ps.pm_flags);
    v(ps_slot_cod4("weapFlags"), WIRE_BACK, ps.weapFlags);
    // WIRE_KEEP means the value is loaded for use, but a later change to the field in the struct
    // never reaches the slot.
    v(ps_slot_cod4("otherFlags"), WIRE_KEEP, ps.otherFlags);
    v(ps_slot_cod4("pm_time"), WIRE_BACK, ps.pm_time);
    v(ps_slot_cod4("origin[0]"), WIRE_BACK, ps.origin[0]);
    v(ps_slot_cod4("origin[1]"), WIRE_BACK, ps.origin[1]);
    v(ps_slot_cod4("origin[2]"), WIRE_BACK, ps.origin[2]);
    v(ps_slot_cod4("velocity[0]"), WIRE_BACK, ps.velocity[0]);
    v(ps_slot_cod4("velocity[1]"), WIRE_BACK, ps.velocity[1]);
    v(ps_slot_cod4("velocity[2]"), WIRE_BACK, ps.velocity[2]);
    v(ps_slot_cod4("weaponTime"), WIRE_BACK, ps.weaponTime);
    v(ps_slot_cod4("weaponDelay"), WIRE_BACK, ps.weaponDelay);
    v(ps_slot_cod4("grenadeTimeLeft"), WIRE_BACK, ps.grenadeTimeLeft);
    v(ps_slot_cod4("throwBackGrenadeOwner"), WIRE_BACK, ps.throwBackGrenadeOwner);
    v(ps_slot_cod4("throwBackGrenadeTimeLeft"), WIRE_BACK, ps.throwBackGrenadeTimeLeft);
    v(ps_slot_cod4("weaponRestrictKickTime"), WIRE_BACK, ps.weaponRestrictKickTime);
    v(ps_slot_cod4("foliageSoundTime"), WIRE_BACK, ps.foliageSoundTime);
    v(ps_slot_cod4("gravity"), WIRE_BACK, ps.gravity);
    v(ps_slot_cod4("leanf"), WIRE_BACK, ps.leanf);
    v(ps_slot_cod4("speed"), WIRE_BACK, ps.speed);
    v(ps_slot_cod4("delta_angles[0]"), WIRE_BACK, ps.delta_angles[0]);
    v(ps_slot_cod4("delta_angles[1]"), WIRE_BACK, ps.delta_angles[1]);
    v(ps_slot_cod4("delta_angles[2]"), WIRE_BACK, ps.delta_angles[2]);
    v(ps_slot_cod4("groundEntityNum"), WIRE_BACK, ps.groundEntityNum);
    v(ps_slot_cod4("vLadderVec[0]"), WIRE_BACK, ps.vLadderVec[0]);
    v(ps_slot_cod4("vLadderVec[1]"), WIRE_BACK, ps.vLadderVec[1]);
    v(ps_slot_cod4("vLadderVec[2]"), WIRE_BACK, ps.vLadderVec[2]);
    v(ps_slot_cod4("jumpTime"), WIRE_BACK, ps.jumpTime);
    v(ps_slot_cod4("jumpOriginZ"), WIRE_BACK, ps.jumpOriginZ);
    v(ps_slot_cod4("legsTimer"), WIRE_BACK, ps.legsTimer);
    v(ps_slot_cod4("legsAnim"), WIRE_BACK, ps.legsAnim);
    v(ps_slot_cod4("torsoTimer"), WIRE_BACK, ps.torsoTimer);
    v(ps_slot_cod4("torsoAnim"), WIRE_BACK, ps.torsoAnim);
    v(ps_slot_cod4("damageTimer"), WIRE_BACK, ps.damageTimer);
    v(ps_slot_cod4("damageDuration"), WIRE_KEEP, ps.damageDuration);
    v(ps_slot_cod4("flinchYawAnim"), WIRE_KEEP, ps.flinchYawAnim);
    v(ps_slot_cod4("movementDir"), WIRE_BACK, ps.movementDir);
    v(ps_slot_cod4("eFlags"), WIRE_BACK, ps.eFlags);
    v(ps_slot_cod4("eventSequence"), WIRE_BACK, ps.events.eventSequence);
    v(ps_slot_cod4("events[0]"), WIRE_BACK, ps.events.events[0]);
    v(ps_slot_cod4("events[1]"), WIRE_BACK, ps.events.events[1]);
    v(ps_slot_cod4("events[2]"), WIRE_BACK, ps.events.events[2]);
    v(ps_slot_cod4("events[3]"), WIRE_BACK, ps.events.events[3]);
    v(ps_slot_cod4("eventParms[0]"), WIRE_BACK, ps.events.eventParms[0]);
    v(ps_slot_cod4("eventParms[1]"), WIRE_BACK, ps.events.eventParms[1]);
    v(ps_slot_cod4("eventParms[2]"), WIRE_BACK, ps.events.eventParms[2]);
    v(ps_slot_cod4("eventParms[3]"), WIRE_BACK, ps.events.eventParms[3]);
    v(ps_slot_cod4("clientNum"), WIRE_KEEP, ps.clientNum);
    v(ps_slot_cod4("offHandIndex"), WIRE_BACK, ps.offHandIndex);
    v(ps_slot_cod4("offhandSecondary"), WIRE_KEEP, ps.offhandSecondary);
    v(ps_slot_cod4("weapon"), WIRE_BACK, ps.weapon);
    v(ps_slot_cod4("weaponstate"), WIRE_BACK, ps.weaponstate);
    v(ps_slot_cod4("weaponShotCount"), WIRE_BACK, ps.weaponShotCount);
    // The unit rule holds this fraction to 0..1 on the way in; float rows without a rule only have
    // non-finite values replaced.
    v(ps_slot_cod4("fWeaponPosFrac"), WIRE_BACK, ps.fWeaponPosFrac, WireFloatCod4::unit);
    v(ps_slot_cod4("adsDelayTime"), WIRE_BACK, ps.adsDelayTime);
    v(ps_slot_cod4("spreadOverride"), WIRE_KEEP, ps.spreadOverride);
    v(ps_slot_cod4("spreadOverrideState"), WIRE_BACK, ps.spreadOverrideState);
    v(ps_slot_cod4("viewangles[0]"), WIRE_BACK, ps.viewangles[0]);
    v(ps_slot_cod4("viewangles[1]"), WIRE_BACK, ps.viewangles[1]);
    v(ps_slot_cod4("viewangles[2]"), WIRE_BACK, ps.viewangles[2]);
    v(ps_slot_cod4("viewHeightTarget"), WIRE_BACK, ps.viewHeightTarget);
    v(ps_slot_cod4("viewHeightCurrent"), WIRE_BACK, ps.viewHeightCurrent);
    v(ps_slot_cod4("viewHeightLerpTime"), WIRE_BACK, ps.viewHeightLerpTime);
    v(ps_slot_cod4("viewHeightLerpTarget"), WIRE_BACK, ps.viewHeightLerpTarget);
    v(ps_slot_cod4("viewHeightLerpDown"), WIRE_BACK, ps.viewHeightLerpDown);
    v(ps_slot_cod4("viewAngleClampBase[0]"), WIRE_KEEP, ps.viewAngleClampBase[0]);
    v(ps_slot_cod4("viewAngleClampBase[1]"), WIRE_KEEP, ps.viewAngleClampBase[1]);
    v(ps_slot_cod4("viewAngleClampRange[0]"), WIRE_KEEP, ps.viewAngleClampRange[0]);
    v(ps_slot_cod4("viewAngleClampRange[1]"), WIRE_KEEP, ps.viewAngleClampRange[1]);
    v(ps_slot_cod4("weapons[0]"), WIRE_BACK, ps.weapons[0]);
    v(ps_slot_cod4("weapons[1]"), WIRE_BACK, ps.weapons[1]);
    v(ps_slot_cod4("weapons[2]"), WIRE_BACK, ps.weapons[2]);
    v(ps_slot_cod4("weapons[3]"), WIRE_BACK, ps.weapons[3]);
    v(ps_slot_cod4("weaponold[0]"), WIRE_BACK, ps.weaponold[0]);
    v(ps_slot_cod4("weaponold[1]"), WIRE_BACK, ps.weaponold[1]);
    v(ps_slot_cod4("weaponold[2]"), WIRE_BACK, ps.weaponold[2]);
    v(ps_slot_cod4("weaponold[3]"), WIRE_BACK, ps.weaponold[3]);
    v(ps_slot_cod4("weaponrechamber[0]"), WIRE_BACK, ps.weaponrechamber[0]);
    v(ps_slot_cod4("weaponrechamber[1]"), WIRE_BACK, ps.weaponrechamber[1]);
    v(ps_slot_cod4("weaponrechamber[2]"), WIRE_BACK, ps.weaponrechamber[2]);
    v(ps_slot_cod4("weaponrechamber[3]"), WIRE_BACK, ps.weaponrechamber[3]);
    v(ps_slot_cod4("proneDirection"), WIRE_BACK, ps.proneDirection);
    v(ps_slot_cod4("proneDirectionPitch"), WIRE_BACK, ps.proneDirectionPitch);
    v(ps_slot_cod4("proneTorsoPitch"), WIRE_BACK, ps.proneTorsoPitch);
    v(ps_slot_cod4("cursorHintEntIndex"), WIRE_KEEP, ps.cursorHintEntIndex);
    v(ps_slot_cod4("sprintState.sprintButtonUpRequired"), WIRE_BACK, ps.sprintState.sprintButtonUpRequired);
    v(ps_slot_cod4("sprintState.sprintDelay"), WIRE_BACK, ps.sprintState.sprintDelay);
    v(ps_slot_cod4("sprintState.lastSprintStart"), WIRE_BACK, ps.sprintState.lastSprintStart);
    v(ps_slot_cod4("sprintState.lastSprintEnd"), WIRE_BACK, ps.sprintState.lastSprintEnd);
    v(ps_slot_cod4("sprintState.sprintStartMaxLength"), WIRE_BACK, ps.sprintState.sprintStartMaxLength);
    v(ps_slot_cod4("fTorsoPitch"), WIRE_BACK, ps.fTorsoPitch);
    v(ps_slot_cod4("fWaistPitch"), WIRE_BACK, ps.fWaistPitch);
    v(ps_slot_cod4("holdBreathScale"), WIRE_BACK, ps.holdBreathScale);
    v(ps_slot_cod4("holdBreathTimer"), WIRE_BACK, ps.holdBreathTimer);
    v(ps_slot_cod4("moveSpeedScaleMultiplier"), WIRE_KEEP, ps.moveSpeedScaleMultiplier);
    v(ps_slot_cod4("mantleState.yaw"), WIRE_BACK, ps.mantleState.yaw, WireFloatCod4::yaw);
    v(ps_slot_cod4("mantleState.timer"), WIRE_BACK, ps.mantleState.timer);
    v(ps_slot_cod4("mantleState.transIndex"), WIRE_BACK, ps.mantleState.transIndex);
    v(ps_slot_cod4("mantleState.flags"), WIRE_BACK, ps.mantleState.flags);
    v(ps_slot_cod4("meleeChargeYaw"), WIRE_BACK, ps.meleeChargeYaw);
    v(ps_slot_cod4("meleeChargeDist"), WIRE_BACK, ps.meleeChargeDist);
    v(ps_slot_cod4("meleeChargeTime"), WIRE_BACK, ps.meleeChargeTime);
    v(ps_slot_cod4("perks"), WIRE_KEEP, ps.perks);
    v(ps_slot_cod4("weapAnim"), WIRE_BACK, ps.weapAnim);
    v(ps_slot_cod4("aimSpreadScale"), WIRE_BACK, ps.aimSpreadScale);
    v(ps_slot_cod4("shellshockIndex"), WIRE_KEEP, ps.shellshockIndex);
}

// Spans are indexed without a check of their own, so the explicit size tests end up here. Being
// noreturn, it lets callers index straight after the test without an else branch.
[[noreturn]] void wire_out_of_bounds_cod4() { internal_error("index out of bounds"); }

// A float as the move may use it: finite, and in range where its field says.
float wire_float_in_cod4(std::uint32_t word, WireFloatCod4 rule) {
    // The word is reinterpreted, not converted: 0x3F800000 becomes 1.0, not 1065353216.0.
    float f = std::bit_cast<float>(word);
    // This must come before the rules: a NaN fails both comparisons of the clamp and would pass
    // through it, and fmod of an infinity is itself NaN.
    if (!std::isfinite(f)) return 0.0f;
    switch (rule) {
        case WireFloatCod4::finite:
            break;
        case WireFloatCod4::unit:
            // For example -0.25 becomes 0 and 1.5 becomes 1.
            f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
            break;
        // Yaws up to 131072 in size pass unchanged and are not brought into 0..360. Beyond that
        // only the remainder is kept, with its sign: 131073 is 364 turns (131040) plus 33, so it
        // becomes 33, and -131073 becomes -33.
        case WireFloatCod4::yaw:
            // The remainder is exact, so the library's fmodf and this agree.
            if (std::fabs(f) > 131072.0f) f = std::fmod(f, 360.0f);
            break;
    }
    return f;
}

// Fills struct fields from slots. It indexes the span without a check, so whoever runs it must
// first make sure the span covers every visited slot, as read_ps_slots_cod4 does.
struct WireReaderCod4 {
    std::span<const std::uint32_t> slots;

    void operator()(std::size_t slot, bool, std::int32_t& field) const {
        // The bits are kept, so 0xFFFFFFFF reads as -1.
        field = static_cast<std::int32_t>(slots[slot]);
    }
    void operator()(std::size_t slot, bool, std::uint32_t& field) const { field = slots[slot]; }
    // Any non-zero word counts as true, so a slot holding 2 reads as true and is later written
    // back as 1.
    void operator()(std::size_t slot, bool, bool& field) const { field = slots[slot] != 0; }
    void operator()(std::size_t slot, bool, float& field, WireFloatCod4 rule = WireFloatCod4::finite) const {
        field = wire_float_in_cod4(slots[slot], rule);
    }
};

// Stores struct fields into slots, with all overloads going through put so that the keep rule and
// the bounds check sit in one place.
struct WireWriterCod4 {
    std::span<std::uint32_t> slots;

    void put(std::size_t slot, bool back, std::uint32_t word) const {
        // Tested before the bounds, so a kept slot that lies past the end of the span is not an
        // error.
        if (!back) return;
        // The check is made per slot, so when a short span fails here, the slots visited earlier
        // have already been overwritten.
        if (slot >= slots.size()) wire_out_of_bounds_cod4();
        slots[slot] = word;
    }
    void operator()(std::size_t slot, bool back, const std::int32_t& field) const {
        put(slot, back, static_cast<std::uint32_t>(field));
    }
    void operator()(std::size_t slot, bool back, const std::uint32_t& field) const { put(slot, back, field); }
    void operator()(std::size_t slot, bool back, const bool& field) const { put(slot, back, field ? 1u : 0u); }
    void operator()(std::size_t slot, bool back, const float& field, WireFloatCod4 = WireFloatCod4::finite) const {
        // The rule is ignored on the way out and the float's bits are stored as they are, even if
        // non-finite or out of range; the rules apply when slots are read or settled.
        put(slot, back, std::bit_cast<std::uint32_t>(field));
    }
};

// A read and a write back of each slot the write puts back: integers pass
// as they are, so only flags and floats change.
struct WireSettlerCod4 {
    // Both source and destination. The field arguments serve only to select an overload.
    std::span<std::uint32_t> slots;

    void operator()(std::size_t, bool, const std::int32_t&) const {}
    void operator()(std::size_t, bool, const std::uint32_t&) const {}
    void operator()(std::size_t slot, bool back, const bool&) const {
        // Kept slots stay raw here, so a kept flag or float may still hold a word that a read
        // would have changed.
        if (back) slots[slot] = slots[slot] != 0 ? 1u : 0u;
    }
    void operator()(std::size_t slot, bool back, const float&, WireFloatCod4 rule = WireFloatCod4::finite) const {
        // Uses the same function as the reader, and settling twice gives the same words as
        // settling once.
        if (back) slots[slot] = std::bit_cast<std::uint32_t>(wire_float_in_cod4(slots[slot], rule));
    }
};

// The entity-state word of an eType 1 field.
consteval std::size_t es_word_cod4(std::string_view name) {
    // Table offsets are in bytes and the entity state is indexed by 32-bit words, so offset 8
    // gives word 2.
    for (const brov::cod4::NetFieldCod4& row : brov::cod4::ENTITY_FIELDS_COD4_ET1) {
        if (row.name == name) return row.offset / 4u;
    }
    // The function is consteval, so reaching this throw is a compile error: a misspelled field
    // name stops the build and cannot fail at run time.
    throw "not a CoD4 player entity netfield";
}

// Checked fetch of one raw word, used by the entity-state code, which does not test the span's
// size up front.
std::uint32_t slot_at_cod4(std::span<const std::uint32_t> slots, std::size_t slot) {
    if (slot >= slots.size()) wire_out_of_bounds_cod4();
    return slots[slot];
}

// Truncation toward zero of a float slot, kept a float, since the entity
// state's origin and angle fields are floats on the wire: non-finite 0,
// beyond the i32 range its bound (2147483647 becomes 2^31 as a float).
std::uint32_t whole_word_cod4(std::uint32_t word) {
    const float f = std::bit_cast<float>(word);
    if (!std::isfinite(f)) return 0;
    // For example 12.9 becomes 12.0 and -12.9 becomes -12.0. Passing through an integer also turns
    // -0.5 into plain 0.0, with no sign bit.
    return std::bit_cast<std::uint32_t>(static_cast<float>(brov::cod4::saturate_to_i32(static_cast<double>(f))));
}

// Compared as whole numbers with the viewHeightTarget and viewHeightLerpTarget slots.
constexpr std::int32_t PRONE_VIEW_HEIGHT_COD4 = 11;
constexpr std::int32_t CROUCH_VIEW_HEIGHT_COD4 = 40;

// The blend of the prone pitches by the view-height lerp: 1 without a lerp.
double prone_blend_cod4(std::span<const std::uint32_t> slots) {
    const auto lerp_time = static_cast<std::int32_t>(slot_at_cod4(slots, ps_slot_cod4("viewHeightLerpTime")));
    // A start time of 0 stands for no lerp, so the pitches are used at full strength.
    if (lerp_time == 0) return 1.0;
    const auto target = static_cast<std::int32_t>(slot_at_cod4(slots, ps_slot_cod4("viewHeightLerpTarget")));
    const bool down = slot_at_cod4(slots, ps_slot_cod4("viewHeightLerpDown")) != 0;
    // The && binds first: 400 applies to target 11 in either direction and to target 40 when not
    // going down. Target 40 on the way down, and any other target, takes 200. The unit is that of
    // commandTime.
    const double length =
        target == PRONE_VIEW_HEIGHT_COD4 || (target == CROUCH_VIEW_HEIGHT_COD4 && !down) ? 400.0 : 200.0;
    const auto now = static_cast<std::int32_t>(slot_at_cod4(slots, ps_slot_cod4("commandTime")));
    // Subtracting in 64 bits keeps extreme times from overflowing a signed 32-bit difference.
    double u = static_cast<double>(static_cast<std::int64_t>(now) - lerp_time) / length;
    // A command time before the start counts as 0, and one past the end as 1.
    u = u < 0.0 ? 0.0 : (u > 1.0 ? 1.0 : u);
    // With start 1000, now 1100 and length 400, u is 0.25: the blend is 0.25 going down and 0.75
    // coming up.
    return down ? u : 1.0 - u;
}

// The pitch wrapped to about -180..180 through the single 1/360, scaled by
// the blend.
std::uint32_t prone_pitch_cod4(std::uint32_t word, double blend) {
    float pitch = std::bit_cast<float>(word);
    // The word comes straight from the slot, without the reader's cleaning, so a NaN or infinity
    // has to be replaced here.
    if (!std::isfinite(pitch)) pitch = 0.0f;
    const double r = static_cast<double>(pitch) * static_cast<double>(1.0f / 360.0f);
    // The nearest number of whole turns. For a pitch of 270, r is about 0.75 and n is 1, which
    // leaves about -90; a blend of 0.25 then gives about -22.5.
    const double n = static_cast<double>(static_cast<float>(std::floor(r + 0.5)));
    return std::bit_cast<std::uint32_t>(static_cast<float>(blend * ((r - n) * 360.0)));
}

}  // namespace

PlayerStateCod4 read_ps_slots_cod4(std::span<const std::uint32_t> slots, const PlayerStateWireCod4& side) {
    // Made once for the whole visit, because WireReaderCod4 does not check individual slots.
    if (slots.size() < PS_SLOTS_READ_COD4) wire_out_of_bounds_cod4();
    PlayerStateCod4 ps;
    visit_ps_fields_cod4(ps, WireReaderCod4{slots});
    // Ammo and clip counts come from the side record even when the slots are supplied separately.
    copy_words_cod4(side.ps_array_a, ps.ammo);
    copy_words_cod4(side.ps_array_b, ps.ammoclip);
    return ps;
}

PlayerStateCod4 read_ps_slots_cod4(const PlayerStateWireCod4& wire) { return read_ps_slots_cod4(wire.ps, wire); }

void write_ps_slots_cod4(const PlayerStateCod4& ps, std::span<std::uint32_t> slots, PlayerStateWireCod4& side) {
    // Slots go first, so a span that is too short is reported before the ammo arrays of the side
    // record are touched.
    visit_ps_fields_cod4(ps, WireWriterCod4{slots});
    copy_words_cod4(ps.ammo, side.ps_array_a);
    copy_words_cod4(ps.ammoclip, side.ps_array_b);
}

void write_ps_slots_cod4(const PlayerStateCod4& ps, PlayerStateWireCod4& wire) {
    write_ps_slots_cod4(ps, wire.ps, wire);
}

// Brings the slots to what a read followed by a write would leave, without building a state. The
// ammo arrays are not touched.
void settle_ps_slots_cod4(PlayerStateWireCod4& wire) {
    // WireSettlerCod4 indexes without a check; the slot array has a fixed size, so this
    // compile-time test does the job of the run-time one in read_ps_slots_cod4.
    static_assert(std::tuple_size_v<brov::cod4::PlayerStateSlots> >= PS_SLOTS_READ_COD4);
    // The fields' types steer the visit; their values are not read.
    static const PlayerStateCod4 shape{};
    visit_ps_fields_cod4(shape, WireSettlerCod4{wire.ps});
}

// Each value is taken from the raw slots, so the result reflects what the slots hold now; changes
// made in a PlayerStateCod4 show up only after it has been written back.
EntityStateCod4 entity_state_from_ps_slots_cod4(std::int32_t number, std::span<const std::uint32_t> slots,
                                                const PlayerStateWireCod4& side) {
    const auto slot = [&](std::size_t s) { return slot_at_cod4(slots, s); };
    // Starts from zero, so words set only under a condition below, such as otherEntityNum and the
    // two pitches, are 0 when the condition fails.
    EntityStateCod4 es{};
    const auto number_word = static_cast<std::uint32_t>(number);
    es[brov::cod4::ENTITY_NUMBER_WORD] = number_word;
    es[es_word_cod4("eType")] = 1;

    const std::uint32_t pm_type = slot(ps_slot_cod4("pm_type"));
    const std::uint32_t pm_flags = slot(ps_slot_cod4("pm_flags"));
    const std::uint32_t eflags = slot(ps_slot_cod4("eFlags"));
    // Both bits of 0x60000 are cleared and then derived again from pm_type and pm_flags, so stale
    // copies in eFlags do not survive: eFlags 0x20008 with pm_type 0 and pm_flags 0 gives 0x8.
    std::uint32_t lerp_flags = eflags & ~0x60000u;
    // The comparison is unsigned, so a negative pm_type also sets the bit.
    if (pm_type >= 7) lerp_flags |= 0x20000u;
    if ((pm_flags & 0x10u) != 0) lerp_flags |= 0x40000u;
    es[es_word_cod4("lerp.eFlags")] = lerp_flags;

    es[es_word_cod4("lerp.pos.trType")] = 3;
    // Origins and view angles lose their fraction but stay floats: 100.75 is sent as 100.0.
    es[es_word_cod4("lerp.pos.trBase[0]")] = whole_word_cod4(slot(ps_slot_cod4("origin[0]")));
    es[es_word_cod4("lerp.pos.trBase[1]")] = whole_word_cod4(slot(ps_slot_cod4("origin[1]")));
    es[es_word_cod4("lerp.pos.trBase[2]")] = whole_word_cod4(slot(ps_slot_cod4("origin[2]")));
    es[es_word_cod4("lerp.apos.trType")] = 1;
    es[es_word_cod4("lerp.apos.trBase[0]")] = whole_word_cod4(slot(ps_slot_cod4("viewangles[0]")));
    es[es_word_cod4("lerp.apos.trBase[1]")] = whole_word_cod4(slot(ps_slot_cod4("viewangles[1]")));
    es[es_word_cod4("lerp.apos.trBase[2]")] = whole_word_cod4(slot(ps_slot_cod4("viewangles[2]")));
    // Copied bit for bit, unlike the origin and angles: the fraction stays, and no finite check is
    // made.
    es[es_word_cod4("lerp.u.player.leanf")] = slot(ps_slot_cod4("leanf"));
    es[es_word_cod4("lerp.u.player.movementDir")] = slot(ps_slot_cod4("movementDir"));

    // Either bit, 0x100 or 0x200, is enough. This slot is not in the field table, so it has no
    // part in the struct conversions.
    if ((eflags & 0x300u) != 0) es[es_word_cod4("otherEntityNum")] = slot(ps_slot_cod4("viewlocked_entNum"));
    es[es_word_cod4("groundEntityNum")] = slot(ps_slot_cod4("groundEntityNum"));
    // Taken from the number argument, not from the clientNum slot, so it always equals the entity
    // number.
    es[es_word_cod4("clientNum")] = number_word;
    // Bit 0x1 wins over 0x2: pm_flags 0x3 gives 0x3E010F, the same as 0x1 alone.
    es[es_word_cod4("solid")] = (pm_flags & 0x1u) != 0 ? 0x3E010Fu : ((pm_flags & 0x2u) != 0 ? 0x52010Fu : 0x66010Fu);

    const std::uint32_t weapon = slot(ps_slot_cod4("weapon"));
    es[es_word_cod4("weapon")] = weapon;
    // The weapon number indexes the side bytes. A number past their end gives model 0, while the
    // weapon word above still carries the number unchanged.
    es[es_word_cod4("weaponModel")] = weapon < side.bytes.size() ? side.bytes[weapon] : 0u;
    es[es_word_cod4("legsAnim")] = slot(ps_slot_cod4("legsAnim"));
    es[es_word_cod4("torsoAnim")] = slot(ps_slot_cod4("torsoAnim"));

    // For any other target height both pitches stay 0, even while a lerp that began at the prone
    // height is still running.
    if (static_cast<std::int32_t>(slot(ps_slot_cod4("viewHeightTarget"))) == PRONE_VIEW_HEIGHT_COD4) {
        const double blend = prone_blend_cod4(slots);
        es[es_word_cod4("fTorsoPitch")] = prone_pitch_cod4(slot(ps_slot_cod4("fTorsoPitch")), blend);
        es[es_word_cod4("fWaistPitch")] = prone_pitch_cod4(slot(ps_slot_cod4("fWaistPitch")), blend);
    }
    return es;
}

EntityStateCod4 entity_state_from_ps_slots_cod4(std::int32_t number, const PlayerStateWireCod4& wire) {
    return entity_state_from_ps_slots_cod4(number, wire.ps, wire);
}

}  // namespace brov::game::cod4
