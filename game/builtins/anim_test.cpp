/*
 * Calls the animation and model builtins by name, as a script would, on levels whose files live in
 * a memory source. That source also records each path it is asked for, which is how the caching is
 * checked. Queries whose answer should not depend on the game run over the list of games below;
 * the root motion, error and caching tests each pick a single one. The last test uses a fixture
 * without files, to reach the path where there is nothing to load from.
 */
#include "game/builtins/anim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fs/asset_source_testing.h"
#include "game/builtins/anim_testing.h"
#include "game/builtins/builtins_testing.h"
#include "game/builtins/set.h"
#include "game/rules_profile.h"

namespace brov::game::builtins {
namespace {

using gsc::Value;

// A level of `profile` whose asset source holds the files of
// `anim_query_files`.
struct AnimFixture : testing::BuiltinFixture {
    // `source` is declared last in the struct but has its initialiser run before this body, so it
    // can be filled here.
    explicit AnimFixture(const RulesProfile& profile) : BuiltinFixture(profile) {
        source->kind = profile.game;
        for (const tools::ZipEntry& e : testing::anim_query_files(profile.game)) source->put(e.name, e.data);
        // The level and the fixture share one source, so a file a test puts in later is found as
        // long as that name has not been asked for yet.
        level->assets.source = source;
    }
    // The value is made from the name alone, so an Anim can name something that does not exist;
    // the error cases need that.
    Value anim(std::string_view name) { return Value::anim(atom(name)); }
    float number(std::string_view name, std::initializer_list<Value> args) {
        const gsc::VmResult<Value> r = call(name, args);
        EXPECT_TRUE(r) << name << ": " << (r ? "" : r.error().text());
        // A failed call gives -1, which no test here expects as a result, so the comparison fails
        // too instead of passing by accident. `vector` does the same with its three components.
        return r ? r->as_f32() : -1.0f;
    }
    math::Vec3 vector(std::initializer_list<Value> args) {
        const gsc::VmResult<Value> r = call("getmovedelta", args);
        EXPECT_TRUE(r && r->kind() == gsc::ValueKind::Vector);
        return r && r->kind() == gsc::ValueKind::Vector ? r->as_vector() : math::Vec3{-1.0f, -1.0f, -1.0f};
    }
    // The whole path is compared, so reads of other files that belong to the same model are not
    // counted.
    std::size_t reads_of(std::string_view path) const {
        return static_cast<std::size_t>(std::count(source->asked.begin(), source->asked.end(), path));
    }

