/*
 * Checks the weapon handling on hand-built views, first rule by rule through reload_wanted,
 * carry_weapon_switch and pick_up_blocked, then as a whole through handle_weapons_and_pickups. The
 * views build on one another: armed_view adds held weapons to engage_view, and visit_view adds
 * ammunition, health and a spot offer. Independent table cases get a new BotRecord, while the
 * sequence tests keep one record over several calls, because the counters and the visit's progress
 * live there. One call to handle stands for one tick.
 */
#include "bots/weapons.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bots/engage_testing.h"
#include "bots/objective_actions_testing.h"

namespace brov::bots {
namespace {

using testing::engage_view;
using testing::view_choosing;

// The numbers double as bit positions in the weapon masks. The rifle has the lowest of the three,
// which the cases without a main gun in FightingWeaponTest rely on.
constexpr std::uint8_t RIFLE = 3;
constexpr std::uint8_t PISTOL = 7;
constexpr std::uint8_t FRAG = 9;

// A bot holding the rifle (in hand), the pistol and the grenade.
BotView armed_view() {
    // The view starts without an enemy in sight; tests that need one set `sight.seen` and
    // `sight.point` themselves.
    BotView v = engage_view({}, std::nullopt);
    v.self.select_weapon = RIFLE;
    // A clip of 30 puts the reload rule's half mark at 15 rounds.
    v.self.clip_size = 30;
    // Bits 3, 7 and 9 give 0x288. The 64-bit one keeps the shift valid for weapon numbers above
    // 31.
    v.self.owned_weapons = (1ULL << RIFLE) | (1ULL << PISTOL) | (1ULL << FRAG);
    v.self.has_frag = true;
    v.self.frag_weapon = FRAG;
    return v;
}

// A partly used clip reloads only below half and after 20 ticks without an enemy: 14 of 30 does,
// 15 does not, and 19 ticks are too few even with 5 rounds. An empty clip skips that wait but
// still yields to a switch, a busy weapon or a weapon that is not held.
TEST(ReloadWantedTest, ClipEnemyAndWeaponRules) {
    struct Case {
        std::string name;
        std::int16_t clip;
        std::uint32_t unseen;
        bool switch_sent;
        std::int32_t busy;
        std::uint8_t in_hand;
        bool reload;
    };
    const std::vector<Case> cases = {
        {"5 of 30, no enemy for 20 ticks", 5, 20, false, 0, RIFLE, true},
        {"14 of 30", 14, 20, false, 0, RIFLE, true},
        {"15 of 30 is half", 15, 20, false, 0, RIFLE, false},
        {"16 of 30", 16, 20, false, 0, RIFLE, false},
        {"5 of 30, enemy 19 ticks ago", 5, 19, false, 0, RIFLE, false},
        {"empty, enemy 19 ticks ago", 0, 19, false, 0, RIFLE, true},
        {"empty, switch sent", 0, 50, true, 0, RIFLE, false},
        {"empty, busy", 0, 50, false, 120, RIFLE, false},
        {"empty, weapon not held", 0, 50, false, 0, 12, false},
        {"5 of 30, grenade in hand", 5, 50, false, 0, FRAG, false},
        {"5 of 30, special weapon in hand", 5, 50, false, 0, PISTOL, false},
        {"no clip", -1, 50, false, 0, RIFLE, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BotRecord r;
        r.weapons.enemy_unseen_ticks = c.unseen;
        BotView v = armed_view();
        // The view stores the clip unsigned, so the -1 of the last case arrives as 65535, which
        // must not lead to a reload.
        v.self.clip_ammo = static_cast<std::uint16_t>(c.clip);
        v.self.busy = c.busy;
        v.self.select_weapon = c.in_hand;
        // The pistol is the special weapon in every case, but it matters only in the one that has
        // it in hand.
        v.objective_act.special_weapon = PISTOL;
        EXPECT_EQ(reload_wanted(r, v, c.switch_sent), c.reload);
    }
    // An enemy in sight this tick overrules the counter: 5 of 30 rounds after 50 unseen ticks
    // would otherwise reload.
    BotRecord r;
    r.weapons.enemy_unseen_ticks = 50;
    BotView v = armed_view();
    v.self.clip_ammo = 5;
    v.sight.seen = true;
    EXPECT_FALSE(reload_wanted(r, v, false));
}

// A request is sent only while its weapon is held and not yet in hand; every other outcome drops
// it and leaves the byte alone.
TEST(CarryWeaponSwitchTest, WeaponByteUntilDone) {
    struct Case {
        std::string name;
        std::uint8_t wanted;
        std::uint8_t in_hand;
        bool sent;
    };
    const std::vector<Case> cases = {
        {"held, not in hand", PISTOL, RIFLE, true},
        {"in hand", PISTOL, PISTOL, false},
        {"not held", 20, RIFLE, false},
        {"out of the numbers", 64, RIFLE, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BotRecord r;
        r.fight.pending_weapon_switch = c.wanted;
        BotView v = armed_view();
        // With weapon 63 held too, a lookup that clamped 64 to the highest bit would find a held
        // weapon, so the last case passes only if the number itself is refused.
        v.self.owned_weapons |= 1ULL << 63;
        v.self.select_weapon = c.in_hand;
        BotUsercmd cmd;
        EXPECT_EQ(carry_weapon_switch(r, v, cmd), c.sent);
        EXPECT_EQ(cmd.weapon, c.sent ? c.wanted : 0);
        // The request lives exactly as long as it is being sent, so a refused one cannot come back
        // on a later tick.
        EXPECT_EQ(r.fight.pending_weapon_switch.has_value(), c.sent);
    }
}

// The view keeps the rifle in hand throughout, so no switch ever completes and only the tick count
// can end a request.
TEST(CarryWeaponSwitchTest, GivenUpAfterFortyTicks) {
    BotRecord r;
    const BotView v = armed_view();
    BotUsercmd cmd;
    r.fight.pending_weapon_switch = PISTOL;
    // These ten ticks belong to the pistol. If they were charged to the next request, the grenade
    // would be given up after 30 ticks instead of 40.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(carry_weapon_switch(r, v, cmd)) << i;
    // A new request starts its own count.
    r.fight.pending_weapon_switch = FRAG;
    // Calls 1 to 40 still send the grenade; the 41st sends nothing and clears the request.
    for (std::uint32_t i = 0; i < SWITCH_GIVE_UP_TICKS; ++i) {
        ASSERT_TRUE(carry_weapon_switch(r, v, cmd)) << i;
        ASSERT_EQ(cmd.weapon, FRAG);
    }
    EXPECT_FALSE(carry_weapon_switch(r, v, cmd));
    EXPECT_FALSE(r.fight.pending_weapon_switch.has_value());
}

// Being at the objective point blocks a visit for kind 6 but not for kind 2, so neither the kind
// nor the position decides alone. With kind 6 the bot is blocked at (300, 0, 0) and free at the
// origin.
TEST(PickUpBlockedTest, ObjectiveStates) {
    const math::Vec3 point{300.0f, 0.0f, 0.0f};
    struct Case {
        std::string name;
        std::int32_t kind;
        math::Vec3 origin;
        bool blocked;
    };
    const std::vector<Case> cases = {
        {"no objective", -1, {}, false},
        {"rally point", 3, {}, false},
        {"bomb zone entered", 2, point, false},
        {"radio held, there", 6, point, true},
        {"radio held, far", 6, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BotRecord r;
        const BotView v = view_choosing(c.kind, point, c.origin);
        EXPECT_EQ(pick_up_blocked(r, v), c.blocked);
        if (c.blocked) {
            // The held objective point at the radio's second point lets the
            // bot go.
            r.held_point = math::Vec3{point[0] + 50.0f, point[1], point[2]};
            EXPECT_FALSE(pick_up_blocked(r, v));
        }
    }
    // The remaining causes need no chosen objective, hence kind -1. Each one is undone before the
    // next is set, so that every check rests on a single cause.
    BotRecord r;
    BotView v = view_choosing(-1, point);
    v.objective_act.action_running = true;
    EXPECT_TRUE(pick_up_blocked(r, v));
    v.objective_act.action_running = false;
    // A nonzero tick count blocks by itself, even when the view reports no running action.
    r.objective_books.action_ticks = 1;
    EXPECT_TRUE(pick_up_blocked(r, v));
    r.objective_books.action_ticks = 0;
    // Here the block comes from the carrier record in the view, while the bot's own role flag is
    // off.
    v.objective_act.record = CarrierRecordForm{1};
    r.objective_books.carrier_role = false;
    EXPECT_TRUE(pick_up_blocked(r, v));
}

// `armed_view` with ammunition for every weapon held, full health and a
// pick-up spot at (100, 0, 0) watching (100, 100, 0) that the bot still
// needs.
BotView visit_view() {
    // Full health keeps the low-health visit from starting, so tests of the other starts are not
    // disturbed by it.
    BotView v = armed_view();
    v.self.usable_weapons = v.self.owned_weapons;
    v.self.health = 100;
    v.self.max_health = 100;
    v.pickup.spot = math::Vec3{100.0f, 0.0f, 0.0f};
    v.pickup.look_point = math::Vec3{100.0f, 100.0f, 0.0f};
    // Zero here means the bot has got what it came for, which is how a health visit can finish
    // early.
    v.pickup.visit_needed = 1;
    return v;
}

// Takes the usercmd by value and returns the result, so a call can be used inline. The final view
// is thrown away; the test that needs it calls the function directly.
BotUsercmd handle(BotRecord& r, const BotView& v, BotUsercmd cmd = {}) {
    std::array<float, 2> final_view{};
    handle_weapons_and_pickups(cmd, r, v, final_view);
    return cmd;
}

// The main gun is preferred, except that a pistol with rounds is kept against an enemy nearer than
// 500 units: at 499 it stays, at 500 the rifle is requested. An empty pistol or a grenade in hand
// gives way to the rifle even up close.
TEST(FightingWeaponTest, RequestsAndKeeps) {
    struct Case {
        std::string name;
        std::uint8_t in_hand;
        float enemy_distance;
        std::int16_t clip;
        bool primary;
        std::optional<std::uint8_t> wanted;
    };
    const std::vector<Case> cases = {
        {"pistol in hand, enemy far", PISTOL, 1000.0f, 5, true, RIFLE},
        {"rifle in hand", RIFLE, 1000.0f, 5, true, std::nullopt},
        {"pistol with rounds, enemy within 500", PISTOL, 499.0f, 5, true, std::nullopt},
        {"pistol empty, enemy within 500", PISTOL, 499.0f, 0, true, RIFLE},
        {"pistol with rounds, enemy at 500", PISTOL, 500.0f, 5, true, RIFLE},
        {"grenade in hand, enemy close", FRAG, 100.0f, 1, true, RIFLE},
        {"grenade in hand, no main gun", FRAG, 100.0f, 1, false, RIFLE},
        {"special weapon in hand, no main gun", 12, 1000.0f, 1, false, RIFLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BotRecord r;
        BotView v = visit_view();
        // Weapon 12 joins the held mask only. The usable mask was copied inside visit_view before
        // this line and does not include it.
        v.self.owned_weapons |= 1ULL << 12;
        v.objective_act.special_weapon = 12;
        v.sight.seen = true;
        v.sight.point = {c.enemy_distance, 0.0f, 0.0f};
        v.self.select_weapon = c.in_hand;
        v.self.clip_ammo = static_cast<std::uint16_t>(c.clip);
        v.self.has_primary = c.primary;
        v.self.primary_weapon = RIFLE;
        // Without the main gun, the lowest-numbered other loaded weapon.
        v.self.has_pistol = false;
        const BotUsercmd cmd = handle(r, v);
        EXPECT_EQ(r.fight.pending_weapon_switch, c.wanted);
        // The byte is checked after the same call as the request, so a new request must go out in
        // the tick that makes it.
        EXPECT_EQ(cmd.weapon, c.wanted.value_or(0));
    }
    // Two conditions keep the pistol in hand although a rifle is available: no enemy in sight, and
    // an attack on a vehicle.
    BotRecord r;
    BotView v = visit_view();
    v.self.has_primary = true;
    v.self.primary_weapon = RIFLE;
    v.self.select_weapon = PISTOL;
    handle(r, v);
    EXPECT_FALSE(r.fight.pending_weapon_switch) << "no enemy seen";
    v.sight.seen = true;
    v.sight.point = {1000.0f, 0.0f, 0.0f};
    // An enemy 1000 units away would otherwise call for the rifle, as in the table's first case.
    r.fight.vehicle_attack = true;
    handle(r, v);
    EXPECT_FALSE(r.fight.pending_weapon_switch) << "attacking a vehicle";
}

// The same 5 of 30 rounds reload on the first call but not on the second, because a switch sent in
// the tick suppresses the reload.
TEST(HandleWeaponsTest, ReloadBitInTheSecondButtonByte) {
    BotRecord r;
    r.weapons.enemy_unseen_ticks = 50;
    BotView v = visit_view();
    v.self.clip_ammo = 5;
    EXPECT_EQ(handle(r, v).buttons2 & WEAPON_RELOAD, WEAPON_RELOAD);
    r.fight.pending_weapon_switch = PISTOL;
    const BotUsercmd cmd = handle(r, v);
    EXPECT_EQ(cmd.weapon, PISTOL);
    EXPECT_EQ(cmd.buttons2 & WEAPON_RELOAD, 0);
}

// A visit starts below half health, and again only at a new low: 49 starts one, a second 49 does
// not, 30 does. Rising to 60 forgets the recorded low, so 40 starts a visit although it is above
// 30.
TEST(PickupVisitTest, HealthStartsOncePerNewLow) {
    struct Case {
        std::int32_t health;
        bool starts;
    };
    // Limit 100; a visit that ends at once leaves the low recorded.
    const std::vector<Case> steps = {{50, false}, {49, true}, {49, false}, {30, true}, {30, false}, {60, false},
                                     {40, true}};
    BotRecord r;
    BotView v = visit_view();
    // A start does not depend on an offer, but staying does. Without a spot each visit lasts one
    // more tick, which leaves the record ready for the next step.
    v.pickup.spot.reset();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(std::to_string(i) + ": health " + std::to_string(steps[i].health));
        v.self.health = steps[i].health;
        handle(r, v);
        EXPECT_EQ(r.visit.visiting, steps[i].starts);
        if (r.visit.visiting) {
            EXPECT_EQ(r.visit.mode, VisitMode::Health);
            // Without an offer the visit ends on its next tick.
            handle(r, v);
            EXPECT_FALSE(r.visit.visiting);
            EXPECT_EQ(r.visit.result, VisitEnd::OfferGone);
        }
    }
}

// A visit for an empty clip ends only when the clip has rounds and the weapon is no longer busy.
TEST(PickupVisitTest, EmptyClipStartsOnceUntilRefilled) {
    BotRecord r;
    BotView v = visit_view();
    v.self.clip_ammo = 0;
    handle(r, v);
    ASSERT_TRUE(r.visit.visiting);
    EXPECT_EQ(r.visit.mode, VisitMode::EmptyClip);
    // The clip reads full while the weapon is still busy, which must not count as refilled yet.
    v.self.busy = 300;
    v.self.clip_ammo = 30;
    handle(r, v);
    EXPECT_TRUE(r.visit.visiting) << "still busy";
    v.self.busy = 0;
    handle(r, v);
    EXPECT_FALSE(r.visit.visiting);
    EXPECT_EQ(r.visit.result, VisitEnd::Refilled);

    // Empty again after a refill: a new visit; then dropping the weapon ends
    // it with 3, and the same empty clip does not start another.
    v.self.clip_ammo = 0;
    // That this starts again shows that the refill cleared the note of the earlier empty clip.
    handle(r, v);
    ASSERT_TRUE(r.visit.visiting);
    // Weapon 20 is not in the held mask, so the weapon the visit was started for is no longer in
    // hand.
    v.self.select_weapon = 20;
    handle(r, v);
    EXPECT_FALSE(r.visit.visiting);
    EXPECT_EQ(r.visit.result, VisitEnd::WeaponAway);
    v.self.select_weapon = RIFLE;
    // The note is set by hand, and with it up a clip still at 0 starts nothing.
    r.visit.empty_clip_noted = true;
    handle(r, v);
    EXPECT_FALSE(r.visit.visiting);
}

// Each refused case fails one condition only. The enemy at (485, 875) is about 1000 units away,
// well within range, so its angle of 61 degrees from the x axis is what refuses it.
TEST(PickupVisitTest, CarrierVisitNeedsTheEnemyAheadWithin1500) {
    struct Case {
        std::string name;
        math::Vec3 enemy;
        std::uint32_t cooldown;
        bool starts;
    };
    const std::vector<Case> cases = {
        {"ahead", {500.0f, 100.0f, 0.0f}, 0, true},
        {"ahead, cooldown 2 (1 at the test)", {500.0f, 100.0f, 0.0f}, 2, true},
        {"ahead, cooldown 3 (2 at the test)", {500.0f, 100.0f, 0.0f}, 3, false},
        {"61 degrees off", {485.0f, 875.0f, 0.0f}, 0, false},
        {"behind", {-500.0f, 0.0f, 0.0f}, 0, false},
        {"1600 away", {1600.0f, 0.0f, 0.0f}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BotRecord r;
        // The cooldown loses a tick before the test.
        r.visit.cooldown = c.cooldown;
        // The cooldown passes at 0 or 1 when tested: 2 drops to 1 and starts, 3 drops to 2 and
        // does not.
        BotView v = visit_view();
        // The goal lies along the x axis, the same direction as the enemy in the cases that start.
        v.fight.carried_goal = math::Vec3{1000.0f, 0.0f, 0.0f};
        v.sight.seen = true;
        v.sight.point = c.enemy;
        handle(r, v);
        EXPECT_EQ(r.visit.visiting, c.starts);
        if (c.starts) {
            EXPECT_EQ(r.visit.mode, VisitMode::Carrier);
        }
    }
}

// The tick column counts the ending call too, so 60 means that the 60th call closes the visit.
// Only carrier visits leave a cooldown, whichever way they end.
TEST(PickupVisitTest, Endings) {
    struct Case {
        std::string name;
        VisitMode mode;
        std::function<void(BotRecord&, BotView&)> change;
        std::uint32_t ticks;
        VisitEnd result;
        std::uint32_t cooldown;
    };
    // This is 23 units from the spot at (100, 0, 0), just inside the 24 that count as being there.
    const math::Vec3 at_spot{100.0f, 23.0f, 0.0f};
    const std::vector<Case> cases = {
        {"health: visit done after a tick at the spot", VisitMode::Health,
         [&](BotRecord&, BotView& v) {
             // Being at the spot with nothing more needed ends the visit on the first tick; while
             // the need remains, it takes the full 60.
             v.self.origin = at_spot;
             v.pickup.visit_needed = 0;
         },
         1, VisitEnd::Done, 0},
        {"health: 60 ticks at the spot", VisitMode::Health,
         [&](BotRecord&, BotView& v) { v.self.origin = at_spot; }, 60, VisitEnd::Done, 0},
        {"health: objective action", VisitMode::Health,
         [](BotRecord&, BotView& v) { v.objective_act.action_running = true; }, 1, VisitEnd::Blocked, 0},
        {"health: offer gone", VisitMode::Health, [](BotRecord&, BotView& v) { v.pickup.spot.reset(); }, 1,
         VisitEnd::OfferGone, 0},
        {"health: 200 ticks on the way", VisitMode::Health, nullptr, 200, VisitEnd::TimedOut, 0},
        {"clip: objective action", VisitMode::EmptyClip,
         [](BotRecord&, BotView& v) { v.objective_act.action_running = true; }, 1, VisitEnd::Blocked, 0},
        {"carrier: no longer carrying", VisitMode::Carrier,
         [](BotRecord&, BotView& v) { v.fight.carried_goal.reset(); }, 1, VisitEnd::Done, 100},
        {"carrier: 60 ticks at the spot", VisitMode::Carrier,
         [&](BotRecord&, BotView& v) { v.self.origin = at_spot; }, 60, VisitEnd::Done, 100},
        {"carrier: offer gone", VisitMode::Carrier, [](BotRecord&, BotView& v) { v.pickup.spot.reset(); }, 1,
         VisitEnd::OfferGone, 100},
        {"carrier: 200 ticks on the way", VisitMode::Carrier, nullptr, 200, VisitEnd::TimedOut, 100},
        {"carrier: an objective action does not end it", VisitMode::Carrier,
         [](BotRecord&, BotView& v) { v.objective_act.action_running = true; }, 200, VisitEnd::TimedOut, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BotRecord r;
        // The visit is put in place by hand, past the start conditions, so its tick count begins
        // with the first call below.
        r.visit.visiting = true;
        r.visit.mode = c.mode;
        // Health is full here, yet the health visit runs on to its timeout: it goes by
        // `visit_needed` and not by the health value.
        BotView v = visit_view();
        // A clip visit needs the empty clip, or it would end as refilled before the tested ending
        // is reached.
        v.self.clip_ammo = c.mode == VisitMode::EmptyClip ? 0 : 30;
        v.fight.carried_goal = math::Vec3{1000.0f, 0.0f, 0.0f};
        // Cases without a change hold an empty function, and calling that would throw.
        if (c.change) c.change(r, v);
        std::uint32_t ticks = 0;
        // The cap lies above the longest expected run of 200 ticks, so a visit that never ends
        // fails the count instead of hanging the test.
        while (r.visit.visiting && ticks < 300) {
            handle(r, v);
            ++ticks;
        }
        EXPECT_EQ(ticks, c.ticks);
        EXPECT_EQ(r.visit.result, c.result);
        EXPECT_EQ(r.visit.cooldown, c.cooldown);
    }
}

// The 24 units do not apply to height: a bot 47 units off vertically still counts as there, while
// 25 units sideways does not. An enemy in sight still lets the bot stop but keeps it standing.
TEST(PickupVisitTest, AtTheSpotWithin24Units) {
    struct Case {
        std::string name;
        math::Vec3 origin;
        bool seen;
        bool stops;
        bool crouches;
    };
    const std::vector<Case> cases = {
        {"23 away", {100.0f, 23.0f, 0.0f}, false, true, true},
        {"25 away", {100.0f, 25.0f, 0.0f}, false, false, false},
        {"47 below", {100.0f, 0.0f, 47.0f}, false, true, true},
        {"23 away with an enemy", {100.0f, 23.0f, 0.0f}, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BotRecord r;
        r.visit.visiting = true;
        r.visit.look_point = {100.0f, 100.0f, 0.0f};
        r.weapons.enemy_unseen_ticks = 50;
        BotView v = visit_view();
        v.self.origin = c.origin;
        v.self.clip_ammo = 25;
        v.sight.seen = c.seen;
        v.sight.point = {1000.0f, 1000.0f, 0.0f};
        BotUsercmd planned;
        // The planned movement is nonzero so that stopping at the spot shows as a change.
        planned.forwardmove = 127;
        planned.rightmove = 30;
        planned.buttons = FIGHT_AIM_DOWN;
        std::array<float, 2> final_view{0.0f, 0.0f};
        handle_weapons_and_pickups(planned, r, v, final_view);
        EXPECT_EQ(planned.forwardmove == 0 && planned.rightmove == 0, c.stops);
        EXPECT_EQ((planned.buttons2 & FIGHT_CROUCH) != 0, c.crouches);
        // Aiming down is dropped whenever no enemy is seen, also in the case 25 units away where
        // the bot keeps moving.
        EXPECT_EQ((planned.buttons & FIGHT_AIM_DOWN) != 0, c.seen);
        if (c.crouches) {
            // 25 of 30 rounds: topped up at the spot, which the plain reload
            // rule would not do; and the view turns toward the look point.
            EXPECT_EQ(planned.buttons2 & WEAPON_RELOAD, WEAPON_RELOAD);
            EXPECT_EQ(planned.upmove, -127);
            // From (100, 23) the look point lies straight along the y axis, a yaw of 90 degrees.
            // The turn must begin in this tick but may not exceed the bot's turn step.
            EXPECT_GT(final_view[1], 0.0f);
            EXPECT_LE(final_view[1], r.skill.turn_step);
            // The usercmd must carry the turned view; angles left from before the turn would not
            // match it.
            EXPECT_EQ(planned.angles, usercmd_angles(final_view[0], final_view[1], v));
        } else {
            EXPECT_FLOAT_EQ(final_view[1], 0.0f);
        }
    }
}

}  // namespace
}  // namespace brov::bots
