/*
 * Exercises the host through its public calls: name caches, field access, host operations, touch
 * queueing, callback arguments, garbage collection roots and the shared model list. Most tests
 * build a `HostFixture` for one rules profile, act through its host and then inspect return
 * values, queues or table cells. The fixture's builtin set counts lookups, which makes caching
 * visible, and a recording hook class does the same for calls into other subsystems. Tests that
 * depend on the game run over a table of profiles with a fresh fixture for each case.
 */
#include "game/host/game_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "base/internal_error.h"
#include "game/host/game_host_testing.h"
#include "game/host/level_state.h"
#include "game/host_hooks/game_host_hooks_testing.h"
#include "gsc/vm/collect.h"
#include "gsc/vm/vm.h"

namespace brov::game::host {
namespace {

using entity::EntityHandle;
using gsc::Value;
using testing::HostFixture;

// The result depends on the argument count, so a test sees both that the handler ran and that the
// arguments arrived: none gives 7, two give 9.
gsc::VmResult<Value> answer_seven(GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver, std::span<const Value> args) {
    return Value::integer(7 + static_cast<std::int32_t>(args.size()));
}

constexpr std::array<BuiltinEntry, 1> SEVEN = {{{"seven", answer_seven}}};

// The handler must run on all three calls, and only the name lookup is cached. A cached result
// would also give 9, but the host stores only the handler.
TEST(GameHostBuiltins, AKnownBuiltinIsLookedUpOnceAndCalledEveryTime) {
    HostFixture f(RULES_COD2, SEVEN);
    const std::array<Value, 2> args{Value::integer(1), Value::integer(2)};
    for (int call = 0; call < 3; ++call) {
        gsc::VmResult<Value> r = f.host->call_builtin(f.ctx, f.atom("seven"), gsc::Receiver::none(), args);
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, Value::integer(9));
    }
    // `lookups` counts calls of the virtual `find`, which the host reaches only for a slot it has
    // not resolved.
    EXPECT_EQ(f.builtins.lookups, 1);
}

// A failed lookup has to be remembered just like a successful one, while the error is made anew on
// each call.
TEST(GameHostBuiltins, AnUnknownBuiltinIsMissingOnEveryCallButLookedUpOnce) {
    HostFixture f(RULES_COD4, SEVEN);
    const gsc::Atom name = f.atom("nosuchbuiltin");
    for (int call = 0; call < 3; ++call) {
        gsc::VmResult<Value> r = f.host->call_builtin(f.ctx, name, gsc::Receiver::none(), {});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), gsc::VmError::missing_builtin(name));
    }
    // Checked before the call with "Seven" below, since that is a different atom with its own slot
    // and adds a lookup.
    EXPECT_EQ(f.builtins.lookups, 1);
    // Script names match without regard to letter case, builtins too.
    EXPECT_TRUE(f.host->call_builtin(f.ctx, f.atom("Seven"), gsc::Receiver::none(), {}));
}

TEST(GameHostBuiltins, ABuiltinOfAnotherGameIsRefusedWithItsName) {
    // The host runs the CoD4 rules with a builtin set that says it belongs to CoD2. The name is
    // found and cached as usual, and the refusal comes from comparing the two games on each call.
    HostFixture f(RULES_COD4, GameKind::Cod2, SEVEN);
    for (int call = 0; call < 2; ++call) {
        gsc::VmResult<Value> r = f.host->call_builtin(f.ctx, f.atom("seven"), gsc::Receiver::none(), {});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), gsc::VmError::custom("seven: not on this game's host"));
    }
    EXPECT_EQ(f.builtins.lookups, 1);
}

