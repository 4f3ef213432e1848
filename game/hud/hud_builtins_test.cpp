/*
 * Exercises the HUD builtins mostly by script name through the level's own dispatch, so name
 * lookup, receiver checks, argument checks and field writes are tested together. The fixture
 * starts with one fresh element, flattens each result to a string so that success and refusal
 * compare alike, and reads the record directly to see what was written. Tables run one call over
 * many inputs or game rules with a new fixture per row. Elsewhere calls share one element and one
 * configstring table, so their order matters.
 */
#include "game/hud/hud_builtins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "game/builtins/builtins_testing.h"
#include "game/rules_profile.h"
#include "game/wire/hud_records.h"

namespace brov::game::hud {
namespace {

using gsc::Value;

// Uses the CoD2 rules unless a test passes others. The profile decides which version of a builtin
// a name reaches, as with `setwaypoint`, and how material names are folded.
struct HudFixture : builtins::testing::BuiltinFixture {
    explicit HudFixture(const RulesProfile& profile = RULES_COD2) : BuiltinFixture(profile) {
        const Value made = *call("newhudelem", {});
        elem = made.as_entity();
    }
    gsc::Receiver self() const { return gsc::Receiver::entity(elem); }
    gsc::VmResult<Value> method(std::string_view name, std::vector<Value> args) {
        return level->call_builtin(ctx, atom(name), self(), args);
    }
    // Returns the error text itself, so the tests pin the exact wording of the messages and, where
    // several arguments are wrong, which check comes first.
    std::string error(std::string_view name, std::vector<Value> args) {
        const gsc::VmResult<Value> r = method(name, std::move(args));
        return r ? std::string("succeeded") : std::string(r.error().text());
    }
    // Looks the record up on each call without a null test, so it must not be used once the
    // element has been destroyed.
    entity::HudFields& fields() { return level->table().hud_elem(elem.number, elem.generation)->fields; }
    // The absolute table slot of a kind's first string. Element fields count from 1, so index 1
    // corresponds to this slot and index 2 to the next.
    std::uint64_t first_of(engine::ConfigStringKind kind) {
        return level->configstring_layout().range(kind).first;
    }

