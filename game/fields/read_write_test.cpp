/*
 * Checks reads and writes of script-visible fields against tables of cases, then checks the direct
 * client writes against the general field write by running two hosts side by side. In the table
 * tests each case gets a new level, prepares raw state, does one read or write, and compares the
 * value, the error text or the stored cell. In the side-by-side tests both hosts get the same
 * seeded steps: one tries the direct write first and falls back to the general one, the other uses
 * the general one alone, and their state is compared after each write.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "game/entity/fields_testing.h"
#include "game/fields/read.h"
#include "game/fields/tables.h"
#include "game/fields/write.h"
#include "game/host/game_host_testing.h"
#include "game/host/level_state_testing.h"
#include "game/host_hooks/game_host_hooks_testing.h"
#include "game/mover/mover_motion.h"

namespace brov::game::fields {
namespace {

using entity::EntityHandle;
using gsc::Value;
using level::testing::LevelFixture;

// Chooses which kind of handle Level creates, and with it which of the three cell accessors a case
// may use: client_cells() needs a Client and hud_cells() a Hud.
enum class Object { Entity, Client, Hud };

// The CoD1 player records' view angles, as the player code will keep them.
struct StandInAngles : host::PlayerViewAngles {
    // The client number is ignored, so one vector stands for every client of a host. A test that
    // writes several clients therefore sees only the last angles written, which is enough when two
    // hosts are compared after each write.
    math::Vec3 view_angles(std::uint32_t) const override { return angles; }
    void set_view_angles(std::uint32_t, const math::Vec3& a) override { angles = a; }
    math::Vec3 angles{10.0f, 20.0f, 30.0f};
};

// One level with one object in it. A Client always takes slot 5, which is why the cases reach its
// player record as clients.records[5]. The level keeps a pointer to the angles member, so a Level
// has to stay where it was built.
struct Level {
    LevelFixture f;
    StandInAngles angles;
    EntityHandle h;
    Level(const RulesProfile& p, Object o) : f(p) {
        // Installed before the object is created, so that a client's angles already have a player
        // record to come from when the case's first read or write runs.
        f.level->clients.view_angles = &angles;
        h = o == Object::Client ? f.client(5) : o == Object::Hud ? f.hud() : f.spawn();
    }
    // The accessors look the object up by number and generation on each call and dereference the
    // result unchecked, so they are for a live handle of the right kind. They hand out the raw
    // cells, past the conversions that the field reads and writes apply.
    std::vector<Value>& cells() { return f.table().get(h.number, h.generation)->cells; }
    std::vector<Value>& client_cells() { return *f.table().get(h.number, h.generation)->client_cells; }
    std::vector<Value>& hud_cells() { return f.table().hud_elem(h.number, h.generation)->cells; }
};

const char* object_name(Object o) { return o == Object::Client ? "client" : o == Object::Hud ? "hud" : "entity"; }

// Each row seeds raw state and names the value a script should then see. Several names appear
// under more than one profile because the profile decides where the value comes from: "maxspeed"
// is an ordinary script field on RULES_COD1_1_1 but the player record's max_speed on
// RULES_COD1_1_5 and RULES_UO, and a client's "angles" come from the view angles on RULES_COD1_1_1
// but from cell 15 on RULES_COD2.
TEST(ScriptFieldReads, OneTable) {
    struct Case {
        const RulesProfile* game;
        Object object;
        const char* name;
        std::function<void(Level&)> contents;
        // A function rather than a Value, because a string value has to be made by the level's own
        // fixture, and that level does not exist until the loop reaches the row.
        std::function<Value(Level&)> expected;
    };
    const auto text = [](const char* t) { return [t](Level& s) { return s.f.str(t); }; };
    const auto fixed = [](Value v) { return [v](Level&) { return v; }; };
    // Archive time is stored in whole milliseconds and read in seconds: 1500 times 0.001f rounds
    // to 1.5000001f in single precision, while a division by 1000 would give exactly 1.5. The
    // packed colour holds red in the lowest byte, then green, blue and alpha, so 128 << 24 | 255
    // << 16 reads as the colour (0, 0, 1) and as an alpha of 128 * 0.003921569, about 0.50196.
    // "color" and "alpha" therefore read the same cell 6.
    const Case cases[] = {
        {&RULES_COD1_1_1, Object::Client, "archivetime",
         [](Level& s) { s.client_cells()[entity::CLIENT_ARCHIVETIME] = Value::integer(1500); },
         fixed(Value::number(1.5000001f))},
        {&RULES_COD1_1_1, Object::Hud, "color",
         [](Level& s) { s.hud_cells()[6] = Value::integer(static_cast<std::int32_t>(128u << 24 | 255u << 16)); },
         fixed(Value::vector(math::Vec3{0.0f, 0.0f, 1.0f}))},
        {&RULES_COD1_1_1, Object::Hud, "alpha",
         [](Level& s) { s.hud_cells()[6] = Value::integer(static_cast<std::int32_t>(128u << 24 | 255u << 16)); },
         fixed(Value::number(0.50196081f))},
        {&RULES_COD1_1_1, Object::Client, "headicon",
         [](Level& s) { s.client_cells()[entity::CLIENT_HEADICON] = Value::integer(0); }, text("")},
        {&RULES_COD1_1_1, Object::Client, "headicon",
         [](Level& s) {
             // The cell holds an icon index, not a name. Index 2 is looked up in configstring 30,
             // so the icons' strings here start 28 above their index; the row before shows that
             // index 0 reads as an empty string.
             s.client_cells()[entity::CLIENT_HEADICON] = Value::integer(2);
             s.f.level->configstrings().table[30] = "hud_icon";
         },
         text("hud_icon")},
        {&RULES_COD1_1_1, Object::Client, "headiconteam",
         [](Level& s) { s.client_cells()[entity::CLIENT_HEADICONTEAM] = Value::integer(6); }, text("allies")},
        {&RULES_COD2, Object::Client, "health",
         [](Level& s) {
             // The cell and the record get different numbers on purpose: reading 42 and not 7
             // proves that a client's "health" comes from the player record even though the entity
             // has a health cell of its own.
             s.cells()[13] = Value::integer(7);
             s.f.level->clients.records[5].health = 42;
         },
         fixed(Value::integer(42))},
        {&RULES_COD1_1_1, Object::Entity, "health", [](Level&) {}, fixed(Value::integer(0))},
        {&RULES_COD1_1_1, Object::Entity, "wait", [](Level&) {}, fixed(Value::number(0.0f))},
        {&RULES_COD1_1_1, Object::Entity, "model", [](Level&) {}, text("")},
        {&RULES_COD4, Object::Hud, "font", [](Level& s) { s.hud_cells()[4] = Value::integer(3); },
         text("objective")},
        {&RULES_COD4, Object::Hud, "font", [](Level& s) { s.hud_cells()[4] = Value::integer(7); },
         fixed(Value())},
        {&RULES_COD1_1_1, Object::Client, "maxspeed",
         [](Level& s) {
             // The record holds 190 and the script struct 3, so the expected 3 shows that this
             // profile does not consult the record for "maxspeed". The next two rows set only the
             // record and expect 190.
             s.f.level->clients.records[5].max_speed = 190;
             // Puts the value straight into the script struct, past the field write, so that the
             // row tests the read alone.
             s.f.ctx.struct_set(s.f.table().get(5, s.h.generation)->script_struct, s.f.atom("maxspeed"),
                                Value::integer(3));
         },
         fixed(Value::integer(3))},
        {&RULES_COD1_1_5, Object::Client, "maxspeed", [](Level& s) { s.f.level->clients.records[5].max_speed = 190; },
         fixed(Value::integer(190))},
        {&RULES_UO, Object::Client, "maxspeed", [](Level& s) { s.f.level->clients.records[5].max_speed = 190; },
         fixed(Value::integer(190))},
        {&RULES_COD1_1_1, Object::Client, "sessionsquad", [](Level& s) { s.f.level->clients.records[5].squad = 1; },
         fixed(Value())},
        {&RULES_UO, Object::Client, "sessionsquad", [](Level& s) { s.f.level->clients.records[5].squad = 1; },
         text("squad_alpha")},
        {&RULES_COD1_1_1, Object::Client, "angles", [](Level&) {},
         fixed(Value::vector(math::Vec3{10.0f, 20.0f, 30.0f}))},
        {&RULES_COD2, Object::Client, "angles",
         [](Level& s) { s.cells()[15] = Value::vector(math::Vec3{1.0f, 2.0f, 3.0f}); },
         fixed(Value::vector(math::Vec3{1.0f, 2.0f, 3.0f}))},
        {&RULES_COD1_1_1, Object::Entity, "foo", [](Level&) {}, fixed(Value())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(object_name(c.object)) + " " + c.name + " on profile " +
                     std::to_string(static_cast<int>(c.game->profile)));
        // A new level for each row keeps cells, configstrings and records set by one row from
        // leaking into the next.
        Level s(*c.game, c.object);
        c.contents(s);
        // The expected value is built after the contents are in place and from the same fixture as
        // the read, so strings on both sides come from one script context.
        EXPECT_EQ(s.f.read(s.h, c.name), c.expected(s));
    }
}

// Each row writes one value and inspects what was stored or which error came back. Rows with the
// same name differ by profile or by value: "blue" as a head icon team is stored as 3, like
// "spectator", on RULES_COD1_1_1 but is an error on RULES_UO; "x" keeps 1.9 on RULES_COD2 but
// becomes the Int 1 on RULES_COD1_1_1; "killcamentity" takes -1 and 1023 but not -2. Side effects
// count too: "score" marks the scores as changed and "deaths" does not, and a "maxhealth" of 50
// pulls a health of 100 down to 50.
TEST(ScriptFieldWrites, OneTable) {
    struct Case {
        const RulesProfile* game;
        Object object;
        const char* name;
        std::function<void(Level&)> before;
        std::function<Value(Level&)> value;
        // Empty: the write succeeds and `check` holds.
        std::string error;
        std::function<void(Level&)> check;
    };
    const auto text = [](const char* t) { return [t](Level& s) { return s.f.str(t); }; };
    const auto fixed = [](Value v) { return [v](Level&) { return v; }; };
    const auto none = [](Level&) {};
    // Compares the stored cell and not a read of the field, so that packing, rounding and
    // truncation show. The index counts cells, not table rows: "color" and "alpha" share one, so
    // on RULES_COD1_1_1 "label", the ninth row, is cell 7.
    const auto hud_cell_is = [](std::size_t cell, Value v) {
        return [cell, v](Level& s) { EXPECT_EQ(s.hud_cells()[cell], v); };
    };
    // Cells hold signed Ints, so a packed colour with an alpha of 128 or more is negative: 200 <<
    // 24 is 3355443200 and is stored as -939524096 with the same bits.
    const auto packed = [](std::uint32_t p) { return Value::integer(static_cast<std::int32_t>(p)); };
    // Starts the element with an alpha byte of 200 and no colour, so that a colour write that
    // touched the shared alpha byte would be noticed.
    const auto alpha200 = [packed](Level& s) { s.hud_cells()[6] = packed(200u << 24); };
    const auto client_cell_is = [](std::size_t cell, Value v) {
        return [cell, v](Level& s) { EXPECT_EQ(s.client_cells()[cell], v); };
    };
    // For fields where the row cares what scripts get back and not where the value is kept. The
    // check runs on the same level right after the write.
    const auto reads = [](const char* name, std::function<Value(Level&)> v) {
        return [name, v](Level& s) { EXPECT_EQ(s.f.read(s.h, name), v(s)); };
    };
    // With the 0.498 rows this pins down rounding to nearest: 0.5 * 255 is 127.5 and is stored as
    // 128, and 0.498 * 255 is 126.99 and is stored as 127. Truncation would give 127 and 126.
    const Value red_half_green = Value::vector(math::Vec3{1.0f, 0.5f, 0.0f});
    // An alpha of 2.0 is limited to 255, and the lower three bytes, 0x123456, have to survive.
    // "objective" is name 3 on RULES_COD4 but no font name on RULES_COD2, and the number 3 is
    // refused even where the name is known. A "label" that was not precached is refused once the
    // precache window is closed, and its cell must still be empty afterwards; with the window open
    // the same text is accepted and stored as index 1.
    const Case cases[] = {
        {&RULES_COD1_1_1, Object::Hud, "color", alpha200, fixed(red_half_green), "",
         hud_cell_is(6, packed(200u << 24 | 255u | 128u << 8))},
        {&RULES_COD4, Object::Hud, "color", none, fixed(red_half_green), "",
         hud_cell_is(9, packed(255u << 24 | 255u | 128u << 8))},
        {&RULES_COD1_1_1, Object::Hud, "color", alpha200, fixed(Value::vector(math::Vec3{0.498f, 0, 0})), "",
         hud_cell_is(6, packed(200u << 24 | 127u))},
        {&RULES_COD4, Object::Hud, "color", none, fixed(Value::vector(math::Vec3{0.498f, 0, 0})), "",
         hud_cell_is(9, packed(255u << 24 | 127u))},
        {&RULES_COD1_1_1, Object::Hud, "color", none, fixed(Value::integer(1)), "color takes a vector", none},
        {&RULES_COD1_1_1, Object::Hud, "alpha", [packed](Level& s) { s.hud_cells()[6] = packed(0x00123456u); },
         fixed(Value::number(2.0f)), "", hud_cell_is(6, packed(0xFF123456u))},
        {&RULES_COD1_1_1, Object::Hud, "alpha", none, text("x"), "alpha takes a number", none},
        {&RULES_COD1_1_1, Object::Hud, "x", none, fixed(Value::number(1.9f)), "",
         hud_cell_is(0, Value::integer(1))},
        {&RULES_COD2, Object::Hud, "x", none, fixed(Value::number(1.9f)), "",
         hud_cell_is(0, Value::number(1.9f))},
        {&RULES_COD4, Object::Hud, "font", none, text("objective"), "", hud_cell_is(4, Value::integer(3))},
        {&RULES_COD2, Object::Hud, "font", none, text("objective"), "not one of that field's names", none},
        {&RULES_COD4, Object::Hud, "font", none, fixed(Value::integer(3)),
         "that field takes one of a fixed set of names", none},
        {&RULES_COD1_1_1, Object::Hud, "label", [](Level& s) { s.f.level->level_start.precache_window_open = false; },
         text("X"), "localized string \"X\" not precached", hud_cell_is(7, Value())},
        {&RULES_COD1_1_1, Object::Hud, "label", none, text("X"), "", hud_cell_is(7, Value::integer(1))},
        {&RULES_COD1_1_1, Object::Client, "archivetime", none, fixed(Value::number(2.5f)), "",
         [client_cell_is, reads](Level& s) {
             // 2.5 seconds are stored as the Int 2500.
             client_cell_is(entity::CLIENT_ARCHIVETIME, Value::integer(2500))(s);
             // Reading back gives exactly 2.5f, because 2500 * 0.001f lies just nearer to 2.5 than
             // to the next float. Not each value makes the round trip unchanged: a stored 1500
             // reads as 1.5000001f.
             reads("archivetime", [](Level&) { return Value::number(2.5f); })(s);
         }},
        {&RULES_COD1_1_1, Object::Client, "score", none, fixed(Value::integer(3)), "",
         [](Level& s) { EXPECT_TRUE(s.f.level->scores.changed); }},
        {&RULES_COD1_1_1, Object::Client, "deaths", none, fixed(Value::integer(3)), "",
         [](Level& s) { EXPECT_FALSE(s.f.level->scores.changed); }},
        {&RULES_COD1_1_1, Object::Client, "maxhealth", [](Level& s) { s.f.level->clients.records[5].health = 100; },
         fixed(Value::integer(50)), "", [](Level& s) { EXPECT_EQ(s.f.level->clients.records[5].health, 50); }},
        {&RULES_COD1_1_1, Object::Client, "headiconteam", none, text("spectator"), "",
         client_cell_is(entity::CLIENT_HEADICONTEAM, Value::integer(3))},
        {&RULES_COD4, Object::Client, "headiconteam", none, text("spectator"), "",
         client_cell_is(entity::CLIENT_HEADICONTEAM, Value::integer(3))},
        {&RULES_COD1_1_1, Object::Client, "headiconteam", none, text("blue"), "",
         client_cell_is(entity::CLIENT_HEADICONTEAM, Value::integer(3))},
        {&RULES_UO, Object::Client, "headiconteam", none, text("blue"),
         "'blue' is an illegal head icon team string. Must be none, allies, axis, or spectator.", none},
        {&RULES_COD4, Object::Entity, "killcamentity", none, fixed(Value::integer(-2)),
         "killcamentity can only be set to -1, or a valid entity number", none},
        {&RULES_COD4, Object::Entity, "killcamentity", none, fixed(Value::integer(1023)), "",
         reads("killcamentity", fixed(Value::integer(1023)))},
        {&RULES_COD4, Object::Entity, "killcamentity", none, fixed(Value::integer(-1)), "",
         reads("killcamentity", fixed(Value::integer(-1)))},
        {&RULES_COD1_1_1, Object::Entity, "origin", none, fixed(Value()), "",
         [](Level& s) { EXPECT_EQ(s.cells()[entity::CELL_ORIGIN], Value()); }},
        {&RULES_COD1_1_1, Object::Entity, "foo",
         [](Level& s) {
             // The field has to hold something first; otherwise a write of none that did nothing
             // would pass as well.
             s.f.ctx.struct_set(s.f.table().get(s.h.number, s.h.generation)->script_struct, s.f.atom("foo"),
                                Value::integer(1));
         },
         fixed(Value()), "", reads("foo", fixed(Value()))},
        {&RULES_COD1_1_1, Object::Entity, "health", none, text("x"), "wrong type for an engine field", none},
        {&RULES_COD1_1_1, Object::Client, "health", none, text("x"), "health takes a number", none},
        {&RULES_COD1_1_5, Object::Client, "maxspeed", none, text("x"), "health takes a number", none},
        {&RULES_UO, Object::Client, "maxspeed", none, fixed(Value::number(-5.0f)), "",
         [](Level& s) {
             // A negative speed is limited to 0, not refused.
             EXPECT_EQ(s.f.level->clients.records[5].max_speed, 0);
             // The same write also reaches the entity's own cells: cell 4 gets the limited value
             // as a float, not the -5 that was passed.
             EXPECT_EQ(s.cells()[4], Value::number(0.0f));
         }},
        {&RULES_COD1_1_1, Object::Client, "angles", none, fixed(Value::vector(math::Vec3{1, 2, 3})), "",
         [](Level& s) { EXPECT_EQ(s.angles.angles, (math::Vec3{1, 2, 3})); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(object_name(c.object)) + " " + c.name + " on profile " +
                     std::to_string(static_cast<int>(c.game->profile)));
        Level s(*c.game, c.object);
        c.before(s);
        // The unchecked form leaves out the read-only guard, which has a test of its own below, so
        // these rows see only the field's own rules. An empty result means that the write was
        // accepted.
        const std::optional<gsc::VmError> r =
            host_set_field_unchecked(*s.f.level, s.f.ctx, s.h.number, s.h.generation, s.f.atom(c.name), c.value(s));
        if (c.error.empty()) {
            EXPECT_FALSE(r) << r->text();
        } else {
            // An assertion and not an expectation, because the next line dereferences the
            // optional. It ends the whole test, so later rows do not run after a missing error.
            ASSERT_TRUE(r);
            EXPECT_EQ(r->text(), c.error);
        }
        // Runs after refused writes too; the "label" row relies on that to show that a refusal
        // leaves the cell untouched.
        c.check(s);
    }
}

// The first part covers the guard that host_set_field adds in front of the unchecked write, the
// second which writes reach the placement hook.
TEST(ScriptFieldWrites, TheReadOnlyGuardAndPlacementWrites) {
    struct Case {
        const RulesProfile* game;
        Object object;
        const char* name;
        bool refused;
    };
    // The guard depends on the profile and on the kind of object: "vehicletype" is read-only on
    // RULES_UO for entities, but not for a HUD element of the same profile, nor for entities on
    // RULES_COD1_1_5 or RULES_COD2.
    for (const Case& c : {Case{&RULES_COD1_1_1, Object::Entity, "model", true},
                          Case{&RULES_UO, Object::Entity, "vehicletype", true},
                          Case{&RULES_COD1_1_5, Object::Entity, "vehicletype", false},
                          Case{&RULES_COD2, Object::Entity, "vehicletype", false},
                          Case{&RULES_UO, Object::Hud, "vehicletype", false}}) {
        SCOPED_TRACE(c.name);
        Level s(*c.game, c.object);
        const Value v = s.f.str("xmodel/crate");
        const std::optional<gsc::VmError> r = host_set_field(*s.f.level, s.f.ctx, s.h.number, s.h.generation,
                                                             s.f.atom(c.name), v);
        if (c.refused) {
            ASSERT_TRUE(r);
            EXPECT_EQ(*r, gsc::VmError::custom("Tried to set a read only entity field"));
            // The same value through the unchecked write has to succeed and be readable, which
            // shows that the refusal came from the guard and not from the value or the field.
            EXPECT_FALSE(host_set_field_unchecked(*s.f.level, s.f.ctx, s.h.number, s.h.generation, s.f.atom(c.name), v));
            EXPECT_EQ(s.f.read(s.h, c.name), v);
        } else {
            EXPECT_FALSE(r);
        }
    }

    // Records each handle in order, so that a missing, a repeated and a wrong notification would
    // each fail the comparison at the end.
    struct Placements : host::testing::GameHostHooksTesting {
        void placement_written(host::GameHost&, gsc::vm::ScriptCtx&, EntityHandle h, PlacementField) override { seen.push_back(h); }
        std::vector<EntityHandle> seen;
    } hooks;
    LevelFixture f(RULES_COD1_1_1);
    // A level of its own, because the hooks are handed over when a level is made. It borrows the
    // fixture's builtins and script context.
    auto level = level::new_level_state(RULES_COD1_1_1, {}, &f.builtins, hooks);
    const EntityHandle e = *level->table().spawn_entity(f.ctx);
    // Exactly one of the two writes may reach the hook: none is a value that "origin" accepts, as
    // the table above shows, while the Int does not fit "angles", a vector field.
    level->set_field_unchecked(f.ctx, e.number, e.generation, f.atom("origin"), Value());
    level->set_field_unchecked(f.ctx, e.number, e.generation, f.atom("angles"), Value::integer(1));
    EXPECT_EQ(hooks.seen, std::vector<EntityHandle>{e});
}

// Hooks that count the placement writes they hear of.
class PlacementCount final : public host::testing::GameHostHooksTesting {
  public:
    void placement_written(host::GameHost&, gsc::vm::ScriptCtx&, EntityHandle handle, PlacementField) override {
        ++writes;
        // The count alone would miss a notification that names the wrong client, so the last
        // handle is kept and compared as well.
        last = handle;
    }
    int writes = 0;
    EntityHandle last{};
};

// One side of the angles writes: a host of its own over its own atoms.
struct AnglesSide {
    // The host is built from f.builtins and hooks, so both must be declared before it; members are
    // constructed in declaration order and destroyed in reverse, which also lets them outlive the
    // host.
    AnglesSide(const RulesProfile& rules, bool process_maps)
        : f(rules),
          host(rules, process_maps ? game_field_name_maps() : entity::testing::fixture_field_name_maps(),
               f.builtins, hooks) {}
    host::testing::HostFixture f;
    PlacementCount hooks;
    StandInAngles angles;
    host::GameHost host;
};

// Float comparison would be wrong both ways here: a NaN is unequal to itself, and 0.0f equals
// -0.0f although their bits are 0x00000000 and 0x80000000. Comparing bits demands the identical
// value.
std::uint32_t float_bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// A client's angles written the direct way, where it takes them, leave the
// host as the host's own field write of "angles" does: the cells, the write
// counts, the placement hook, the mover riding on the entity and the player
// records' view angles, on every game's view and both sets of maps, over
// seeded angles (signed zeros, infinities and NaNs among them) and clients
// that come and go.
TEST(ClientAnglesWrites, TheAnglesWrittenDirectlyLeaveTheHostAsTheHostsFieldWrite) {
    const RulesProfile* profiles[] = {&RULES_COD1_1_1, &RULES_COD1_1_5, &RULES_COD2, &RULES_COD4};
    // Besides ordinary angles the list has values that arithmetic tends to change: both zeros, an
    // angle beyond a full half turn, a huge value, an infinity, a NaN and 3.0e-39f, which is below
    // the smallest normal float and is lost where subnormals are flushed to zero.
    const float coords[] = {0.0f,
                            -0.0f,
                            1.5f,
                            -260.25f,
                            90.0f,
                            1e30f,
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(),
                            3.0e-39f};
    // A fixed seed makes a failing step repeatable. Each draw is made once and used for both
    // hosts, since a draw made per host would let them drift apart.
    std::mt19937 random(392);
    int direct = 0;
    for (std::size_t p = 0; p < std::size(profiles); ++p) {
        const RulesProfile* rules = profiles[p];
        for (const bool process_maps : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << "profile " << p << (process_maps ? " process maps" : " fixture maps"));
            AnglesSide fast(*rules, process_maps);
            AnglesSide plain(*rules, process_maps);
            AnglesSide* sides[] = {&fast, &plain};
            const std::uint32_t slots[] = {0, 5, 9};
            std::vector<EntityHandle> handles;
            for (AnglesSide* side : sides) {
                side->host.clients.records.resize(16);
                side->host.clients.view_angles = &side->angles;
                for (const std::uint32_t slot : slots) {
                    const EntityHandle h = *side->host.table().init_client_entity(side->f.ctx, slot, nullptr);
                    // One list of handles serves both hosts. That works because both tables go
                    // through the same sequence of calls and so give out the same numbers and
                    // generations; a change that treats the sides differently breaks it.
                    if (side == &fast) handles.push_back(h);
                }
                // A mover at rest rides on the second client.
                mover::MoverRecord& m = side->host.movers[handles[1].packed()];
                m.apos.active = true;
                // The comparison after each write dereferences saved_pose on both sides, so it has
                // to hold a pose from the start.
                m.saved_pose = mover::MoverRecord::Pose{};
            }
            for (int step = 0; step < 400; ++step) {
                const std::size_t k = random() % handles.size();
                SCOPED_TRACE(::testing::Message() << "step " << step << " client " << handles[k].number);
                if (random() % 16 == 0) {
                    // The client leaves and another takes the slot.
                    EntityHandle again{};
                    for (AnglesSide* side : sides) {
                        side->host.table().free_client_slot(handles[k].number);
                        // Each side overwrites the handle and the last one is kept, which is right
                        // only while both hosts answer alike. The old handle must be replaced,
                        // since a write with it would no longer name the live client.
                        again =
                            *side->host.table().init_client_entity(side->f.ctx, handles[k].number, nullptr);
                    }
                    handles[k] = again;
                    continue;
                }
                // Braces evaluate their elements from left to right, so the three draws have a
                // fixed order; constructor parentheses would leave it to the compiler. The third
                // angle runs from 0 to 359.9 in steps of a tenth.
                const math::Vec3 angles{coords[random() % std::size(coords)],
                                        coords[random() % std::size(coords)],
                                        static_cast<float>(random() % 3600) * 0.1f};
                const EntityHandle h = handles[k];
                // False means that the direct way does not take this write and that the caller
                // must do it the general way. It has to decide that before it changes anything, as
                // a half-done write followed by the general one would show up in the write counts
                // or the hook count below.
                if (write_live_client_angles(fast.host, fast.f.ctx, h, angles)) {
                    ++direct;
                } else {
                    (void)host_set_field_unchecked(fast.host, fast.f.ctx, h.number, h.generation,
                                                   fast.f.atom("angles"), Value::vector(angles));
                }
                (void)host_set_field_unchecked(plain.host, plain.f.ctx, h.number, h.generation,
                                               plain.f.atom("angles"), Value::vector(angles));

                ASSERT_EQ(fast.host.table().field_write_counts(), plain.host.table().field_write_counts());
                ASSERT_EQ(fast.hooks.writes, plain.hooks.writes);
                ASSERT_EQ(fast.hooks.last, plain.hooks.last);
                for (std::size_t c = 0; c < 3; ++c)
                    ASSERT_EQ(float_bits(fast.angles.angles[c]), float_bits(plain.angles.angles[c]));
                // Each host was given a single mover, so the first entry is the one to compare.
                const mover::MoverRecord& ma = fast.host.movers.begin()->second;
                const mover::MoverRecord& mb = plain.host.movers.begin()->second;
                ASSERT_EQ(ma.apos.trajectory.trType, mb.apos.trajectory.trType);
                for (std::size_t c = 0; c < 3; ++c) {
                    ASSERT_EQ(float_bits(ma.apos.trajectory.trBase[c]),
                              float_bits(mb.apos.trajectory.trBase[c]));
                    ASSERT_EQ(float_bits(ma.saved_pose->angles[c]), float_bits(mb.saved_pose->angles[c]));
                }
                // Looks at each slot and not only at the one written, so that a write that strays
                // into another client's cells is caught.
                for (const std::uint32_t slot : slots) {
                    const std::optional<EntityHandle> a = fast.host.table().entity_handle_at(slot);
                    const std::optional<EntityHandle> b = plain.host.table().entity_handle_at(slot);
                    ASSERT_EQ(a, b);
                    if (!a) continue;
                    const entity::GameEntity* ea = fast.host.table().get(a->number, a->generation);
                    const entity::GameEntity* eb = plain.host.table().get(b->number, b->generation);
                    ASSERT_EQ(ea->cells, eb->cells);
                    ASSERT_EQ(*ea->client_cells, *eb->client_cells);
                }
            }
        }
    }
    // Most writes on the games that keep no view angles in the player
    // record went the direct way.
    EXPECT_GT(direct, 600);
}

// One side of the writes over tables of its own: a host over its own atoms
// and the maps it is given.
struct TableSide {
    TableSide(const RulesProfile& rules, const entity::FieldNameMaps& maps)
        : f(rules), host(rules, maps, f.builtins, hooks) {}
    host::testing::HostFixture f;
    PlacementCount hooks;
    StandInAngles angles;
    host::GameHost host;
};

// Tables in which "origin" and "angles" name cells of every kind a row can
// have, or no cell: a client's origin and angles written the direct way,
// where it takes them, leave the host as the host's own field write does.
// The hosts of all the tables are written in turn on one thread, so that
// what the direct way keeps of one host's cell is looked again for the next.
TEST(ClientVectorWrites, TheDirectWayOverEveryKindOfCellLeavesTheHostAsTheFieldWrite) {
    struct Case {
        const char* name;
        std::uint32_t kind;
        bool absent;
    };
    // Eleven tables, ten that change the kind of the two cells and one that removes their names.
    // With three profiles that gives 33 pairs of hosts.
    const Case cases[] = {
        {"vector", entity::FIELD_KIND_VECTOR, false},
        {"int", entity::FIELD_KIND_INT, false},
        {"float", entity::FIELD_KIND_FLOAT, false},
        {"name list", entity::FIELD_KIND_NAME_LIST, false},
        {"name text", entity::FIELD_KIND_NAME_TEXT, false},
        {"string", entity::FIELD_KIND_STRING, false},
        {"kind 6", 6, false},
        {"kind 7", 7, false},
        {"persistent array", entity::FIELD_KIND_PERSISTENT_ARRAY, false},
        {"model", entity::FIELD_KIND_MODEL, false},
        {"no such cell", entity::FIELD_KIND_VECTOR, true},
    };
    const RulesProfile* profiles[] = {&RULES_COD1_1_1, &RULES_COD2, &RULES_COD4};
    std::vector<std::array<entity::FieldRow, 33>> rows;
    // With room for all the cases from the start, emplace_back does not reallocate, so whatever
    // still refers to an earlier array through tables.entity stays valid.
    rows.reserve(std::size(cases));
    std::vector<std::unique_ptr<entity::FieldNameMaps>> maps;
    for (const Case& c : cases) {
        std::array<entity::FieldRow, 33>& table = rows.emplace_back(entity::testing::FIXTURE_ENTITY_FIELDS);
        for (entity::FieldRow& row : table) {
            if (row.name != "origin" && row.name != "angles") continue;
            row.kind = c.kind;
            // A name-list row needs a list to choose from, which the vector row it replaces does
            // not have.
            if (c.kind == entity::FIELD_KIND_NAME_LIST) row.names = entity::HUD_FONT_NAMES;
            // The row is renamed and not removed, so a lookup of "origin" or "angles" finds
            // nothing while the other rows keep their places.
            if (c.absent) row.name = row.name == "origin" ? "origin_gone" : "angles_gone";
        }
        entity::FieldTables tables = entity::testing::FIXTURE_FIELD_TABLES;
        tables.entity = table;
        maps.push_back(std::make_unique<entity::FieldNameMaps>(tables));
    }
    struct Pair {
        std::string name;
        // Held by pointer because a host refers to the hooks and the angles beside it: moving the
        // Pair into the vector then leaves these addresses as they were.
        std::unique_ptr<TableSide> fast;
        std::unique_ptr<TableSide> plain;
        std::vector<EntityHandle> handles;
    };
    std::vector<Pair> pairs;
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        for (std::size_t p = 0; p < std::size(profiles); ++p) {
            Pair pair{std::string(cases[c].name) + " profile " + std::to_string(p),
                      std::make_unique<TableSide>(*profiles[p], *maps[c]),
                      std::make_unique<TableSide>(*profiles[p], *maps[c]),
                      {}};
            for (TableSide* side : {pair.fast.get(), pair.plain.get()}) {
                side->host.clients.records.resize(16);
                side->host.clients.view_angles = &side->angles;
                for (const std::uint32_t slot : {0u, 6u}) {
                    const EntityHandle h = *side->host.table().init_client_entity(side->f.ctx, slot, nullptr);
                    if (side == pair.fast.get()) pair.handles.push_back(h);
                }
            }
            pairs.push_back(std::move(pair));
        }
    }
    std::mt19937 random(4142);
    int direct = 0;
    int general = 0;
    for (int step = 0; step < 1500; ++step) {
        Pair& pair = pairs[random() % pairs.size()];
        const EntityHandle h = pair.handles[random() % pair.handles.size()];
        const bool origin = random() % 2 == 0;
        SCOPED_TRACE(::testing::Message() << "step " << step << " " << pair.name << " client " << h.number
                                          << (origin ? " origin" : " angles"));
        // The first coordinate runs from -500 to 500 in steps of a quarter, which floats hold
        // exactly, and the last is a negative zero, whose sign the bit comparison of the view
        // angles would miss if it were lost.
        const math::Vec3 v{static_cast<float>(random() % 4001) * 0.25f - 500.0f,
                           static_cast<float>(random() % 360), -0.0f};
        TableSide& fast = *pair.fast;
        TableSide& plain = *pair.plain;
        // Players put out of vehicles in place, this one among them at times.
        if (random() % 3 == 0) {
            // Half of the time the mark goes to the client about to be written, otherwise to a
            // number from 0 to 11, which may be the other client or nobody. The number is drawn
            // outside the loop so that both hosts mark the same player.
            const std::uint64_t n = random() % 2 == 0 ? h.number : random() % 12;
            for (TableSide* side : {&fast, &plain}) {
                side->host.vehicles.exited_in_place.insert(n);
                side->host.vehicles.occupant_positions[n] = math::Vec3{1.0f, 2.0f, 3.0f};
            }
        }
        const bool took = origin ? write_live_client_origin(fast.host, fast.f.ctx, h, v)
                                 : write_live_client_angles(fast.host, fast.f.ctx, h, v);
        if (took) {
            ++direct;
        } else {
            ++general;
            (void)host_set_field_unchecked(fast.host, fast.f.ctx, h.number, h.generation,
                                           fast.f.atom(origin ? "origin" : "angles"), Value::vector(v));
        }
        // Many of the tables make the field a kind that does not take a vector, so a refusal is a
        // normal outcome here. It is kept because it decides what the origin check at the end may
        // demand.
        const bool refused = host_set_field_unchecked(plain.host, plain.f.ctx, h.number, h.generation,
                                                      plain.f.atom(origin ? "origin" : "angles"),
                                                      Value::vector(v))
                                 .has_value();
        ASSERT_EQ(fast.host.table().field_write_counts(), plain.host.table().field_write_counts());
        ASSERT_EQ(fast.hooks.writes, plain.hooks.writes);
        ASSERT_EQ(fast.hooks.last, plain.hooks.last);
        for (std::size_t c = 0; c < 3; ++c)
            ASSERT_EQ(float_bits(fast.angles.angles[c]), float_bits(plain.angles.angles[c]));
        const entity::GameEntity* ea = fast.host.table().get(h.number, h.generation);
        const entity::GameEntity* eb = plain.host.table().get(h.number, h.generation);
        ASSERT_TRUE(ea && eb);
        ASSERT_EQ(ea->cells, eb->cells);
        // A player placed anew is no longer one put out in place.
        ASSERT_EQ(fast.host.vehicles.exited_in_place, plain.host.vehicles.exited_in_place);
        ASSERT_EQ(fast.host.vehicles.occupant_positions.size(), plain.host.vehicles.occupant_positions.size());
        // Equal hosts could both have kept the marks, so an accepted origin must also be seen to
        // clear them. After a refused write, or one of the angles, it is enough that the hosts
        // agree.
        if (origin && !refused) {
            ASSERT_FALSE(fast.host.vehicles.exited_in_place.contains(h.number));
            ASSERT_FALSE(fast.host.vehicles.occupant_positions.contains(h.number));
        }
    }
    // Both ways were taken, each many times.
    EXPECT_GT(direct, 100);
    EXPECT_GT(general, 100);
}

}  // namespace
}  // namespace brov::game::fields