TEST(GameHostBuiltins, ANewAtomTableEmptiesTheCache) {
    HostFixture f(RULES_COD2, SEVEN);
    ASSERT_TRUE(f.host->call_builtin(f.ctx, f.atom("seven"), gsc::Receiver::none(), {}));

    // The same atom number in a table of another number is resolved afresh.
    gsc::AtomTable other;
    // Shares the heap and both queues with the fixture and differs only in the atom table, so a
    // change in the outcome can come only from that table.
    gsc::vm::ScriptCtx other_ctx{other, f.heap, f.notifies, f.calls, gsc::StructId{}, gsc::ArrayId{}};
    const gsc::Atom unknown = other.intern_exact("unknown");
    // The test means something only if both tables give the same id: a slot left from the first
    // table would then run `answer_seven` for "unknown" instead of failing.
    ASSERT_EQ(unknown.id, f.atom("seven").id);
    gsc::VmResult<Value> r = f.host->call_builtin(other_ctx, unknown, gsc::Receiver::none(), {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), gsc::VmError::missing_builtin(unknown));
    // One lookup for each table.
    EXPECT_EQ(f.builtins.lookups, 2);
}

// A refusal has to show twice, as the error returned and as the old value still in place, because
// a write that fails after storing would pass a check of the error alone.
TEST(GameHostFields, ReadOnlyEntityFieldsAreRefusedAndKeepTheirValue) {
    struct Case {
        const RulesProfile* rules;
        const char* field;
        bool on_hud;
        bool refused;
    };
    // `vehicletype` is read-only on UO alone, so it appears with the other profiles as a writable
    // field. The HUD rows show that the same names can be written on a HUD element, as the rule
    // covers entity numbers only.
    const Case cases[] = {
        {&RULES_COD2, "model", false, true},         {&RULES_COD2, "classname", false, true},
        {&RULES_COD2, "spawnflags", false, true},    {&RULES_COD2, "model", true, false},
        {&RULES_COD2, "targetname", false, false},   {&RULES_COD1_1_1, "vehicletype", false, false},
        {&RULES_COD1_1_5, "vehicletype", false, false}, {&RULES_UO, "vehicletype", false, true},
        {&RULES_COD2, "vehicletype", false, false},  {&RULES_COD4, "vehicletype", false, false},
        {&RULES_UO, "vehicletype", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + (c.on_hud ? " on a HUD element" : "") + " on profile " +
                     std::to_string(static_cast<int>(c.rules->profile)));
        HostFixture f(*c.rules);
        const EntityHandle h = c.on_hud ? f.place_hud() : f.spawn();
        const gsc::Atom field = f.atom(c.field);
        // "spawnflags" is an integer field; the others take texts.
        const bool integer = std::string_view(c.field) == "spawnflags" && !c.on_hud;
        // The values differ in each case, so the read at the end tells a kept value from an
        // overwritten one.
        const Value before = integer ? Value::integer(1) : f.str("before");
        const Value after = integer ? Value::integer(2) : f.str("after");
        // The unchecked write skips the read-only rule, which is how a protected field gets its
        // starting value here.
        f.host->set_field_unchecked(f.ctx, h.number, h.generation, field, before);

        Outcome<void, gsc::VmError> r = f.host->set_field(f.ctx, h.number, h.generation, field, after);
        const Value now = f.host->get_field(f.ctx, h.number, h.generation, field);
        if (c.refused) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), gsc::VmError::custom("Tried to set a read only entity field"));
            EXPECT_EQ(now, before);
        } else {
            EXPECT_TRUE(r);
            EXPECT_EQ(now, after);
        }
    }
}