    // Keeps the generation too, so after a destroy it serves as a stale reference.
    gsc::EntId elem{};
};

Value num(float f) { return Value::number(f); }
Value i(std::int32_t v) { return Value::integer(v); }

TEST(HudTimers, TimeChecksPerKind) {
    struct Case {
        const char* name;
        float seconds;
        const char* expect;
        std::int32_t time;
        std::uint32_t type;
    };
    // With the clock at 5000, -5 s lands on 0, 0.0001 s rounds up to 1 ms and gives 5001, and 2.5
    // s gives 7500. The time and type of the refused rows are not compared.
    const Case cases[] = {
        {"settimerup", 0.0f, "succeeded", 5000, 5},
        {"settimerup", -5.0f, "succeeded", 0, 5},
        {"settimer", 0.0f, "a timer's time must be above zero", 0, 0},
        {"settenthstimer", 0.0f, "a timer's time must be above zero", 0, 0},
        {"settenthstimerup", 0.0f, "a timer's time must be above zero", 0, 0},
        {"settimer", 0.0001f, "succeeded", 5001, 4},
        {"settenthstimer", 2.5f, "succeeded", 7500, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.seconds));
        HudFixture f;
        f.level->level_clock.time = 5000;
        // A marker: success must clear it to 0, while a refused call must leave the 7 in place.
        f.fields().width = 7;
        EXPECT_EQ(f.error(c.name, {num(c.seconds)}), c.expect);
        if (std::string(c.expect) == "succeeded") {
            EXPECT_EQ(f.fields().time, c.time);
            EXPECT_EQ(f.fields().type, c.type);
            EXPECT_EQ(f.fields().width, 0);
        } else {
            // Type 1 is what a new element starts with, so this shows that the refused call wrote
            // nothing.
            EXPECT_EQ(f.fields().type, 1u);
            EXPECT_EQ(f.fields().width, 7);
        }
    }
    HudFixture f;
    EXPECT_EQ(f.error("settimer", {}), "a timer takes a time in seconds");
    // A numeric string is refused rather than parsed. A missing, a non-numeric and a surplus
    // argument share one message.
    EXPECT_EQ(f.error("settimer", {f.str("1")}), "a timer takes a time in seconds");
    EXPECT_EQ(f.error("settimer", {i(1), i(2)}), "a timer takes a time in seconds");
}

TEST(HudClocks, ArgumentChecks) {
    HudFixture f;
    f.level->level_clock.time = 1000;
    // The one successful call until the end of the test. Its type 9 must survive the refusals that
    // follow.
    EXPECT_EQ(f.error("setclockup", {i(0), i(10), f.str("m")}), "succeeded");
    EXPECT_EQ(f.fields().type, 9u);
    EXPECT_EQ(f.fields().time, 1000);
    EXPECT_EQ(f.fields().duration, 10000);
    EXPECT_EQ(f.fields().materialIndex, 1);
    EXPECT_EQ(f.error("setclock", {i(0), i(10), f.str("m")}), "a clock's time must be above zero");
    EXPECT_EQ(f.error("setclock", {i(5), i(0), f.str("m")}), "a clock's duration must be above zero");
    // Four arguments give a width without a height, which counts as a wrong number of arguments
    // and not as a bad size.
    EXPECT_EQ(f.error("setclock", {i(5), i(10), f.str("m"), i(3)}),
              "USAGE: <hudelem> setClock(time_in_seconds, total_clock_time_in_seconds, shadername[, width, height])");
    EXPECT_EQ(f.error("setclock", {f.str("5"), i(10), f.str("m")}), "a clock takes times in seconds");
    EXPECT_EQ(f.error("setclock", {i(5), i(10), i(3)}), "setClock takes a shader name");
    // The material is registered before the size is checked, and stays.
    EXPECT_EQ(f.error("setclock", {i(5), i(10), f.str("other"), i(-1), i(4)}), "a clock's size must be at least 0");
    // "m" took the first shader slot, so the name from the refused call is found in the second.
    EXPECT_EQ(f.level->configstrings().table[f.first_of(engine::ConfigStringKind::Shader) + 1], "other");
    EXPECT_EQ(f.fields().type, 9u);
    // Also replaces the clock set first: the type goes from 9 to 8, and 32.9 is cut to 32.
    EXPECT_EQ(f.error("setclock", {i(5), i(10), f.str("m"), num(32.9f), i(4)}), "succeeded");
    EXPECT_EQ(f.fields().width, 32);
    EXPECT_EQ(f.fields().height, 4);
    EXPECT_EQ(f.fields().type, 8u);
}

TEST(HudTweens, TimeBoundsAndRounding) {
    struct Case {
        float seconds;
        const char* expect;
        std::int32_t ms;
    };
    // 0.0004 s is within the bounds yet rounds to 0 ms (0.4 + 0.5 = 0.9, truncated), while 0.0016
    // s gives 2.1 and so 2 ms. NaN has to be refused by the range check.
    const Case cases[] = {
        {60.0f, "succeeded", 60000},
        {60.001f, "a tween's time must be above zero and at most 60 seconds", 0},
        {0.0f, "a tween's time must be above zero and at most 60 seconds", 0},
        {std::numeric_limits<float>::quiet_NaN(), "a tween's time must be above zero and at most 60 seconds", 0},
        {0.0004f, "succeeded", 0},
        {0.0016f, "succeeded", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        HudFixture f;
        f.level->level_clock.time = 300;
        EXPECT_EQ(f.error("fadeovertime", {num(c.seconds)}), c.expect);
        // Refused rows expect 0, the value of a new element, so one comparison serves both
        // outcomes.
        EXPECT_EQ(f.fields().fadeTime, c.ms);
        // Tells the accepted 0 ms tween from a refusal: only a successful call stores the clock's
        // 300.
        EXPECT_EQ(f.fields().fadeStartTime, std::string(c.expect) == "succeeded" ? 300 : 0);
    }
    HudFixture f;
    EXPECT_EQ(f.error("fadeovertime", {}), "fadeOverTime takes a time");
    EXPECT_EQ(f.error("moveovertime", {f.str("x")}), "a tween takes a time in seconds");
    EXPECT_EQ(f.error("scaleovertime", {i(1), i(2)}), "scaleOverTime takes time, width, height");
    EXPECT_EQ(f.error("scaleovertime", {i(1), f.str("w"), i(2)}), "a size must be a number");
}

TEST(HudTweens, MoveAndFadeReadTheCells) {
    HudFixture f;
    // Set through the script field and not through `fields()`, because the move reads its start
    // from the script-visible x and y.
    ASSERT_TRUE(f.level->set_field(f.ctx, f.elem.number, f.elem.generation, f.atom("x"), num(10.75f)).has_value());
    ASSERT_TRUE(f.level->set_field(f.ctx, f.elem.number, f.elem.generation, f.atom("y"), num(-3.5f)).has_value());
    EXPECT_EQ(f.error("moveovertime", {num(1.0f)}), "succeeded");
    EXPECT_EQ(f.fields().fromX, 10);
    EXPECT_EQ(f.fields().fromY, -3);
    EXPECT_EQ(f.fields().moveTime, 1000);
    EXPECT_EQ(f.error("fadeovertime", {i(2)}), "succeeded");
    // No colour was set, so the fade starts from the default, which has all bits set.
    EXPECT_EQ(f.fields().fromColor, 0xFFFFFFFFu);
    // Written straight into the record to give the scale a known start that differs from its
    // target.
    f.fields().width = 20;
    f.fields().height = 30;
    EXPECT_EQ(f.error("scaleovertime", {num(0.5f), i(64), num(1e20f)}), "succeeded");
    EXPECT_EQ(f.fields().fromWidth, 20);
    EXPECT_EQ(f.fields().fromHeight, 30);
    EXPECT_EQ(f.fields().width, 64);
    // 1e20 lies far beyond the integer range and must saturate instead of wrapping.
    EXPECT_EQ(f.fields().height, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(f.fields().scaleTime, 500);
}

TEST(HudShaders, ArgumentCountsPerGame) {
    struct Case {
        const RulesProfile* profile;
        const char* expect;
    };
    // The same five-argument call for each game; only rules with texture coordinates accept it.
    const Case cases[] = {
        {&RULES_COD1_1_1, "setShader takes a name and a size"},
        {&RULES_COD1_1_5, "setShader takes a name and a size"},
        {&RULES_UO, "succeeded"},
        {&RULES_COD2, "succeeded"},
        {&RULES_COD4, "succeeded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.profile->profile));
        HudFixture f(*c.profile);
        EXPECT_EQ(f.error("setshader", {f.str("white"), i(8), i(9), num(0.5f), num(0.25f)}), c.expect);
        if (std::string(c.expect) == "succeeded") {
            EXPECT_EQ(f.fields().texcoordS, 0.5f);
            EXPECT_EQ(f.fields().texcoordT, 0.25f);
            EXPECT_EQ(f.fields().width, 8);
        }
        // Two arguments must fail under each profile, whether or not the call before succeeded.
        EXPECT_EQ(f.error("setshader", {f.str("white"), i(8)}), "setShader takes a name and a size");
    }
}

TEST(HudShaders, NameAloneAndCaseFolding) {
    struct Case {
        const RulesProfile* profile;
        const char* stored;
    };
    const Case cases[] = {
        {&RULES_COD1_1_1, "Hud_Icon"},
        {&RULES_UO, "Hud_Icon"},
        {&RULES_COD2, "hud_icon"},
        {&RULES_COD4, "hud_icon"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        HudFixture f(*c.profile);
        // Left over from imaginary earlier content; the new shader has to set it back to 0.
        f.fields().value = 4.0f;
        EXPECT_EQ(f.error("setshader", {f.str("Hud_Icon")}), "succeeded");
        // Compares the string as stored, which shows that folding happens before registration
        // under CoD2 and CoD4, and that the other two keep the capitals.
        EXPECT_EQ(f.level->configstrings().table[f.first_of(engine::ConfigStringKind::Shader)], c.stored);
        EXPECT_EQ(f.fields().type, 3u);
        EXPECT_EQ(f.fields().materialIndex, 1);
        EXPECT_EQ(f.fields().width, 0);
        EXPECT_EQ(f.fields().height, 0);
        EXPECT_EQ(f.fields().texcoordS, 1.0f);
        EXPECT_EQ(f.fields().texcoordT, 1.0f);
        EXPECT_EQ(f.fields().value, 0.0f);
    }
}

TEST(HudShaders, BadSizeBeforeBadNameAndEmptyName) {
    HudFixture f;
    // Name and width are both wrong here, and the size message has to win. With a good size the
    // next call reaches the name check.
    EXPECT_EQ(f.error("setshader", {i(1), f.str("w"), i(2)}), "setShader takes a numeric size");
    EXPECT_EQ(f.error("setshader", {i(1), i(2), i(2)}), "setShader takes a shader name");
    EXPECT_EQ(f.error("setshader", {f.str("m"), i(2), i(2), f.str("s"), i(1)}), "setShader takes numeric texcoords");
    // Empties the change log so that the check at the end sees only the calls from here on.
    f.level->configstrings().changes.clear();
    EXPECT_EQ(f.error("setshader", {f.str("")}), "succeeded");
    EXPECT_EQ(f.fields().materialIndex, 0);
    EXPECT_EQ(f.error("settext", {f.str("")}), "succeeded");
    EXPECT_EQ(f.fields().text, 0);
    EXPECT_TRUE(f.level->configstrings().changes.empty());
}

TEST(HudTexts, PrecacheWindow) {
    HudFixture f;
    EXPECT_EQ(f.error("settext", {Value::localized(f.atom("GAME_A"))}), "succeeded");
    EXPECT_EQ(f.fields().text, 1);
    // From here on only names that are already registered can be used; "GAME_A" took index 1 while
    // the window was open.
    f.level->level_start.precache_window_open = false;
    EXPECT_EQ(f.error("settext", {f.str("X")}), "localized string \"X\" not precached");
    // A text that is not precached raises a custom error, whereas wrong arguments raise bad-type
    // errors. The index of the earlier text must survive both refused calls.
    EXPECT_EQ(f.method("settext", {f.str("X")}).error().kind(), gsc::VmErrorKind::Custom);
    EXPECT_EQ(f.fields().text, 1);
    // Finds "GAME_A" despite the different case, so nothing new has to be registered and the
    // closed window does not matter.
    EXPECT_EQ(f.error("settext", {f.str("game_a")}), "succeeded");
    EXPECT_EQ(f.fields().text, 1);
    EXPECT_EQ(f.error("settext", {i(3)}), "setText takes one string");
    EXPECT_EQ(f.error("setshader", {f.str("unknown")}), "shader \"unknown\" not precached");
}

TEST(HudReceivers, EntityAndLevelReceivers) {
    HudFixture f;
    // A live entity that is no HUD element. The calls below also lack their arguments, so the
    // messages show that the receiver is checked first.
    const entity::EntityHandle plain = *f.level->table().spawn_entity(f.ctx);
    const gsc::VmResult<Value> on_entity =
        f.level->call_builtin(f.ctx, f.atom("settext"), gsc::Receiver::entity(plain.ent_id()), std::vector<Value>{});
    EXPECT_EQ(on_entity.error().text(), "needs a HUD element receiver");
    const gsc::VmResult<Value> on_level = f.level->call_builtin(
        f.ctx, f.atom("settimer"), gsc::Receiver::structure(f.heap.alloc_struct()), std::vector<Value>{});
    EXPECT_EQ(on_level.error().text(), "needs an entity receiver");
    // The fixture still holds the old id afterwards; its next use must be refused like a receiver
    // of the wrong kind.
    EXPECT_EQ(f.error("destroy", {}), "succeeded");
    EXPECT_EQ(f.error("setvalue", {i(1)}), "needs a HUD element receiver");
}

TEST(HudValues, ValueWaypointAndTargets) {
    HudFixture f;
    EXPECT_EQ(f.error("setvalue", {i(3)}), "succeeded");
    EXPECT_EQ(f.fields().value, 3.0f);
    EXPECT_EQ(f.fields().type, 2u);
    EXPECT_EQ(f.error("setvalue", {f.str("3")}), "setValue takes one number");
    // 0.7 is cut to 0, which replaces the 3 from setValue, and the type moves from 2 to 13.
    EXPECT_EQ(f.error("setwaypoint", {num(0.7f)}), "succeeded");
    EXPECT_EQ(f.fields().value, 0.0f);
    EXPECT_EQ(f.fields().type, 13u);
    EXPECT_EQ(f.error("setwaypoint", {i(2)}), "succeeded");
    EXPECT_EQ(f.fields().value, 2.0f);
    EXPECT_EQ(f.error("setwaypoint", {}), "setWaypoint takes a boolean");

    HudFixture g(RULES_COD4);
    EXPECT_EQ(g.error("setwaypoint", {i(1), g.str("Compass_Icon")}), "succeeded");
    EXPECT_EQ(g.fields().offscreenMaterialIdx, 1u);
    EXPECT_EQ(g.error("setwaypoint", {i(1), i(5)}), "setWaypoint takes a material");
    // Leaving the material out must reset the index from 1 to 0 and not keep the old icon.
    EXPECT_EQ(g.error("setwaypoint", {i(1)}), "succeeded");
    EXPECT_EQ(g.fields().offscreenMaterialIdx, 0u);

    const entity::EntityHandle other = *g.level->table().spawn_entity(g.ctx);
    // The entity is released before it is used as a target. The call still succeeds, because only
    // the number is taken from the reference.
    g.level->table().release_entity_number(other.number, other.generation);
    EXPECT_EQ(g.error("settargetent", {Value::entity(other.ent_id())}), "succeeded");
    EXPECT_EQ(g.fields().targetEntNum, other.number);
    EXPECT_EQ(g.error("settargetent", {i(1)}), "setTargetEnt takes an entity");
    EXPECT_EQ(g.error("cleartargetent", {}), "succeeded");
    // The number that stands for no entity.
    EXPECT_EQ(g.fields().targetEntNum, 1023u);
}

TEST(HudValues, PlayerNameString) {
    HudFixture f(RULES_COD4);
    const entity::EntityHandle plain = *f.level->table().spawn_entity(f.ctx);
    // A live entity that is not a player: the call reports success, yet the element keeps the type
    // 1 it was created with.
    EXPECT_EQ(f.error("setplayernamestring", {Value::entity(plain.ent_id())}), "succeeded");
    EXPECT_EQ(f.error("setplayernamestring", {}), "succeeded");
    EXPECT_EQ(f.fields().type, 1u);
    const entity::EntityHandle player = f.client(5);
    EXPECT_EQ(f.error("setplayernamestring", {Value::entity(player.ent_id())}), "succeeded");
    EXPECT_EQ(f.fields().type, 14u);
    // The player's number, 5, is what the value field carries for this type.
    EXPECT_EQ(f.fields().value, 5.0f);
}

TEST(HudTexts, ClearAllTextAfter) {
    HudFixture f(RULES_COD4);
    EXPECT_EQ(f.error("clearalltextafterhudelem", {}),
              "Hud elem doesn't reference any text.  Make sure to call setText before using "
              "clearAllTextAfterHudElem.");
    // Registers the three texts in slots 1 to 3 of the range. Setting "A" again below reuses slot
    // 1, so "B" and "C" are the ones after it.
    for (const char* t : {"A", "B", "C"}) ASSERT_EQ(f.error("settext", {f.str(t)}), "succeeded");
    ASSERT_EQ(f.error("settext", {f.str("A")}), "succeeded");
    f.level->configstrings().changes.clear();
    EXPECT_EQ(f.error("clearalltextafterhudelem", {}), "succeeded");
    const std::uint64_t first = f.first_of(engine::ConfigStringKind::Localized);
    EXPECT_EQ(f.level->configstrings().table[first], "A");
    EXPECT_EQ(f.level->configstrings().table[first + 1], "");
    EXPECT_EQ(f.level->configstrings().table[first + 2], "");
    // One change each for "B" and "C"; the element's own text stays and is not written again.
    EXPECT_EQ(f.level->configstrings().changes.size(), 2u);
    EXPECT_EQ(f.fields().text, 1);
}

TEST(HudElems, NewClientHudElem) {
    HudFixture f;
    EXPECT_EQ(f.error_of("newclienthudelem", {}), "newClientHudElem takes a player");
    // An entity that exists but is no player, so it gets past the kind check and fails the client
    // check.
    const entity::EntityHandle plain = *f.level->table().spawn_entity(f.ctx);
    EXPECT_EQ(f.error_of("newclienthudelem", {Value::entity(plain.ent_id())}), "not a client");
    const entity::EntityHandle player = f.client(3);
    const Value made = *f.call("newclienthudelem", {Value::entity(player.ent_id())});
    const gsc::EntId e = made.as_entity();
    EXPECT_EQ(f.level->table().hud_elem(e.number, e.generation)->fields.clientOwner, 3u);
}

TEST(HudConversions, SecondsToMilliseconds) {
    EXPECT_EQ(seconds_to_ms_up(0.0001f), 1);
    // -0.1 ms rounds up to zero, while 0.1 ms in the line above rounds up to 1.
    EXPECT_EQ(seconds_to_ms_up(-0.0001f), 0);
    EXPECT_EQ(seconds_to_ms_up(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(seconds_to_ms_up(1e30f), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(seconds_to_ms_up(-1e30f), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(seconds_to_ms_nearest(0.0004f), 0);
    // Sits on the rounding boundary: 0.5 + 0.5 reaches 1, where 0.0004 s only reaches 0.9.
    EXPECT_EQ(seconds_to_ms_nearest(0.0005f), 1);
}

TEST(HudReset, GivesBackTheFieldsOfANewElementAndKeepsTheOwners) {
    for (const RulesProfile* profile : {&RULES_COD1_1_1, &RULES_COD2}) {
        HudFixture f(*profile);
        // x and the font scale go in through script fields, while type and owners are written to
        // the record below, so the reset has to restore both kinds of state.
        ASSERT_TRUE(f.level->set_field(f.ctx, f.elem.number, f.elem.generation, f.atom("x"), num(10.75f)).has_value());
        ASSERT_TRUE(
            f.level->set_field(f.ctx, f.elem.number, f.elem.generation, f.atom("fontscale"), num(2.0f)).has_value());
        EXPECT_EQ(f.error("moveovertime", {num(1.0f)}), "succeeded");
        f.fields().type = 3;
        f.fields().clientOwner = 5;
        f.fields().teamOwner = 2;
        // The argument is there to show that reset ignores what it is given.
        EXPECT_EQ(f.error("reset", {i(1)}), "succeeded");
        // A default-built record supplies the expected type. The font scale is compared with a
        // fixed 1.0 instead, since it comes from the game's rules.
        const entity::HudFields fresh;
        EXPECT_EQ(f.fields().type, fresh.type);
        EXPECT_EQ(f.fields().moveTime, 0);
        EXPECT_EQ(f.fields().fromX, 0);
        EXPECT_EQ(f.fields().clientOwner, 5u);
        EXPECT_EQ(f.fields().teamOwner, 2u);
        EXPECT_TRUE(f.level->get_field(f.ctx, f.elem.number, f.elem.generation, f.atom("x")).is_undefined());
        EXPECT_EQ(f.level->get_field(f.ctx, f.elem.number, f.elem.generation, f.atom("fontscale")).as_float(), 1.0f);
        EXPECT_EQ(wire::hud_field_as_int(*f.level, f.elem.number, f.elem.generation, "color"), -1);
    }
    HudFixture f;
    // A player entity is a valid entity reference, yet reset must refuse it because it names no
    // HUD element.
    const gsc::VmResult<Value> on_entity = f.call("reset", {}, gsc::Receiver::entity(f.client(0).ent_id()));
    ASSERT_FALSE(on_entity);
    EXPECT_EQ(on_entity.error().text(), "needs a HUD element receiver");
}

}  // namespace
}  // namespace brov::game::hud
