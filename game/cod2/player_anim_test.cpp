/*
 * Checks which script entries, indices and flags the player animation code plays. Moved sets up a
 * player, a command and a ScriptAnims context; its helpers adjust stance, damage and speed, and
 * update runs the movement rules and returns the entries recorded. ScriptAnims replaces the
 * matching and playing services, so the tests cover the choice of movement type and not the
 * script's conditions. The expected names rely on the fixture script, where the first legs
 * animation of an entry is its name behind "pl_" for movement types or "pe_" for events.
 */
#include "game/cod2/player_anim.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "base/internal_error.h"
#include "game/anim/player_anim.h"
#include "game/anim/player_anim_script.h"
#include "game/cod2/anim_context_testing.h"
#include "game/cod2/pmove_testing.h"
#include "tools/fixtures/d3dbsp.h"
#include "tools/fixtures/playeranim_script.h"

namespace brov::game::cod2 {
namespace {

using testing::box_room;
using testing::command;
using testing::FLOOR_Z;
using testing::standing_player;

// Parsed once, on first use, and shared by the tests. A parse failure is reported in the test that
// calls it first; later callers then get an empty script and fail on their missing entries.
const anim::PlayerAnimScript& cod2_anim_script() {
    static const anim::PlayerAnimScript s = [] {
        anim::PlayerAnimScript out;
        auto parsed = anim::parse_player_anim_script(tools::cod2_playeranim_script_text());
        EXPECT_TRUE(parsed) << parsed.error().joined();
        if (parsed) out.parsed = std::move(*parsed);
        return out;
    }();
    return s;
}

// Stands in for the game rules: an item matches unless its first legs
// animation is refused, and every play is recorded by that animation (which
// names the entry), the index and the flags.
class ScriptAnims final : public testing::AnimContextTesting {
  public:
    // One call to play_anim_script_item. The defaulted comparison lets a test check entry, index
    // and flags together.
    struct Played {
        std::string entry;
        std::int32_t index;
        std::uint32_t flags;
        bool operator==(const Played&) const = default;
    };
    std::vector<Played> played;
    // First legs animations whose items are treated as not matching, which is how a test forces a
    // fallback.
    std::set<std::string> refused;
    // Handed out as it is by random_below; empty means the context has no random source.
    std::optional<std::int32_t> random;
    // Stays empty until an item match is asked for, so it also shows whether the lookup got that
    // far.
    std::optional<std::uint32_t> buttons_seen;

    ScriptAnims() { script = &cod2_anim_script(); }

    const anim::ScriptClause* find_anim_script_item(const Cod2PlayerState&, std::uint32_t buttons,
                                                    const std::vector<anim::ScriptClause>& items) override {
        buttons_seen = buttons;
        for (const anim::ScriptClause& c : items) {
            // An item without legs is skipped, which lets play_anim_script_item read legs[0] of
            // whatever it is given.
            if (!c.legs.empty() && !refused.contains(c.legs[0].anim)) return &c;
        }
        return nullptr;
    }
    std::int32_t play_anim_script_item(Cod2PlayerState& ps, const anim::ScriptClause& item,
                                       std::int32_t index, std::uint32_t flags) override {
        played.push_back({item.legs[0].anim, index, flags});
        // Changes the player state on each play, so a play can be seen there as well as in the
        // record.
        ps.legsAnim ^= 0x200;
        return 0;
    }
    // Ignores the bound on purpose of the tests that return a number past the count and expect the
    // caller to clamp it.
    std::optional<std::int32_t> random_below(std::int32_t) override { return random; }

    // The entries played, in order.
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        for (const Played& p : played) out.push_back(p.entry);
        return out;
    }
};

using Entries = std::vector<std::string>;

// A move's context around a player after its footstep step stored `xyspeed`.
struct Moved {
    Cod2PlayerState ps = standing_player({0.0f, 0.0f, FLOOR_Z});
    Cod2PmoveContext pm;
    ScriptAnims anims;