// Follows one write to each place a field can live and looks at the storage directly, not just
// through `get_field`, which would also succeed if a value sat in the wrong place consistently.
TEST(GameHostFields, NamesReachCellsClientCellsOrTheStruct) {
    HostFixture f(RULES_COD2);
    const EntityHandle e = f.spawn();
    const EntityHandle client = *f.table().init_client_entity(f.ctx, 3, nullptr);
    // On CoD2 `speed` is a plain script field, kept in the entity's struct.
    f.host->set_field_unchecked(f.ctx, e.number, e.generation, f.atom("speed"), Value::integer(40));
    EXPECT_EQ(f.heap.struct_get(f.table().get(e.number, e.generation)->script_struct, f.atom("speed")),
              Value::integer(40));
    f.host->set_field_unchecked(f.ctx, e.number, e.generation, f.atom("count"), Value::integer(5));
    // The cell index is taken from the same field map the host was built with, so the test does
    // not depend on the position of `count`.
    const std::uint32_t count_cell = entity::testing::fixture_field_name_maps().entity("count").index;
    EXPECT_EQ(f.table().get(e.number, e.generation)->cells.at(count_cell), Value::integer(5));
    f.host->set_field_unchecked(f.ctx, client.number, client.generation, f.atom("score"), Value::integer(12));
    EXPECT_EQ(f.table().get(client.number, client.generation)->client_cells->at(entity::CLIENT_SCORE),
              Value::integer(12));
    // Nothing here wrote `sessionteam`; the value comes from `init_client_entity`.
    EXPECT_EQ(f.host->get_field(f.ctx, client.number, client.generation, f.atom("sessionteam")), f.str("spectator"));
    // A client field of an entity that is no client holds nothing.
    f.host->set_field_unchecked(f.ctx, e.number, e.generation, f.atom("score"), Value::integer(1));
    // The result is an Undefined value and not `nullopt`: the entity is live, and only the field
    // has nothing to give. The reads after the release below show the other case.
    EXPECT_EQ(f.host->read_field(f.ctx, e.number, e.generation, f.atom("score")), Value());

    // Gone entities: none from read_field, Undefined from get_field, writes
    // dropped.
    f.table().release_entity_number(e.number, e.generation);
    EXPECT_EQ(f.host->read_field(f.ctx, e.number, e.generation, f.atom("count")), std::nullopt);
    EXPECT_EQ(f.host->get_field(f.ctx, e.number, e.generation, f.atom("count")), Value());
    EXPECT_NO_THROW(f.host->set_field_unchecked(f.ctx, e.number, e.generation, f.atom("count"), Value()));
    // No entity was made under this number, so the read finds none in the same way as for the
    // released one.
    EXPECT_EQ(f.host->read_field(f.ctx, 1500, 0, f.atom("x")), std::nullopt);
}

// As `color` and `alpha` share a cell, writing one must leave the other's part alone. The colour
// is written first and read after the alpha write to show that.
TEST(GameHostFields, HudElementsReadTheirCellsThroughTheGamesHudMap) {
    HostFixture f(RULES_COD4);
    const EntityHandle hud = f.place_hud();
    // "color" and "alpha" share one packed cell.
    f.host->set_field_unchecked(f.ctx, hud.number, hud.generation, f.atom("color"),
                                Value::vector(math::Vec3{1.0f, 0.0f, 1.0f}));
    f.host->set_field_unchecked(f.ctx, hud.number, hud.generation, f.atom("alpha"), Value::integer(1));
    EXPECT_EQ(f.host->get_field(f.ctx, hud.number, hud.generation, f.atom("color")),
              Value::vector(math::Vec3{1.0f, 0.0f, 1.0f}));
    // Alpha was written as the integer 1 and reads back as the float 1.0, because the value is
    // rebuilt from the packed cell.
    EXPECT_EQ(f.host->get_field(f.ctx, hud.number, hud.generation, f.atom("alpha")), Value::number(1.0f));
    f.host->set_field_unchecked(f.ctx, hud.number, hud.generation, f.atom("x"), Value::number(1.5f));
    EXPECT_EQ(f.host->get_field(f.ctx, hud.number, hud.generation, f.atom("x")), Value::number(1.5f));
    f.host->set_field_unchecked(f.ctx, hud.number, hud.generation, f.atom("mine"), Value::integer(2));
    EXPECT_EQ(f.host->get_field(f.ctx, hud.number, hud.generation, f.atom("mine")), Value::integer(2));
}

