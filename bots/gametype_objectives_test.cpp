/*
 * Builds script state by hand on a loaded test level and checks which records the bot readers make
 * of it. A test spawns entities, writes fields on them, on the level object and in the game array,
 * then reads back through bot_find_entities or bot_objectives_query. Boxes come from trigger
 * records, and the domination lookup is answered by a replaced "getentarray" builtin. That double
 * takes its answers from two function-local statics, which the fixture resets on construction, so
 * a test must fill them after building its level.
 */
#include "bots/gametype_objectives.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/internal_error.h"
#include "game/entity/table_testing.h"
#include "game/fields/write.h"
#include "game/host/game_host.h"
#include "game/script/context.h"
#include "game/script/touch_testing.h"
#include "game/trigger/trigger.h"

namespace brov::bots {
namespace {

using gsc::Value;

// The entities the test's "getentarray" answers with, by its first
// argument; a name listed in `NOT_AN_ARRAY` answers an Int.
std::map<std::string, std::vector<game::entity::EntityHandle>, std::less<>>& found_by_name() {
    // The builtin is a plain function pointer and can carry no state of its own, so its answers
    // live in a static. The transparent comparator lets the double look up a string_view without
    // building a string.
    static std::map<std::string, std::vector<game::entity::EntityHandle>, std::less<>> found;
    return found;
}
// When set, the double answers an Int for a well-formed call, whatever name is asked for.
bool& answer_not_an_array() {
    static bool on = false;
    return on;
}

// Stands in for the builtin and answers in a fixed order: a malformed call is an error, then the
// not-an-array switch applies, then the failing name, then the lookup.
gsc::VmResult<Value> fake_getentarray(game::host::GameHost&, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                      std::span<const Value> args) {
    if (args.size() != 2 || args[1].kind() != gsc::ValueKind::String ||
        ctx.atoms().text(args[1].as_atom()) != "targetname") {
        return gsc::VmError::custom("getentarray: the test expects a name and \"targetname\"");
    }
    if (answer_not_an_array()) return Value::integer(1);
    const std::string_view name = ctx.atoms().text(args[0].as_atom());
    // This comes before the lookup, so entities listed under "flag13" are never handed out.
    if (name == "flag13") return gsc::VmError::custom("getentarray failed");
    const gsc::ArrayId a = ctx.new_array();
    auto it = found_by_name().find(name);
    // An unlisted name gives an empty array and no error, so "nothing found" and "the call failed"
    // stay separate cases.
    if (it != found_by_name().end()) {
        for (std::size_t i = 0; i < it->second.size(); ++i) {
            // Keys run from 0 in list order, which lets a test tell the first entity of a name
            // from later ones.
            ctx.array_set(a, gsc::ArrayKey::int_key(static_cast<std::int32_t>(i)),
                          Value::entity(it->second[i].ent_id()));
        }
    }
    return Value::array(a);
}

// Puts the test's "getentarray" into the CoD 1.1 set while a test runs: the
// level load accepts only the five games' own profiles.
class GetEntArrayDouble {
  public:
    // The rule set hands out its builtins as const, hence the cast. The change is made in that
    // shared set and lasts until the destructor puts the saved function back.
    GetEntArrayDouble()
        : entry_(
              const_cast<game::host::BuiltinSet*>(game::RULES_COD1_1_1.builtin_set())->entry("getentarray")),
          saved_(entry_->fn) {
        entry_->fn = &fake_getentarray;
    }
    ~GetEntArrayDouble() { entry_->fn = saved_; }
    // A copy would restore the saved function a second time, possibly while another double is
    // still in use.
    GetEntArrayDouble(const GetEntArrayDouble&) = delete;
    GetEntArrayDouble& operator=(const GetEntArrayDouble&) = delete;