    std::shared_ptr<fs::testing::MemorySource> source = std::make_shared<fs::testing::MemorySource>();
};

struct AnimGame {
    const char* what;
    const RulesProfile* profile;
};
// CoD4 is left out because its builtin set serves these names, if at all, with other handlers.
const AnimGame ANIM_GAMES[] = {{"1.1", &RULES_COD1_1_1},
                          {"1.5", &RULES_COD1_1_5},
                          {"UO", &RULES_UO},
                          {"CoD2", &RULES_COD2}};

TEST(AnimBuiltins, ServedOnTheCod1FamilyAndCod2ButNotOnCod4) {
    const std::array<std::pair<std::string_view, host::BuiltinFn>, 6> rows = {{
        {"getanimlength", builtin_getanimlength},
        {"animhasnotetrack", builtin_animhasnotetrack},
        {"getmovedelta", builtin_getmovedelta},
        {"getangledelta", builtin_getangledelta},
        {"getnumparts", builtin_getnumparts},
        {"getpartname", builtin_getpartname},
    }};
    for (const AnimGame& game : ANIM_GAMES) {
        SCOPED_TRACE(game.what);
        for (const auto& [name, fn] : rows) {
            const host::BuiltinEntry* e = game.profile->builtin_set()->entry(name);
            // This one has to be an ASSERT, as the next lines dereference the entry.
            ASSERT_NE(e, nullptr) << name;
            EXPECT_EQ(e->fn, fn) << name;
            // The names must be callable only as plain functions, not as methods on an entity.
            EXPECT_TRUE(e->as_function && !e->as_method) << name;
        }
    }
    // CoD4 reads the animations its level setup keeps, with handlers of its
    // own where it serves the name at all.
    for (const auto& [name, fn] : rows) EXPECT_NE(builtin_set_cod4()->entry(name)->fn, fn) << name;
}

TEST(AnimBuiltins, LengthAndNotetracksByAnimOrNameInAnyCase) {
    for (const AnimGame& game : ANIM_GAMES) {
        SCOPED_TRACE(game.what);
        AnimFixture f(*game.profile);
        EXPECT_FLOAT_EQ(f.number("getanimlength", {f.anim("walk")}), 0.5f);
        // The same anim is asked for as a String in capitals, which covers both the second
        // accepted kind and the folding of the name.
        EXPECT_FLOAT_EQ(f.number("getanimlength", {f.str("WALK")}), 0.5f);
        EXPECT_FLOAT_EQ(f.number("getanimlength", {f.anim("still")}), 0.0f);
        EXPECT_EQ(f.call("animhasnotetrack", {f.anim("walk"), f.str("FOOTSTEP_Left")})->as_int(), 1);
        EXPECT_EQ(f.call("animhasnotetrack", {f.str("Walk"), f.str("end")})->as_int(), 1);
        // "footstep" is only the beginning of a track's name, and a partial match must count as
        // none.
        EXPECT_EQ(f.call("animhasnotetrack", {f.anim("walk"), f.str("footstep")})->as_int(), 0);
        EXPECT_EQ(f.call("animhasnotetrack", {f.anim("still"), f.str("end")})->as_int(), 0);
    }
}

TEST(AnimBuiltins, RootMotionBetweenFractionsInTheStartsFrame) {
    AnimFixture f(RULES_COD1_1_1);
    // Without fractions the whole anim is measured, 0 to 1: 100 units along x with a turn of 90
    // degrees to the left.
    const math::Vec3 whole = f.vector({f.anim("walk")});
    EXPECT_NEAR(whole[0], 100.0f, 1e-3f);
    EXPECT_NEAR(whole[1], 0.0f, 1e-3f);
    EXPECT_NEAR(f.number("getangledelta", {f.anim("walk")}), 90.0f, 0.01f);
    // From the middle the root faces 45 degrees left, so a move along x
    // reads as forward and to the right.
    const math::Vec3 second_half = f.vector({f.anim("walk"), Value::number(0.5f), Value::integer(1)});
    // The second half moves 50 units along x while the root faces 45 degrees left. Turned back by
    // 45 degrees that is 50 * 0.7071 = 35.355 forward and the same amount to the right, which is
    // negative y.
    EXPECT_NEAR(second_half[0], 35.355f, 0.01f);
    EXPECT_NEAR(second_half[1], -35.355f, 0.01f);
    EXPECT_NEAR(second_half[2], 0.0f, 1e-3f);
    EXPECT_NEAR(f.number("getangledelta", {f.anim("walk"), Value::number(0.5f)}), 45.0f, 0.01f);
    // Backwards through an anim that does not loop, the move is undone;
    // the root faces 90 degrees left where it starts, so that is to its left.
    const math::Vec3 back = f.vector({f.anim("walk"), Value::integer(1), Value::integer(0)});
    EXPECT_NEAR(back[0], 0.0f, 1e-3f);
    // The move is (-100, 0) and the starting yaw 90 degrees, so turning it back gives y = -(1 *
    // -100) = 100.
    EXPECT_NEAR(back[1], 100.0f, 0.01f);
    EXPECT_NEAR(f.number("getangledelta", {f.anim("walk"), Value::integer(1), Value::integer(0)}), -90.0f, 0.01f);
    EXPECT_EQ(f.vector({f.anim("walk"), Value::number(0.25f), Value::number(0.25f)}), (math::Vec3{0.0f, 0.0f, 0.0f}));
    // Backwards through a looping anim, the move runs on through its end.
    const math::Vec3 wrapped = f.vector({f.anim("loop"), Value::number(0.8f), Value::number(0.2f)});
    // From 0.8 to the end and on from the start to 0.2 is 0.4 of the anim. The move comes out
    // positive, where undoing the stretch from 0.2 to 0.8 would make it negative.
    EXPECT_NEAR(wrapped[0], 20.0f, 1e-3f);
    // No root motion: no move and no turn.
    EXPECT_EQ(f.vector({f.anim("still")}), (math::Vec3{0.0f, 0.0f, 0.0f}));
    EXPECT_FLOAT_EQ(f.number("getangledelta", {f.anim("still")}), 0.0f);
}

TEST(AnimBuiltins, ATurnPastHalfARoundReadsTheShorterWay) {
    AnimFixture f(RULES_COD2);
    // From 170 degrees right to 170 degrees left: 340 one way, 20 the other
    // (near a half turn the stored quantised pair is a few hundredths off).
    tools::XAnimSpec spec = testing::turning_walk_xanim();
    // The stored value is the sine of half the angle scaled to 32767: 32642 / 32767 is about
    // 0.9962, the sine of 85 degrees, and so a yaw of 170. The sign gives the side.
    spec.delta->rot = {{0, 0, -32642}, {0, 0, 32642}};
    f.source->put("xanim/spin", tools::write_xanim(spec));
    // The plain difference is 170 - (-170) = 340, and taking off a full turn leaves -20. Played
    // backwards, -340 becomes 20.
    EXPECT_NEAR(f.number("getangledelta", {f.anim("spin")}), -20.0f, 0.05f);
    EXPECT_NEAR(f.number("getangledelta", {f.anim("spin"), Value::integer(1), Value::integer(0)}), 20.0f, 0.05f);
}

TEST(AnimBuiltins, ModelPartsOfEachGamesFormat) {
    for (const AnimGame& game : ANIM_GAMES) {
        SCOPED_TRACE(game.what);
        AnimFixture f(*game.profile);
        EXPECT_EQ(f.call("getnumparts", {f.str("crate")})->as_int(), 3);
        // The prefix is recognised in capitals too, and the model's own name is folded.
        EXPECT_EQ(f.call("getnumparts", {f.str("XMODEL/Crate")})->as_int(), 3);
        EXPECT_EQ(f.text_of(*f.call("getpartname", {f.str("xmodel/crate"), Value::integer(0)})), "tag_origin");
        // Index 2 is the last of three bones. Its name comes back in the case the file has, not
        // folded like the model's name.
        EXPECT_EQ(f.text_of(*f.call("getpartname", {f.str("crate"), Value::integer(2)})), "Tag_Handle");
    }
}

TEST(AnimBuiltins, ArgumentErrors) {
    AnimFixture f(RULES_UO);
    // This model file exists but holds a single byte, so loading fails while reading it and not
    // while finding it. The script gets the same error as for a missing model.
    f.source->put("xmodel/cut", "\x0e");
    const Value walk = f.anim("walk");
    struct Case {
        const char* name;
        std::vector<Value> args;
        const char* error;
    };
    // The table also fixes which error wins. `getpartname` with two integers complains about the
    // model, not the index, and an unknown anim is reported before the notetrack is looked at. The
    // string "1" is not converted to a fraction, and an undefined value does not count as an
    // absent one. The anim error shows the folded 'nope' for "Nope", while the model error keeps
    // 'Barrel' as written.
    const std::vector<Case> cases = {
        {"getanimlength", {}, "takes an anim"},
        {"getanimlength", {Value::integer(1)}, "takes an anim"},
        {"getanimlength", {f.str("Nope")}, "unknown anim 'nope'"},
        {"getanimlength", {f.str("broken")}, "unknown anim 'broken'"},
        {"animhasnotetrack", {testing::vec(1, 2, 3), f.str("end")}, "takes an anim"},
        {"animhasnotetrack", {walk}, "animHasNotetrack takes a notetrack"},
        {"animhasnotetrack", {walk, Value::integer(3)}, "animHasNotetrack takes a notetrack"},
        {"animhasnotetrack", {f.anim("nope"), f.str("end")}, "unknown anim 'nope'"},
        {"getmovedelta", {f.anim("nope")}, "unknown anim 'nope'"},
        {"getmovedelta", {walk, Value::number(1.5f)}, "getMoveDelta takes fractions from 0 to 1"},
        {"getmovedelta", {walk, Value::integer(0), f.str("1")}, "getMoveDelta takes fractions from 0 to 1"},
        {"getmovedelta", {walk, Value()}, "getMoveDelta takes fractions from 0 to 1"},
        {"getangledelta", {walk, Value::integer(0), Value::number(-0.1f)}, "getAngleDelta takes fractions from 0 to 1"},
        {"getangledelta", {walk, Value::number(std::numeric_limits<float>::quiet_NaN())},
         "getAngleDelta takes fractions from 0 to 1"},
        {"getnumparts", {}, "getNumParts takes a model name"},
        {"getnumparts", {walk}, "getNumParts takes a model name"},
        {"getnumparts", {f.str("Barrel")}, "unknown model 'Barrel'"},
        {"getnumparts", {f.str("cut")}, "unknown model 'cut'"},
        {"getpartname", {Value::integer(0), Value::integer(0)}, "getPartName takes a model name"},
        {"getpartname", {f.str("crate")}, "getPartName takes an index"},
        {"getpartname", {f.str("crate"), Value::number(1.0f)}, "getPartName takes an index"},
        {"getpartname", {f.str("crate"), Value::integer(3)}, "part 3 is out of range for 'crate' (3 parts)"},
        {"getpartname", {f.str("xmodel/crate"), Value::integer(-1)},
         "part -1 is out of range for 'xmodel/crate' (3 parts)"},
        {"getpartname", {f.str("barrel"), Value::integer(0)}, "unknown model 'barrel'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(f.error_of(c.name, c.args), c.error);
    }
}

TEST(AnimBuiltins, EachFileIsReadOncePerLevelAFailureToo) {
    AnimFixture f(RULES_COD2);
    // Three rounds make sure that later calls are answered from the cache. The results are
    // ignored, since only the reads matter here.
    for (int i = 0; i < 3; ++i) {
        (void)f.call("getanimlength", {f.anim("walk")});
        (void)f.call("getmovedelta", {f.str("WALK")});
        (void)f.call("getanimlength", {f.anim("nope")});
        (void)f.call("getnumparts", {f.str("crate")});
        (void)f.call("getpartname", {f.str("barrel"), Value::integer(0)});
    }
    // Two builtins and two spellings of the name lead to this single read, so they must share one
    // cache entry.
    EXPECT_EQ(f.reads_of("xanim/walk"), 1u);
    EXPECT_EQ(f.reads_of("xanim/nope"), 1u);
    EXPECT_EQ(f.reads_of("xmodel/crate"), 1u);
    // The failed load is remembered as well; otherwise each round would ask for the missing file
    // again.
    EXPECT_EQ(f.reads_of("xmodel/barrel"), 1u);
}

TEST(AnimBuiltins, ALevelWithoutFilesKnowsNoAnimOrModel) {
    testing::BuiltinFixture f(RULES_COD1_1_1);
    // Either of the two would give the level something to read from, so both have to be absent for
    // this test to mean anything.
    ASSERT_EQ(f.level->assets.source, nullptr);
    ASSERT_EQ(f.level->assets.file_set, nullptr);
    // The errors are those of a missing file, so a script cannot tell the two situations apart.
    EXPECT_EQ(f.error_of("getanimlength", {f.str("walk")}), "unknown anim 'walk'");
    EXPECT_EQ(f.error_of("getnumparts", {f.str("crate")}), "unknown model 'crate'");
}

}  // namespace
}  // namespace brov::game::builtins
