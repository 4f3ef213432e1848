/*
 * Checks what a new level holds and how the level then behaves as the script host. The first group
 * of tests builds levels from several profiles and compares their members with fixed starting
 * values, including the configstring cursors worked out from the texts. The second group runs host
 * operations on a built level: cached lookups across atom tables, liveness of released handles,
 * the scoreboard, unhandled operations and the garbage collection roots. Most tests get a level
 * from `LevelFixture`, which passes an empty builtin set.
 */
#include "game/host/level_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/internal_error.h"
#include "engine/stock_cvars.h"
#include "game/commands/commands_testing.h"
#include "game/fields/tables.h"
#include "game/host/level_state_testing.h"

namespace brov::game::level {
namespace {

using gsc::Value;
using testing::LevelFixture;

TEST(NewLevelState, Cod11StartsEveryMemberEmpty) {
    LevelFixture f(RULES_COD1_1_1);
    LevelState& l = *f.level;
    EXPECT_EQ(&l.rules(), &RULES_COD1_1_1);
    EXPECT_EQ(host_variant_number(l.host_variant), 0u);
    ASSERT_EQ(l.clients.records.size(), 64u);
    for (const host::ClientGameState& c : l.clients.records) {
        EXPECT_EQ(c.state, 2u);
        EXPECT_EQ(c.player_height, 70.0f);
        EXPECT_EQ(c.ammo, (std::array<std::int32_t, 64>{}));
        EXPECT_EQ(c.ammo_in_clip, (std::array<std::int32_t, 64>{}));
    }
    EXPECT_EQ(l.clients.slot_limit, 64u);
    for (const objective::Objective& o : l.objectives) {
        EXPECT_EQ(o.state, objective::ObjectiveState::Empty);
        EXPECT_EQ(o.entity, 1023u);
        EXPECT_EQ(o.icon, 0u);
        EXPECT_EQ(o.team, 0u);
        EXPECT_EQ(o.position, (math::Vec3{0.0f, 0.0f, 0.0f}));
    }
    EXPECT_EQ(l.geometry.area_tree.world, (area::AreaRect{-65536.0f, -65536.0f, 65536.0f, 65536.0f}));
    EXPECT_EQ(l.geometry.area_tree.links.size(), 1024u);
    EXPECT_TRUE(l.geometry.area_tree.ordered);

    // A reference generator with the same starting state. Its first draw is kept in `first`
    // because drawing advances a generator: if the level's two sources were one shared object, the
    // projectile check would see the second number and fail.
    math::GameRandom fresh = math::GameRandom::xorshift(math::FRESH_XORSHIFT_STATE);
    ASSERT_TRUE(l.randoms.game->is_xorshift());
    ASSERT_TRUE(l.randoms.projectile->is_xorshift());
    EXPECT_NE(l.randoms.game, l.randoms.projectile);
    const std::uint32_t first = fresh.next_int();
    EXPECT_EQ(l.randoms.game->next_int(), first);
    EXPECT_EQ(l.randoms.projectile->next_int(), first);
    EXPECT_EQ(l.randoms.script, 0x7F4A7C15u);

    ASSERT_EQ(l.items.flags.size(), 70u);
    EXPECT_TRUE(l.items.flags[0]);
    for (std::size_t i = 1; i < l.items.flags.size(); ++i) EXPECT_FALSE(l.items.flags[i]) << i;
    EXPECT_TRUE(l.level_start.precache_window_open);
    EXPECT_FALSE(l.scores.changed);
    EXPECT_TRUE(l.clients.events.empty());
    EXPECT_EQ(l.scores.teams, (std::array<std::int32_t, 2>{0, 0}));
    EXPECT_EQ(l.level_clock.time, 0);

    // Seeded with the same protocol number the level uses for its placeholder store, so the sizes
    // must match. The two address checks then show that the accessors lead to the record's own
    // stores.
    const CvarStore seeded = engine::seed_retail_cvars_cod1(1);
    EXPECT_EQ(l.cvars().size(), seeded.size());
    EXPECT_EQ(&l.cvars(), &l.own.cvars);
    EXPECT_EQ(&l.configstrings(), &l.own.configstrings);

    for (const auto& record : l.body_queue.records) EXPECT_FALSE(record);
    EXPECT_EQ(l.body_queue.toggles, (std::array<std::uint8_t, 8>{}));
    EXPECT_EQ(l.body_queue.counter, 0u);
    EXPECT_EQ(l.weapon_list.weapon_count(), 64u);
    EXPECT_TRUE(l.vehicles.vehicles.empty());
    EXPECT_TRUE(l.vehicles.infos.empty());
    EXPECT_FALSE(l.table().reuse_delay_ms());
}

TEST(NewLevelState, TheClientListHasSixtyFourRecordsWhateverTheSlotCount) {
    for (const RulesProfile* p : {&RULES_COD1_1_1, &RULES_UO, &RULES_COD2, &RULES_COD4}) {
        LevelFixture f(*p);
        EXPECT_EQ(f.level->clients.records.size(), 64u);
    }
}

// The CoD1 family, UO included, has variant 0 and no reuse delay; CoD2 and CoD4 have variants 1
// and 2 and a delay of 500 ms.
TEST(NewLevelState, HostVariantAndReuseDelayFollowTheProfile) {
    struct Case {
        const RulesProfile* profile;
        std::uint32_t variant;
        std::optional<std::uint32_t> delay;
    };
    for (const Case& c : {Case{&RULES_COD1_1_1, 0, std::nullopt}, Case{&RULES_COD1_1_5, 0, std::nullopt},
                          Case{&RULES_UO, 0, std::nullopt}, Case{&RULES_COD2, 1, 500u},
                          Case{&RULES_COD4, 2, 500u}}) {
        SCOPED_TRACE(static_cast<int>(c.profile->profile));
        LevelFixture f(*c.profile);
        EXPECT_EQ(host_variant_number(f.level->host_variant), c.variant);
        EXPECT_EQ(f.level->table().reuse_delay_ms(), c.delay);
    }
}

TEST(NewLevelState, ProtocolsPickTheCod1FamilyProfile) {
    EXPECT_EQ(&rules_profile_cod1(1), &RULES_COD1_1_1);
    EXPECT_EQ(&rules_profile_cod1(6), &RULES_COD1_1_5);
    EXPECT_EQ(&rules_profile_cod1(22), &RULES_UO);
    // 118 is expected to give the same profile as protocol 1.
    EXPECT_EQ(&rules_profile_cod1(118), &RULES_COD1_1_1);
}

// A cursor stands one past the last non-empty text of its range, or at the range's first index
// when the range is empty. Gaps are not reused: with texts at 22 and 25 the cursor is 26, not 23.
TEST(NewLevelState, ConfigstringCursorsComeFromTheTexts) {
    const engine::ConfigStringLayout& layout = engine::cs_layout_cod11();
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges = {
        {21, 28},     {29, 43},     {109, 139},   {269, 523},   {525, 779},  {781, 843},
        {845, 1099}, {1101, 1115}, {1180, 1211}, {1245, 1499}, {1501, 1627},
    };
    // Pins the ranges before the cases below, whose expected cursors follow from them: kind 0 runs
    // from 21 to 28 and kind 10 from 1501 to 1627.
    for (std::size_t k = 0; k < ranges.size(); ++k) {
        EXPECT_EQ(layout.kinds[k].first, ranges[k].first) << k;
        EXPECT_EQ(layout.kinds[k].last, ranges[k].second) << k;
    }

    struct Case {
        const char* what;
        std::vector<std::pair<std::uint32_t, std::string>> texts;
        std::size_t length;
        std::size_t kind;
        std::uint64_t cursor;
    };
    // A text at 28, the end of kind 0, puts the cursor at 29, just outside the range. A list of
    // 1503 texts with 1501 and 1502 set gives 1503, and a list of 100 leaves kind 10 at its start,
    // 1501, since the missing texts count as empty.
    const std::vector<Case> cases = {
        {"all empty", {}, 2048, 0, 21},
        {"end text set", {{28, "x"}}, 2048, 0, 29},
        {"a gap below the last text", {{22, "a"}, {25, "b"}}, 2048, 0, 26},
        {"only the first text", {{21, "a"}}, 2048, 0, 22},
        {"a list shorter than the range", {{1501, "s"}, {1502, "t"}}, 1503, 10, 1503},
        {"a list ending before the range", {}, 100, 10, 1501},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> texts(c.length);
        // Indexing is unchecked here, so a case's `length` must be greater than each index it
        // sets.
        for (const auto& [i, t] : c.texts) texts[i] = t;
        LevelFixture f(RULES_COD1_1_1, texts);
        EXPECT_EQ(f.level->own.configstring_cursors.next[c.kind], c.cursor);
        EXPECT_EQ(f.level->own.configstring_cursors.layout, &layout);
        EXPECT_EQ(f.level->configstrings().table.at(c.texts.empty() ? 0 : c.texts[0].first),
                  c.texts.empty() ? "" : c.texts[0].second);
    }
}

TEST(NewLevelState, AProfileWithoutABuiltinSetIsAnInternalError) {
    // Works on a copy, so the shared profile keeps its builtin set for the other tests. The call
    // below passes no set either, which leaves both sources empty.
    RulesProfile without = RULES_COD2;
    without.builtin_set = nullptr;
    EXPECT_THROW(new_level_state(without, {}), InternalError);
}

// Host operations of the level state.

gsc::VmResult<Value> one(host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver, std::span<const Value>) {
    return Value::integer(1);
}

// Atom ids have meaning only within their own table. The test gives two different texts the same
// id in two tables and checks that nothing remembered for the first is used for the second.
TEST(LevelHost, ANewAtomTableEmptiesEveryCache) {
    const std::array<host::BuiltinEntry, 1> entries{{{"one", one}}};
    entity::testing::ScriptFixture first;
    host::BuiltinSet set(GameKind::Cod1, entries);
    auto level = new_level_state(RULES_COD1_1_1, {}, &set);
    const entity::EntityHandle e = *level->table().spawn_entity(first.ctx);
    const gsc::Atom speed = first.atoms.intern_exact("speed");
    // These two calls look up a builtin and a field under the first table, so the level has
    // something to remember before the table changes.
    ASSERT_TRUE(level->call_builtin(first.ctx, first.atoms.intern_exact("one"), gsc::Receiver::none(), {}));
    ASSERT_TRUE(level->set_field(first.ctx, e.number, e.generation, speed, Value::number(2.0f)));

    // The same atom id names another text under the new table.
    gsc::AtomTable atoms;
    // Interning `speed.id` distinct paddings makes the next new text take that same id. The
    // assertion on `wait.id` guards this, since the test would prove nothing with different ids.
    for (std::uint32_t i = 0; i < speed.id; ++i) atoms.intern_exact("pad" + std::to_string(i));
    const gsc::Atom wait = atoms.intern_exact("wait");
    gsc::vm::NotifyQueue n;
    gsc::vm::CallQueue c;
    gsc::vm::ScriptCtx second{atoms, first.heap, n, c, gsc::StructId{}, gsc::ArrayId{}};
    ASSERT_EQ(wait.id, speed.id);
    ASSERT_NE(atoms.table_number(), first.atoms.table_number());
    EXPECT_EQ(level->field_descriptor(atoms, wait, entity::FieldLookupKind::Entity).index, 10u);
    // A stale lookup by id would read the `speed` field and return the 2.0 written above instead
    // of 0.0.
    EXPECT_EQ(level->get_field(second, e.number, e.generation, wait), Value::number(0.0f));
    EXPECT_TRUE(level->call_builtin(second, atoms.intern_exact("one"), gsc::Receiver::none(), {}));
}

TEST(LevelHost, LivenessAndGoneEntities) {
    LevelFixture f(RULES_COD1_1_1);
    const entity::EntityHandle world = f.table().spawn_worldspawn(f.ctx);
    EXPECT_TRUE(f.level->entity_alive(1022, world.generation));
    const entity::EntityHandle hud = f.hud();
    EXPECT_TRUE(f.level->entity_alive(hud.number, hud.generation));
    // The handle keeps its number and generation after the release, and the level must now report
    // it as gone.
    f.table().hud_slab().release(hud.number, hud.generation);
    EXPECT_FALSE(f.level->entity_alive(hud.number, hud.generation));

    const entity::EntityHandle e = f.spawn();
    f.table().release_entity_number(e.number, e.generation);
    // For a released entity `get_field` gives a default value, while `read_field` gives no value
    // at all, so a caller of the latter can tell a missing entity from an empty field.
    EXPECT_EQ(f.level->get_field(f.ctx, e.number, e.generation, f.atom("origin")), Value());
    EXPECT_EQ(f.level->read_field(f.ctx, e.number, e.generation, f.atom("origin")), std::nullopt);
}

TEST(LevelHost, HostOperationFiveSendsTheScoreboardToItsSpectators) {
    commands::testing::CommandFixture f{RULES_COD1_1_1};
    // 1 waits on 5 and spectates; 2 waits on 5 but plays; 3 waits on 4.
    for (std::uint32_t c : {1u, 2u, 3u}) f.add_client(c, "p", "axis").state = 1;
    f.host->clients.records[1].state_value = 5;
    f.host->clients.records[2].state_value = 5;
    f.host->clients.records[3].state_value = 4;
    f.set(1, "sessionstate", "spectator");
    f.set(2, "sessionstate", "playing");
    f.set(3, "sessionstate", "spectator");
    // Both conditions must hold: client 2 fails on its session state and client 3 on its
    // `state_value`, which leaves one command, addressed to slot 1.
    f.host->run_host_op(f.ctx, 5);
    ASSERT_EQ(f.host->outgoing.commands.size(), 1u);
    EXPECT_TRUE(f.host->outgoing.commands[0].one_client);
    EXPECT_EQ(f.host->outgoing.commands[0].slot, 1u);
}

TEST(LevelHost, HostOperationsWithoutAHandlerAreInternalErrors) {
    LevelFixture f(RULES_UO);
    // -2 is the vehicle death's step, which the level always handles.
    for (std::int32_t op : {-1, -3}) {
        SCOPED_TRACE(op);
        // The cast wraps the negative numbers, so -1 is passed as 4294967295 and -3 as 4294967293.
        EXPECT_THROW(f.level->run_host_op(f.ctx, static_cast<std::uint32_t>(op)), InternalError);
    }
}

TEST(LevelHost, RootsFollowTheTableWithTheGameNotifiesAndVehicleCallbacks) {
    LevelFixture f(RULES_UO);
    const entity::EntityHandle e = f.spawn();
    f.level->script.pending_notifies.push_back({"touch", e, {Value::integer(7)}});
    f.level->vehicle_callbacks.damage_args.push_back({Value::integer(8), Value::integer(9)});
    std::vector<Value> table_roots;
    // The table's roots are collected separately, so the test needn't know them and can check just
    // what the level adds.
    f.table().gc_roots(table_roots);
    std::vector<Value> roots;
    f.level->gc_roots(roots);
    std::vector<Value> expected = table_roots;
    // Whole vectors are compared, so order counts: the table's roots, then the notify's entity and
    // its argument 7, then the damage arguments 8 and 9. A value left out of the roots could be
    // collected while still waiting to be used.
    expected.insert(expected.end(), {Value::entity(e.ent_id()), Value::integer(7), Value::integer(8), Value::integer(9)});
    EXPECT_EQ(roots, expected);
}

}  // namespace
}  // namespace brov::game::level