  private:
    // Must stay declared before saved_: members are initialised in declaration order, and saved_
    // is read through this pointer.
    game::host::BuiltinEntry* entry_;
    game::host::BuiltinFn saved_;
};

// The printing room level, with objective entities spawned by hand and the
// scripts' state written into the VM's heap.
struct ObjectiveDouble {
    GetEntArrayDouble getentarray;
};

// Bases are constructed left to right and destroyed in reverse, so the double is in place before
// TouchLevel's constructor runs and is removed only after its destructor. As a plain member of
// this struct it would be installed too late.
struct ObjectiveLevel : ObjectiveDouble, game::script::testing::TouchLevel {
    ObjectiveLevel() {
        // Both statics outlive a test, so leftovers from an earlier one are dropped here.
        found_by_name().clear();
        answer_not_an_array() = false;
    }

    // An entity at `origin` whose trigger record gives it a box.
    game::entity::EntityHandle thing(const math::Vec3& origin, const math::Vec3& mins = {-8, -8, 0},
                                     const math::Vec3& maxs = {8, 8, 16}) {
        game::script::ThrowawayCtx scratch(level->vm);
        // The spawn result is dereferenced without a check; the tests rely on a free entity slot.
        const game::entity::EntityHandle h = *state().table().spawn_entity(scratch.ctx);
        field(h, "origin", Value::vector(origin));
        // The mins and maxs are relative to the origin. With the defaults, an entity at {10, 0, 0}
        // has the absolute box {2, -8, 0} to {18, 8, 16}.
        game::trigger::insert_trigger(state().triggers, h, game::trigger::TriggerShape{0, 0, mins, maxs},
                                      game::trigger::TriggerKind::Multiple, false, 500);
        return h;
    }
    // Goes through the script field writer instead of the entity's struct, so a field with a typed
    // cell converts the value as a script assignment would. A refused write marks the test failed
    // but lets it run on.
    void field(game::entity::EntityHandle h, std::string_view name, const Value& v) {
        game::script::ThrowawayCtx scratch(level->vm);
        std::optional<gsc::VmError> refused = game::fields::write_script_field(
            state(), scratch.ctx, h.number, h.generation, game::script::intern(scratch.ctx, name), v);
        EXPECT_FALSE(refused) << name;
    }
    void level_field(std::string_view name, const Value& v) {
        game::script::ThrowawayCtx scratch(level->vm);
        scratch.ctx.struct_set(level->vm.level(), game::script::intern(scratch.ctx, name), v);
    }
    // Here the target is an array with string keys, not a struct like the level object, so the
    // name is wrapped in an array key.
    void game_entry(std::string_view name, const Value& v) {
        game::script::ThrowawayCtx scratch(level->vm);
        const gsc::Atom key = game::script::intern(scratch.ctx, name);
        scratch.ctx.array_set(level->vm.game(), gsc::ArrayKey::str_key(key), v);
    }
    // The array belongs to the level's VM, not to the scratch context, so the value can be stored
    // on the level after this returns. An empty list gives a present but empty array, which "hq"
    // treats differently from an absent one.
    Value array(const std::vector<Value>& values) {
        game::script::ThrowawayCtx scratch(level->vm);
        const gsc::ArrayId a = scratch.ctx.new_array();
        for (std::size_t i = 0; i < values.size(); ++i) {
            scratch.ctx.array_set(a, gsc::ArrayKey::int_key(static_cast<std::int32_t>(i)), values[i]);
        }
        return Value::array(a);
    }
    static Value ent(game::entity::EntityHandle h) { return Value::entity(h.ent_id()); }
    // Handles the test still holds keep the old generation, so they no longer name a live entity.
    void free(game::entity::EntityHandle h) {
        game::entity::testing::EntityRecordHooksTesting hooks;
        game::entity::free_entity(state().table(), hooks, h.number, h.generation);
    }

