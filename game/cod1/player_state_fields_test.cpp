/*
 * Checks the builders of a player's playerState and entityState words, the eye point, the torso
 * lerp and the test entities by building a small player record, changing a few of its values and
 * reading the results back by field name. The helpers at the top make the slot and pair each built
 * state with the protocol it was built for, since a row index means nothing without its table.
 * Tables of cases pin exact values, while the fills over old states and the kept words are
 * compared with a fresh build of the same player. The randomised tests use fixed seeds, so a
 * failing step comes back on the next run.
 */
#include "game/cod1/player_state_fields.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "net/codec.h"

namespace brov::game::cod1 {
namespace {

using game::wire::WireProtocol;

// The `.value()` makes a name the protocol does not list end the test with an exception, where a
// default would read as a plausible zero.
std::uint32_t entity_word(const WireProtocol& protocol, const EntityStateValues& s, std::string_view name) {
    return game::wire::state_field(s.values, protocol.entity, name).value();
}
// Rows hold a float as its bits, so the word is reinterpreted and not converted: 10.0f is stored
// as 0x41200000, which a numeric conversion would turn into 1092616192.
float entity_float(const WireProtocol& protocol, const EntityStateValues& s, std::string_view name) {
    return std::bit_cast<float>(entity_word(protocol, s, name));
}

// A slot in the world under protocol `number`, its player alive and playing
// on the ground of entity 1022, standing at (100, 200, 30).
PlayerSlotCod1 playing_slot(std::uint32_t number) {
    PlayerSlotCod1 slot;
    PlayerCod1 p = new_player_cod1({100.0f, 200.0f, 30.0f}, 90.0f, {});
    p.move.life_state = LifeState::Playing;
    // The variant in the record is separate from the protocol handed to a fill. Both come from the
    // same number in most tests, and a test that mixes them does so on purpose.
    p.move.ps.variant = protocol_variant_cod1(static_cast<std::int32_t>(number));
    p.move.ps.on_ground = true;
    p.move.ps.ground_entity_num = 1022;
    p.move.ps.gravity = 800.0f;
    p.move.ps.speed = 190.0f;
    // Current and target height agree at the standing 60, so a view-height row that differs from
    // 60 comes from what a test changed or from the fill's own rule.
    p.move.ps.view_height_current = 60.0f;
    p.move.ps.view_height_target = 60.0f;
    slot.player = std::move(p);
    return slot;
}

// Dereferences without a check, so it may be called only on a slot that holds a player, as those
// from `playing_slot` do.
PlayerCod1& player(PlayerSlotCod1& slot) { return *slot.player; }

struct Ps {
    // A pointer to the table `cod1_wire_protocol` refers to. The table has to outlive this value,
    // because each lookup by name goes through it again.
    const WireProtocol* protocol_ptr;
    const WireProtocol& protocol() const { return *protocol_ptr; }
    PlayerStateValues values;

    std::uint32_t operator[](std::string_view name) const {
        const std::optional<std::size_t> row = player_field_index(protocol(), name);
        // An EXPECT and not an ASSERT, because a fatal gtest assertion can only stand in a
        // function returning void. The missing name is recorded as a failure and the lookup goes
        // on.
        EXPECT_TRUE(row.has_value()) << name;
        // The fallback is not zero, so a check for 0 on a missing row fails as well. It also keeps
        // `at` from being reached without a row.
        return row ? values.fields.at(*row) : 0xDEADBEEF;
    }
    // The same word read as signed: 0x80000000 gives -2147483648, which the saturation test relies
    // on.
    std::int32_t i(std::string_view name) const { return static_cast<std::int32_t>((*this)[name]); }
    float f(std::string_view name) const { return std::bit_cast<float>((*this)[name]); }
};

// Client 5 and time 1000 are expected by number in several tests, so changing a default changes
// what they must check.
Ps fill(PlayerSlotCod1& slot, std::uint32_t number, std::int32_t client = 5, std::int32_t time = 1000) {
    const WireProtocol& protocol = game::wire::cod1_wire_protocol(number);
    return Ps{&protocol, fill_player_state_fields(slot, protocol, client, time)};
}

struct Es {
    const WireProtocol* protocol_ptr;
    EntityStateValues values;

