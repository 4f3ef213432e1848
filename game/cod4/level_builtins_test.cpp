/*
 * Exercises the level builtins through a BuiltinFixture set up with the CoD4 rules. Each test
 * seeds the host state it needs and, except for the angle snap, calls builtins by their script
 * names. The outcome is then read from where it lands: configstrings, the CoD4 host state, cvars,
 * the queued game log, entity fields or the captured log. Steps within a test share one fixture,
 * so later expectations often build on what earlier calls left behind.
 */
#include "game/cod4/level_builtins.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/configstrings.h"
#include "engine/cvars.h"
#include "game/builtins/builtins_testing.h"
#include "game/cod4/bullet_testing.h"
#include "game/cod4/host_state.h"
#include "game/cod4/level.h"
#include "game/fields/write.h"
#include "testing/log_capture.h"

namespace brov::game::cod4 {
namespace {

using builtins::testing::BuiltinFixture;
using gsc::Value;

TEST(Cod4LevelBuiltins, PrecacheItemFindsTheLowerCasedAssetWhileTheWindowIsOpen) {
    BuiltinFixture f(RULES_COD4);
    // Room for the weapon-list configstrings.
    std::vector<std::string>& table = f.level->configstrings().table;
    // The table only grows here; one that is already large enough keeps its size.
    if (table.size() < 4096) table.resize(4096);
    HostState& cod4 = cod4_host_state(*f.level);
    auto rifle = std::make_shared<Cod4WeaponDef>();
    rifle->def.name = "brov_rifle_mp";
    // The key is lower case because the builtin folds the script's name before looking it up; a
    // mixed-case key would not be found.
    cod4.weapon_defs["brov_rifle_mp"] = rifle;
    // The window is still open, so the call gets as far as the weapon lookup. The message shows
    // the folded name, not the spelling passed in.
    EXPECT_EQ(f.error_of("precacheitem", {f.str("NOPE_MP")}), "unknown weapon 'nope_mp'");
    EXPECT_EQ(f.error_of("precacheitem", {Value::integer(1)}), "precacheItem takes a weapon name");
    ASSERT_TRUE(f.call("precacheitem", {f.str("BROV_RIFLE_MP")}));
    ASSERT_EQ(cod4.weapon_names.size(), 1u);
    EXPECT_EQ(cod4.weapon_names[0], "brov_rifle_mp");
    f.level->level_start.precache_window_open = false;
    // This weapon was registered a moment ago and is still refused, which shows that the closed
    // window outranks everything but the argument type.
    EXPECT_EQ(f.error_of("precacheitem", {f.str("brov_rifle_mp")}),
              "precacheItem must be called before any wait statements in the gametype or level script");
}

// Fills the slots in order and checks that a repeat uses none, that the first spelling stays, and
// that a fourth material fails.
TEST(Cod4LevelBuiltins, LocationSelectorsTakeThreeSlotsOnceEach) {
    BuiltinFixture f(RULES_COD4);
    const std::vector<std::string>& cs = f.level->configstrings().table;
    ASSERT_TRUE(f.call("precachelocationselector", {f.str("map_artillery_selector")}));
    ASSERT_TRUE(f.call("precachelocationselector", {f.str("MAP_Artillery_Selector")}));
    EXPECT_EQ(cs[LOCATION_SELECTOR_CONFIGSTRING_COD4], "map_artillery_selector");
    EXPECT_EQ(cs[LOCATION_SELECTOR_CONFIGSTRING_COD4 + 1], "") << "a second precache in other case takes no slot";
    ASSERT_TRUE(f.call("precachelocationselector", {f.str("b")}));
    // "b" and "c" take the second and third slots, which leaves none for "d" below.
    ASSERT_TRUE(f.call("precachelocationselector", {f.str("c")}));
    EXPECT_EQ(cs[LOCATION_SELECTOR_CONFIGSTRING_COD4 + 2], "c");
    EXPECT_EQ(f.error_of("precachelocationselector", {f.str("d")}),
              "Too many location selectors precached. Max allowed is 3");
    EXPECT_EQ(f.error_of("precachelocationselector", {}), "precacheLocationSelector takes a material");
}

TEST(Cod4LevelBuiltins, HiddenPartsBelongToTheEntityThatSetThem) {
    BuiltinFixture f(RULES_COD4);
    HostState& cod4 = cod4_host_state(*f.level);
    ModelTags tags;
    // Forty tags are enough to reach past bone 31, so tag_33 lands in the second word of the
    // bitmask.
    for (int i = 0; i < 40; ++i) tags.tag_names.push_back("tag_" + std::to_string(i));
    cod4.models["com_crate"] = tags;
    const entity::EntityHandle crate = *f.level->table().spawn_entity(f.ctx);
    const gsc::Receiver self = gsc::Receiver::entity(crate.ent_id());
    // Tag and model are both passed in a different case from the stored names, so this succeeds
    // only if both comparisons ignore case. The model is named explicitly because the spawned
    // entity has been given no model field.
    ASSERT_TRUE(f.call("hidepart", {f.str("TAG_0"), f.str("COM_Crate")}, self));
    ASSERT_TRUE(f.call("hidepart", {f.str("tag_33"), f.str("com_crate")}, self));
    ASSERT_TRUE(f.call("hidepart", {f.str("tag_none"), f.str("com_crate")}, self));
    // tag_0 is the top bit of word 0 (0x80000000) and tag_33 is bit 30 of word 1 (0x40000000). The
    // unknown tag_none succeeded without adding a bit.
    EXPECT_EQ(cod4.hidden_parts.at(crate.number).bits, (std::array<std::uint32_t, 4>{0x80000000u, 0x40000000u, 0, 0}));
    ASSERT_TRUE(f.call("showpart", {f.str("tag_0"), f.str("com_crate")}, self));
    EXPECT_EQ(cod4.hidden_parts.at(crate.number).bits[0], 0u);
    // A later entity of the same number starts with no part hidden.
    cod4.hidden_parts.at(crate.number).owner.generation += 1;
    // tag_1 was never hidden, so showing it cannot clear tag_33's bit. The empty words expected
    // below can only come from the reset that follows an owner mismatch.
    ASSERT_TRUE(f.call("showpart", {f.str("tag_1"), f.str("com_crate")}, self));
    EXPECT_EQ(cod4.hidden_parts.at(crate.number).bits, (std::array<std::uint32_t, 4>{}));
    EXPECT_EQ(cod4.hidden_parts.at(crate.number).owner, crate);
    EXPECT_FALSE(f.call("hidepart", {Value::integer(3)}, self));
    // Without a receiver there is no entity to hide a part on, so the call fails although its
    // argument is valid.
    EXPECT_FALSE(f.call("hidepart", {f.str("tag_0")}));
}

TEST(Cod4LevelBuiltins, LevelConfigstringsTakeTheirTexts) {
    BuiltinFixture f(RULES_COD4);
    const std::vector<std::string>& cs = f.level->configstrings().table;
    // With no transition time given, the text carries 1000.
    ASSERT_TRUE(f.call("visionsetnaked", {f.str("mp_crash")}));
    EXPECT_EQ(cs[824], "\"mp_crash\" 1000");
    // An Int of -1 is written as -1000: the time is scaled by a thousand and negative values are
    // not refused.
    ASSERT_TRUE(f.call("visionsetnight", {f.str("mp_crash"), Value::integer(-1)}));
    EXPECT_EQ(cs[825], "\"mp_crash\" -1000");
    EXPECT_EQ(f.error_of("visionsetnaked", {}), "USAGE: VisionSetNaked( <visionset name>, <transition time> )");
    // Ints and floats may be mixed for the corners, and both are printed with six decimals.
    ASSERT_TRUE(f.call("setminimap", {f.str("compass_map"), Value::integer(1), Value::integer(2), Value::number(3.5f),
                                      Value::integer(-4)}));
    EXPECT_EQ(cs[MINIMAP_CONFIGSTRING_COD4], "\"compass_map\" 1.000000 2.000000 3.500000 -4.000000");
    EXPECT_EQ(f.error_of("setminimap", {f.str("compass_map"), Value::integer(1)}),
              "setMiniMap takes a material and four numbers.");
    ASSERT_TRUE(f.call("setmapcenter", {Value::vector({1, 2, 3})}));
    EXPECT_EQ(cs[MAP_CENTER_CONFIGSTRING_COD4], "1.000000 2.000000 3.000000");
    ASSERT_TRUE(f.call("setgameendtime", {Value::integer(-5)}));
    EXPECT_EQ(cs[GAME_END_TIME_CONFIGSTRING_COD4], "-5");
    // 1.0 is whole but still a float, and this builtin takes only the Int kind.
    EXPECT_EQ(f.error_of("setgameendtime", {Value::number(1.0f)}), "setGameEndTime takes an int");
}

TEST(Cod4LevelBuiltins, ExpFogTakesDistancesAndRoundsTheTransitionToEven) {
    BuiltinFixture f(RULES_COD4);
    const std::vector<std::string>& cs = f.level->configstrings().table;
    const auto i = [](std::int32_t v) { return Value::integer(v); };
    const auto n = [](float v) { return Value::number(v); };
    ASSERT_TRUE(f.call("setexpfog", {i(0), i(500), i(1), i(1), i(1), n(2.5f)}));
    // The expected density is formatted by the same value_to_string the builtin uses, so the test
    // does not fix how many digits a float prints.
    const std::string density = *f.ctx.value_to_string(n(0.6931472f / 500.0f));
    EXPECT_EQ(cs[EXP_FOG_CONFIGSTRING_COD4], "0 " + density + " 1 1 1 2500");
    // 0.0025 s is exactly 2.5 ms once multiplied in single precision.
    ASSERT_TRUE(f.call("setexpfog", {n(100.5f), n(1000), n(0.25f), i(0), n(0.5f), n(0.0025f)}));
    // The final 2 is the tie at 2.5 going to the even number; rounding halves upward would give 3.
    // The text also serves as the baseline for the rejected calls below.
    const std::string kept = "100.5 " + *f.ctx.value_to_string(n(0.6931472f / 1000.0f)) + " 0.25 0 0.5 2";
    EXPECT_EQ(cs[EXP_FOG_CONFIGSTRING_COD4], kept);
    const std::string usage = "USAGE: setExpFog(<startDist>, <halfwayDist>, <red>, <green>, <blue>, <transition time>)";
    struct Case {
        const char* what;
        std::vector<Value> args;
        std::string error;
    };
    // Each case breaks one rule and leaves the other arguments valid, so the message identifies
    // the check that fired. The string "1" shows that text is not converted to a number.
    const std::vector<Case> cases = {
        {"five arguments", {i(0), i(500), i(1), i(1), i(1)}, usage},
        {"a string", {i(0), i(500), f.str("1"), i(1), i(1), i(0)}, usage},
        {"negative start", {n(-0.5f), i(500), i(1), i(1), i(1), i(0)},
         "setExpFog: startDist must be greater or equal to 0"},
        {"zero halfway", {i(0), i(0), i(1), i(1), i(1), i(0)}, "setExpFog: halfwayDist must be greater than 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(f.error_of("setexpfog", c.args), c.error);
        // A rejected call must leave the last good fog text in place.
        EXPECT_EQ(cs[EXP_FOG_CONFIGSTRING_COD4], kept);
    }
}

// Checks the cut once through logprint with a plain long line, then directly on the length
// function for the edge cases.
TEST(Cod4LevelBuiltins, GameLogLinesStopShortOfASplitCharacter) {
    BuiltinFixture f(RULES_COD4);
    ASSERT_TRUE(f.call("logprint", {f.str(std::string(2000, 'a'))}));
    ASSERT_EQ(f.level->outgoing.game_log.size(), 1u);
    EXPECT_EQ(f.level->outgoing.game_log[0].text.size(), 1023u);
    // A two-byte character at bytes 1022 and 1023 is left out whole.
    const std::string straddling = std::string(1022, 'a') + "\xC3\xA9" + std::string(10, 'b');
    // Byte 1023 is the continuation byte 0xA9, so the cut moves back to the lead byte 0xC3 at 1022
    // and stops there.
    EXPECT_EQ(game_log_length_cod4(straddling), 1022u);
    // 1023 bytes is the longest text kept whole, so the limit itself is not cut.
    EXPECT_EQ(game_log_length_cod4(std::string(1023, 'a')), 1023u);
    EXPECT_EQ(game_log_length_cod4("short"), 5u);
}

TEST(Cod4LevelBuiltins, MoverAnglesSnapWithinAThousandthOfAWholeNumber) {
    // 89.9996 is 0.0004 from 90 and snaps. 89.99 is 0.01 away, outside the 0.001 tolerance, and
    // stays as it is. For -0.0004, floor(-0.0004 + 0.5) is 0, so it snaps to zero.
    const math::Vec3 snapped = snap_angles_cod4({89.9996f, 89.99f, -0.0004f});
    EXPECT_EQ(snapped[0], 90.0f);
    EXPECT_EQ(snapped[1], 89.99f);
    EXPECT_EQ(snapped[2], 0.0f);
}

TEST(Cod4LevelBuiltins, MakeDvarServerInfoSetsTheTextAndMarksTheCvar) {
    BuiltinFixture f(RULES_COD4);
    // The cvar starts with a value so that the one-argument call below has something to clear.
    engine::set_cvar(f.level->cvars(), "ui_motd", "hello");
    ASSERT_TRUE(f.call("makedvarserverinfo", {f.str("ui_motd")}));
    const Cvar* motd = cvar_find(f.level->cvars(), "ui_motd");
    ASSERT_NE(motd, nullptr);
    // Only a name empties an existing value.
    EXPECT_EQ(motd->value, "");
    EXPECT_NE(motd->flags & engine::CVAR_SERVERINFO, 0u);
    // This name has not been set in the test, so the call covers creating a cvar as well as
    // turning a float into its text.
    ASSERT_TRUE(f.call("makedvarserverinfo", {f.str("scr_brov_mode"), Value::number(2.5f)}));
    const Cvar* mode = cvar_find(f.level->cvars(), "scr_brov_mode");
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->value, "2.5");
    EXPECT_NE(mode->flags & engine::CVAR_SERVERINFO, 0u);
    EXPECT_EQ(f.error_of("makedvarserverinfo", {Value::integer(1)}), "makeDvarServerInfo takes a dvar name");
    // An empty Value has no text form, so the call fails before the cvar is set.
    EXPECT_EQ(f.error_of("makedvarserverinfo", {f.str("ui_motd"), Value()}), "makeDvarServerInfo takes a default value");
    EXPECT_EQ(cvar_find(f.level->cvars(), "ui_motd")->value, "");
}

TEST(Cod4LevelBuiltins, NorthYawAndTeamScoresOnTheCod4Set) {
    BuiltinFixture f(RULES_COD4);
    std::vector<std::string>& cs = f.level->configstrings().table;
    // Slot 822 is written below, so the table has to reach at least that far.
    if (cs.size() < 1024) cs.resize(1024);
    const gsc::VmResult<Value> none = f.call("getnorthyaw", {});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->as_float(), 0.0f);
    // Only the leading number counts; the text after it does not make the read fail.
    engine::set_configstring(f.level->configstrings(), 822, "45.5 junk");
    const gsc::VmResult<Value> north = f.call("getnorthyaw", {});
    ASSERT_TRUE(north);
    EXPECT_EQ(north->as_float(), 45.5f);
    // The team names are the two lower-case texts.
    EXPECT_EQ(f.error_of("getteamscore", {f.str("Axis")}), "illegal team string: must be allies, or axis");
    const gsc::VmResult<Value> axis = f.call("getteamscore", {f.str("axis")});
    ASSERT_TRUE(axis);
    EXPECT_EQ(axis->as_int(), 0);
}

TEST(Cod4LevelBuiltins, SpawnPointsDropToTheFloorAndWarnInSolid) {
    BuiltinFixture f(RULES_COD4);
    const gsc::Atom origin = f.atom("origin");
    // Spawns a fresh entity for each call, gives it the origin, runs the builtin and reads the
    // origin back. An empty result means the call failed or left no vector.
    const auto placed = [&](const math::Vec3& at) -> std::optional<math::Vec3> {
        const entity::EntityHandle point = *f.level->table().spawn_entity(f.ctx);
        const gsc::Receiver self = gsc::Receiver::entity(point.ent_id());
        // The setter returns an optional error, so false is the success case.
        EXPECT_FALSE(fields::host_set_field_unchecked(*f.level, f.ctx, point.number, point.generation, origin,
                                                      Value::vector(at)));
        if (!f.call("placespawnpoint", {}, self)) return std::nullopt;
        const std::optional<Value> now = f.level->read_field(f.ctx, point.number, point.generation, origin);
        if (!now || now->kind() != gsc::ValueKind::Vector) return std::nullopt;
        return now->as_vector();
    };
    // Without a world nothing moves.
    EXPECT_EQ(placed({128, 128, 50}), std::optional<math::Vec3>(math::Vec3{128, 128, 50}));
    EXPECT_EQ(f.error_of("placespawnpoint", {}), "needs an entity receiver");

    // The world is installed only after the call above has shown that nothing moves without one;
    // swapping the two would defeat that check.
    keep_collision_world_cod4(cod4_host_state(*f.level), testing::bullet_room_cod4());
    brov::testing::LogCapture log("cod4_place_spawn_point.log", "warn");
    // Up to the ceiling, then down to the floor of the box room.
    const std::optional<math::Vec3> floor = placed({128, 128, 50});
    ASSERT_TRUE(floor);
    EXPECT_EQ((*floor)[0], 128.0f);
    EXPECT_EQ((*floor)[1], 128.0f);
    // The floor is tested as a range from 0 up to 1, so the exact gap the trace leaves above the
    // surface is not fixed.
    EXPECT_GE((*floor)[2], 0.0f);
    EXPECT_LT((*floor)[2], 1.0f);
    // This has to come before the next placement, because the same capture then receives the
    // warning that placement is meant to cause.
    EXPECT_EQ(log.text().find("in solid"), std::string::npos);
    // Overlapping the wall it still drops, and says where in whole units.
    const std::optional<math::Vec3> walled = placed({-8.5f, 128.75f, 50.5f});
    ASSERT_TRUE(walled);
    EXPECT_EQ((*walled)[0], -8.5f);
    EXPECT_EQ((*walled)[1], 128.75f);
    EXPECT_LT((*walled)[2], 1.0f);
    const std::string text = log.text();
    EXPECT_NE(text.find("WARNING: Spawn point entity"), std::string::npos) << text;
    // The coordinates are cut toward zero: -8.5 prints as -8 and 128.75 as 128. Rounding down
    // would give -9 for the first. The height, below one unit, prints as 0.
    EXPECT_NE(text.find("is in solid at (-8, 128, 0)"), std::string::npos) << text;
    EXPECT_NE(text.find("brov_server::game::builtins::cod4"), std::string::npos) << text;
}

}  // namespace
}  // namespace brov::game::cod4