    // Takes the same entry point as the bots, with client numbers below 64 considered.
    GametypeObjectives read(std::string_view gametype) { return bot_find_entities(*level, gametype, 64); }
};

// The absolute box expected for an entity made by thing(). The default mins and maxs repeat the
// ones there and must change together with them.
ObjectiveBox box_at(const math::Vec3& o, const math::Vec3& mins = {-8, -8, 0},
                    const math::Vec3& maxs = {8, 8, 16}) {
    return {{o[0] + mins[0], o[1] + mins[1], o[2] + mins[2]},
            {o[0] + maxs[0], o[1] + maxs[1], o[2] + maxs[2]}};
}

TEST(BotObjectives, OnlyTheExactGametypeNamesAreRead) {
    ObjectiveLevel t;
    ASSERT_TRUE(t.level);
    // With the array present, "hq" has something to read, so the empty results below show the name
    // check.
    t.level_field("radio", t.array({}));
    EXPECT_TRUE(std::holds_alternative<Headquarters>(t.read("hq")));
    for (std::string_view name : {"HQ", "Hq", "hq ", "h", "dm", "", "ctfx", "re"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(std::holds_alternative<std::monostate>(t.read(name)));
    }
}

TEST(BotObjectives, HeadquartersRadios) {
    ObjectiveLevel t;
    ASSERT_TRUE(t.level);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(t.read("hq")));  // no "radio" array

    const game::entity::EntityHandle plus_zero = t.thing({10, 0, 0});
    // Positive and negative zero both compare equal to zero, so neither hides a radio, even though
    // their bit patterns differ.
    t.field(plus_zero, "hidden", Value::number(0.0f));
    t.field(plus_zero, "team", t.text("allied"));
    t.field(plus_zero, "radius", Value::integer(96));
    const game::entity::EntityHandle minus_zero = t.thing({20, 0, 0});
    t.field(minus_zero, "hidden", Value::number(-0.0f));
    t.field(minus_zero, "team", t.text("axis"));
    t.field(minus_zero, "radius", Value::number(12.5f));
    const game::entity::EntityHandle hidden = t.thing({30, 0, 0});
    // A non-zero Int is true, so this radio must be left out.
    t.field(hidden, "hidden", Value::integer(1));
    const game::entity::EntityHandle gone = t.thing({40, 0, 0});
    const game::entity::EntityHandle plain = t.thing({50, 0, 0});
    t.field(plain, "team", t.text("Allies"));
    t.free(gone);
    // Of the six entries, the Int, the hidden radio and the freed entity are skipped. The three
    // left keep their array order: plus_zero, minus_zero, plain.
    t.level_field("radio", t.array({t.ent(plus_zero), Value::integer(3), t.ent(minus_zero), t.ent(hidden),
                                    t.ent(gone), t.ent(plain)}));
    // Slot 0 is given a usable position on purpose, so the missing fallback at the end can only
    // come from radios having been found.
    t.state().objectives[0].state = game::objective::ObjectiveState::Active;
    t.state().objectives[0].position = {1, 2, 3};

    GametypeObjectives read = t.read("hq");
    ASSERT_TRUE(std::holds_alternative<Headquarters>(read));
    const Headquarters& hq = std::get<Headquarters>(read);
    ASSERT_EQ(hq.radios.size(), 3u);
    EXPECT_EQ(hq.radios[0].origin, (math::Vec3{10, 0, 0}));
    EXPECT_EQ(hq.radios[0].team, 2u);
    EXPECT_EQ(hq.radios[0].radius, 96.0f);
    EXPECT_EQ(hq.radios[1].team, 1u);
    EXPECT_EQ(hq.radios[1].radius, 12.0f);  // the entity's "radius" cell holds an Int
    EXPECT_EQ(hq.radios[2].team, 0u);       // team texts are case-sensitive
    EXPECT_EQ(hq.radios[2].radius, 0.0f);
    EXPECT_FALSE(hq.fallback);  // radios were found
}

TEST(BotObjectives, HeadquartersFallbackPoint) {
    ObjectiveLevel t;
    ASSERT_TRUE(t.level);
    // An empty array still yields a Headquarters record, unlike the absent array in the test
    // above.
    t.level_field("radio", t.array({}));
    GametypeObjectives read = t.read("hq");
    ASSERT_TRUE(std::holds_alternative<Headquarters>(read));
    EXPECT_TRUE(std::get<Headquarters>(read).radios.empty());
    EXPECT_FALSE(std::get<Headquarters>(read).fallback);

    // An invisible slot serves as well as an active one; only the untouched slot above gives no
    // fallback.
    t.state().objectives[0].state = game::objective::ObjectiveState::Invisible;
    t.state().objectives[0].position = {7, 8, 9};
    read = t.read("hq");
    EXPECT_EQ(std::get<Headquarters>(read).fallback, (math::Vec3{7, 8, 9}));
}

TEST(BotObjectives, BaseAssaultBases) {
    ObjectiveLevel t;
    ASSERT_TRUE(t.level);
    // The box is larger than the base's own, and the model stands 10 units away, so the checks
    // below show which entity each value was taken from.
    const game::entity::EntityHandle objective = t.thing({100, 0, 0}, {-32, -32, 0}, {32, 32, 64});
    const game::entity::EntityHandle model = t.thing({110, 0, 0});

    const game::entity::EntityHandle planted = t.thing({100, 0, 0});
    t.field(planted, "alive", Value::integer(1));
    t.field(planted, "status", t.text("bomb_planted"));
    t.field(planted, "countdowntime", Value::integer(45));
    t.field(planted, "objective", t.ent(objective));
    t.field(planted, "objectivemodel", t.ent(model));
    t.field(planted, "script_team", t.text("axis"));
    t.field(planted, "health", Value::integer(500));

    const game::entity::EntityHandle defusing = t.thing({200, 0, 0});
    // A non-zero Float counts as alive just as a non-zero Int does.
    t.field(defusing, "alive", Value::number(1.0f));
    t.field(defusing, "status", t.text("bomb_defusing"));
    t.field(defusing, "countdowntime", Value::number(3.5f));
    t.field(defusing, "objective", t.ent(objective));  // no model: no area
    t.field(defusing, "health", Value::number(-1.0f));

    // The "alive" field is absent and so reads as false. The base is dropped despite its health,
    // which leaves three bases and puts no_health at index 2.
    const game::entity::EntityHandle no_alive = t.thing({300, 0, 0});
    t.field(no_alive, "health", Value::integer(500));

    const game::entity::EntityHandle no_health = t.thing({400, 0, 0});
    t.field(no_health, "alive", Value::integer(1));
    // Only the capital letter differs from the real status. The countdown set next must then be
    // ignored, since it is reported only for a base whose bomb is active.
    t.field(no_health, "status", t.text("Bomb_planted"));
    t.field(no_health, "countdowntime", Value::integer(9));

    t.level_field("bases", t.array({t.ent(planted), t.ent(defusing), t.ent(no_alive), t.ent(no_health)}));
    GametypeObjectives read = t.read("bas");
    ASSERT_TRUE(std::holds_alternative<BaseAssault>(read));
    const std::vector<Base>& bases = std::get<BaseAssault>(read).bases;
    ASSERT_EQ(bases.size(), 3u);

    EXPECT_TRUE(bases[0].bomb_active);
    EXPECT_EQ(bases[0].countdown, 45.0f);
    ASSERT_TRUE(bases[0].objective_area);
    EXPECT_EQ(bases[0].objective_area->box, box_at({100, 0, 0}, {-32, -32, 0}, {32, 32, 64}));
    EXPECT_EQ(bases[0].objective_area->model_origin, (math::Vec3{110, 0, 0}));
    EXPECT_EQ(bases[0].team, 1u);
    EXPECT_EQ(bases[0].origin, (math::Vec3{100, 0, 0}));
    EXPECT_EQ(bases[0].health, 500.0f);
    EXPECT_FALSE(bases[0].destroyed);

    EXPECT_TRUE(bases[1].bomb_active);
    EXPECT_EQ(bases[1].countdown, 3.5f);
    EXPECT_FALSE(bases[1].objective_area);
    // Health of -1 counts as destroyed, the same as 0.
    EXPECT_TRUE(bases[1].destroyed);

    EXPECT_EQ(bases[2].origin, (math::Vec3{400, 0, 0}));
    EXPECT_FALSE(bases[2].bomb_active);  // status texts are exact
    EXPECT_FALSE(bases[2].countdown);
    EXPECT_EQ(bases[2].health, 0.0f);
    EXPECT_TRUE(bases[2].destroyed);  // no health counts as 0

    // An objective box hidden below the map gives no area.
    t.field(objective, "origin", Value::vector({100, 0, -5064}));
    // The objective box is 64 high, so its top is now -5064 + 64 = -5000, exactly on the limit,
    // and that already counts as hidden.
    read = t.read("bas");
    EXPECT_FALSE(std::get<BaseAssault>(read).bases[0].objective_area);
}

struct Flags {
    game::entity::EntityHandle flag, trigger, goal, mobile;
};

// The four entities differ in position or box size, so a box in the result shows which of them it
// was read from: the trigger is 16 wide to a side, the goal lies at y 500 and the mobile trigger
// at y 50.
Flags make_flag(ObjectiveLevel& t, float x, std::string_view team) {
    Flags f{t.thing({x, 0, 0}), t.thing({x, 0, 0}, {-16, -16, 0}, {16, 16, 32}), t.thing({x, 500, 0}),
            t.thing({x, 50, 0}, {-4, -4, 0}, {4, 4, 8})};
    t.field(f.flag, "trigger", t.ent(f.trigger));
    t.field(f.flag, "goal", t.ent(f.goal));
    t.field(f.flag, "mobile_trigger", t.ent(f.mobile));
    t.field(f.flag, "team", t.text(team));
    return f;
}

TEST(BotObjectives, CaptureTheFlag) {
    ObjectiveLevel t;
    ASSERT_TRUE(t.level);
    const Flags allies = make_flag(t, 100, "allies");
    const Flags axis = make_flag(t, 1000, "axis");
    t.level_field("allies_flag", t.ent(allies.flag));
    t.level_field("axis_flag", t.ent(axis.flag));

    // bob (client 1) carries the axis flag; the allied flag has moved, and its
    // carrier's "hasflag" names another entity.
    const game::entity::EntityHandle bob = t.handle(1);
    const game::entity::EntityHandle ann = t.handle(0);
    t.field(axis.flag, "carried_by", t.ent(bob));
    t.field(axis.flag, "moved", Value::integer(1));
    game::script::ThrowawayCtx scratch(t.level->vm);
    // The client's entity record is needed because "hasflag" is put straight into its script
    // struct, not through the field writer.
    const game::entity::GameEntity* bob_entity = t.state().table().get(bob.number, bob.generation);
    scratch.ctx.heap().struct_set(bob_entity->script_struct, game::script::intern(scratch.ctx, "hasflag"),
                                  t.ent(axis.flag));
    const game::entity::GameEntity* ann_entity = t.state().table().get(ann.number, ann.generation);
    // Ann is named as carrier by the allied flag, yet her own "hasflag" names the axis one. A
    // carrier counts only when both sides agree.
    scratch.ctx.heap().struct_set(ann_entity->script_struct, game::script::intern(scratch.ctx, "hasflag"),
                                  t.ent(axis.flag));
    t.field(allies.flag, "carried_by", t.ent(ann));
    t.field(allies.flag, "moved", Value::number(1.0f));

    GametypeObjectives read = t.read("ctf");
    ASSERT_TRUE(std::holds_alternative<CaptureFlags>(read));
    const FlagState& a = std::get<CaptureFlags>(read).flags[0];
    const FlagState& x = std::get<CaptureFlags>(read).flags[1];
    // With no accepted carrier and "moved" set, the allied flag is neither carried nor at home, so
    // it reads as dropped and its box is that of the mobile trigger.
    EXPECT_FALSE(a.carrier);
    EXPECT_FALSE(a.at_home);
    EXPECT_TRUE(a.dropped);
    EXPECT_EQ(a.dropped_box, box_at({100, 50, 0}, {-4, -4, 0}, {4, 4, 8}));
    EXPECT_EQ(a.goal, box_at({100, 500, 0}));
    EXPECT_EQ(a.team, 2u);
    EXPECT_EQ(x.carrier, 1u);
    EXPECT_FALSE(x.at_home);
    // This flag has "moved" set too, but bob is accepted as its carrier, so it is not dropped.
    EXPECT_FALSE(x.dropped);
    EXPECT_EQ(x.team, 1u);

    // At home: the trigger's box, unless it is parked at exactly -5000.
    t.field(allies.flag, "moved", Value::integer(0));
    read = t.read("ctf");
    EXPECT_TRUE(std::get<CaptureFlags>(read).flags[0].at_home);
    EXPECT_EQ(std::get<CaptureFlags>(read).flags[0].home, box_at({100, 0, 0}, {-16, -16, 0}, {16, 16, 32}));
    t.field(allies.trigger, "origin", Value::vector({100, 0, -5032}));
    read = t.read("ctf");
    // The trigger is 32 high: -5032 + 32 = -5000. The box is still filled in although at_home is
    // false, so a reader must test at_home before using it.
    EXPECT_EQ(std::get<CaptureFlags>(read).flags[0].home.second[2], -5000.0f);
    EXPECT_FALSE(std::get<CaptureFlags>(read).flags[0].at_home);
    // The top is now about -4999.99, just above the limit, and the flag is at home again.
    t.field(allies.trigger, "origin", Value::vector({100, 0, -5031.99f}));
    EXPECT_TRUE(std::get<CaptureFlags>(t.read("ctf")).flags[0].at_home);
}

TEST(BotObjectives, CaptureTheFlagNeedsBothFlagsComplete) {
    ObjectiveLevel t;
    ASSERT_TRUE(t.level);
    const Flags allies = make_flag(t, 100, "allies");
    const Flags axis = make_flag(t, 1000, "axis");
    t.level_field("allies_flag", t.ent(allies.flag));
    // One flag alone gives no record at all, not a half-filled one.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(t.read("ctf")));
    t.level_field("axis_flag", t.ent(axis.flag));
    EXPECT_TRUE(std::holds_alternative<CaptureFlags>(t.read("ctf")));
    // An Int is no entity, so the goal counts as missing, and one incomplete flag discards the
    // other as well.
    t.field(axis.flag, "goal", Value::integer(0));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(t.read("ctf")));
}

TEST(BotObjectives, DominationPointsSkipAMissingName) {
    ObjectiveLevel t;
    ASSERT_TRUE(t.level);
    // No name finds an entity yet, and a list without points is reported as none.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(t.read("dom")));
    const game::entity::EntityHandle one = t.thing({10, 0, 0});
    t.field(one, "team", t.text("axis"));
    const game::entity::EntityHandle two = t.thing({20, 0, 0});
    const game::entity::EntityHandle four = t.thing({40, 0, 0});
    t.field(four, "team", t.text("allies"));
    const game::entity::EntityHandle extra = t.thing({41, 0, 0});
    found_by_name()["flag1"] = {one};
    found_by_name()["flag2"] = {two};
    // Two entities share this name; only the first gives a point, so the box at {41, 0, 0} must
    // not appear.
    found_by_name()["flag4"] = {four, extra};
    // The failed call costs only its own name and does not spoil the rest of the read.
    found_by_name()["flag13"] = {one};  // the builtin fails for this one
    found_by_name()["flag15"] = {one};  // beyond the fourteen names
    GametypeObjectives read = t.read("dom");
    ASSERT_TRUE(std::holds_alternative<Domination>(read));
    const std::vector<FlagPoint>& points = std::get<Domination>(read).points;
    // "flag3" is unlisted, yet "flag4" is still read, so a gap is skipped and does not end the
    // search.
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].box, box_at({10, 0, 0}));
    EXPECT_EQ(points[0].team, 1u);
    EXPECT_EQ(points[1].box, box_at({20, 0, 0}));
    EXPECT_EQ(points[1].team, 0u);
    EXPECT_EQ(points[2].box, box_at({40, 0, 0}));
    EXPECT_EQ(points[2].team, 2u);
}