// Turns each hook call into a line of text, so that one comparison of `seen` checks which hooks
// ran, in what order and with which number.
struct RecordingHooks : testing::GameHostHooksTesting {
    void radius_damage(GameHost&, gsc::vm::ScriptCtx&) override { seen.push_back("radius"); }
    void vehicle_occupant_damage(GameHost&, gsc::vm::ScriptCtx&) override { seen.push_back("vehicle"); }
    void cod4_radius_damage(GameHost&, gsc::vm::ScriptCtx&) override { seen.push_back("cod4 radius"); }
    void spectator_scoreboard(GameHost&, gsc::vm::ScriptCtx&, std::int32_t n) override {
        seen.push_back("scoreboard " + std::to_string(n));
    }
    void placement_written(GameHost&, gsc::vm::ScriptCtx&, EntityHandle h, PlacementField) override {
        seen.push_back("placed " + std::to_string(h.number));
    }
    std::vector<std::string> seen;
};

TEST(GameHostOps, HostOperationsAndPlacementWritesReachTheHooks) {
    HostFixture f(RULES_COD4);
    RecordingHooks hooks;
    // A second host is built because this test needs its own hooks. It keeps references to `hooks`
    // and `f.builtins`, which are declared earlier and so are destroyed after it.
    GameHost host(RULES_COD4, entity::testing::fixture_field_name_maps(), f.builtins, hooks);
    // The cast makes -1 arrive as 4294967295, the form in which operations reach the host. The
    // last one, -4, names no routine and must leave no line in `seen`.
    for (std::int32_t op : {-1, -2, -3, 0, 5, -4}) host.run_host_op(f.ctx, static_cast<std::uint32_t>(op));
    const EntityHandle e = *host.table().spawn_entity(f.ctx);
    host.set_field_unchecked(f.ctx, e.number, e.generation, f.atom("origin"), Value::vector(math::Vec3{1.0f, 2.0f, 3.0f}));
    host.set_field_unchecked(f.ctx, e.number, e.generation, f.atom("angles"), Value::vector(math::Vec3{0.0f, 90.0f, 0.0f}));
    host.set_field_unchecked(f.ctx, e.number, e.generation, f.atom("count"), Value::integer(1));
    // There are four writes' worth of setup but only two "placed" lines: `origin` and `angles`
    // move the entity, and `count` does not. 72 is the number this table gives its first spawned
    // entity.
    EXPECT_EQ(hooks.seen, (std::vector<std::string>{"radius", "vehicle", "cod4 radius", "scoreboard 0",
                                                    "scoreboard 5", "placed 72", "placed 72"}));
}

// The refused record uses entity 81, so it would show at the back of the list if it were stored.
// The last accepted one has `i` = 255, and 255 % 64 is 63.
TEST(GameHostTouch, TheTouchListTakes256RecordsAndRefusesTheNext) {
    HostFixture f(RULES_COD1_1_5);
    for (std::uint32_t i = 0; i < TOUCH_LIST_CAP; ++i) {
        EXPECT_TRUE(f.host->script.push_touch_record(TouchRecord{EntityHandle{80, 0}, EntityHandle{i % 64, 0}}));
    }
    EXPECT_FALSE(f.host->script.push_touch_record(TouchRecord{EntityHandle{81, 0}, EntityHandle{1, 0}}));
    ASSERT_EQ(f.host->script.touches.size(), TOUCH_LIST_CAP);
    EXPECT_EQ(f.host->script.touches.back(), (TouchRecord{EntityHandle{80, 0}, EntityHandle{63, 0}}));
}