    std::uint32_t operator[](std::string_view name) const { return entity_word(*protocol_ptr, values, name); }
    float f(std::string_view name) const { return entity_float(*protocol_ptr, values, name); }
};

// The entity number is fixed at 7, which the checks of `number` and `clientNum` expect.
Es fill_entity(PlayerSlotCod1& slot, std::uint32_t number, std::int32_t time = 1000) {
    const WireProtocol& protocol = game::wire::cod1_wire_protocol(number);
    return Es{&protocol, fill_entity_state_fields(slot, protocol, 7, time)};
}

// 1 is the 1.1 protocol, 22 is United Offensive and 6 is the remaining one, 1.5.
constexpr std::uint32_t PROTOCOLS[] = {1, 6, 22};

TEST(FillPlayerState, ASpectatorGetsTheSpectatorTypeAndNoneOfTheMoveFields) {
    for (const std::uint32_t number : PROTOCOLS) {
        SCOPED_TRACE(number);
        PlayerSlotCod1 slot = playing_slot(number);
        PlayerCod1& p = player(slot);
        p.move.life_state = LifeState::Spectating;
        // These inputs are set to non-zero values so that a zero in the matching rows below shows
        // the fill left them out, and not that there was nothing to send.
        p.spawned = true;
        p.damage_event = 3;
        p.cursor_hint = 4;
        p.legs_anim.number = 9;
        p.move.ps.pm_time = 300;
        const Ps spawned = fill(slot, number);
        EXPECT_EQ(spawned.i("pm_type"), 4);
        // The slot has gravity 800, yet a spectator's row stays 0, while speed 190 still goes
        // through.
        EXPECT_EQ(spawned.i("gravity"), 0);
        // Only the bit that `spawned` gives is present; the 0x40000 that a living player's word
        // carries is absent.
        EXPECT_EQ(spawned["pm_flags"], 0x800u);
        EXPECT_EQ(spawned.i("speed"), 190);
        for (const std::string_view name : {"viewHeightCurrent", "viewHeightTarget", "groundEntityNum", "pm_time",
                                            "damageEvent", "serverCursorHint", "serverCursorHintString", "legsAnim",
                                            "fWeaponPosFrac"}) {
            EXPECT_EQ(spawned[name], 0u) << name;
        }
        // Clearing `spawned` empties the whole word, which shows that the 0x800 above had no other
        // source.
        p.spawned = false;
        EXPECT_EQ(fill(slot, number)["pm_flags"], 0u);
    }
}

TEST(FillPlayerState, WrittenOverAnotherStateItEqualsANewOne) {
    // The old value holds a playing player's state of another protocol,
    // with HUD records and an objective; the spectator written over it
    // keeps none of them.
    PlayerSlotCod1 spectator = playing_slot(1);
    player(spectator).move.life_state = LifeState::Spectating;
    player(spectator).spawned = true;
    PlayerSlotCod1 playing = playing_slot(22);
    player(playing).damage_event = 3;
    player(playing).move.ps.ammo[5] = 12;
    // The three pairs go from a longer field list to the 1.1 one, back again, and then to another
    // protocol with the same player, so both the row count and the row meanings change under the
    // reused value.
    const struct {
        PlayerSlotCod1* old_slot;
        std::uint32_t old_protocol;
        PlayerSlotCod1* slot;
        std::uint32_t protocol;
    } cases[] = {{&playing, 22, &spectator, 1}, {&spectator, 1, &playing, 22}, {&playing, 22, &playing, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.protocol);
        // The old state uses client 3 and time 500, so a `clientNum` or `commandTime` left over
        // from it would differ from the 5 and 1000 written next.
        PlayerStateValues reused = fill(*c.old_slot, c.old_protocol, 3, 500).values;
        // A fill leaves the HUD lists empty and the objectives zero, so leftovers have to be
        // planted by hand for the overwrite to have something to clear.
        reused.hud_current.assign(2, net::HudElemCod1{7});
        reused.hud_archival.assign(1, net::HudElemCod1{9});
        reused.objectives[4].state = 2;
        const WireProtocol& protocol = game::wire::cod1_wire_protocol(c.protocol);
        // 5 and 1000 must stay equal to the defaults of `fill`, because the line below builds the
        // comparison value with those defaults.
        fill_player_state_fields_into(*c.slot, protocol, 5, 1000, reused);
        EXPECT_EQ(reused, fill(*c.slot, c.protocol).values);
    }
}

TEST(FillPlayerState, AnIntermissionPlayerGetsItsViewHeightsByStance) {
    for (const std::uint32_t number : PROTOCOLS) {
        SCOPED_TRACE(number);
        // The target comes from the stance and not from the stored target: with stance 1 the slot
        // still holds 60, but the row must say 40.
        for (const auto& [stance, height] : {std::pair{0, 60}, std::pair{1, 40}, std::pair{2, 11}}) {
            SCOPED_TRACE(stance);
            PlayerSlotCod1 slot = playing_slot(number);
            player(slot).move.life_state = LifeState::Intermission;
            player(slot).move.ps.stance = static_cast<Stance>(stance);
            // A height that belongs to no stance, so finding 33.5 in the row shows that the
            // current height is sent as stored.
            player(slot).move.ps.view_height_current = 33.5f;
            const Ps ps = fill(slot, number);
            EXPECT_EQ(ps.i("pm_type"), 5);
            EXPECT_EQ(ps.f("viewHeightCurrent"), 33.5f);
            EXPECT_EQ(ps.i("viewHeightTarget"), height);
            // The slot stands on entity 1022, so a 0 here means the ground row was not written, in
            // contrast to the 1023 a playing player in the air sends.
            EXPECT_EQ(ps["groundEntityNum"], 0u);
        }
    }
}

TEST(FillPlayerState, MoveTypeByDeathAndLinks) {
    struct Case {
        bool dead;
        int link;  // 0 none, 1 a linked entity link, 2 an unlinked one, 3 a vehicle, 4 the move's flag
        std::int32_t pm_type;
    };
    // Death gives the base 0 or 6 and a link adds one, so a dead player in a vehicle sends 6 + 1 =
    // 7. An entity link whose flag is false adds nothing, hence case 2 stays at 0.
    const Case cases[] = {{false, 0, 0}, {false, 1, 1}, {false, 2, 0}, {false, 3, 1}, {false, 4, 1},
                          {true, 0, 6},  {true, 1, 7},  {true, 3, 7},  {true, 4, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dead << " " << c.link);
        PlayerSlotCod1 slot = playing_slot(6);
        PlayerCod1& p = player(slot);
        p.move.dead = c.dead;
        // At most one source of the link is set per case, so each must be enough by itself to
        // raise the type.
        if (c.link == 1) p.entity_link = EntityLinkCod1{90, true};
        if (c.link == 2) p.entity_link = EntityLinkCod1{90, false};
        if (c.link == 3) p.vehicle_link = VehicleLinkCod1{};
        if (c.link == 4) p.move.entity_linked = true;
        EXPECT_EQ(fill(slot, 6).i("pm_type"), c.pm_type);
    }
}

TEST(FillPlayerState, PmFlagsOfALivingPlayer) {
    struct Case {
        std::uint8_t stance;
        bool aiming;
        std::uint32_t weaponstate;
        bool vehicle;
        std::uint32_t flags;
    };
    // The bit a living player's word carries with no stance, aim or vehicle involved; the cases
    // add to it.
    const std::uint32_t alive = 0x40000;
    // Aiming adds 32 and stance 2 adds 1. A further 128 joins for an aiming player at weaponstate
    // 4 or 10, as in 32 + 128 = 160, but not at 5, 6 or 9. State 4 does not bring it when the
    // player is prone (33) or in a vehicle (32).
    const Case cases[] = {
        {0, false, 0, false, alive},        {1, true, 6, false, alive | 32},      {1, true, 4, false, alive | 160},
        {0, true, 5, false, alive | 32},    {0, true, 9, false, alive | 32},      {0, true, 10, false, alive | 160},
        {2, true, 4, false, alive | 33},    {2, false, 0, false, alive | 1},      {0, true, 4, true, alive | 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int{c.stance} << " " << c.aiming << " " << c.weaponstate);
        PlayerSlotCod1 slot = playing_slot(22);
        PlayerCod1& p = player(slot);
        p.move.ps.stance = static_cast<Stance>(c.stance);
        p.sight_aiming = c.aiming;
        p.move.ps.weaponstate = c.weaponstate;
        if (c.vehicle) p.vehicle_link = VehicleLinkCod1{};
        EXPECT_EQ(fill(slot, 22)["pm_flags"], c.flags);
    }
    PlayerSlotCod1 slot = playing_slot(1);
    PlayerCod1& p = player(slot);
    // The move's ten flags pass at their own bits only; its word and the
    // respawn and vehicle bits join them.
    p.movement_flag_bits = 0xFFFFFFFFu;
    p.movement_flag_word = 0x100;
    p.spawned = true;
    p.vehicle_link = VehicleLinkCod1{};
    p.vehicle_link->set = 1;
    // 0x320A05E has exactly ten bits set, and none of them overlaps the other four terms. A source
    // that went missing, or a stray bit let through from the all-ones input, would therefore
    // change the sum.
    EXPECT_EQ(fill(slot, 1)["pm_flags"], 0x320A05Eu | 0x100u | 0x800u | 0x40000u | 0x4000000u);
}

TEST(FillPlayerState, TheBoxTopIs70AndTheGroundIsNamedOnlyOnIt) {
    for (const std::uint32_t number : PROTOCOLS) {
        for (const std::uint8_t stance : {0, 1, 2}) {
            SCOPED_TRACE(::testing::Message() << number << " stance " << int{stance});
            PlayerSlotCod1 slot = playing_slot(number);
            player(slot).move.ps.stance = static_cast<Stance>(stance);
            const Ps ps = fill(slot, number);
            // The top stays at 70 for each stance, so the crouched and prone boxes sent here are
            // as tall as the standing one.
            EXPECT_EQ(ps.f("maxs[2]"), 70.0f);
            EXPECT_EQ(ps.f("maxs[0]"), 15.0f);
            EXPECT_EQ(ps.f("mins[0]"), -15.0f);
            EXPECT_EQ(ps.f("mins[2]"), 0.0f);
            EXPECT_EQ(ps["groundEntityNum"], 1022u);
        }
        PlayerSlotCod1 slot = playing_slot(number);
        player(slot).move.ps.small_box = true;
        // `ground_entity_num` still holds 1022, so the 1023 expected below has to come from the
        // cleared flag and not from the stored number.
        player(slot).move.ps.on_ground = false;
        const Ps ps = fill(slot, number);
        // The small box reaches 8 units to the side and also 8 below the origin, where the normal
        // box starts at 0.
        EXPECT_EQ(ps.f("mins[0]"), -8.0f);
        EXPECT_EQ(ps.f("mins[2]"), -8.0f);
        EXPECT_EQ(ps["groundEntityNum"], 1023u);
    }
}

TEST(FillPlayerState, FloatsSentAsIntegersTruncateAndSaturate) {
    struct Case {
        float speed;
        std::int32_t sent;
    };
    // 3e9 lies above the largest 32-bit integer, and a plain C++ cast of it or of NaN is
    // undefined, so the results are pinned. -0.9 must give 0, which rules out rounding down to -1.
    // The minimum is written as a subtraction because 2147483648 does not fit an int literal.
    const Case cases[] = {{std::numeric_limits<float>::quiet_NaN(), 0}, {3e9f, 2147483647}, {-3e9f, -2147483647 - 1},
                          {190.9f, 190},                                 {-0.9f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        PlayerSlotCod1 slot = playing_slot(6);
        player(slot).move.ps.speed = c.speed;
        // Speed and gravity take the same input, so both rows are held to the same conversion.
        player(slot).move.ps.gravity = c.speed;
        const Ps ps = fill(slot, 6);
        EXPECT_EQ(ps.i("speed"), c.sent);
        EXPECT_EQ(ps.i("gravity"), c.sent);
    }
}

TEST(FillPlayerState, HintsAnimationsAndTimes) {
    PlayerSlotCod1 slot = playing_slot(6);
    PlayerCod1& p = player(slot);
    p.cursor_hint_string = -1;
    // The second member is the toggle, sent as bit 512 beside the number, so 17 becomes 529. The
    // last is the end time the timer counts down to.
    p.legs_anim = PlayerAnimCod1{17, 1, true, 1300};
    p.torso_anim = PlayerAnimCod1{5, 0, true, 900};
    Ps ps = fill(slot, 6, 5, 1000);
    // No hint string is held as -1 and goes out as 255, while a real index such as 12 goes out
    // unchanged.
    EXPECT_EQ(ps.i("serverCursorHintString"), 255);
    EXPECT_EQ(ps.i("clientNum"), 5);
    EXPECT_EQ(ps.i("commandTime"), 1000);
    EXPECT_EQ(ps.i("legsAnim"), 17 | 512);
    EXPECT_EQ(ps.i("torsoAnim"), 5);
    // 1300 - 1000 leaves 300. The torso animation ended at 900, and its remainder of -100 is sent
    // as 0.
    EXPECT_EQ(ps.i("legsTimer"), 300);
    EXPECT_EQ(ps.i("torsoTimer"), 0);
    p.cursor_hint_string = 12;
    // A held command time replaces the caller's, and the timers are measured from it as well: 1300
    // - 1200 gives the 100 checked below.
    p.held_command_time = 1200;
    ps = fill(slot, 6, 5, 1000);
    EXPECT_EQ(ps.i("serverCursorHintString"), 12);
    EXPECT_EQ(ps.i("commandTime"), 1200);
    EXPECT_EQ(ps.i("legsTimer"), 100);
}

TEST(FillPlayerState, ViewHeightTargetsAndStanceBitsByProtocol) {
    struct Case {
        std::uint32_t protocol;
        std::uint8_t stance;
        float target;
        std::int32_t sent;
        std::uint32_t stance_bits;
    };
    // Protocol 1 goes by the stance: stance 1 sends 40 and bit 32 although 47 is stored. Protocols
    // 6 and 22 go by the stored target: 47.5 is cut to 47 and sets no bit, 40 sets 32 and 11 sets
    // 64, even with stance 0.
    const Case cases[] = {
        {1, 1, 47.0f, 40, 32}, {1, 2, 60.0f, 11, 64}, {1, 0, 40.0f, 60, 0},
        {6, 1, 47.5f, 47, 0},  {6, 0, 40.0f, 40, 32}, {22, 0, 11.0f, 11, 64}, {22, 2, 60.0f, 60, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.protocol << " stance " << int{c.stance} << " target " << c.target);
        PlayerSlotCod1 slot = playing_slot(c.protocol);
        player(slot).move.ps.stance = static_cast<Stance>(c.stance);
        player(slot).move.ps.view_height_target = c.target;
        const Ps ps = fill(slot, c.protocol);
        EXPECT_EQ(ps.i("viewHeightTarget"), c.sent);
        // 0x60 covers the two stance bits, 32 and 64, and hides the other flags in the word.
        EXPECT_EQ(ps["eFlags"] & 0x60u, c.stance_bits);
        // This call is given no protocol, so the rule it follows has to come from the slot itself.
        // It must agree with the word the fill wrote.
        EXPECT_EQ(player_eflags_cod1(slot) & 0x60u, c.stance_bits);
    }
    PlayerSlotCod1 slot = playing_slot(6);
    // The stored target is still 60, so a dead move overrides it with 8, the value the
    // `deadViewHeight` row carries too.
    player(slot).move.dead_move_ran = true;
    EXPECT_EQ(fill(slot, 6).i("viewHeightTarget"), 8);
}

TEST(FillPlayerState, NamesTheProtocolLacksAreSkipped) {
    PlayerSlotCod1 slot = playing_slot(1);
    player(slot).vehicle_type = 2;
    player(slot).vehicle_motion = SeatMotion::Idle;
    // The first member is the linked entity's number and the second is the seat that reaches the
    // `vehPos` row.
    player(slot).vehicle_link = VehicleLinkCod1{300, 3, 2, SeatMotion::Idle, 0, 0, 0};
    const Ps old = fill(slot, 1);
    // The list keeps one word for each row of the 1.1 table; the vehicle values add no rows to it.
    EXPECT_EQ(old.values.fields.size(), net::PLAYER_FIELDS_COD11.size());
    EXPECT_EQ(player_field_index(old.protocol(), "vehType"), std::nullopt);
    const Ps uo = fill(slot, 22);
    EXPECT_EQ(uo.i("vehType"), 2);
    // `SeatMotion::Idle` goes out as 1, which the `surfType` check of the entity state expects as
    // well.
    EXPECT_EQ(uo.i("vehMotion"), 1);
    EXPECT_EQ(uo.i("vehPos"), 3);
}

TEST(FillPlayerState, MovementAndWeaponWords) {
    PlayerSlotCod1 slot = playing_slot(22);
    PlayerMoveState& ps = player(slot).move.ps;
    ps.velocity = {1.5f, -2.5f, 3.0f};
    // 65535 must come back as it is and not be sign-extended to -1.
    ps.delta_angles = {65535, 100, 0};
    // The 64-bit masks take two rows, the low half first, so 0x55667788 lands in `weapons[0]`. The
    // next line sets only bits 0 and 63, to catch the outermost bits getting lost in the split.
    ps.weapons = 0x1122334455667788ull;
    ps.weaponrechamber = 0x8000000000000001ull;
    // Four byte slots share a row, the first in the lowest byte: 1, 2, 3, 4 gives 0x04030201. The
    // second row is named by its first slot, which is why it is `weaponslots[4]` and not `[1]`.
    ps.weaponslots = {1, 2, 3, 4, 5, 6, 7, 8};
    ps.ammo[3] = 40;
    ps.ammoclip[63] = 30;
    // The first push on a new ring fills entry 0 and raises the sequence to 1.
    ps.events.push(50, 7);
    player(slot).settings.health = 80;
    player(slot).settings.max_health = 100;
    player(slot).death_stat = 9;
    player(slot).carried_stat = 4;
    const Ps out = fill(slot, 22);
    EXPECT_EQ(out.f("origin[0]"), 100.0f);
    EXPECT_EQ(out.f("origin[1]"), 200.0f);
    EXPECT_EQ(out.f("velocity[1]"), -2.5f);
    // Compared with the record and not with a literal, because the angle was set by
    // `new_player_cod1` and not by this test.
    EXPECT_EQ(out.f("viewangles[1]"), ps.viewangles[1]);
    EXPECT_EQ(out.i("delta_angles[0]"), 65535);
    EXPECT_EQ(out.i("delta_angles[1]"), 100);
    EXPECT_EQ(out["weapons[0]"], 0x55667788u);
    EXPECT_EQ(out["weapons[1]"], 0x11223344u);
    EXPECT_EQ(out["weaponrechamber[0]"], 1u);
    EXPECT_EQ(out["weaponrechamber[1]"], 0x80000000u);
    EXPECT_EQ(out["weaponslots[0]"], 0x04030201u);
    EXPECT_EQ(out["weaponslots[4]"], 0x08070605u);
    EXPECT_EQ(out["eventSequence"], 1u);
    EXPECT_EQ(out["events[0]"], 50u);
    EXPECT_EQ(out["eventParms[0]"], 7u);
    EXPECT_EQ(out.i("standViewHeight"), 60);
    EXPECT_EQ(out.i("deadViewHeight"), 8);
    EXPECT_EQ(out.f("proneSpeedScale"), 0.15f);
    EXPECT_EQ(out.f("sprintSpeedScale"), 1.6f);
    // Order matters here: health, the death stat, maximum health, two values this test did not
    // set, and the carried stat.
    EXPECT_EQ(out.values.stats, (std::array<std::int32_t, 6>{80, 9, 100, 63, 0, 4}));
    EXPECT_EQ(out.values.ps_array_a[3], 40);
    EXPECT_EQ(out.values.ps_array_b[63], 30);
    EXPECT_TRUE(out.values.hud_archival.empty());
    EXPECT_TRUE(out.values.hud_current.empty());
    EXPECT_EQ(out.values.objectives, net::Objectives{});
}

TEST(PlayerEflags, TurretLinksTheFrameBitsAndVehicles) {
    struct Case {
        std::uint8_t turret;
        bool in_use;
        std::uint32_t eflags;
    };
    // Turret indexes 0, 1 and 2 add 0xC000, 0x8000 and 0x4000 to the 0x10 that is also there with
    // 255. Index 3 yields an empty word, without even the 0x10. A turret in use adds 1024.
    const Case cases[] = {{255, false, 0x10}, {0, false, 0xC010}, {1, true, 0x8010 | 1024}, {2, false, 0x4010},
                          {3, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.turret});
        PlayerSlotCod1 slot = playing_slot(6);
        player(slot).turret_index = c.turret;
        player(slot).turret_in_use = c.in_use;
        EXPECT_EQ(player_eflags_cod1(slot), c.eflags);
    }
    PlayerSlotCod1 slot = playing_slot(22);
    PlayerCod1& p = player(slot);
    p.teleport_toggle = 1;
    // All ones show that the frame bits pass through a mask: bits such as 32, 64 and 0x4000 stay
    // clear in the expected word.
    p.eflag_bits = 0xFFFFFFFFu;
    p.vehicle_link = VehicleLinkCod1{};
    p.vehicle_link->driver = 1;
    EXPECT_EQ(player_eflags_cod1(slot), 8u | 0x10u | 0x1E0000u | 0x200000u | 0x400000u);
    // Stance bits count only while playing.
    p.move.ps.stance = Stance::Crouch;
    // Stance and target are both set to crouching, so the bit is due whether the word follows one
    // or the other.
    p.move.ps.view_height_target = 40.0f;
    EXPECT_EQ(player_eflags_cod1(slot) & 0x60u, 32u);
    // The crouched stance and the target of 40 are left in place, so only the change of life state
    // can clear the bits.
    p.move.life_state = LifeState::Spectating;
    EXPECT_EQ(player_eflags_cod1(slot) & 0x60u, 0u);
}

TEST(FillEntityState, APlayersEntityStandsOnWholeUnits) {
    for (const std::uint32_t number : PROTOCOLS) {
        SCOPED_TRACE(number);
        PlayerSlotCod1 slot = playing_slot(number);
        PlayerMoveState& ps = player(slot).move.ps;
        // The values tell cutting toward zero from rounding down: -3.9 must give -3, and rounding
        // down would give -4.
        ps.origin = {10.7f, -3.9f, 0.2f};
        ps.velocity = {1.5f, 0.0f, -2.0f};
        ps.viewangles = {-10.5f, 179.9f, 0.0f};
        ps.movement_dir = 3;
        player(slot).move.solid = 0x123456;
        const Es es = fill_entity(slot, number, 4200);
        EXPECT_EQ(es.values.number, 7u);
        EXPECT_EQ(es["eType"], 1u);
        EXPECT_EQ(es["clientNum"], 7u);
        EXPECT_EQ(es.f("pos.trBase[0]"), 10.0f);
        EXPECT_EQ(es.f("pos.trBase[1]"), -3.0f);
        EXPECT_EQ(es.f("pos.trBase[2]"), 0.0f);
        // The velocity keeps its fraction, unlike the origin and the angles, which lose theirs.
        EXPECT_EQ(es.f("pos.trDelta[0]"), 1.5f);
        EXPECT_EQ(es.f("pos.trDelta[2]"), -2.0f);
        EXPECT_EQ(es.f("apos.trBase[0]"), -10.0f);
        EXPECT_EQ(es.f("apos.trBase[1]"), 179.0f);
        EXPECT_EQ(es["pos.trType"], 3u);
        EXPECT_EQ(es["pos.trTime"], 4200u);
        EXPECT_EQ(es["pos.trDuration"], 50u);
        EXPECT_EQ(es["apos.trType"], 1u);
        // The movement direction is an integer in the record, but the row holds it as the bits of
        // a float.
        EXPECT_EQ(es.f("angles2[1]"), 3.0f);
        EXPECT_EQ(es["solid"], 0x123456u);
        EXPECT_EQ(es["groundEntityNum"], 1022u);
    }
}

TEST(FillEntityState, FlagsLinksAndEvents) {
    PlayerSlotCod1 slot = playing_slot(22);
    PlayerCod1& p = player(slot);
    p.sight_aiming = true;
    p.move.dead = true;
    p.turret_index = 1;
    p.turret_entity = 300;
    // This ring belongs to the entity state and is separate from `move.ps.events`, which feeds the
    // playerState.
    p.entity_events.push(60, 2);
    // A value of its own, different from the ring's 2, so `eventParm` and `eventParms[0]` cannot
    // be confused without a failure.
    p.entity_event_parm = 11;
    p.head_icon = 3;
    p.head_icon_team = 1;
    Es es = fill_entity(slot, 22);
    // The entity's word starts from the player's eFlags and adds two bits of its own: 512 for
    // aiming and 1 for being dead.
    EXPECT_EQ(es["eFlags"], player_eflags_cod1(slot) | 512u | 1u);
    EXPECT_EQ(es["otherEntityNum"], 300u);
    EXPECT_EQ(es["eventSequence"], 1u);
    EXPECT_EQ(es["events[0]"], 60u);
    EXPECT_EQ(es["eventParms[0]"], 2u);
    EXPECT_EQ(es["eventParm"], 11u);
    EXPECT_EQ(es["iHeadIcon"], 3u);
    EXPECT_EQ(es["iHeadIconTeam"], 1u);

    // The turret link to 300 is left in place, so the 500 expected below shows that the vehicle
    // takes precedence.
    p.vehicle_link = VehicleLinkCod1{500, 3, 2, SeatMotion::Idle, 0, 0, 0};
    es = fill_entity(slot, 22);
    EXPECT_EQ(es["otherEntityNum"], 500u);
    // The seat takes the low bits, the next link member starts at bit 3 and the motion at bit 6: 3
    // + 16 + 64 = 83.
    EXPECT_EQ(es["surfType"], 3u | (2u << 3) | (1u << 6));
    // An unlinked player sends type 3 here; the vehicle link switches the trajectory to 1.
    EXPECT_EQ(es["pos.trType"], 1u);
    // The dead bit joins only while playing.
    p.move.life_state = LifeState::Spectating;
    EXPECT_EQ(fill_entity(slot, 22)["eFlags"] & 1u, 0u);
}

TEST(ClientViewPoint, TheEyeStandsAtTheViewHeightAndLeans) {
    PlayerSlotCod1 slot = playing_slot(6);
    PlayerMoveState& ps = player(slot).move.ps;
    ps.view_height_current = 40.0f;
    ps.viewangles = {5.0f, 90.0f, 0.0f};
    ClientViewPoint view = client_view_point(slot);
    // The origin's height of 30 plus the view height of 40 gives 70, with no sideways shift while
    // the lean is zero.
    EXPECT_EQ(view.eye, (math::Vec3{100.0f, 200.0f, 70.0f}));
    EXPECT_EQ(view.angles, ps.viewangles);
    // Facing +y, a lean to the right moves the eye toward +x.
    ps.leanf = 0.5f;
    view = client_view_point(slot);
    // Only the direction of the shift is pinned, not its size; the tolerance on y allows for
    // rounding in the turn by 90 degrees.
    EXPECT_GT(view.eye[0], 100.0f);
    EXPECT_NEAR(view.eye[1], 200.0f, 0.01f);
}

TEST(PlayerFieldIndex, FindsTheFirstRowOfExactlyThatName) {
    const WireProtocol& uo = game::wire::cod1_wire_protocol(22);
    const WireProtocol& v11 = game::wire::cod1_wire_protocol(1);
    EXPECT_EQ(player_field_index(uo, "commandTime"), 0u);
    // The row must sit at the same index under both protocols, because code that handles the flags
    // apart from the other fields uses this one constant.
    EXPECT_EQ(player_field_index(uo, "pm_flags"), net::PM_FLAGS_ROW);
    EXPECT_EQ(player_field_index(v11, "pm_flags"), net::PM_FLAGS_ROW);
    EXPECT_EQ(player_field_index(uo, "vehType"), 108u);
    EXPECT_EQ(player_field_index(v11, "vehType"), std::nullopt);
    // A shortened name, a name in other case and a qualified name must each miss, since a lenient
    // match could write a value into the wrong row.
    EXPECT_EQ(player_field_index(uo, "pm_flag"), std::nullopt);
    EXPECT_EQ(player_field_index(uo, "PM_FLAGS"), std::nullopt);
    EXPECT_EQ(player_field_index(uo, "_union.pm_flags"), std::nullopt);
}

TEST(TestEntities, RunFromTheirBaseEveryFourSeconds) {
    const WireProtocol& protocol = game::wire::cod1_wire_protocol(6);
    const math::Vec3 base{10.0f, -20.0f, 30.0f};
    struct Case {
        std::uint32_t index;
        std::int32_t time;
        std::int32_t tr_time;
        float x;
    };
    // The start time is the last multiple of 4000 not after `time`. For -1 that is -4000, where a
    // division cutting toward zero would give 0. The x value is 10 + 64 * index, so index 3 gives
    // 202.
    const Case cases[] = {
        {0, 9999, 8000, 10.0f}, {0, 8000, 8000, 10.0f}, {0, 7999, 4000, 10.0f}, {3, 0, 0, 202.0f},
        {1, -1, -4000, 74.0f},  {2, -4000, -4000, 138.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.index << " at " << c.time);
        const EntityStateValues s = test_entity_state(base, protocol, c.index, c.time);
        EXPECT_EQ(s.number, c.index + 32);
        EXPECT_EQ(entity_word(protocol, s, "pos.trType"), 2u);
        EXPECT_EQ(static_cast<std::int32_t>(entity_word(protocol, s, "pos.trTime")), c.tr_time);
        EXPECT_EQ(entity_float(protocol, s, "pos.trBase[0]"), c.x);
        EXPECT_EQ(entity_float(protocol, s, "pos.trBase[1]"), -20.0f);
        EXPECT_EQ(entity_float(protocol, s, "pos.trBase[2]"), 30.0f);
        EXPECT_EQ(entity_float(protocol, s, "pos.trDelta[1]"), 100.0f);
        // Read as a word and not as a float, so that a negative zero would fail as well.
        EXPECT_EQ(entity_word(protocol, s, "pos.trDelta[0]"), 0u);
        EXPECT_EQ(entity_word(protocol, s, "eType"), 0u);
    }
}

TEST(TestEntities, CollectedInOrderWithoutTheSkippedIndex) {
    const WireProtocol& protocol = game::wire::cod1_wire_protocol(1);
    const auto numbers = [&](std::optional<std::uint32_t> skip) {
        std::vector<std::uint32_t> out;
        for (const EntityStateValues& s : collect_test_entity_states(2, 6, skip, {}, protocol, 100)) {
            out.push_back(s.number);
        }
        return out;
    };
    EXPECT_EQ(numbers(std::nullopt), (std::vector<std::uint32_t>{34, 35, 36, 37}));
    // `skip` is an index and not an entity number: 5 removes entity 37, and 9 lies outside the
    // range and removes nothing.
    EXPECT_EQ(numbers(5), (std::vector<std::uint32_t>{34, 35, 36}));
    EXPECT_EQ(numbers(3), (std::vector<std::uint32_t>{34, 36, 37}));
    EXPECT_EQ(numbers(9), (std::vector<std::uint32_t>{34, 35, 36, 37}));
    // An empty range gives an empty list and not an error.
    EXPECT_TRUE(collect_test_entity_states(4, 4, std::nullopt, {}, protocol, 0).empty());
}

TEST(EntityTorsoLerp, ScalesByHowFarTheViewHeightLerpHasGone) {
    struct Case {
        const char* what;
        bool prone;
        float target;
        bool down;
        // The start of the lerp, so 800 means it has run for 200 at the fixed time of 1000, and
        // 1100 that it has yet to begin.
        std::optional<std::int32_t> lerp_time;
        bool quick;
        // The factor the stored values are scaled by. Going down it is the elapsed time over the
        // duration, going up it is 1 minus that, and it is held between 0 and 1. Toward prone a
        // lerp lasts 400, or 200 when quick, so 200 gone gives 0.5 or 1. Prone down to crouch
        // takes 150, or 100 when quick, and prone to stand 200.
        float d;
    };
    // Time is 1000 throughout.
    const Case cases[] = {
        {"prone without a lerp", true, 60.0f, false, std::nullopt, false, 1.0f},
        {"to prone without a lerp", false, 11.0f, false, std::nullopt, false, 1.0f},
        {"to prone, down, half way", false, 11.0f, true, 800, false, 0.5f},
        {"to prone, down, quick, done", false, 11.0f, true, 800, true, 1.0f},
        {"to prone, up, a quarter", false, 11.0f, false, 900, false, 0.75f},
        {"prone to crouch, down", true, 40.0f, true, 925, false, 0.5f},
        {"prone to crouch, down, quick", true, 40.0f, true, 950, true, 0.5f},
        {"prone to crouch, up", true, 40.0f, false, 900, false, 0.75f},
        {"prone to stand", true, 60.0f, false, 900, false, 0.5f},
        {"prone to stand, down", true, 60.0f, true, 950, false, 0.25f},
        {"before the lerp began", true, 60.0f, true, 1100, false, 0.0f},
        {"standing, no lerp", false, 40.0f, false, std::nullopt, false, 0.0f},
        {"standing to stand", false, 60.0f, false, 900, false, 0.0f},
        {"crouching, down", false, 40.0f, true, 900, false, 0.0f},
        {"crouch, up", false, 40.0f, false, 800, false, 0.5f},
        {"crouch, up, long done", false, 40.0f, false, 0, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TorsoLerpInputs in{8.0f, 10.0f, -20.0f, c.prone, c.target, c.down, c.lerp_time, c.quick};
        const TorsoLerp out = entity_torso_lerp(in, 1000);
        // The height is scaled directly, without the rounding the two pitches go through first.
        EXPECT_FLOAT_EQ(out.height, 8.0f * c.d);
        // 10 and -20 degrees as network angles.
        EXPECT_FLOAT_EQ(out.torso_pitch, 9.99755859375f * c.d);
        // A network angle step is 360 / 65536 degrees. -20 degrees is -3640.9 steps, cut to -3640,
        // which is -19.9951171875. Rounding to the nearest step would give -3641 and fail.
        EXPECT_FLOAT_EQ(out.waist_pitch, -19.9951171875f * c.d);
    }
}

TEST(EntityTorsoLerp, PitchesPassThroughTheNetworkAngle) {
    const auto pitch = [](float degrees) {
        // Prone with a target of 11 and no lerp gives a factor of 1, so the pitch returned shows
        // the angle conversion alone.
        return entity_torso_lerp(TorsoLerpInputs{0.0f, degrees, 0.0f, true, 11.0f, false, std::nullopt, false}, 0)
            .torso_pitch;
    };
    EXPECT_EQ(pitch(0.0f), 0.0f);
    EXPECT_EQ(pitch(90.0f), 90.0f);
    // 190 degrees is 34588 whole steps. Read as a signed 16-bit value that is 34588 - 65536 =
    // -30948, or -170.00244140625 degrees.
    EXPECT_EQ(pitch(190.0f), -170.00244140625f);
    EXPECT_EQ(pitch(-90.0f), -90.0f);
    EXPECT_EQ(pitch(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    // The step count saturates at 2147483647, whose low 16 bits are all ones. Read as signed that
    // is -1, a single step below zero.
    EXPECT_EQ(pitch(1e20f), -0.0054931640625f);
}

// Filling a published state over one an earlier fill left, under another
// protocol, number, time or player, gives what a fresh fill gives.
TEST(FillEntityState, AFillOverAnEarlierStateEqualsAFreshOne) {
    struct Case {
        std::uint32_t protocol;
        std::uint32_t number;
        std::int32_t time;
        bool crouched;
    };
    const Case cases[] = {{1, 3, 1000, false}, {22, 7, 1050, true}, {6, 0, 900, false}, {6, 63, 2000, true}};
    // Starts empty and is kept across the cases, so the first fill creates the state and the later
    // ones write over what the case before left.
    std::optional<EntityStateValues> kept;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        PlayerSlotCod1 slot = playing_slot(c.protocol);
        if (c.crouched) player(slot).move.ps.stance = Stance::Crouch;
        // Taking x from the time gives each case a different origin, so an origin word left from
        // an earlier case would show.
        player(slot).move.ps.origin = {static_cast<float>(c.time), -3.5f, 40.25f};
        const WireProtocol& protocol = game::wire::cod1_wire_protocol(c.protocol);
        fill_entity_state_fields_into(slot, protocol, c.number, c.time, kept);
        const EntityStateValues fresh = fill_entity_state_fields(slot, protocol, c.number, c.time);
        // Fatal, because the lines below dereference `kept`.
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ(kept->number, fresh.number);
        EXPECT_EQ(kept->values, fresh.values);
    }
}

// Seeded event rings under each protocol, the playerState's filled between
// one entity and the next as a frame does: the ring rows of both states hold
// what the shared event writer writes, and no other row differs from the
// state with those rows written by it.
TEST(FillEntityState, TheEventRingMatchesTheSharedEventWriter) {
    // The output of `std::mt19937` is fixed by the standard, so the seed gives the same rings on
    // each platform.
    std::mt19937 rng(404);
    const char* const ring_rows[] = {"eventSequence", "events[0]",     "eventParms[0]",
                                     "events[1]",     "eventParms[1]", "events[2]",
                                     "eventParms[2]", "events[3]",     "eventParms[3]"};
    for (const std::uint32_t number : {1u, 6u, 22u}) {
        SCOPED_TRACE(number);
        const WireProtocol& protocol = game::wire::cod1_wire_protocol(number);
        for (int n = 0; n < 50; ++n) {
            SCOPED_TRACE(n);
            PlayerSlotCod1 slot = playing_slot(number);
            EventRing& ring = player(slot).entity_events;
            for (std::size_t i = 0; i < 4; ++i) {
                ring.events[i] = static_cast<std::int32_t>(rng() % 300);
                // About one parameter in four is zero or a small negative and the rest use the
                // full 32 bits, so sign handling and lost high bits would both show.
                ring.parms[i] = rng() % 4 == 0 ? -static_cast<std::int32_t>(rng() % 1000)
                                               : static_cast<std::int32_t>(rng());
            }
            // A random sequence puts the ring in the middle of its life, including counts near the
            // 8-bit limit that a few pushes would not reach.
            ring.sequence = static_cast<std::uint8_t>(rng());
            EventRing& ps_ring = player(slot).move.ps.events;
            for (std::size_t i = 0; i < 4; ++i) {
                ps_ring.events[i] = static_cast<std::int32_t>(rng() % 300);
                ps_ring.parms[i] = static_cast<std::int32_t>(rng());
            }
            ps_ring.sequence = static_cast<std::uint8_t>(rng());
            PlayerStateValues ps;
            fill_player_state_fields_into(slot, protocol, 0, 1000, ps);
            // The expected words start as a copy of the result, have their ring rows zeroed and
            // are then written by the shared writer. A ring row the fill got wrong is therefore
            // replaced by the right word and shows up in the comparison.
            std::vector<std::uint32_t> ps_want = ps.fields;
            for (const char* name : ring_rows) {
                if (const std::optional<std::size_t> row = net::find_row(protocol.player, name))
                    ps_want.at(*row) = 0;
            }
            game::wire::write_entity_events(ps_want, protocol.player, ps_ring.events, ps_ring.parms,
                                            ps_ring.sequence);
            EXPECT_EQ(ps.fields, ps_want);
            // Without this the comparison could pass on a protocol that lists no ring rows at all,
            // since both sides would then be skipped alike.
            ASSERT_TRUE(net::find_row(protocol.player, "eventParms[3]").has_value());
            EXPECT_EQ(ps.fields.at(*net::find_row(protocol.player, "eventParms[3]")),
                      static_cast<std::uint32_t>(ps_ring.parms[3]));
            game::wire::NetfieldValues got;
            fill_entity_state_fields_into(slot, protocol, static_cast<std::uint32_t>(n), 1000, got);
            // The copy makes the other rows equal from the start, so what is compared is the ring,
            // and that the writer touches nothing beside it.
            game::wire::NetfieldValues want = got;
            for (const char* name : ring_rows) {
                if (const std::optional<std::size_t> row = net::find_row(protocol.entity, name))
                    want.at(*row) = 0;
            }
            game::wire::write_entity_events(want, protocol.entity, ring.events, ring.parms, ring.sequence);
            EXPECT_EQ(got, want);
            // The ring's words are there to be compared.
            ASSERT_TRUE(net::find_row(protocol.entity, "events[3]").has_value());
            EXPECT_EQ(got.at(*net::find_row(protocol.entity, "eventParms[2]")),
                      static_cast<std::uint32_t>(ring.parms[2]));
        }
    }
}


// A player changed one input at a time, in a seeded order with steps that
// change nothing between them, under each protocol and at moving times and
// numbers: the words kept from one build to the next always equal a fresh
// build, whichever input changed (a float's sign and a NaN's bits among
// them).
TEST(KeptPlayerEntityWords, EqualAFreshBuildWhicheverInputChanges) {
    struct Change {
        const char* name;
        // A plain function pointer, so the lambdas below can capture nothing and work only on the
        // player and the generator they are handed.
        void (*apply)(PlayerCod1&, std::mt19937&);
    };
    static const Change CHANGES[] = {
        {"nothing", [](PlayerCod1&, std::mt19937&) {}},
        {"origin", [](PlayerCod1& p, std::mt19937& rng) { p.move.ps.origin[rng() % 3] += 0.75f; }},
        {"origin sign", [](PlayerCod1& p, std::mt19937&) { p.move.ps.origin[2] = -p.move.ps.origin[2]; }},
        {"velocity", [](PlayerCod1& p, std::mt19937& rng) { p.move.ps.velocity[rng() % 3] -= 3.5f; }},
        {"velocity zero sign", [](PlayerCod1& p, std::mt19937&) {
             // Switches between 0.0f and -0.0f, which compare equal as floats though their bits
             // differ. Comparing inputs as floats would reuse words that no longer match.
             p.move.ps.velocity[1] = std::signbit(p.move.ps.velocity[1]) ? 0.0f : -0.0f;
         }},
        {"velocity NaN", [](PlayerCod1& p, std::mt19937& rng) {
             // The low byte varies the payload of a quiet NaN. As floats two NaNs are unequal even
             // when identical, so only a comparison of the bits tells a real change from none.
             p.move.ps.velocity[0] = std::bit_cast<float>(static_cast<std::uint32_t>(0x7FC00000u | (rng() & 0xFFu)));
         }},
        {"view angles", [](PlayerCod1& p, std::mt19937& rng) { p.move.ps.viewangles[rng() % 3] += 1.25f; }},
        {"movement dir", [](PlayerCod1& p, std::mt19937&) { p.move.ps.movement_dir = (p.move.ps.movement_dir + 45) % 360; }},
        {"lean", [](PlayerCod1& p, std::mt19937&) { p.move.ps.leanf += 0.125f; }},
        {"stance", [](PlayerCod1& p, std::mt19937& rng) { p.move.ps.stance = static_cast<Stance>(rng() % 3); }},
        {"view height target", [](PlayerCod1& p, std::mt19937&) {
             // Alternates between the two targets that set a stance bit under the protocols that
             // go by the height.
             p.move.ps.view_height_target = p.move.ps.view_height_target == 40.0f ? 11.0f : 40.0f;
         }},
        {"torso", [](PlayerCod1& p, std::mt19937& rng) {
             p.move.ps.torso_height += 1.0f;
             p.move.ps.torso_pitch = static_cast<float>(rng() % 90);
             p.move.ps.waist_pitch = -static_cast<float>(rng() % 45);
         }},
        {"lerp", [](PlayerCod1& p, std::mt19937& rng) {
             // One time in three there is no lerp. Otherwise the start is between 900 and 1199,
             // which can lie before or after the running time, so lerps not yet begun occur too.
             p.move.view_height_lerp_time = rng() % 3 == 0 ? std::nullopt
                                                           : std::optional<std::int32_t>(900 + rng() % 300);
             p.move.ps.view_height_lerp_target = rng() % 2 == 0 ? 40.0f : 11.0f;
             p.move.ps.view_height_lerp_down = rng() % 2 == 0;
         }},
        {"dead move", [](PlayerCod1& p, std::mt19937&) { p.move.dead_move_ran = !p.move.dead_move_ran; }},
        {"quick stance", [](PlayerCod1& p, std::mt19937&) { p.movement_flag_bits ^= 1u << 2; }},
        {"aiming", [](PlayerCod1& p, std::mt19937&) { p.sight_aiming = !p.sight_aiming; }},
        {"dead", [](PlayerCod1& p, std::mt19937&) { p.move.dead = !p.move.dead; }},
        {"session", [](PlayerCod1& p, std::mt19937& rng) { p.move.life_state = static_cast<LifeState>(rng() % 3); }},
        {"teleport", [](PlayerCod1& p, std::mt19937&) { p.teleport_toggle ^= 1; }},
        {"turret", [](PlayerCod1& p, std::mt19937& rng) {
             // The entity and the in-use flag change even when there is no turret, so inputs that
             // may not matter at that moment are covered as well.
             p.turret_index = rng() % 2 == 0 ? NO_TURRET_INDEX : static_cast<std::uint8_t>(rng() % 3);
             p.turret_entity = static_cast<std::int32_t>(100 + rng() % 50);
             p.turret_in_use = rng() % 2 == 0;
         }},
        {"frame bits", [](PlayerCod1& p, std::mt19937& rng) { p.eflag_bits = rng(); }},
        {"vehicle", [](PlayerCod1& p, std::mt19937& rng) {
             if (rng() % 3 == 0) {
                 p.vehicle_link.reset();
                 // Leaves the player without a vehicle; going on would link it again at once.
                 return;
             }
             p.vehicle_link = VehicleLinkCod1{static_cast<std::int32_t>(400 + rng() % 9),
                                              static_cast<std::uint8_t>(rng() % 4),
                                              static_cast<std::uint8_t>(rng() % 3),
                                              static_cast<SeatMotion>(rng() % 2),
                                              static_cast<std::uint8_t>(rng() % 2),
                                              rng() % 2 == 0,
                                              static_cast<std::int32_t>(rng() % 3)};
         }},
        {"anims", [](PlayerCod1& p, std::mt19937& rng) {
             // The legs change their number and the torso its toggle, so both parts of an
             // animation word get exercised.
             p.legs_anim.number = static_cast<std::int32_t>(rng() % 200);
             p.torso_anim.toggle ^= 1;
         }},
        {"weapon", [](PlayerCod1& p, std::mt19937& rng) { p.move.ps.weapon = rng() % 40; }},
        {"head icon", [](PlayerCod1& p, std::mt19937&) {
             ++p.head_icon;
             p.head_icon_team ^= 1;
         }},
        {"event", [](PlayerCod1& p, std::mt19937& rng) {
             p.entity_events.push(static_cast<std::int32_t>(rng() % 300), static_cast<std::int32_t>(rng()));
         }},
        {"event parm", [](PlayerCod1& p, std::mt19937&) { ++p.entity_event_parm; }},
        {"ground", [](PlayerCod1& p, std::mt19937& rng) {
             p.move.ps.on_ground = !p.move.ps.on_ground;
             // The number stays below 1023, the value sent for a player in the air, so a real
             // ground entity is not mistaken for none.
             p.move.ps.ground_entity_num = static_cast<std::int32_t>(rng() % 1023);
         }},
        {"solid", [](PlayerCod1& p, std::mt19937&) { p.move.solid ^= 0x10101; }},
    };
    std::mt19937 rng(4137);
    PlayerSlotCod1 slot = playing_slot(6);
    // Starts with a null protocol, so the first call has nothing to reuse and must build.
    KeptPlayerEntityWordsCod1 kept;
    std::uint32_t protocol_number = 6;
    std::uint32_t number = 3;
    std::int32_t time = 1000;
    for (int step = 0; step < 2000; ++step) {
        // Of twenty draws one each moves the time, the number and the protocol; the other
        // seventeen change the player. Only one kind of input moves per step, so a failure points
        // at its cause.
        const std::uint32_t pick = rng() % 20;
        const char* what = "time";
        if (pick == 0) {
            time += 50;
        } else if (pick == 1) {
            what = "number";
            // May draw the number already in use, in which case the kept words remain good.
            number = rng() % 64;
        } else if (pick == 2) {
            what = "protocol";
            // Only the wire protocol changes; the slot keeps the variant it was made with, so
            // equal inputs can meet a different field table and must still be built again.
            protocol_number = PROTOCOLS[rng() % 3];
        } else {
            const Change& change = CHANGES[rng() % std::size(CHANGES)];
            what = change.name;
            // The changes pile up on one player over the 2000 steps, so later ones meet
            // combinations no single case sets up.
            change.apply(player(slot), rng);
        }
        SCOPED_TRACE(::testing::Message() << "step " << step << ": " << what);
        const WireProtocol& protocol = game::wire::cod1_wire_protocol(protocol_number);
        const game::wire::NetfieldValues& got = kept_player_entity_words_cod1(slot, protocol, number, time, kept);
        // The address is checked after rebuilding and after reuse alike: the caller gets the list
        // inside `kept` and not a copy.
        EXPECT_EQ(&got, &kept.words);
        // Built without `kept`, so a stale word cannot be on both sides of the comparison.
        const EntityStateValues fresh = fill_entity_state_fields(slot, protocol, number, time);
        // Fatal, so the run stops at the first step that goes wrong, and the trace names the
        // change that led to it.
        ASSERT_EQ(got, fresh.values);
    }
}

}  // namespace
}  // namespace brov::game::cod1