TEST(BotObjectives, AGetEntArrayThatIsNoArrayIsAnInternalError) {
    ObjectiveLevel t;
    ASSERT_TRUE(t.level);
    // From here on a non-array answer breaks what the reader takes for granted. It must throw,
    // where a failed call is merely skipped.
    answer_not_an_array() = true;
    try {
        (void)t.read("dom");
        // Reached only when the read returns normally, which would mean the broken answer went
        // unnoticed.
        ADD_FAILURE() << "no internal error";
    } catch (const InternalError& e) {
        EXPECT_EQ(e.message(), "entered unreachable code: get_ent_array always returns an array");
    }
}

TEST(BotObjectives, LiveClientRefs) {
    ObjectiveLevel t;
    ASSERT_TRUE(t.level);
    const std::vector<LiveEntityRef> all = collect_live_entity_refs(t.state(), 0, 64);
    EXPECT_EQ(all, (std::vector<LiveEntityRef>{{0, t.handle(0)}, {1, t.handle(1)}}));
    // The upper bound is exclusive: a limit of 1 leaves client 0 alone.
    EXPECT_EQ(collect_live_entity_refs(t.state(), 0, 1), (std::vector<LiveEntityRef>{{0, t.handle(0)}}));
    // The range starts past the level's two clients, 0 and 1.
    EXPECT_TRUE(collect_live_entity_refs(t.state(), 2, 64).empty());
    t.thing({0, 0, 0});  // a plain entity is no client
    // The wide range takes in entity numbers beyond the clients, so the count of two shows that
    // entities are filtered by being a client and not just by number.
    EXPECT_EQ(collect_live_entity_refs(t.state(), 0, 1024).size(), 2u);
}