TEST(GameHostTouch, TouchesQueueTwoNotifiesPerLiveOther) {
    HostFixture f(RULES_COD4);
    EntityHandle h80, h81, h82;
    // Spawns until a number passes 82, because the test needs entities at known numbers and the
    // table picks them.
    for (EntityHandle h = f.spawn(); h.number <= 82; h = f.spawn()) {
        if (h.number == 80) h80 = h;
        if (h.number == 81) h81 = h;
        if (h.number == 82) h82 = h;
    }
    // Leaves 82 as a number that was valid once, next to 2000, which never was; both must be
    // skipped.
    f.table().release_entity_number(h82.number, h82.generation);

    const std::array<std::uint32_t, 3> others{81, 2000, 82};
    f.host->dispatch_touch(80, others);
    // Of the three numbers only 81 is live, which makes one pair: first the notify to 80 and then
    // the one to 81.
    ASSERT_EQ(f.host->script.pending_notifies.size(), 2u);
    const PendingNotify& first = f.host->script.pending_notifies[0];
    const PendingNotify& second = f.host->script.pending_notifies[1];
    EXPECT_EQ(first.event, "touch");
    EXPECT_EQ(first.receiver, h80);
    EXPECT_EQ(first.args, (std::vector<Value>{Value::entity(h81.ent_id())}));
    EXPECT_EQ(second.event, "touch");
    EXPECT_EQ(second.receiver, h81);
    EXPECT_EQ(second.args, (std::vector<Value>{Value::entity(h80.ent_id())}));

    // A free toucher touches nothing.
    f.host->script.pending_notifies.clear();
    // The same list is used, but now the toucher is the released number and then one out of range.
    // Neither may queue anything, although 81 in the list is still live.
    f.host->dispatch_touch(82, others);
    f.host->dispatch_touch(5000, others);
    EXPECT_TRUE(f.host->script.pending_notifies.empty());
}

TEST(GameHostTouch, TouchesOfManyOthersFollowTheQueueInPairsWithEveryArgumentTheirOwn) {
    HostFixture f(RULES_COD1_1_5);
    std::vector<EntityHandle> spawned;
    // Keeps the handles from 84 upwards and stops once a number passes 90, so the handles used
    // below come from the table and are not assumed.
    for (EntityHandle h = f.spawn(); h.number <= 90; h = f.spawn()) {
        if (h.number >= 84) spawned.push_back(h);
    }
    ASSERT_GE(spawned.size(), 5u);
    const EntityHandle self = spawned[0];
    // A notify already queued stays first, and the pairs go after it, one
    // pair a live other, in the order of the list.
    f.host->script.pending_notifies.push_back(PendingNotify{"trigger", spawned[4], {Value::integer(7)}});
    // Out of number order, with a dead number in the middle and `spawned[1]` twice. The result
    // must follow the list as given, without sorting or removing duplicates.
    const std::array<std::uint32_t, 5> others{spawned[3].number, spawned[1].number, 4000, spawned[2].number,
                                              spawned[1].number};
    f.host->dispatch_touch(self.number, others);
    const std::vector<PendingNotify>& queue = f.host->script.pending_notifies;
    // One notify was there before, and four live entries add two each: 1 + 2 * 4 = 9.
    ASSERT_EQ(queue.size(), 9u);
    EXPECT_EQ(queue[0].event, "trigger");
    EXPECT_EQ(queue[0].receiver, spawned[4]);
    EXPECT_EQ(queue[0].args, (std::vector<Value>{Value::integer(7)}));
    const std::array<EntityHandle, 4> touched{spawned[3], spawned[1], spawned[2], spawned[1]};
    for (std::size_t i = 0; i < touched.size(); ++i) {
        // Pair `i` starts after the earlier notify: pair 0 is at 1 and 2, pair 3 at 7 and 8.
        const PendingNotify& to_self = queue[1 + 2 * i];
        const PendingNotify& to_other = queue[2 + 2 * i];
        EXPECT_EQ(to_self.event, "touch") << "pair " << i;
        EXPECT_EQ(to_self.receiver, self) << "pair " << i;
        EXPECT_EQ(to_self.args, (std::vector<Value>{Value::entity(touched[i].ent_id())})) << "pair " << i;
        EXPECT_EQ(to_other.event, "touch") << "pair " << i;
        EXPECT_EQ(to_other.receiver, touched[i]) << "pair " << i;
        EXPECT_EQ(to_other.args, (std::vector<Value>{Value::entity(self.ent_id())})) << "pair " << i;
    }
}

