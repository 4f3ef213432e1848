/*
 * Feeds the objective readers a level whose entities, script fields and objective slots are
 * written by hand, then checks the returned inputs and the memory left behind. A typical test
 * builds an `ObjinLevel`, fills in its state and calls its `read`, which makes a fresh scene but
 * keeps the same memory, so successive reads act as successive frames. Script lookups by name go
 * through a replaced "getentarray" that answers from a shared table. Building the fixture clears
 * that table, so a test must fill it afterwards.
 */
#include "bots/cod1/objectives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/internal_error.h"
#include "bots/cod1/world_testing.h"
#include "game/cod1/frame_testing.h"
#include "game/cod1/player_rules.h"
#include "game/fields/write.h"
#include "game/host/game_host.h"
#include "game/item_registry.h"
#include "game/script/context.h"
#include "game/script/touch_testing.h"
#include "game/trigger/trigger.h"
#include "gsc/vm/throwaway_ctx.h"
#include "nav/probe.h"

namespace brov::bots::cod1 {
namespace {

using game::entity::EntityHandle;
using gsc::Value;

// What the test's "getentarray" answers, by name; with `objin_no_array`
// set it answers an Int.
std::map<std::string, std::vector<EntityHandle>, std::less<>>& objin_found() {
    // Static because the replacement builtin is a plain function with no object to hold state.
    // `std::less<>` lets `find` take the atom's text as it is, without first making a
    // `std::string`.
    static std::map<std::string, std::vector<EntityHandle>, std::less<>> found;
    return found;
}
bool& objin_no_array() {
    static bool on = false;
    return on;
}

// Looks entities up by the name alone. The second argument, the key, must be present but its value
// is ignored, so a test cannot tell a lookup by "targetname" from one by another key.
gsc::VmResult<Value> objin_getentarray(game::host::GameHost&, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                       std::span<const Value> args) {
    // The count is tested first, so `args[0]` is not touched on an empty argument list.
    if (args.size() != 2 || args[0].kind() != gsc::ValueKind::String) {
        return gsc::VmError::custom("getentarray: the test expects a name and a key");
    }
    if (objin_no_array()) return Value::integer(1);
    const gsc::ArrayId a = ctx.new_array();
    auto it = objin_found().find(ctx.atoms().text(args[0].as_atom()));
    // A name missing from the table still gives an array, an empty one. Tests can therefore list
    // just the names they care about.
    if (it != objin_found().end()) {
        for (std::size_t i = 0; i < it->second.size(); ++i) {
            // Entities keep the order of the vector, with integer keys counting from 0.
            ctx.array_set(a, gsc::ArrayKey::int_key(static_cast<std::int32_t>(i)), Value::entity(it->second[i].ent_id()));
        }
    }
    return Value::array(a);
}

// Puts the test's "getentarray" into the CoD 1.1 set while a test runs.
class ObjinGetEntArray {
public:
    ObjinGetEntArray()
        : entry_(const_cast<game::host::BuiltinSet*>(game::RULES_COD1_1_1.builtin_set())->entry("getentarray")),
          saved_(entry_->fn) {
        // The builtin set is shared by the whole process, so the swap is seen by every level using
        // it until the destructor puts the old function back. Clearing the table and the flag here
        // keeps one test's answers out of the next.
        entry_->fn = &objin_getentarray;
        objin_found().clear();
        objin_no_array() = false;
    }
    ~ObjinGetEntArray() { entry_->fn = saved_; }
    // A copy would write the saved function back a second time, when it is destroyed itself.
    ObjinGetEntArray(const ObjinGetEntArray&) = delete;
    ObjinGetEntArray& operator=(const ObjinGetEntArray&) = delete;

private:
    // Must stay declared before `saved_`: members are initialised in this order, and `saved_`
    // reads through `entry_`.
    game::host::BuiltinEntry* entry_;
    game::host::BuiltinFn saved_;
};

// A base of its own so that `ObjinLevel` can list it first. The builtin is then replaced before
// the level base is constructed and restored after that base is gone.
struct ObjinDouble {
    ObjinGetEntArray getentarray;
};

// The printing room level with objective entities made by hand and the
// scripts' state written into the VM's heap.
struct ObjinLevel : ObjinDouble, game::script::testing::TouchLevel {
    // Outlives the single `read`, so a test can seed it beforehand, watch it change between frames
    // and inspect it at the end.
    ObjectiveMemoryCod1 memory;
    std::vector<std::optional<game::weapon::WeaponDef>> weapons;