struct Objective {
    game::entity::EntityHandle object, trigger, goal;
};

// The object starts at its own "startorigin", so it counts as unmoved until a test changes its
// origin. Trigger and goal have different boxes to keep them apart in the checks.
Objective make_objective(ObjectiveLevel& t, const math::Vec3& start) {
    Objective o{t.thing(start), t.thing(start, {-20, -20, 0}, {20, 20, 40}), t.thing({0, 900, 0})};
    t.field(o.object, "trigger", t.ent(o.trigger));
    t.field(o.object, "goal", t.ent(o.goal));
    t.field(o.object, "startorigin", Value::vector(start));
    return o;
}

TEST(BotObjectives, RetrievalObjectives) {
    ObjectiveLevel t;
    ASSERT_TRUE(t.level);
    // With neither the game entries nor the level array set, the query gives empty texts and an
    // empty list.
    RetrievalState empty = bot_objectives_query(*t.level, 64);
    EXPECT_EQ(empty.attackers, "");
    EXPECT_TRUE(empty.objectives.empty());

    t.game_entry("re_attackers", t.text("allies"));
    t.game_entry("re_defenders", Value::integer(2));  // not a text
    const Objective exact = make_objective(t, {100, 0, 0});
    t.field(exact.object, "origin", Value::vector({101, 0, 0}));  // moved by exactly 1
    t.field(exact.object, "objnum", Value::integer(3));
    const Objective moved = make_objective(t, {200, 0, 0});
    // The shift is along z only, so height counts towards the distance, and 1.01 lies just over
    // the limit that a shift of 1 does not pass.
    t.field(moved.object, "origin", Value::vector({200, 0, 1.01f}));
    t.field(moved.object, "objnum", Value::number(2.0f));
    const Objective hidden = make_objective(t, {300, 0, 0});
    // The trigger's top is -6000 + 40 = -5960, well below the limit. The object is also put 200
    // units from its start, yet the checks expect it not to be reported as moved.
    t.field(hidden.trigger, "origin", Value::vector({300, 0, -6000}));
    t.field(hidden.object, "origin", Value::vector({500, 0, 0}));
    // 16 and the -1 below try both ends of the slot range; neither names a slot, and the objective
    // itself is still kept.
    t.field(hidden.object, "objnum", Value::integer(16));
    const Objective far = make_objective(t, {400, 0, 0});
    t.field(far.object, "objnum", Value::integer(-1));
    const Objective no_world = make_objective(t, {600, 0, 0});
    t.field(no_world.object, "objnum", Value::integer(5));
    const Objective lacking = make_objective(t, {700, 0, 0});
    // Without a goal entity the whole objective is left out.
    t.field(lacking.object, "goal", Value::integer(0));

    // Slot 2 is active as well, so the missing slot position of the second objective is due to its
    // Float "objnum" and not to an idle slot.
    for (std::size_t slot : {2u, 3u, 5u})
        t.state().objectives[slot].state = game::objective::ObjectiveState::Active;
    t.state().objectives[3].position = {1, 2, 3};
    // An arbitrary number that is neither 1 nor 2 shows that the slot's team is passed on as it
    // stands.
    t.state().objectives[3].team = 7;
    t.state().objectives[3].entity = 1;     // bob
    t.state().objectives[5].entity = 1023;  // no entity

    // Seven entries give five objectives: the Int and the one lacking a goal drop out. The results
    // are, in order, exact, moved, hidden, far and no_world.
    t.level_field("retrieval_objective",
                  t.array({t.ent(exact.object), t.ent(moved.object), t.ent(hidden.object), Value::integer(4),
                           t.ent(lacking.object), t.ent(far.object), t.ent(no_world.object)}));
    const RetrievalState re = bot_objectives_query(*t.level, 64);
    EXPECT_EQ(re.attackers, "allies");
    EXPECT_EQ(re.defenders, "");
    ASSERT_EQ(re.objectives.size(), 5u);

    const RetrievalObjective& a = re.objectives[0];
    EXPECT_FALSE(a.moved);
    EXPECT_TRUE(a.trigger_visible);
    // The trigger box stays around {100, 0, 0}, although the object itself now stands at x 101.
    EXPECT_EQ(a.trigger, box_at({100, 0, 0}, {-20, -20, 0}, {20, 20, 40}));
    EXPECT_EQ(a.goal, box_at({0, 900, 0}));
    EXPECT_EQ(a.slot_position, (math::Vec3{1, 2, 3}));
    EXPECT_EQ(a.slot_team, 7u);
    EXPECT_EQ(a.carrier, 1u);

    const RetrievalObjective& b = re.objectives[1];
    EXPECT_TRUE(b.moved);
    EXPECT_EQ(b.start, (math::Vec3{200, 0, 0}));
    EXPECT_EQ(b.current, (math::Vec3{200, 0, 1.01f}));
    EXPECT_FALSE(b.slot_position);  // a Float "objnum" names no slot
    EXPECT_FALSE(b.carrier);
    EXPECT_EQ(b.slot_team, 0u);

    const RetrievalObjective& c = re.objectives[2];
    EXPECT_FALSE(c.trigger_visible);
    EXPECT_FALSE(c.moved);
    EXPECT_FALSE(c.slot_position);

    EXPECT_FALSE(re.objectives[3].slot_position);  // -1
    const RetrievalObjective& e = re.objectives[4];
    // An unknown entity number costs only the carrier; the slot's position is still given.
    EXPECT_TRUE(e.slot_position);
    EXPECT_FALSE(e.carrier);  // entity 1023 is never a client
}

}  // namespace
}  // namespace brov::bots
