/*
 * Checks the five builtin sets whole, then the way `build_builtin_set` turns rows into a set, then
 * the shared receiver and argument checks. SETS drives the whole-set tests, so a set takes part in
 * the size, listing and unserved checks by having its line there. The tests do not rely on the
 * order in which `for_each_entry` visits entries: names are sorted before they are compared or
 * printed. Handlers are compared by address, and tests that need a running level make their own
 * fixture, so state kept by a level does not pass from one test to the next.
 */
#include "game/builtins/set.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/internal_error.h"
#include "game/area/relink.h"
#include "game/builtins/builtins_testing.h"
#include "game/builtins/cvar.h"
#include "game/builtins/env.h"
#include "game/host/small_builtins.h"
#include "game/rules_profile.h"

namespace brov::game::builtins {
namespace {

using gsc::Value;

// The listed names nothing gives a behaviour for, which fail once a level
// naming the builtin and the game: by the sets that list them.
constexpr auto UNSERVED_COD1 = std::to_array<std::string_view>({
    "disablegrenadebounce", "enablegrenadebounce", "setcursorhint",
});
// All three lists must stay in ascending order without repeats: `unserved_names` returns sorted
// names, and the two vectors are compared element by element.
constexpr auto UNSERVED_COD2 = std::to_array<std::string_view>({
    "disablegrenadebounce", "enablegrenadebounce", "setcursorhint", "setgametypestring", "setmapnamestring",
});
// The comparison is exact both ways. A name left out, such as enablegrenadebounce, must not get an
// unserved handler in the CoD4 set, and a name that gains a real handler has to leave this list.
constexpr auto UNSERVED_COD4 = std::to_array<std::string_view>({
    "allowads", "allowjump", "allowsprint", "fprintfields", "getangledelta", "getmovedelta", "getnumparts",
    "getpartname", "laseroff", "laseron", "playsoundtoplayer", "resetspreadoverride", "setcursorhint",
    "setgametypestring", "setmapnamestring", "setspreadoverride", "setstablemissile", "setvehicleteam",
    "showallparts", "stoplocalsound", "usetriggerrequirelookat",
});

// What one served set must look like. `size` counts every entry, so listing or dropping a name for
// a version changes its figure here as well as the pinned listing.
struct SetCase {
    const char* what;
    // A function and not the set itself, because the first call builds the set; filling the table
    // below therefore builds nothing.
    const BuiltinSet* (*accessor)();
    std::size_t size;
    // The three CoD1 versions share one kind, so a test that chooses by `game` treats 1.1, 1.5 and
    // UO alike.
    GameKind game;
};

// The order and the labels are part of the pinned listing: a handler is named after the first set
// here that has it, so moving a line can rename handlers in later sets.
const std::array<SetCase, 5> SETS = {{
    {"1.1", builtin_set_cod1_1, 213, GameKind::Cod1},
    {"1.5", builtin_set_cod1_5, 231, GameKind::Cod1},
    {"UO", builtin_set_uo, 288, GameKind::Cod1},
    {"CoD2", builtin_set_cod2, 290, GameKind::Cod2},
    {"CoD4", builtin_set_cod4, 429, GameKind::Cod4},
}};

// Gives the names and not a count, so that a failed comparison with the empty list prints which
// entries have a null handler.
std::vector<std::string_view> names_without_handler(const BuiltinSet& set) {
    std::vector<std::string_view> names;
    set.for_each_entry([&](const BuiltinEntry& e) {
        if (!e.fn) names.push_back(e.name);
    });
    std::sort(names.begin(), names.end());
    return names;
}

TEST(BuiltinSets, SizesGamesAndTheNamesCallableBothWays) {
    for (const SetCase& c : SETS) {
        SCOPED_TRACE(c.what);
        const BuiltinSet& set = *c.accessor();
        EXPECT_EQ(set.size(), c.size);
        EXPECT_EQ(set.game(), c.game);
        // A second call must return the same object, not an equal copy; `EveryProfileNamesItsSet`
        // compares sets by address too.
        EXPECT_EQ(c.accessor(), &set);
        // These names must be callable both ways, but other names may be as well; a further one is
        // caught by the pinned listing, not here.
        std::vector<std::string_view> both{"iprintln", "iprintlnbold", "spawn"};
        if (c.game == GameKind::Cod4) both.insert(both.end(), {"logstring", "radiusdamage"});
        for (const auto& name : both) {
            const BuiltinEntry* e = set.entry(name);
            // Leaves the test when the name is missing, since the next check dereferences the
            // entry.
            ASSERT_NE(e, nullptr) << name;
            EXPECT_TRUE(e->as_function && e->as_method) << name;
        }
    }
}

// Every set as text, one line per name and set: the set, the name, how it
// is called (f, m or fm) and which handler answers it, named by the first
// set and name (in the order of SETS, then by name) that has the same
// handler, or "-" for none. Handler addresses differ between builds; this
// naming does not, and two names share a handler exactly when their labels
// agree, across sets as well.
std::string listed_sets() {
    std::map<BuiltinHandler, std::string> label;
    std::vector<std::vector<const BuiltinEntry*>> sorted;
    for (const SetCase& c : SETS) {
        std::vector<const BuiltinEntry*> entries;
        // The pointers are used after the visit ends, so they rely on the visited entries being
        // the ones stored in the set, which lives as long as the process.
        c.accessor()->for_each_entry([&](const BuiltinEntry& e) { entries.push_back(&e); });
        std::sort(entries.begin(), entries.end(),
                  [](const BuiltinEntry* a, const BuiltinEntry* b) { return a->name < b->name; });
        for (const BuiltinEntry* e : entries) {
            // `try_emplace` keeps the first label and ignores later ones. In UO, isplayer and
            // isvalidplayer share a handler and isplayer sorts first, so isvalidplayer prints
            // whatever label isplayer has.
            if (e->fn) label.try_emplace(e->fn, fmt::format("{}:{}", c.what, e->name));
        }
        sorted.push_back(std::move(entries));
    }
    std::string text;
    for (std::size_t i = 0; i < SETS.size(); ++i) {
        // `sorted[i]` belongs to `SETS[i]` because the loop above pushed one vector per case in
        // the same order.
        for (const BuiltinEntry* e : sorted[i]) {
            // An entry callable neither way prints as "none". `Call` has no such value, so the
            // word in a listing points at how the set was built and not at a row.
            const char* kind = e->as_function ? (e->as_method ? "fm" : "f") : (e->as_method ? "m" : "none");
            text += fmt::format("{} {} {} {}\n", SETS[i].what, e->name, kind, e->fn ? label.at(e->fn) : "-");
        }
    }
    return text;
}

// The sets are pinned whole: a change of a name, of how it is called or of
// the handler it gets shows in game/builtins/testdata/builtin_sets.txt. On a
// mismatch the listing is written beside the build, ready to compare.
TEST(BuiltinSets, EachSetIsThePinnedListing) {
    const std::filesystem::path pinned =
        std::filesystem::path(BROV_SOURCE_DIR) / "game" / "builtins" / "testdata" / "builtin_sets.txt";
    std::ifstream in(pinned);
    // Without the file the test stops here, so a missing listing is not reported as a difference
    // from an empty one.
    ASSERT_TRUE(in) << pinned;
    std::stringstream expected;
    expected << in.rdbuf();
    const std::string listed = listed_sets();
    // The texts are compared byte for byte, so line order and the final newline count too.
    if (listed != expected.str()) {
        // The new listing goes to the build directory and the pinned file is left alone; accepting
        // a change takes a deliberate copy.
        const std::filesystem::path out = std::filesystem::path(BROV_BINARY_DIR) / "builtin_sets.txt";
        std::ofstream(out) << listed;
        // Names the two files in place of printing the texts, which by the sizes in SETS run to
        // 213 + 231 + 288 + 290 + 429 = 1451 lines each.
        ADD_FAILURE() << "the builtin sets differ from " << pinned << "; this build's are in " << out;
    }
}

// The names of the set whose handler is one of the unserved rows'.
std::vector<std::string_view> unserved_names(const BuiltinSet& set) {
    // `unserved_handler` is instantiated once per name, so there is no single address to look for;
    // the handlers of all unserved rows are gathered first.
    std::set<BuiltinHandler> unserved;
    for (const BuiltinRow& row : unserved_rows()) unserved.insert(row.handler);
    std::vector<std::string_view> names;
    set.for_each_entry([&](const BuiltinEntry& e) {
        if (unserved.contains(e.fn)) names.push_back(e.name);
    });
    std::sort(names.begin(), names.end());
    return names;
}

TEST(BuiltinSets, EveryListedNameIsAnsweredAndTheUnservedAreExactlyTheNoted) {
    for (const SetCase& c : SETS) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(names_without_handler(*c.accessor()), std::vector<std::string_view>{});
        // The default serves 1.1, 1.5 and UO, whose kind is Cod1; the two lines below replace it
        // for the other games.
        std::span<const std::string_view> expected = UNSERVED_COD1;
        if (c.game == GameKind::Cod2) expected = UNSERVED_COD2;
        if (c.game == GameKind::Cod4) expected = UNSERVED_COD4;
        EXPECT_EQ(unserved_names(*c.accessor()), std::vector<std::string_view>(expected.begin(), expected.end()));
    }
}

// Goes through the fixture's call and not the handler, so the name lookup in the profile's set is
// covered along with the error text.
TEST(BuiltinSets, AnUnservedNameFailsOnceALevelNamingTheGame) {
    struct Case {
        const RulesProfile& rules;
        std::string_view name;
        const char* error;
    };
    const Case cases[] = {
        {RULES_COD4, "allowjump", "allowjump is not served on CoD4"},
        {RULES_COD4, "setcursorhint", "setcursorhint is not served on CoD4"},
        {RULES_COD2, "setmapnamestring", "setmapnamestring is not served on CoD2"},
        {RULES_UO, "enablegrenadebounce", "enablegrenadebounce is not served on UO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second round has a new fixture and so a new level, where the first call must fail
        // again. A record of failed names kept per process would pass round 0 and break round 1.
        for (int level = 0; level < 2; ++level) {
            testing::BuiltinFixture f(c.rules);
            const gsc::VmResult<Value> first = f.call(c.name, {Value::integer(1)});
            ASSERT_FALSE(first);
            EXPECT_EQ(first.error().kind(), gsc::VmErrorKind::Custom);
            EXPECT_EQ(first.error().text(), c.error);
            // Called without arguments this time: the result depends on the name having failed
            // before in this level, not on what is passed.
            const gsc::VmResult<Value> again = f.call(c.name, {});
            ASSERT_TRUE(again);
            EXPECT_TRUE(again->is_undefined());
        }
    }
    // A name the set does not list is still missing.
    testing::BuiltinFixture f(RULES_COD4);
    // CoD4 scripts reach this handler as getdvar, so getcvar gives MissingBuiltin, a different
    // kind from the Custom error of a listed but unserved name.
    const gsc::VmResult<Value> r = f.call("getcvar", {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), gsc::VmErrorKind::MissingBuiltin);
}

// Pins chosen names to handlers by address: names that share one handler, handlers defined outside
// game/builtins, and names that only some versions list.
TEST(BuiltinSets, SharedAndGameHandlers) {
    const BuiltinSet& cod2 = *builtin_set_cod2();
    const BuiltinSet& cod4 = *builtin_set_cod4();
    const BuiltinSet& uo = *builtin_set_uo();
    EXPECT_FALSE(cod4.contains("getcvar"));
    EXPECT_EQ(cod4.entry("getdvar")->fn, &builtin_getcvar);
    EXPECT_EQ(cod4.entry("setdvar")->fn, &builtin_setcvar);
    EXPECT_EQ(uo.entry("isvalidplayer")->fn, uo.entry("isplayer")->fn);
    EXPECT_EQ(uo.entry("isplayer")->fn, &host::builtin_isplayer);
    EXPECT_EQ(uo.entry("setswitchnode")->fn, uo.entry("attachpath")->fn);
    EXPECT_EQ(uo.entry("setcontents")->fn, &area::builtin_setcontents);
    EXPECT_EQ(builtin_set_cod1_1()->entry("resettimeout")->fn, &builtin_noop);
    EXPECT_EQ(uo.entry("print3d")->fn, &builtin_noop);
    EXPECT_EQ(cod2.entry("print")->fn, &builtin_noop);
    // Debug output, profiling marks and the wind change nothing a dedicated
    // server keeps; the master sound is the entity's sound.
    for (std::string_view name : {"print", "line", "assert", "prof_begin", "prof_end", "setwind"}) {
        EXPECT_EQ(uo.entry(name)->fn, &builtin_noop) << name;
    }
    EXPECT_EQ(cod2.entry("playsoundasmaster")->fn, &builtin_playsound);
    EXPECT_EQ(cod2.entry("issplitscreen")->fn, &builtin_return_zero);
    // The same name is absent in 1.1 and a method in 1.5, which shows that the two versions get
    // different sets although both are Cod1.
    EXPECT_FALSE(builtin_set_cod1_1()->contains("getstance"));
    EXPECT_TRUE(builtin_set_cod1_5()->entry("getstance")->as_method);
    EXPECT_FALSE(builtin_set_cod1_1()->entry("distance")->as_method);
}

// Only its address matters: the tests below look for it in an entry to tell which row was used,
// and never call it.
gsc::VmResult<Value> stand_in(host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver, std::span<const Value>) {
    return Value::integer(7);
}

TEST(BuiltinSets, ARowGivesTheGamesItListsItsHandlerAndCall) {
    // gettime has two rows, which is allowed because their listings do not overlap. For UO the
    // first gettime row and the exec row apply, while getcvar lists only 1.1 and CoD2, so the set
    // holds exec and gettime.
    constexpr auto rows = std::to_array<BuiltinRow>({
        {"gettime", COD1 | COD2, BOTH, builtin_gettime},
        {"gettime", COD4, FUNCTION, stand_in},
        {"getcvar", COD1_1 | COD2, FUNCTION, builtin_getcvar},
        {"exec", UO, METHOD, builtin_noop},
    });
    const std::array<std::span<const BuiltinRow>, 1> tables{rows};
    struct Case {
        GameProfile version;
        GameKind game;
        // In ascending order, to match the sorted names of the built set.
        std::vector<std::string_view> names;
    };
    for (const Case& c : {Case{GameProfile::Cod1_1_1, GameKind::Cod1, {"getcvar", "gettime"}},
                          Case{GameProfile::Cod1_1_5, GameKind::Cod1, {"gettime"}},
                          Case{GameProfile::UnitedOffensive, GameKind::Cod1, {"exec", "gettime"}},
                          Case{GameProfile::Cod2, GameKind::Cod2, {"getcvar", "gettime"}},
                          Case{GameProfile::Cod4, GameKind::Cod4, {"gettime"}}}) {
        SCOPED_TRACE(static_cast<int>(c.version));
        // Built directly from the rows above, so the sets shared by the process play no part.
        const BuiltinSet set = build_builtin_set(c.version, tables);
        EXPECT_EQ(set.game(), c.game);
        std::vector<std::string_view> names;
        set.for_each_entry([&](const BuiltinEntry& e) { names.push_back(e.name); });
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names);
        const BuiltinEntry& gettime = *set.entry("gettime");
        const bool cod4 = c.version == GameProfile::Cod4;
        EXPECT_EQ(gettime.fn, cod4 ? &stand_in : &builtin_gettime);
        EXPECT_TRUE(gettime.as_function);
        EXPECT_EQ(gettime.as_method, !cod4);
        // Whether the name should be there was settled by the comparison of names above; this
        // checks only how it may be called where it exists.
        if (const BuiltinEntry* getcvar = set.entry("getcvar")) {
            EXPECT_TRUE(getcvar->as_function && !getcvar->as_method);
        }
        if (const BuiltinEntry* exec = set.entry("exec")) {
            EXPECT_TRUE(!exec->as_function && exec->as_method);
        }
    }
}

// The listings overlap in CoD2 alone, so the same tables build for UO and CoD4 and fail for CoD2.
// The rows sit in separate tables to show that the check spans tables and not just one.
TEST(BuiltinSets, ANameEnteredTwiceForOneGameIsAnInternalError) {
    constexpr auto first = std::to_array<BuiltinRow>({{"gettime", COD1 | COD2, FUNCTION, builtin_gettime}});
    constexpr auto second = std::to_array<BuiltinRow>({{"gettime", COD2 | COD4, FUNCTION, stand_in}});
    const std::array<std::span<const BuiltinRow>, 2> tables{first, second};
    EXPECT_EQ(build_builtin_set(GameProfile::UnitedOffensive, tables).entry("gettime")->fn, &builtin_gettime);
    EXPECT_EQ(build_builtin_set(GameProfile::Cod4, tables).entry("gettime")->fn, &stand_in);
    try {
        (void)build_builtin_set(GameProfile::Cod2, tables);
        ADD_FAILURE() << "no internal error";
    } catch (const InternalError& e) {
        EXPECT_STREQ(e.what(), "a builtin entered twice for one game");
    }
}

// Making a CoD2 level with the 1.1 set succeeds; the mismatch is refused when a builtin is called,
// with an error that names the builtin.
TEST(BuiltinSets, ASetOfAnotherGameIsRefusedByTheHost) {
    entity::testing::ScriptFixture f;
    auto level = level::new_level_state(RULES_COD2, {}, builtin_set_cod1_1());
    const gsc::VmResult<Value> r = level->call_builtin(f.ctx, f.atoms.intern_exact("gettime"), gsc::Receiver::none(), {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), gsc::VmErrorKind::Custom);
    EXPECT_EQ(r.error().text(), "gettime: not on this game's host");
}

TEST(BuiltinSets, EveryProfileNamesItsSet) {
    EXPECT_EQ(RULES_COD1_1_1.builtin_set(), builtin_set_cod1_1());
    EXPECT_EQ(RULES_COD1_1_5.builtin_set(), builtin_set_cod1_5());
    EXPECT_EQ(RULES_UO.builtin_set(), builtin_set_uo());
    EXPECT_EQ(RULES_COD2.builtin_set(), builtin_set_cod2());
    EXPECT_EQ(RULES_COD4.builtin_set(), builtin_set_cod4());
}

TEST(BuiltinSets, TrivialHandlersIgnoreEverything) {
    testing::BuiltinFixture f(RULES_COD2);
    // Forty arguments, passed straight to the handlers, so no check of the call form or of the set
    // comes in between.
    const std::vector<Value> many(40, Value::integer(3));
    for (gsc::Receiver self : {gsc::Receiver::none(), gsc::Receiver::structure(gsc::StructId{5})}) {
        EXPECT_TRUE(builtin_noop(*f.level, f.ctx, self, many)->is_undefined());
        EXPECT_EQ(builtin_return_zero(*f.level, f.ctx, self, many)->as_int(), 0);
    }
}

TEST(SharedChecks, ReceiverAndArgumentTexts) {
    testing::BuiltinFixture f(RULES_COD1_1_1);
    const entity::EntityHandle plain = *f.level->table().spawn_entity(f.ctx);
    const entity::EntityHandle gone = *f.level->table().spawn_entity(f.ctx);
    // Released after both spawns and with nothing spawned later, so the number is not taken again
    // and `gone` stays a stale handle.
    f.level->table().release_entity_number(gone.number, gone.generation);
    const gsc::Receiver structure = gsc::Receiver::structure(gsc::StructId{1});
    struct Case {
        const char* what;
        // Deferred, so that each check runs under the trace of its own case; the lambdas refer to
        // locals that outlive the list.
        std::function<std::optional<gsc::VmError>()> run;
        std::string_view text;
    };
    // Generic because the checks return results of different types. A check that succeeds gives
    // nullopt, which the ASSERT_TRUE on the optional then reports.
    auto err = [](auto r) -> std::optional<gsc::VmError> {
        if (r) return std::nullopt;
        return r.error();
    };
    // The HUD check answers a struct with the entity text and an entity with the HUD text, so the
    // receiver's kind is tested first. The string "1" is refused as a bool and as a number:
    // neither coercion parses text.
    const std::vector<Case> cases = {
        {"entity on a struct", [&] { return err(entity_receiver(*f.level, structure)); }, "needs an entity receiver"},
        {"stale entity", [&] { return err(entity_receiver(*f.level, gsc::Receiver::entity(gone.ent_id()))); },
         "no such entity"},
        {"player on a plain entity",
         [&] { return err(player_receiver(*f.level, gsc::Receiver::entity(plain.ent_id()))); },
         "that entity is not a player"},
        {"hud on an entity", [&] { return err(hud_receiver(*f.level, gsc::Receiver::entity(plain.ent_id()))); },
         "needs a HUD element receiver"},
        {"hud on a struct", [&] { return err(hud_receiver(*f.level, structure)); }, "needs an entity receiver"},
        {"bool undefined", [&] { return err(bool_argument(Value())); }, "cannot cast undefined to bool"},
        {"bool string", [&] { return err(bool_argument(f.str("1"))); }, "cannot cast a string to bool"},
        {"bool localized", [&] { return err(bool_argument(Value::localized(f.atom("K")))); },
         "cannot cast a string to bool"},
        {"bool vector", [&] { return err(bool_argument(Value::vector({0, 0, 0}))); }, "cannot cast a vector to bool"},
        {"bool struct", [&] { return err(bool_argument(Value::structure(gsc::StructId{1}))); },
         "cannot cast that to bool"},
        {"number string", [&] { return err(number_argument(f.str("1"))); }, "expected a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<gsc::VmError> e = c.run();
        ASSERT_TRUE(e);
        EXPECT_EQ(e->kind(), gsc::VmErrorKind::BadType);
        EXPECT_EQ(e->text(), c.text);
    }
    // 0.5 counts as true, so a number is not cut to an int first, which would give 0 and false.
    EXPECT_TRUE(*bool_argument(Value::number(0.5f)));
    EXPECT_FALSE(*bool_argument(Value::integer(0)));
    EXPECT_EQ(*number_argument(Value::integer(-3)), -3.0);
    const entity::EntityHandle p = f.client(2);
    EXPECT_EQ(player_receiver(*f.level, gsc::Receiver::entity(p.ent_id()))->number, 2u);
}

}  // namespace
}  // namespace brov::game::builtins