    // Spawns an entity and gives it a trigger box. `mins` and `maxs` are relative to `origin`: at
    // (100, 0, 0) with x from -32 to 32, the box covers x 68 to 132 in the world.
    EntityHandle thing(const math::Vec3& origin, const math::Vec3& mins = {-8, -8, 0},
                       const math::Vec3& maxs = {8, 8, 16}) {
        gsc::vm::ThrowawayCtx scratch(level->vm);
        const EntityHandle h = *state().table().spawn_entity(scratch.ctx);
        field(h, "origin", Value::vector(origin));
        game::trigger::insert_trigger(state().triggers, h, game::trigger::TriggerShape{0, 0, mins, maxs},
                                      game::trigger::TriggerKind::Multiple, false, 500);
        return h;
    }
    void field(EntityHandle h, std::string_view name, const Value& v) {
        gsc::vm::ThrowawayCtx scratch(level->vm);
        // The write's result tests true on failure, and the message then names the field.
        EXPECT_FALSE(game::fields::write_script_field(state(), scratch.ctx, h.number, h.generation,
                                                      game::script::intern(scratch.ctx, name), v))
            << name;
    }
    // Writes to the scripts' level object, where the plant flag, the retrieval objectives and the
    // bases are set. Team names go through `game_entry` into the separate game array.
    void level_field(std::string_view name, const Value& v) {
        gsc::vm::ThrowawayCtx scratch(level->vm);
        scratch.ctx.struct_set(level->vm.level(), game::script::intern(scratch.ctx, name), v);
    }
    void game_entry(std::string_view name, const Value& v) {
        gsc::vm::ThrowawayCtx scratch(level->vm);
        scratch.ctx.array_set(level->vm.game(), gsc::ArrayKey::str_key(game::script::intern(scratch.ctx, name)), v);
    }
    Value array(const std::vector<Value>& values) {
        gsc::vm::ThrowawayCtx scratch(level->vm);
        const gsc::ArrayId a = scratch.ctx.new_array();
        for (std::size_t i = 0; i < values.size(); ++i) {
            scratch.ctx.array_set(a, gsc::ArrayKey::int_key(static_cast<std::int32_t>(i)), values[i]);
        }
        return Value::array(a);
    }
    static Value ent(EntityHandle h) { return Value::entity(h.ent_id()); }

    // An item entity of item number `item` with its item word.
    EntityHandle item(const math::Vec3& origin, std::uint32_t number, std::int32_t word = 0) {
        const EntityHandle h = thing(origin);
        game::entity::KindState record;
        // The item number sits in the second byte of the word, so item 3 becomes 0x300. The mask
        // keeps numbers within 0 to 255.
        record.index_word = (number & 0xFFu) << 8;
        record.clip_count = word;
        // Replaces the whole kind state, so flags a test wants on the item must be set after this
        // call.
        state().table().get(h.number, h.generation)->kind_state = record;
        return h;
    }