TEST(GameHostCallbacks, DamageAndDeathCallbacksGetTheExtraIntegersWhereTheProfileAsks) {
    struct Case {
        const RulesProfile* rules;
        const char* callback;
        std::vector<Value> extra;
    };
    // `extra` lists only what must be appended. The lower-case name shows that callback names
    // match exactly, and the CoD1 and UO rows show that the profile is asked before the name.
    const Case cases[] = {
        {&RULES_COD4, "CodeCallback_PlayerKilled", {Value::integer(11), Value::integer(22)}},
        {&RULES_COD4, "CodeCallback_PlayerDamage", {Value::integer(11)}},
        {&RULES_COD2, "CodeCallback_PlayerKilled", {Value::integer(11), Value::integer(22)}},
        {&RULES_COD4, "CodeCallback_PlayerConnect", {}},
        {&RULES_COD4, "codecallback_playerkilled", {}},
        {&RULES_COD1_1_1, "CodeCallback_PlayerKilled", {}},
        {&RULES_UO, "CodeCallback_PlayerDamage", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.callback);
        HostFixture f(*c.rules);
        f.host->host_variant = level::new_host_variant(*c.rules);
        // Each function gives null when the variant is not its game's, so the loop fills whichever
        // record exists. The values are 11 for the lag and 22 for the death animation, different
        // so that a swap would show.
        for (level::PlayerCallbackValues* values : {cod2::player_callback_values(f.host->host_variant),
                                                    cod4::player_callback_values(f.host->host_variant)}) {
            if (values) *values = {11, 22};
        }
        // Stands for the arguments a callback already has; they must stay in front, unchanged.
        const std::vector<Value> usual{Value::integer(1), f.str("MOD_RIFLE_BULLET")};
        std::vector<Value> expected = usual;
        expected.insert(expected.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(f.host->extra_callback_args(c.callback, usual), expected);
    }
}

TEST(GameHostPrint, ExactlyThePrintLikeBuiltinsArePrintBuiltins) {
    HostFixture f(RULES_COD2);
    for (const char* name : {"print", "assert", "println", "iprintln", "logprint", "assertex", "logstring",
                             "assertmsg", "isdefined", "iprintlnbold"}) {
        EXPECT_TRUE(f.host->is_print_builtin(f.ctx, f.atom(name))) << name;
    }
    // Near misses: other letter case, a longer word, a trailing space and real builtins that do
    // not print. Each fails because the names are compared in full and by exact bytes.
    for (const char* name : {"Print", "printf", "iprintlnBold", "isplayer", "spawnstruct", "", "assert "}) {
        EXPECT_FALSE(f.host->is_print_builtin(f.ctx, f.atom(name))) << name;
    }
}

// The entity is spawned before the client and the world last, so the expected order of client,
// entity, HUD element and world cannot come from creation order alone for the first two.
TEST(GameHostRoots, RootsComeInTableOrderThenTheDeferredQueues) {
    HostFixture f(RULES_COD2);
    const EntityHandle e = f.spawn();
    f.host->set_field_unchecked(f.ctx, e.number, e.generation, f.atom("count"), Value::integer(4));
    const EntityHandle client = *f.table().init_client_entity(f.ctx, 2, nullptr);
    const EntityHandle hud = f.place_hud();
    f.table().spawn_worldspawn(f.ctx);
    f.host->script.deferred_calls.push_back(gsc::vm::CallRow{{Value::integer(100), Value::integer(101)}, 0, 0, {}, {}});
    f.host->script.deferred_notifies.push_back(
        gsc::vm::NotifyRow{gsc::Receiver::none(), f.atom("done"), {Value::integer(200)}});

    std::vector<Value> expected;
    // Each subject gives its script struct first and then its cells. A client's own cells follow
    // as a third group and are added separately below.
    const auto add = [&](gsc::StructId s, const std::vector<Value>& cells) {
        expected.push_back(Value::structure(s));
        expected.insert(expected.end(), cells.begin(), cells.end());
    };
    const entity::GameEntity* c = f.table().get(client.number, client.generation);
    add(c->script_struct, c->cells);
    expected.insert(expected.end(), c->client_cells->begin(), c->client_cells->end());
    const entity::GameEntity* ent = f.table().get(e.number, e.generation);
    add(ent->script_struct, ent->cells);
    const entity::HudElem* h = f.table().hud_elem(hud.number, hud.generation);
    add(h->script_struct, h->cells);
    const entity::GameEntity* w = f.table().get(world::ENTITY_NUM_WORLD, 0);
    add(w->script_struct, w->cells);
    // The two arguments of the deferred call come before the one of the deferred notify, as
    // `gc_roots` walks the queues in that order.
    expected.insert(expected.end(), {Value::integer(100), Value::integer(101), Value::integer(200)});

    // The -1 shows that roots are added to what the caller already has. If the host cleared the
    // vector, the erase below would remove a real root and the comparison would fail.
    std::vector<Value> roots{Value::integer(-1)};
    f.host->gc_roots(roots);
    roots.erase(roots.begin());
    EXPECT_EQ(roots, expected);
}

// Uses a whole `Vm` in place of the fixture, because the collection itself has to run with the
// host as a source of roots.
TEST(GameHostRoots, ACollectionKeepsAStructHeldOnlyByAnEntityCell) {
    gsc::vm::Vm vm = gsc::vm::create_vm();
    gsc::vm::NotifyQueue notifies;
    gsc::vm::CallQueue calls;
    gsc::vm::ScriptCtx ctx{vm.atoms(), vm.heap(), notifies, calls, vm.level(), vm.game()};
    testing::CountingBuiltinSet builtins(GameKind::Cod1, {});
    testing::GameHostHooksTesting hooks;
    GameHost host(RULES_COD1_1_1, entity::testing::fixture_field_name_maps(), builtins, hooks);

    const EntityHandle e = *host.table().spawn_entity(ctx);
    const gsc::StructId held = vm.heap().alloc_struct();
    const gsc::Atom mark = vm.atoms().intern_exact("mark");
    vm.heap().struct_set(held, mark, Value::integer(1));
    // Nothing refers to this struct, so it is the control: without it the test would also pass if
    // the collection freed nothing.
    const gsc::StructId loose = vm.heap().alloc_struct();
    vm.heap().struct_set(loose, mark, Value::integer(2));
    // No entity field takes a struct; the cell holds one only when put there
    // directly.
    host.table().get(e.number, e.generation)->cells.at(8) = Value::structure(held);

    vm.collect(host);

    EXPECT_EQ(vm.heap().struct_get(held, mark), Value::integer(1));
    EXPECT_EQ(vm.heap().struct_get(loose, mark), Value());
    // Reading Undefined could also mean an empty struct, so the free list is checked too: the
    // loose id must be on it and the held one must not.
    const std::vector<std::uint32_t>& free_ids = vm.heap().free_structs;
    EXPECT_NE(std::find(free_ids.begin(), free_ids.end(), loose.id), free_ids.end());
    EXPECT_EQ(std::find(free_ids.begin(), free_ids.end(), held.id), free_ids.end());
}

TEST(GameHostScriptStructs, OnlyCod2AndCod4HostsHaveScriptStructBlocks) {
    for (const RulesProfile* rules : {&RULES_COD1_1_1, &RULES_COD1_1_5, &RULES_UO}) {
        HostFixture f(*rules);
        // Caught by hand so that the message can be compared as well as the type; reaching
        // `ADD_FAILURE` means nothing was thrown.
        try {
            f.host->script_struct_blocks();
            ADD_FAILURE() << "no internal error";
        } catch (const InternalError& e) {
            EXPECT_STREQ(e.what(), "script_struct blocks on a CoD1 host");
        }
    }
    for (const RulesProfile* rules : {&RULES_COD2, &RULES_COD4}) {
        HostFixture f(*rules);
        // The block is added through the returned reference and counted through a second call,
        // which shows that the host hands out its own vector and not a copy.
        f.host->script_struct_blocks().push_back({{"origin", "0 0 0"}});
        EXPECT_EQ(f.host->script_struct_blocks().size(), 1u);
    }
}

TEST(GameHostLiveModels, TheListIsSharedUntilTheTableOrTheWatchedFieldsChange) {
    HostFixture f(RULES_COD2);
    const EntityHandle a = f.spawn();
    const EntityHandle b = f.spawn();
    std::shared_ptr<const LiveModelList> first = f.host->live_entity_list(f.ctx);
    EXPECT_TRUE(first->empty());
    // Comparing shared pointers compares addresses, so this asks for the very same list and not
    // merely one with equal contents.
    EXPECT_EQ(f.host->live_entity_list(f.ctx), first);
    // Reads of other fields change nothing.
    f.host->get_field(f.ctx, a.number, a.generation, f.atom("classname"));
    EXPECT_EQ(f.host->live_entity_list(f.ctx), first);

    f.host->set_field_unchecked(f.ctx, a.number, a.generation, f.atom("classname"), f.str("script_model"));
    f.host->set_field_unchecked(f.ctx, a.number, a.generation, f.atom("model"), f.str("xmodel/crate"));
    // Entity `b` gets a model but another class name, so it must stay out of the list.
    f.host->set_field_unchecked(f.ctx, b.number, b.generation, f.atom("classname"), f.str("script_origin"));
    f.host->set_field_unchecked(f.ctx, b.number, b.generation, f.atom("model"), f.str("xmodel/barrel"));
    std::shared_ptr<const LiveModelList> second = f.host->live_entity_list(f.ctx);
    EXPECT_NE(second, first);
    ASSERT_EQ(second->size(), 1u);
    EXPECT_EQ((*second)[0].handle, a);
    EXPECT_EQ((*second)[0].model, "xmodel/crate");
    // The rebuild stored its key as well, so the next call shares the new list.
    EXPECT_EQ(f.host->live_entity_list(f.ctx), second);

    // A model that is not a string leaves the entity out.
    f.host->set_field_unchecked(f.ctx, a.number, a.generation, f.atom("model"), Value::localized(f.atom("crate")));
    // The class name is still "script_model"; only the kind of the model value changed. That write
    // also had to be counted, or the old list with one entry would come back.
    EXPECT_TRUE(f.host->live_entity_list(f.ctx)->empty());
}

// Of these three errors only the missing tag names the tag and the parent's model in its text; the
// other two have fixed texts.
TEST(GameHostLinks, ALinkFailureBecomesACustomScriptError) {
    EXPECT_EQ(link_error_to_script_error(LinkError::ParentHasNoModel, "", ""),
              gsc::VmError::custom("failed to link entity since parent has no model"));
    EXPECT_EQ(link_error_to_script_error(LinkError::TagMissing, "tag_origin", "xmodel/crate"),
              gsc::VmError::custom("failed to link entity since tag 'tag_origin' does not exist in parent model "
                                   "'xmodel/crate'"));
    EXPECT_EQ(link_error_to_script_error(LinkError::Cycle, "", ""),
              gsc::VmError::custom("failed to link entity due to link cycle"));
}

}  // namespace
}  // namespace brov::game::host