    Moved() {
        // The command carries the same time as the player, and the ladder test counts its jump
        // times back from it.
        ps.commandTime = 1000;
        pm.ps = &ps;
        pm.cmd = command(1000);
        pm.anim_ctx = &anims;
    }
    // Sets the view height and the stance bit together, as for a settled crouch. Tests of a stance
    // still changing set just one of them.
    void crouch() {
        ps.viewHeightTarget = 40;
        ps.pm_flags |= 0x2;
    }
    // Damage well inside the stumble window.
    void stumble() {
        // 900 is above 1000 - 500, so the player stumbles.
        ps.damageTimer = 900;
        ps.damageDuration = 1000;
    }
    void prone() {
        ps.viewHeightTarget = 11;
        ps.pm_flags |= 0x1;
    }
    // Writes xyspeed directly, since no footstep step runs here. By default the player pushes full
    // forward; passing 0 for forward makes it coast.
    void run(float speed, std::int8_t forward = 127, std::int8_t right = 0) {
        pm.xyspeed = speed;
        pm.cmd.forward_move = forward;
        pm.cmd.right_move = right;
    }
    // Returns everything recorded since the object was made, not just the plays of this call.
    Entries update() {
        update_movement_anim_cod2(pm);
        return anims.entries();
    }
};

TEST(Cod2PlayerAnim, RecentDamageMakesAStandingPlayerFlinch) {
    struct Case {
        std::int32_t damage_timer;
        std::int32_t damage_duration;
        const char* want;
    };
    // No speed is set, so each row takes the standing-still path, where a recent hit shows as a
    // flinch and anything else as the idle.
    const Case cases[] = {
        {600, 1000, "pl_flinch_forward"},  // 600 > 1000 - 500
        {400, 1000, "pl_idle"},
        {500, 1000, "pl_idle"},         // the window is exclusive
        {1, 300, "pl_flinch_forward"},  // a duration inside the window: any timer
        {0, 300, "pl_idle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damage_timer);
        Moved m;
        m.ps.damageTimer = c.damage_timer;
        m.ps.damageDuration = c.damage_duration;
        EXPECT_EQ(m.update(), Entries{c.want});
    }
}

TEST(Cod2PlayerAnim, TheFlinchFollowsItsYaw) {
    // Covers both sides of the quarter edges, such as 44 and 45 or 224 and 225, and negative yaws:
    // -180 becomes 180, backward, and -90 becomes 270, right.
    const std::pair<std::int32_t, const char*> cases[] = {
        {-90, "pl_flinch_right"},    {45, "pl_flinch_left"},       {315, "pl_flinch_forward"},
        {0, "pl_flinch_forward"},    {44, "pl_flinch_forward"},    {134, "pl_flinch_left"},
        {135, "pl_flinch_backward"}, {224, "pl_flinch_backward"},  {225, "pl_flinch_right"},
        {-1, "pl_flinch_forward"},   {-180, "pl_flinch_backward"},
    };
    for (const auto& [yaw, want] : cases) {
        SCOPED_TRACE(yaw);
        Moved m;
        m.stumble();
        m.ps.flinchYaw = yaw;
        EXPECT_EQ(m.update(), Entries{want});
    }
}

TEST(Cod2PlayerAnim, CrouchedRunnersRunWalkOrStumble) {
    struct Case {
        const char* name;
        float leanf;
        bool stumbling;
        std::int32_t extra_flags;
        const char* want;
    };
    // Stumbling beats leaning while crouched, and a lean to either side counts because leanf is
    // compared with zero. Flag 0x100 selects the walk and 0x80 the backward variant.
    const Case cases[] = {
        {"running", 0.0f, false, 0, "pl_runcr"},
        {"leaning", 0.5f, false, 0, "pl_walkcr"},
        {"stumbling", 0.0f, true, 0, "pl_stumble_crouch_forward"},
        {"stumbling and leaning", -0.5f, true, 0, "pl_stumble_crouch_forward"},
        {"aiming slows to a walk", 0.0f, false, 0x100, "pl_walkcr"},
        {"backward", 0.0f, false, 0x80, "pl_runcrbk"},
        {"backward stumbling", 0.0f, true, 0x80, "pl_stumble_crouch_backward"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Moved m;
        m.crouch();
        m.ps.pm_flags |= c.extra_flags;
        m.ps.leanf = c.leanf;
        if (c.stumbling) m.stumble();
        m.run(100.0f);
        EXPECT_EQ(m.update(), Entries{c.want});
        // Ties the stored number to the entry played: RunCrouch is named "runcr", and its
        // animation is "pl_runcr".
        EXPECT_EQ("pl_" + std::string(anim_move_type_name(m.ps.animMoveType)), c.want);
    }
}

TEST(Cod2PlayerAnim, StandingAndProneRunnersTakeTheirRow) {
    struct Case {
        const char* name;
        bool prone;
        float leanf;
        bool stumbling;
        std::int32_t extra_flags;
        const char* want;
    };
    // Unlike a crouched player, a standing one who walks or leans while stumbling gets the walking
    // stumble. The prone row sets stumbling to show that it changes nothing.
    const Case cases[] = {
        {"running", false, 0.0f, false, 0, "pl_run"},
        {"running back", false, 0.0f, false, 0x80, "pl_runbk"},
        {"stumbling", false, 0.0f, true, 0, "pl_stumble_forward"},
        {"walking", false, 0.0f, false, 0x100, "pl_walk"},
        {"walking stumbling", false, 0.0f, true, 0x100, "pl_stumble_walk_forward"},
        {"leaning", false, 0.25f, false, 0, "pl_walk"},
        {"leaning stumbling back", false, 0.25f, true, 0x80, "pl_stumble_walk_backward"},
        {"prone", true, 0.0f, true, 0, "pl_walkprone"},
        {"prone back", true, 0.0f, false, 0x80, "pl_walkpronebk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Moved m;
        if (c.prone) m.prone();
        m.ps.pm_flags |= c.extra_flags;
        m.ps.leanf = c.leanf;
        if (c.stumbling) m.stumble();
        m.run(150.0f);
        EXPECT_EQ(m.update(), Entries{c.want});
    }
}

TEST(Cod2PlayerAnim, TheMovementTypePlayedIsStored) {
    Moved m;
    m.crouch();
    m.run(100.0f);
    m.update();
    EXPECT_EQ(m.ps.animMoveType, static_cast<std::int32_t>(AnimMoveType::RunCrouch));
    EXPECT_EQ(m.anims.played.front().flags, ANIM_PLAY_CONTINUE);
    // Nothing played leaves the last type.
    m.anims.refused = {"pl_idle"};
    m.run(0.0f, 0);
    // 60 is neither 11 nor 40, so the player counts as standing. With the refused idle as its sole
    // candidate at speed 0, nothing is played and the type from the first update must remain.
    m.ps.viewHeightTarget = 60;
    m.ps.pm_flags = 0;
    m.update();
    EXPECT_EQ(m.ps.animMoveType, static_cast<std::int32_t>(AnimMoveType::RunCrouch));
}

TEST(Cod2PlayerAnim, OnALadderTheClimbWaitsForTheJumpToSettle) {
    struct Case {
        std::int32_t since_jump;
        float vz;
        Entries want;
    };
    // 299 ms after the jump is still too early and 300 is enough. The climb goes down just for a
    // negative vertical speed, so 0 climbs up.
    const Case cases[] = {
        {299, 50.0f, {}},
        {0, -50.0f, {}},
        {300, 50.0f, {"pl_climbup"}},
        {300, 0.0f, {"pl_climbup"}},
        {1000, -0.5f, {"pl_climbdown"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.since_jump);
        Moved m;
        m.ps.groundEntityNum = world::ENTITY_NUM_NONE;
        m.ps.pm_flags |= 0x20;
        m.ps.velocity = {0.0f, 0.0f, c.vz};
        // Set from the command time, because the rule compares jumpTime with server_time.
        m.ps.jumpTime = m.pm.cmd.server_time - c.since_jump;
        // Standing bits match the standing view height: the climb is all.
        EXPECT_EQ(m.update(), c.want);
    }
}

TEST(Cod2PlayerAnim, InTheAirAStanceStillChangingGoesOnToTheGroundRules) {
    Moved m;
    m.ps.groundEntityNum = world::ENTITY_NUM_NONE;
    // Stance bits and view height agree, so the air rule returns without a play.
    EXPECT_EQ(m.update(), Entries{});
    // Crouch bits with a standing view height: the player is still rising.
    Moved rising;
    rising.ps.groundEntityNum = world::ENTITY_NUM_NONE;
    rising.ps.pm_flags |= 0x2;
    // The bits say 2 while the standing height gives 0, so the ground rules run and, at speed 0,
    // choose the standing idle.
    EXPECT_EQ(rising.update(), Entries{"pl_idle"});
    // A linked player is never in the air, and never moving.
    Moved linked;
    linked.ps.groundEntityNum = world::ENTITY_NUM_NONE;
    // This type skips the air rule and also clears the moving flag, so a speed of 200 still ends
    // in the idle.
    linked.ps.pm_type = 1;
    linked.run(200.0f);
    EXPECT_EQ(linked.update(), Entries{"pl_idle"});
}

TEST(Cod2PlayerAnim, StrafingIsReadFromTheCommand) {
    struct Case {
        std::int8_t forward;
        std::int8_t right;
        std::int32_t want;
    };
    // Backward input gives 0 like forward input, even together with a strafe. The last row has no
    // input and must keep the starting 7, a value the code does not write itself.
    const Case cases[] = {{127, 0, 0}, {-127, 127, 0}, {0, -127, 1}, {0, 127, 2}, {0, 0, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.right);
        Moved m;
        m.ps.animStrafe = 7;
        m.run(100.0f, c.forward, c.right);
        m.update();
        EXPECT_EQ(m.ps.animStrafe, c.want);
    }
    // Standing still leaves it too.
    Moved still;
    still.ps.animStrafe = 2;
    // The forward input would set animStrafe to 0 if the player were moving; at rest the update
    // returns before that step.
    still.pm.cmd.forward_move = 127;
    still.update();
    EXPECT_EQ(still.ps.animStrafe, 2);
}

TEST(Cod2PlayerAnim, TheFallbacksWhenAnEntryDoesNotMatch) {
    struct Case {
        const char* name;
        bool prone;
        bool crouched;
        bool stumbling;
        float speed;
        std::int8_t forward;
        std::set<std::string> refused;
        Entries want;
    };
    // Each row gives the refused animations and then the plays expected, in order. Coasting at 121
    // with the run refused plays nothing, while at 120 the fallback is reached. Coasting crouched
    // plays two entries, the run and then the crouched idle. In the last row the prone walk plays,
    // the prone idle is refused, and the flinch follows because the player is stumbling.
    const Case cases[] = {
        {"prone still", true, false, false, 0.0f, 0, {"pl_idleprone"}, {"pl_idle"}},
        {"prone still stumbling", true, false, true, 0.0f, 0, {"pl_idleprone"}, {"pl_flinch_forward"}},
        {"prone still matching", true, false, true, 0.0f, 0, {}, {"pl_idleprone"}},
        {"crouched still", false, true, false, 0.0f, 0, {}, {"pl_idlecr"}},
        {"commanded run refused", false, false, false, 150.0f, 127, {"pl_run"}, {"pl_idle"}},
        {"commanded run", false, false, false, 150.0f, 127, {}, {"pl_run"}},
        {"coasting fast", false, false, false, 121.0f, 0, {"pl_run"}, {}},
        {"coasting standing", false, false, false, 120.0f, 0, {"pl_run"}, {"pl_idle"}},
        {"coasting standing stumbling",
         false,
         false,
         true,
         50.0f,
         0,
         {"pl_stumble_forward"},
         {"pl_flinch_forward"}},
        {"coasting standing played", false, false, false, 50.0f, 0, {}, {"pl_run"}},
        {"coasting crouched", false, true, false, 50.0f, 0, {}, {"pl_runcr", "pl_idlecr"}},
        {"coasting prone refused",
         true,
         false,
         true,
         50.0f,
         0,
         {"pl_idleprone"},
         {"pl_walkprone", "pl_flinch_forward"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Moved m;
        if (c.prone) m.prone();
        if (c.crouched) m.crouch();
        if (c.stumbling) m.stumble();
        m.anims.refused = c.refused;
        m.run(c.speed, c.forward);
        EXPECT_EQ(m.update(), c.want);
    }
}

TEST(Cod2PlayerAnim, OnATurretThePlayerIdlesInItsStance) {
    // The view height stays standing in each row, so the expected stance can come from pm_flags
    // alone. The last row sets both stance bits and expects prone.
    const std::tuple<std::int32_t, std::int32_t, const char*> cases[] = {{0x100, 0x1, "pl_idleprone"},
                                                                         {0x200, 0x2, "pl_idlecr"},
                                                                         {0x300, 0x0, "pl_idle"},
                                                                         {0x100, 0x3, "pl_idleprone"}};
    for (const auto& [eflags, pm_flags, want] : cases) {
        SCOPED_TRACE(want);
        Moved m;
        m.ps.eFlags = eflags;
        m.ps.pm_flags = pm_flags;
        // A running speed that must have no effect here.
        m.run(200.0f);
        EXPECT_EQ(m.update(), Entries{want});
    }
}

TEST(Cod2PlayerAnim, NeighboursPickTheirAnimationByClientNumber) {
    // The fixture's idle has three animations: clients 0 to 2 use their own number, 3 and 63 wrap
    // to 0, 4 to 1 and 5 to 2.
    const std::pair<std::int32_t, std::int32_t> cases[] = {{4, 1}, {5, 2}, {0, 0}, {2, 2}, {3, 0}, {63, 0}};
    for (const auto& [client, want] : cases) {
        SCOPED_TRACE(client);
        Moved m;
        m.ps.clientNum = client;
        m.update();
        // Stops the test here when nothing was played, since the next line reads the first
        // element.
        ASSERT_EQ(m.anims.played.size(), 1u);
        EXPECT_EQ(m.anims.played[0], (ScriptAnims::Played{"pl_idle", want, ANIM_PLAY_CONTINUE}));
    }
}

TEST(Cod2PlayerAnim, TheCommandsButtonsReachTheItemMatch) {
    Moved m;
    m.pm.cmd.buttons = 0x801;
    m.update();
    // The optional compares unequal while empty, so this fails as well when no match was asked
    // for.
    EXPECT_EQ(m.anims.buttons_seen, 0x801u);
}

TEST(Cod2PlayerAnim, EventsPlayARandomAnimationWithTheirFlags) {
    struct Case {
        const char* name;
        std::optional<std::int32_t> random;
        bool cont;
        bool force;
        std::int32_t index;
        std::uint32_t flags;
    };
    // The fixture's jump has three animations, so a random 9 is cut to index 2. The timer flag is
    // expected in each row; the other two follow the arguments.
    const Case cases[] = {
        {"no random source", std::nullopt, false, false, 0, ANIM_PLAY_SET_TIMER},
        {"a random index", 2, true, false, 2, ANIM_PLAY_SET_TIMER | ANIM_PLAY_CONTINUE},
        {"a random index past the count", 9, false, true, 2, ANIM_PLAY_SET_TIMER | ANIM_PLAY_FORCE},
        {"both", 1, true, true, 1, ANIM_PLAY_SET_TIMER | ANIM_PLAY_CONTINUE | ANIM_PLAY_FORCE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Moved m;
        m.anims.random = c.random;
        play_anim_script_event_cod2(m.pm, PlayerAnimEvent::Jump, c.cont, c.force);
        EXPECT_EQ(m.anims.played, (std::vector<ScriptAnims::Played>{{"pe_jump", c.index, c.flags}}));
    }
    // An event of one animation ignores the source.
    Moved land;
    // With a single animation the clamp turns 5 into 0.
    land.anims.random = 5;
    play_anim_script_event_cod2(land.pm, PlayerAnimEvent::Land, false, false);
    EXPECT_EQ(land.anims.played, (std::vector<ScriptAnims::Played>{{"pe_land", 0, ANIM_PLAY_SET_TIMER}}));
}

TEST(Cod2PlayerAnim, EveryEventFindsItsScriptEntry) {
    // The bound is the number of events; raise it when one is added, or the new event goes
    // untested.
    for (std::int32_t e = 0; e < 12; ++e) {
        const auto event = static_cast<PlayerAnimEvent>(e);
        SCOPED_TRACE(player_anim_event_name(event));
        Moved m;
        play_anim_script_event_cod2(m.pm, event, false, false);
        EXPECT_EQ(m.anims.entries(), Entries{"pe_" + std::string(player_anim_event_name(event))});
    }
}

TEST(Cod2PlayerAnim, NothingPlaysWithoutAContextAScriptOrALivingPlayer) {
    {
        Moved m;
        m.pm.anim_ctx = nullptr;
        // A copy taken before the calls, to show that a missing context leaves the player state as
        // it was, animMoveType and animStrafe included.
        const Cod2PlayerState before = m.ps;
        update_movement_anim_cod2(m.pm);
        play_anim_script_event_cod2(m.pm, PlayerAnimEvent::Jump, false, true);
        EXPECT_TRUE(testing::same_state(m.ps, before));
    }
    {
        Moved m;
        // The first value refused by both checks: events stop at 6 or more, movement at anything
        // above 5.
        m.ps.pm_type = 6;
        play_anim_script_event_cod2(m.pm, PlayerAnimEvent::Jump, false, true);
        EXPECT_EQ(m.update(), Entries{});
        EXPECT_FALSE(select_combat_move_anim_cod2(m.ps, 0, m.anims, 1));
    }
    {
        Moved m;
        m.anims.script = nullptr;
        play_anim_script_event_cod2(m.pm, PlayerAnimEvent::Jump, false, true);
        EXPECT_EQ(m.update(), Entries{});
    }
    {
        // A script without the combat state, or without the entry.
        anim::PlayerAnimScript bare;
        // This script parses, but its one state is not "combat" and it defines no events, so both
        // the movement and the event lookup come back empty.
        auto parsed = anim::parse_player_anim_script(
            "ANIMATIONS\nSTATE other\n{\n idle\n {\n  default\n  {\n   legs a\n  }\n }\n}\n");
        ASSERT_TRUE(parsed);
        bare.parsed = std::move(*parsed);
        Moved m;
        m.anims.script = &bare;
        EXPECT_FALSE(select_combat_move_anim_cod2(m.ps, 0, m.anims, 1));
        play_anim_script_event_cod2(m.pm, PlayerAnimEvent::Jump, false, false);
        // Back to the full script, whose combat state gives nothing for TurnLeft. The final check
        // covers the three attempts of this block together.
        m.anims.script = &cod2_anim_script();
        EXPECT_FALSE(select_combat_move_anim_cod2(m.ps, 0, m.anims,
                                                  static_cast<std::int32_t>(AnimMoveType::TurnLeft)));
        EXPECT_EQ(m.anims.entries(), Entries{});
    }
}

TEST(Cod2PlayerAnim, AMovementTypeAbove40IsAnInternalError) {
    Moved m;
    // 40 is the last valid number, and the fixture has an entry for it, so the call succeeds right
    // at the edge.
    EXPECT_TRUE(select_combat_move_anim_cod2(m.ps, 0, m.anims, 40));
    EXPECT_THROW(select_combat_move_anim_cod2(m.ps, 0, m.anims, 41), InternalError);
    EXPECT_THROW(anim_move_type_name(41), InternalError);
    EXPECT_EQ(anim_move_type_name(0), "** unused **");
    EXPECT_EQ(anim_move_type_name(27), "mantle_up_21");
}

TEST(Cod2PlayerAnim, TheMovePlaysItsMovementAndItsJump) {
    Cod2PlayerState ps = standing_player({-150.0f, -150.0f, FLOOR_Z});
    Cod2WeaponState ws;
    Cod2WeaponList table;
    ScriptAnims anims;
    Cod2UserCmd old = command(1000);
    // Runs the whole move, so this checks that pmove_cod2 passes the context on and updates the
    // movement animation. Standing still without input gives the idle.
    pmove_cod2(ps, ws, command(1050), old, box_room().context(), {}, table, &anims);
    EXPECT_EQ(anims.entries(), Entries{"pl_idle"});

    // The record grows across moves; without this the idle of the first move would be at the
    // front.
    anims.played.clear();
    pmove_cod2(ps, ws, command(1100, 0, 0, 0x400), old, box_room().context(), {}, table, &anims);
    // Calling front on an empty vector is undefined, so the test must stop here if nothing was
    // played.
    ASSERT_FALSE(anims.played.empty());
    // Just the first play is checked: the jump event comes before any movement play of the same
    // move. Its index is 0 because no random source is set.
    EXPECT_EQ(anims.played.front(), (ScriptAnims::Played{"pe_jump", 0, ANIM_PLAY_SET_TIMER}));
}

}  // namespace
}  // namespace brov::game::cod2