    // Reads one frame at time `now`. The graph stays null, and `with_world` false also takes away
    // the collision world. The scene borrows `weapons` as a span, so the vector must be filled
    // before the call.
    Cod1ObjectiveInputs read(std::string_view gametype, std::int32_t now = 0, bool with_world = true) {
        ObjectiveScene scene;
        scene.level = &*level;
        scene.gametype = gametype;
        scene.now = now;
        scene.client_count = 64;
        scene.world = with_world ? &level->world->collision : nullptr;
        scene.weapons = weapons;
        scene.client_position = [](std::uint64_t slot) -> std::optional<math::Vec3> {
            // Slot 1 is the sole client with a position, which is why the retrieval test names
            // entity 1 as the carrier.
            if (slot == 1) return math::Vec3{5, 6, 7};
            return std::nullopt;
        };
        return read_objective_inputs(scene, memory);
    }
};

// The zone's box is the trigger's box moved to its origin, and the walk point is the middle of
// that box's floor. "axis" reads as 1 and "allies" as 2.
TEST(BotObjectiveInputs, SearchAndDestroyZonesAndTeams) {
    ObjinLevel t;
    ASSERT_TRUE(t.level);
    objin_found()["bombzone_A"] = {t.thing({100, 0, 0}, {-32, -32, 0}, {32, 32, 64})};
    t.game_entry("attackers", t.text("axis"));
    t.game_entry("defenders", t.text("allies"));
    const Cod1ObjectiveInputs in = t.read("sd");
    EXPECT_EQ(in.sd.tag, bots::SD_INPUTS);
    ASSERT_EQ(in.sd.bomb_zones.size(), 1u);
    EXPECT_EQ(in.sd.bomb_zones[0].min, (math::Vec3{68, -32, 0}));
    EXPECT_EQ(in.sd.bomb_zones[0].max, (math::Vec3{132, 32, 64}));
    EXPECT_EQ(in.sd.bomb_zones[0].walk_point, (math::Vec3{100, 0, 0}));
    EXPECT_EQ(in.sd_attackers, 1u);
    EXPECT_EQ(in.sd_defenders, 2);

    // The gametype is the level's own name, byte for byte.
    const Cod1ObjectiveInputs upper = t.read("SD");
    // The zone and both team entries are still in place, so the empty result comes from the
    // gametype's spelling alone.
    EXPECT_EQ(upper.sd.tag, bots::SD_ABSENT);
    EXPECT_TRUE(upper.sd.bomb_zones.empty());
    EXPECT_EQ(upper.sd_attackers, NO_TEAM_U32);
}

// A level whose map spawns its bomb zone: the trigger_multiple named
// "bombzone_A", model x -120..-100, y -32..32, z 0..64, about its origin
// (-110, 0, 32).
TEST(BotObjectiveInputs, AMapsBombZoneIsItsTriggersBox) {
    const tools::Bsp59Map map = game::script::testing::room_with_named_trigger("bombzone_A");
    // No `ObjinLevel` here: the level's own "getentarray" has to find the trigger spawned from the
    // map.
    game::script::testing::LoadFixture loads(map);
    std::optional<game::script::Level> level = game::script::testing::load_map_level(loads, map);
    ASSERT_TRUE(level);
    ObjectiveScene scene;
    scene.level = &*level;
    scene.gametype = "sd";
    scene.client_count = 64;
    scene.world = level->world ? &level->world->collision : nullptr;
    scene.client_position = [](std::uint64_t) -> std::optional<math::Vec3> { return std::nullopt; };
    ObjectiveMemoryCod1 memory;
    const Cod1ObjectiveInputs in = read_objective_inputs(scene, memory);
    ASSERT_EQ(in.sd.bomb_zones.size(), 1u);
    // The origin is added to the model's bounds: x is -110 - 120 = -230 to -110 - 100 = -210, and
    // z is 32 + 0 = 32 to 32 + 64 = 96.
    EXPECT_EQ(in.sd.bomb_zones[0].min, (math::Vec3{-230, -32, 32}));
    EXPECT_EQ(in.sd.bomb_zones[0].max, (math::Vec3{-210, 32, 96}));
}

TEST(BotObjectiveInputs, TeamWordsAreExact) {
    const struct {
        const char* word;
        std::uint8_t code;
    } cases[] = {{"axis", 1}, {"allies", 2}, {"Allies", NO_TEAM_BYTE}, {"allied", NO_TEAM_BYTE}, {"", NO_TEAM_BYTE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(objective_team_code(c.word), c.code);
    }
    ObjinLevel t;
    ASSERT_TRUE(t.level);
    t.game_entry("attackers", t.text("Allies"));
    // The integer equals the code for allies but is no team name, so the defenders stay unset. The
    // two unset values differ: 255 for the unsigned attackers, -1 for the signed defenders.
    t.game_entry("defenders", Value::integer(2));
    const Cod1ObjectiveInputs in = t.read("sd");
    EXPECT_EQ(in.sd_attackers, NO_TEAM_U32);
    EXPECT_EQ(in.sd_defenders, NO_TEAM_I32);
}

// Undefined and the integer 0 mean not planted. A float zero counts as planted, so the flag must
// not be reduced to a numeric truth test.
TEST(BotObjectiveInputs, ThePlantFlag) {
    ObjinLevel t;
    ASSERT_TRUE(t.level);
    const EntityHandle trigger = t.thing({10, 20, 30}, {-10, -10, 0}, {10, 10, 20});
    objin_found()["bombtrigger"] = {trigger};
    const struct {
        const char* name;
        Value value;
        bool planted;
    } cases[] = {{"undefined", Value(), false},
                 {"int 0", Value::integer(0), false},
                 {"int 1", Value::integer(1), true},
                 {"float 0", Value::number(0.0f), true},
                 {"text", t.text(""), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        t.level_field("bombplanted", c.value);
        const Cod1ObjectiveInputs in = t.read("sd");
        ASSERT_EQ(in.sd.planted.has_value(), c.planted);
        if (c.planted) {
            EXPECT_EQ(in.sd.planted->bomb_origin, (math::Vec3{10, 20, 30}));
            // The centre lies halfway up the trigger's box: z runs from 30 to 50, giving 40.
            EXPECT_EQ(in.sd.planted->bomb_centre, (math::Vec3{10, 20, 40}));
        }
    }
    // With the flag set but no trigger to place the bomb, the plant is left out entirely.
    objin_found().erase("bombtrigger");
    t.level_field("bombplanted", Value::integer(1));
    EXPECT_FALSE(t.read("sd").sd.planted);
}

// The three linked entities of one objective. `object` is the one listed in the level's array, and
// its script fields lead to the other two.
struct ObjinRetrieval {
    EntityHandle object, trigger, goal;
};

// `start` goes into a script field while `now_at` places the object, so differing values make an
// objective that is away from home. The goal's box is lopsided on purpose of the checks: its
// middle is x -10, not the entity's x of 0.
ObjinRetrieval objin_retrieval(ObjinLevel& t, const math::Vec3& start, const math::Vec3& now_at) {
    ObjinRetrieval o{t.thing(now_at), t.thing(now_at, {-20, -20, 0}, {20, 20, 40}),
                     t.thing({0, 900, 0}, {-30, -10, 0}, {10, 10, 16})};
    t.field(o.object, "trigger", t.ent(o.trigger));
    t.field(o.object, "goal", t.ent(o.goal));
    t.field(o.object, "startorigin", Value::vector(start));
    return o;
}

// The cases must run in this order. The first read, at 1000, records when the object was seen
// away, and the 60 seconds count from there: at 46000, 45 have passed and 15 remain; at 71000, 70
// have passed and the result stops at 0.
TEST(BotObjectiveInputs, RetrievalReturnCountdownAndHome) {
    ObjinLevel t;
    ASSERT_TRUE(t.level);
    t.game_entry("re_attackers", t.text("allies"));
    t.game_entry("re_defenders", t.text("axis"));
    const ObjinRetrieval o = objin_retrieval(t, {100, 0, 0}, {150, 10, 0});
    t.field(o.object, "origin", Value::vector({150, 10, 0}));
    // Ties the object to objective slot 3, whose state, position, team and carrier are filled in
    // below.
    t.field(o.object, "objnum", Value::integer(3));
    t.state().objectives[3].state = game::objective::ObjectiveState::Active;
    t.state().objectives[3].position = {1, 2, 3};
    t.state().objectives[3].team = 2;
    t.state().objectives[3].entity = 1;  // bob carries it
    t.level_field("retrieval_objective", t.array({t.ent(o.object)}));

    const struct {
        std::int32_t now;
        float left;
    } cases[] = {{1000, 60.0f}, {46000, 15.0f}, {71000, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now);
        const Cod1ObjectiveInputs in = t.read("re", c.now);
        ASSERT_TRUE(in.retrieval_inputs);
        EXPECT_EQ(in.retrieval_inputs->attackers, 2);
        EXPECT_EQ(in.retrieval_inputs->defenders, 1);
        ASSERT_EQ(in.retrieval_inputs->objectives.size(), 1u);
        const RetrievalObjectiveInput& r = in.retrieval_inputs->objectives[0];
        EXPECT_TRUE(r.home_known);
        EXPECT_EQ(r.return_seconds_left, c.left);
        EXPECT_EQ(r.box_centre, (math::Vec3{150, 10, 20}));
        // The trigger's centre stands 20 above the object, and the home point is the start raised
        // by the same 20.
        EXPECT_EQ(r.home_point, (math::Vec3{100, 0, 20}));
        EXPECT_EQ(r.carrier_tag, 1u);
        EXPECT_EQ(r.held, 1);
        EXPECT_TRUE(r.carrier_valid);
        EXPECT_EQ(r.carrier_point, (math::Vec3{5, 6, 7}));
        EXPECT_TRUE(r.slot_active);
        EXPECT_EQ(r.slot_origin, (math::Vec3{1, 2, 3}));
        EXPECT_EQ(r.team, 2u);
        // Middle of the goal box's floor: x from -30 to 10 gives -10, and y from 890 to 910 gives
        // 900.
        EXPECT_EQ(r.walk_point, (math::Vec3{-10, 900, 0}));
        // The farthest goal corner lies 20 across and 10 deep of the walk point.
        EXPECT_FLOAT_EQ(r.reach, std::hypot(20.0f, 10.0f) + 16.0f);
    }
    ASSERT_EQ(t.memory.retrieval_starts.size(), 1u);
    // Later reads leave the first sighting alone; refreshing it would restart the countdown every
    // frame.
    EXPECT_EQ(t.memory.retrieval_starts[0].seen_at, 1000);
}

TEST(BotObjectiveInputs, TheStartMemoryOutlivesOtherFramesAndDropsUnmatchedStarts) {
    ObjinLevel t;
    ASSERT_TRUE(t.level);
    // Two remembered starts, of which just the second matches the object made below.
    t.memory.retrieval_starts = {{{7, 7, 7}, 100}, {{100, 0, 0}, 200}};
    const ObjinRetrieval o = objin_retrieval(t, {100, 0, 0}, {150, 10, 0});
    t.level_field("retrieval_objective", t.array({t.ent(o.object)}));
    // Another gametype's frame leaves the memory as it was.
    EXPECT_FALSE(t.read("sd", 5000).retrieval_inputs);
    EXPECT_EQ(t.memory.retrieval_starts.size(), 2u);
    const Cod1ObjectiveInputs in = t.read("re", 5000);
    ASSERT_EQ(t.memory.retrieval_starts.size(), 1u);
    EXPECT_EQ(t.memory.retrieval_starts[0].start, (math::Vec3{100, 0, 0}));
    // The time is kept because the start position matches. 5000 - 200 is 4.8 seconds away, leaving
    // 55.2 of the 60.
    EXPECT_EQ(t.memory.retrieval_starts[0].seen_at, 200);
    EXPECT_FLOAT_EQ(in.retrieval_inputs->objectives[0].return_seconds_left, 55.2f);

    // Back at its start: nothing is away, so the memory empties.
    t.field(o.object, "origin", Value::vector({100, 0, 0}));
    const Cod1ObjectiveInputs home = t.read("re", 6000);
    EXPECT_TRUE(t.memory.retrieval_starts.empty());
    EXPECT_FALSE(home.retrieval_inputs->objectives[0].home_known);
}

// Without a collision world the objective is still reported with its box, and just the probe's
// results stay at their defaults.
TEST(BotObjectiveInputs, TheStandingProbeNeedsACollisionWorld) {
    ObjinLevel t;
    ASSERT_TRUE(t.level);
    const ObjinRetrieval o = objin_retrieval(t, {0, 0, 0}, {0, 0, 0});
    t.level_field("retrieval_objective", t.array({t.ent(o.object)}));
    const Cod1ObjectiveInputs without = t.read("re", 0, false);
    ASSERT_EQ(without.retrieval_inputs->objectives.size(), 1u);
    EXPECT_TRUE(without.retrieval_inputs->objectives[0].has_box);
    EXPECT_EQ(without.retrieval_inputs->objectives[0].post_slots, 0u);
    EXPECT_FALSE(without.retrieval_inputs->objectives[0].probe_ok);
    // Probes the middle of the trigger's box, halfway up its height of 40. The expected values
    // come from the probe itself, so the test pins the point and the hand-over, not the probe's
    // own answer.
    const nav::SpotOpenings probe = nav::probe_spot(t.level->world->collision, {0, 0, 20});
    const Cod1ObjectiveInputs with = t.read("re", 0, true);
    EXPECT_EQ(with.retrieval_inputs->objectives[0].post_slots, probe.open);
    EXPECT_EQ(with.retrieval_inputs->objectives[0].probe_ok, !probe.buried);
}

TEST(BotObjectiveInputs, BehindEnemyLinesSlots) {
    ObjinLevel t;
    ASSERT_TRUE(t.level);
    // An invisible slot is still listed, and its team number comes through unchanged even though 9
    // is neither side's code. The slots left untouched do not appear.
    t.state().objectives[4].state = game::objective::ObjectiveState::Invisible;
    t.state().objectives[4].team = 9;
    t.state().objectives[4].position = {4, 4, 4};
    EXPECT_FALSE(t.read("BEL").bel_slots);
    const Cod1ObjectiveInputs in = t.read("bel");
    ASSERT_TRUE(in.bel_slots);
    EXPECT_EQ(*in.bel_slots, (std::vector<ObjectiveSlotSnapshot>{{4, 9, {4, 4, 4}}}));
}

TEST(BotObjectiveInputs, BaseHealthMemory) {
    ObjinLevel t;
    ASSERT_TRUE(t.level);
    const EntityHandle base = t.thing({100, 0, 0});
    t.field(base, "alive", Value::integer(1));
    t.field(base, "health", Value::integer(100));
    t.level_field("bases", t.array({t.ent(base)}));
    // An entry for a base that is not in the level, which the first read must drop.
    t.memory.base_health = {{{9, 9, 9}, 50.0f, 0}};
    ASSERT_TRUE(std::holds_alternative<bots::BaseAssault>(t.read("bas", 20000).gametype_objectives));
    // A base seen first counts as hit 15 s before.
    ASSERT_EQ(t.memory.base_health.size(), 1u);
    // 20000 - 15000 = 5000.
    EXPECT_EQ(t.memory.base_health[0].changed_at, 5000);
    EXPECT_EQ(t.memory.base_health[0].health, 100.0f);
    t.field(base, "health", Value::integer(80));
    (void)t.read("bas", 21000);
    // The drop from 100 to 80 counts as a hit and takes the frame's time.
    EXPECT_EQ(t.memory.base_health[0].changed_at, 21000);
    t.field(base, "health", Value::integer(90));
    (void)t.read("bas", 22000);
    // A rise from 80 to 90 is no hit, so the time stays. The health is stored all the same, and
    // the next frame compares against 90.
    EXPECT_EQ(t.memory.base_health[0].changed_at, 21000);
    EXPECT_EQ(t.memory.base_health[0].health, 90.0f);
}

TEST(BotObjectiveInputs, WeaponPickupsByKind) {
    ObjinLevel t;
    ASSERT_TRUE(t.level);
    // Definitions are found by item number. Those not filled in below stay empty, which serves the
    // "no definition" case.
    t.weapons.resize(8);
    t.weapons[1].emplace();
    t.weapons[1]->weaponClass = "rocketlauncher";
    t.weapons[1]->weaponType = "projectile";
    t.weapons[2].emplace();
    t.weapons[2]->weaponClass = "rifle";
    t.weapons[2]->weaponType = "bullet";
    t.weapons[3].emplace();
    t.weapons[3]->weaponClass = "grenade";
    t.weapons[3]->weaponType = "grenade";
    const struct {
        const char* name;
        std::uint32_t weapon;
        std::int32_t word;
        std::optional<std::int32_t> count;
        int kind;  // 0 dropped, 1 launcher, 2 gun
    } cases[] = {{"launcher", 1, 0, std::nullopt, 1}, {"gun", 2, 0, std::nullopt, 2},
                 {"both negative", 2, -1, -1, 0},   {"word negative", 2, -1, 0, 2},
                 {"count negative", 2, 0, -1, 2},   {"grenade", 3, 0, std::nullopt, 0},
                 {"no definition", 4, 0, std::nullopt, 0}};
    std::vector<math::Vec3> launchers, guns;
    float x = 0;
    for (const auto& c : cases) {
        // Each item gets its own position, since the result lists hold positions alone and are
        // compared in spawn order.
        x += 100;
        const EntityHandle h = t.item({x, 0, 0}, c.weapon, c.word);
        if (c.count) t.field(h, "count", Value::integer(*c.count));
        if (c.kind == 1) launchers.push_back({x, 0, 0});
        if (c.kind == 2) guns.push_back({x, 0, 0});
    }
    const EntityHandle taken = t.item({0, 0, 0}, 2);
    // Item 2 is an ordinary gun elsewhere in this test, so this flag is what keeps it out of the
    // list.
    t.state().table().get(taken.number, taken.generation)->kind_state->not_networked = true;
    const Cod1ObjectiveInputs in = t.read("dm");
    EXPECT_EQ(in.launcher_pickups, launchers);
    EXPECT_EQ(in.gun_pickups, guns);
}

TEST(BotObjectiveInputs, HealthPickups) {
    ObjinLevel t;
    ASSERT_TRUE(t.level);
    // The non-weapon items are numbered from just past the last weapon.
    const std::uint32_t first = t.state().weapon_list.weapon_count() + 1;
    std::vector<math::Vec3> health;
    for (std::uint32_t n = first; n < first + 5; ++n) {
        const math::Vec3 at{static_cast<float>(n), 0, 0};
        (void)t.item(at, n);
        const std::optional<std::string_view> name = game::item_classname_of_index(t.state().weapon_list, n);
        if (name && name->starts_with("item_health")) health.push_back(at);
    }
    (void)t.item({1, 1, 1}, 1);  // a weapon
    // Fixes the number found among the five items, so that the comparison below cannot pass on two
    // empty lists.
    EXPECT_EQ(health.size(), 3u);
    EXPECT_EQ(health_pickup_points(*t.level), health);

    // Through a world, none between levels.
    testing::FieldWorld world;
    EXPECT_TRUE(health_pickup_points_of(world).empty());
}

TEST(BotObjectiveInputs, TheWorldsSceneTakesItsTimeSlotsAndHeldPlayers) {
    testing::FieldWorld world;
    world.slot_count = 3;
    world.time = 700;
    world.gametype = "sd";
    world.generation = 9;
    world.players.emplace(1, game::cod1::new_player_cod1({10, 20, 30}, 0.0f, {0, 0, 0}));
    // Held by the world, but its slot lies past the three the table has, so it must get no
    // position.
    world.players.emplace(5, game::cod1::new_player_cod1({1, 1, 1}, 0.0f, {0, 0, 0}));
    const ObjectiveScene scene = objective_scene_of(world);
    EXPECT_EQ(scene.level, nullptr);
    EXPECT_EQ(scene.gametype, std::optional<std::string_view>("sd"));
    EXPECT_EQ(scene.now, 700) << "the server's time between levels";
    EXPECT_EQ(scene.client_count, 3u);
    EXPECT_EQ(scene.nav_generation, 9u);
    EXPECT_TRUE(scene.weapons.empty());
    EXPECT_EQ(scene.client_position(1), (math::Vec3{10, 20, 30}));
    EXPECT_EQ(scene.client_position(0), std::nullopt);
    EXPECT_EQ(scene.client_position(5), std::nullopt) << "past the table";
    EXPECT_EQ(build_objective_inputs(world).sd.tag, bots::SD_ABSENT) << "no level, nothing read";

    const std::unique_ptr<game::cod1::LevelCod1> level = game::cod1::testing::level_cod1(22);
    level->state->level_clock.time = 4250;
    // From here the clock comes from the level. The earlier scene holds a copy of the time, so a
    // new one is taken.
    world.running_level = level.get();
    EXPECT_EQ(objective_scene_of(world).now, 4250) << "the level's own time";
    EXPECT_EQ(level_time_of(world), 4250);
}

TEST(BotObjectiveInputs, AGetEntArrayThatIsNoArrayIsAnInternalError) {
    ObjinLevel t;
    ASSERT_TRUE(t.level);
    // Set after the fixture is built, because its constructor turns the flag off.
    objin_no_array() = true;
    try {
        (void)t.read("sd");
        // Reached when the read returns normally, which fails the test.
        ADD_FAILURE() << "no internal error";
    } catch (const InternalError& e) {
        // Compares the end of the message, leaving room for text in front of it.
        EXPECT_TRUE(std::string_view(e.message()).ends_with("get_ent_array always returns an array"));
    }
}

}  // namespace
}  // namespace brov::bots::cod1
