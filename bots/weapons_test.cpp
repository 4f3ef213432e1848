#include "bots/weapons.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bots/engage_testing.h"
#include "bots/objective_actions_testing.h"

namespace brov::bots {
namespace {

using testing::engage_view;
using testing::view_choosing;

constexpr std::uint8_t RIFLE = 3;
constexpr std::uint8_t PISTOL = 7;
constexpr std::uint8_t FRAG = 9;

// A bot holding the rifle (in hand), the pistol and the grenade.
BotView armed_view() {
    BotView v = engage_view({}, std::nullopt);
    v.self.select_weapon = RIFLE;
    v.self.clip_size = 30;
    v.objective_act.held_mask = (1ULL << RIFLE) | (1ULL << PISTOL) | (1ULL << FRAG);
    v.self.has_frag = true;
    v.self.frag_weapon = FRAG;
    return v;
}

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
        v.self.clip_ammo = static_cast<std::uint16_t>(c.clip);
        v.self.busy = c.busy;
        v.self.select_weapon = c.in_hand;
        v.objective_act.special_weapon = PISTOL;
        EXPECT_EQ(reload_wanted(r, v, c.switch_sent), c.reload);
    }
    BotRecord r;
    r.weapons.enemy_unseen_ticks = 50;
    BotView v = armed_view();
    v.self.clip_ammo = 5;
    v.sight.seen = true;
    EXPECT_FALSE(reload_wanted(r, v, false));
}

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
        v.objective_act.held_mask |= 1ULL << 63;
        v.self.select_weapon = c.in_hand;
        BotUsercmd cmd;
        EXPECT_EQ(carry_weapon_switch(r, v, cmd), c.sent);
        EXPECT_EQ(cmd.weapon, c.sent ? c.wanted : 0);
        EXPECT_EQ(r.fight.pending_weapon_switch.has_value(), c.sent);
    }
}

TEST(CarryWeaponSwitchTest, GivenUpAfterFortyTicks) {
    BotRecord r;
    const BotView v = armed_view();
    BotUsercmd cmd;
    r.fight.pending_weapon_switch = PISTOL;
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(carry_weapon_switch(r, v, cmd)) << i;
    // A new request starts its own count.
    r.fight.pending_weapon_switch = FRAG;
    for (std::uint32_t i = 0; i < SWITCH_GIVE_UP_TICKS; ++i) {
        ASSERT_TRUE(carry_weapon_switch(r, v, cmd)) << i;
        ASSERT_EQ(cmd.weapon, FRAG);
    }
    EXPECT_FALSE(carry_weapon_switch(r, v, cmd));
    EXPECT_FALSE(r.fight.pending_weapon_switch.has_value());
}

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
    BotRecord r;
    BotView v = view_choosing(-1, point);
    v.objective_act.action_running = true;
    EXPECT_TRUE(pick_up_blocked(r, v));
    v.objective_act.action_running = false;
    r.objective_books.action_ticks = 1;
    EXPECT_TRUE(pick_up_blocked(r, v));
    r.objective_books.action_ticks = 0;
    v.objective_act.record = CarrierRecordForm{1};
    r.objective_books.carrier_role = false;
    EXPECT_TRUE(pick_up_blocked(r, v));
}

}  // namespace
}  // namespace brov::bots
