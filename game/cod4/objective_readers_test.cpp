// The bots' readers of the CoD4 gametype objects over a CoD4 level whose
// `level`, `game` and gameobject values the tests write as the gametype
// scripts would.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "game/cod4/bot_objectives.h"
#include "game/cod4/objectives.h"
#include "game/cod4/script_load_testing.h"
#include "game/fields/write.h"
#include "game/host/game_host.h"
#include "game/host/queries.h"
#include "game/script/context.h"
#include "game/script/touch_testing.h"
#include "game/trigger/trigger.h"
#include "gsc/vm/throwaway_ctx.h"

namespace brov::game::cod4 {
namespace {

using gsc::Value;
using math::Vec3;
using cod4::BombObjectiveState;
using cod4::DefuseTarget;
using cod4::DomFlagState;
using cod4::ObjectiveBox;
using cod4::ObjectiveCarrierState;
using cod4::PlantTarget;

// Far enough down that a 64-unit cube placed here tops out at -9936, under the -5000 height at
// which the trigger box reader stops calling a box active.
constexpr float LOWERED = -10000.0f;

// Each case builds a new rig, writes level, game and gameobject values through it, then hands
// state(), ctx() and sometimes clients() to a reader. Nothing carries over from one case to the
// next, because the loaded level belongs to the rig.
struct ReaderRig {
    testing::Cod4Level fixture;
    // Must stay declared after fixture. Members are built in declaration order, and this one is
    // made from the vm that loading the fixture creates; destruction then runs the other way, so
    // the context goes before the level under it.
    gsc::vm::ThrowawayCtx scratch;

    ReaderRig() : scratch(load(fixture)) {}
    // Loads the level inside the initializer of scratch, since level can be dereferenced for its
    // vm only once load() has filled it.
    static gsc::vm::Vm& load(testing::Cod4Level& f) {
        f.load();
        return f.level->vm;
    }

    level::LevelState& state() { return fixture.state(); }
    gsc::vm::ScriptCtx& ctx() { return scratch.ctx; }

    // String values and array keys are interned with intern_exact, while field names go through
    // script::intern in set(). Keep the two apart when adding helpers, or a reader may look under
    // a different atom from the one written.
    Value text(std::string_view t) { return Value::string(ctx().intern_exact(t)); }
    Value new_struct() { return Value::structure(fixture.level->vm.heap().alloc_struct()); }
    Value new_array() { return Value::array(ctx().new_array()); }
    // Writes a field on either kind of holder a gameobject can be. A struct is written directly;
    // an entity goes through the field writer, which takes the slot number and the generation and
    // reports success as nullopt.
    void set(const Value& holder, std::string_view field, const Value& v) {
        const gsc::Atom name = script::intern(ctx(), field);
        if (holder.kind() == gsc::ValueKind::Struct) {
            ctx().struct_set(holder.as_struct(), name, v);
            return;
        }
        // A fatal assertion leaves this helper but not the test that called it, so a holder of
        // another kind is recorded as a failure and the case runs on without the write.
        ASSERT_EQ(holder.kind(), gsc::ValueKind::Entity);
        const entity::EntityHandle h = entity::EntityHandle::of(holder.as_entity());
        EXPECT_EQ(fields::write_script_field(state(), ctx(), h.number, h.generation, name, v), std::nullopt);
    }
    void set_level(std::string_view field, const Value& v) { set(Value::structure(ctx().level()), field, v); }
    void push(const Value& array, const Value& v) {
        // The current size serves as the next index: the first push lands at 0, the second at 1.
        // This keeps the array dense as long as it is filled by push alone.
        const auto next = static_cast<std::int32_t>(ctx().array_size(array.as_array()));
        ctx().array_set(array.as_array(), gsc::ArrayKey::int_key(next), v);
    }
    void put(const Value& array, std::string_view key, const Value& v) {
        ctx().array_set(array.as_array(), gsc::ArrayKey::str_key(ctx().intern_exact(key)), v);
    }
    // The game value is an array with string keys, unlike level, which is a struct; hence put()
    // here and set() in set_level().
    void set_game(std::string_view key, const Value& v) { put(Value::array(ctx().game()), key, v); }

    // A trigger at `origin` whose record's box is `mins`..`maxs` about it.
    Value trigger(const Vec3& origin, const Vec3& mins, const Vec3& maxs) {
        const entity::EntityHandle h = fixture.spawn();
        fixture.place(h, origin);
        // The mins and maxs are offsets from the entity's origin, not world coordinates. With the
        // origin at (100, 0, 0) and x offsets of -32..32, the readers report x 68..132.
        trigger::insert_trigger(state().triggers, h, trigger::TriggerShape{0, 0, mins, maxs},
                                trigger::TriggerKind::Multiple, false, 500);
        return Value::entity(h.ent_id());
    }
    // A 64-unit cube above `origin`, lowered far below the map when `lowered`.
    Value cube_trigger(const Vec3& origin, bool lowered = false) {
        // Just z is replaced. Keeping x and y lets a case tell whether a reader used the lowered
        // trigger's own place or moved the box elsewhere.
        const Vec3 at{origin[0], origin[1], lowered ? LOWERED : origin[2]};
        return trigger(at, {-32, -32, 0}, {32, 32, 64});
    }
    Value radius_trigger(const Vec3& origin, float radius, float height) {
        // The entity is first registered as a plain box trigger and then again under the same
        // handle as a radius trigger. Both carry the full -radius..radius bounds, so a smaller box
        // in the result comes from the reader's handling of the radius.
        const Value v = trigger(origin, {-radius, -radius, 0}, {radius, radius, height});
        trigger::TriggerShape shape;
        shape.mins = {-radius, -radius, 0};
        shape.maxs = {radius, radius, height};
        trigger::insert_radius_trigger(state().triggers, entity::EntityHandle::of(v.as_entity()), shape, 500,
                                       radius);
        return v;
    }
    // A gameobject struct whose "trigger" is `trigger`.
    Value object(const Value& trigger) {
        // The other gameobject fields stay unset, so a case that needs an owner, a position or a
        // defuse trigger has to add it.
        const Value o = new_struct();
        set(o, "trigger", trigger);
        return o;
    }
    // Gives the entity of a client slot whether or not somebody is connected there; the carrier
    // cases use slot 1 this way as a slot nobody plays.
    Value client(std::uint32_t n) { return Value::entity(fixture.handle(n).ent_id()); }

    std::vector<script::LiveEntityRef> clients() {
        // The range runs over the client slots from 0, so entities spawned by a case are outside
        // it. The list is gathered at the call, so clients must be connected before it.
        return script::collect_live_entity_refs(state(), 0,
                                                static_cast<std::uint32_t>(state().clients.records.size()));
    }
};

// The box expected from cube_trigger() at the same origin, and it must change together with that
// helper. For (100, 0, 0) it is (68, -32, 0) to (132, 32, 64).
ObjectiveBox cube_box(const Vec3& origin) {
    return {{origin[0] - 32, origin[1] - 32, origin[2]}, {origin[0] + 32, origin[1] + 32, origin[2] + 64}};
}

ObjectiveBox lowered_cube_box(const Vec3& origin) { return cube_box({origin[0], origin[1], LOWERED}); }

// Search and destroy: zones A at (100, 0, 0) and B at (900, 0, 0), each with
// a defuse trigger; the attackers are the allies unless a case says else.
struct SdCase {
    const char* name;
    // Runs after the default level values are written, so it can replace any of them; a and b are
    // the two zone structs already in level.bombZones.
    std::function<void(ReaderRig&, const Value& a, const Value& b)> setup;
    // Edits an expected state that already holds the default plant and defuse times, so a case
    // states just what differs from that.
    std::function<void(BombObjectiveState&)> expect;
};

// Each case starts from the same two-zone level, changes a few values and compares the whole
// state, so a field a case does not mention is checked to be at its default.
TEST(Cod4ObjectiveReaders, SearchAndDestroy) {
    const Vec3 a{100, 0, 0};
    const Vec3 b{900, 0, 0};
    const Vec3 a_defuse{100, 50, 0};
    const Vec3 b_defuse{900, 50, 0};
    const Vec3 bomb_at{110, 5, 2};
    // A plant needs two things for the reader to give a defuse target: the planted flag as an Int
    // and a bomb model with an origin. The vector repeats bomb_at because this lambda captures
    // nothing.
    const auto planted = [](ReaderRig& r) {
        r.set_level("bombPlanted", Value::integer(1));
        const Value model = r.new_struct();
        r.set(model, "origin", Value::vector({110, 5, 2}));
        r.set_level("sdBombModel", model);
    };
    // Team numbers are 1 for the axis and 2 for the allies, with 0 for no team. Zone order is part
    // of the comparison.
    const std::vector<PlantTarget> both_for_allies = {{2, cube_box(a)}, {2, cube_box(b)}};
    const std::vector<SdCase> cases = {
        {"every active zone is the attackers' target", [](ReaderRig&, const Value&, const Value&) {},
         [&](BombObjectiveState& s) { s.plant_targets = both_for_allies; }},
        {"the axis attacking give team 1",
         [&](ReaderRig& r, const Value&, const Value&) { r.set_game("attackers", r.text("axis")); },
         [&](BombObjectiveState& s) {
             s.plant_targets = {{1, cube_box(a)}, {1, cube_box(b)}};
         }},
        {"attackers that are no string give team 0",
         [&](ReaderRig& r, const Value&, const Value&) { r.set_game("attackers", Value::integer(2)); },
         [&](BombObjectiveState& s) {
             // The Int 2 is not taken as the allies' number. Both zones are still listed, with
             // team 0, so a bad attackers value does not hide the targets.
             s.plant_targets = {{0, cube_box(a)}, {0, cube_box(b)}};
         }},
        {"a zone whose trigger is lowered is left out",
         [&](ReaderRig& r, const Value& za, const Value&) { r.set(za, "trigger", r.cube_trigger(a, true)); },
         [&](BombObjectiveState& s) {
             // Zone A's new trigger spans z -10000..-9936, which is not active, so zone B moves up
             // to be the first and sole target.
             s.plant_targets = {{2, cube_box(b)}};
         }},
        {"a zone without a trigger entity is left out",
         [&](ReaderRig& r, const Value&, const Value& zb) { r.set(zb, "trigger", r.text("trig")); },
         [&](BombObjectiveState& s) {
             s.plant_targets = {{2, cube_box(a)}};
         }},
        {"a zone whose trigger handle is stale is left out",
         [&](ReaderRig& r, const Value&, const Value& zb) {
             const gsc::EntId live =
                 r.ctx().struct_get(zb.as_struct(), script::intern(r.ctx(), "trigger")).as_entity();
             // Same slot, generation one higher: the number alone would still find a live trigger,
             // so this case shows that the generation is compared too.
             r.set(zb, "trigger", Value::entity(gsc::EntId{live.number, live.generation + 1}));
         },
         [&](BombObjectiveState& s) {
             s.plant_targets = {{2, cube_box(a)}};
         }},
        {"no zones without an array",
         [&](ReaderRig& r, const Value& za, const Value&) { r.set_level("bombZones", za); },
         [&](BombObjectiveState& s) { s.plant_targets.clear(); }},
        {"after a plant the first zone's defuse trigger is the target and the plant targets stay",
         [&](ReaderRig& r, const Value&, const Value&) { planted(r); },
         [&](BombObjectiveState& s) {
             s.plant_targets = both_for_allies;
             // The box is that of the defuse trigger, 50 units along y from the zone's plant
             // trigger. The team is the attackers' 2, and the position comes from the bomb model's
             // origin.
             s.defuse_target = DefuseTarget{cube_box(a_defuse), 2, bomb_at};
         }},
        {"a lowered defuse trigger passes the walk to the next zone",
         [&](ReaderRig& r, const Value& za, const Value&) {
             planted(r);
             // Lowers just the defuse trigger of zone A. Its plant trigger stays up, which is why
             // both plant targets remain while the defuse target moves to zone B.
             r.set(za, "bombDefuseTrig", r.cube_trigger(a_defuse, true));
         },
         [&](BombObjectiveState& s) {
             s.plant_targets = both_for_allies;
             s.defuse_target = DefuseTarget{cube_box(b_defuse), 2, bomb_at};
         }},
        {"a defused bomb has no defuse target",
         [&](ReaderRig& r, const Value&, const Value&) {
             planted(r);
             // bombPlanted stays 1, so the defused flag has to override it.
             r.set_level("bombDefused", Value::integer(1));
         },
         [&](BombObjectiveState& s) { s.plant_targets = both_for_allies; }},
        {"an exploded bomb has no defuse target",
         [&](ReaderRig& r, const Value&, const Value&) {
             planted(r);
             r.set_level("bombExploded", Value::integer(1));
         },
         [&](BombObjectiveState& s) {
             s.plant_targets = both_for_allies;
             // Unlike a defused bomb, an exploded one is also reported in the state by its own
             // flag.
             s.bomb_exploded = true;
         }},
        {"a planted bomb whose model has no origin has no defuse target",
         [&](ReaderRig& r, const Value&, const Value&) {
             planted(r);
             // Replaces the model that planted() set with an empty struct. Without an origin there
             // is no place to defuse at, so the planted flag alone gives no target.
             r.set_level("sdBombModel", r.new_struct());
         },
         [&](BombObjectiveState& s) { s.plant_targets = both_for_allies; }},
        {"the bomb model may be an entity",
         [&](ReaderRig& r, const Value&, const Value&) {
             planted(r);
             // Here the origin comes from where the entity is placed rather than from a struct
             // field, and the expected target is the same as for the struct model.
             const entity::EntityHandle model = r.fixture.spawn();
             r.fixture.place(model, {110, 5, 2});
             r.set_level("sdBombModel", Value::entity(model.ent_id()));
         },
         [&](BombObjectiveState& s) {
             s.plant_targets = both_for_allies;
             s.defuse_target = DefuseTarget{cube_box(a_defuse), 2, bomb_at};
         }},
        {"bombPlanted as a Float is no flag",
         [&](ReaderRig& r, const Value&, const Value&) {
             planted(r);
             // The flag is judged by kind and not by truth: 1.0 would count as true in a plain
             // numeric test, but the reader wants an Int.
             r.set_level("bombPlanted", Value::number(1.0f));
         },
         [&](BombObjectiveState& s) { s.plant_targets = both_for_allies; }},
        {"the bomb lying loose for anyone",
         [&](ReaderRig& r, const Value&, const Value&) {
             const Value bomb = r.new_struct();
             r.set(bomb, "interactTeam", r.text("any"));
             r.set(bomb, "curOrigin", Value::vector({1, 2, 3}));
             r.set_level("sdBomb", bomb);
         },
         [&](BombObjectiveState& s) {
             s.plant_targets = both_for_allies;
             // The team stays 0 because the bomb is open to either side; the position is what
             // tells that it lies loose.
             s.carrier.position_known = true;
             s.carrier.position = {1, 2, 3};
         }},
        {"a bomb that is no struct tells nothing",
         [&](ReaderRig& r, const Value&, const Value&) {
             // The entity holds the same fields as the loose bomb in the case before. The generic
             // carrier reader accepts an entity holder, so it is the sd reader that insists on a
             // struct here.
             const entity::EntityHandle e = r.fixture.spawn();
             r.set(Value::entity(e.ent_id()), "interactTeam", r.text("any"));
             r.set(Value::entity(e.ent_id()), "curOrigin", Value::vector({1, 2, 3}));
             r.set_level("sdBomb", Value::entity(e.ent_id()));
         },
         [&](BombObjectiveState& s) { s.plant_targets = both_for_allies; }},
    };
    for (const SdCase& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderRig r;
        r.set_game("attackers", r.text("allies"));
        const Value za = r.object(r.cube_trigger(a));
        const Value zb = r.object(r.cube_trigger(b));
        r.set(za, "bombDefuseTrig", r.cube_trigger(a_defuse));
        r.set(zb, "bombDefuseTrig", r.cube_trigger(b_defuse));
        const Value zones = r.new_array();
        r.push(zones, za);
        r.push(zones, zb);
        r.set_level("bombZones", zones);
        // One time is an Int and the other a Float, so every case also passes both kinds through
        // the conversion: 5 becomes 5000 and 7.5 becomes 7500 milliseconds.
        r.set_level("plantTime", Value::integer(5));
        r.set_level("defuseTime", Value::number(7.5f));
        // Must come after the defaults above, which would otherwise overwrite the case's changes,
        // and before the reader is called.
        c.setup(r, za, zb);
        BombObjectiveState expected;
        expected.plant_time_ms = 5000;
        expected.defuse_time_ms = 7500;
        c.expect(expected);
        EXPECT_EQ(cod4::sd_objective_state_cod4(r.state(), r.ctx(), r.clients()), expected);
    }
}

TEST(Cod4ObjectiveReaders, SearchAndDestroyWithoutTheGameEntryCreatesNoName) {
    testing::Cod4Level fixture;
    fixture.load();
    gsc::vm::ThrowawayCtx scratch(fixture.level->vm);
    // Checks the premise first: if loading had already interned the name, the lookup after the
    // read would prove nothing.
    ASSERT_EQ(scratch.ctx.atoms().lookup_exact("attackers"), std::nullopt);
    const BombObjectiveState state = cod4::sd_objective_state_cod4(fixture.state(), scratch.ctx, {});
    // With no zones, times or bomb on the level, the result equals a default state, so missing
    // values are not errors.
    EXPECT_EQ(state, BombObjectiveState{});
    // The reader has to look the key up without interning it, since a read that adds a name would
    // change the vm's atom table.
    EXPECT_EQ(scratch.ctx.atoms().lookup_exact("attackers"), std::nullopt);
}

// Sabotage: the allies' zone A at (100, 0, 0), the axis' zone B at (900, 0,
// 0), the bomb at (500, 0, 0).
struct SabCase {
    const char* name;
    std::function<void(ReaderRig&, const Value& zones, const Value& bomb)> setup;
    std::function<void(BombObjectiveState&)> expect;
};

TEST(Cod4ObjectiveReaders, Sabotage) {
    const Vec3 a{100, 0, 0};
    const Vec3 b{900, 0, 0};
    const Vec3 bomb_at{500, 0, 0};
    // The team is the side that plants, not the zone's owner: the allies' zone at x 100 is the
    // axis' target, hence 1, and the axis' zone is the allies' target, hence 2.
    const std::vector<PlantTarget> before = {{1, cube_box(a)}, {2, cube_box(b)}};
    const std::vector<SabCase> cases = {
        {"before a plant each side's zone is the other side's target",
         [](ReaderRig&, const Value&, const Value&) {},
         [&](BombObjectiveState& s) { s.plant_targets = before; }},
        {"planted by the axis: the allies' zone is defused and nothing is planted",
         [&](ReaderRig& r, const Value&, const Value&) {
             // bombPlantedBy picks the zone. Planted by the axis means the bomb sits in the
             // allies' zone, so the reader needs both this flag and the planter's name.
             r.set_level("bombPlanted", Value::integer(1));
             r.set_level("bombPlantedBy", r.text("axis"));
         },
         [&](BombObjectiveState& s) {
             // The expected plant targets stay empty. This differs from search and destroy, where
             // they remain after a plant.
             s.defuse_target = DefuseTarget{cube_box(a), 1, bomb_at};
         }},
        {"planted by the allies: the axis' zone",
         [&](ReaderRig& r, const Value&, const Value&) {
             r.set_level("bombPlanted", Value::integer(1));
             r.set_level("bombPlantedBy", r.text("allies"));
         },
         [&](BombObjectiveState& s) {
             s.defuse_target = DefuseTarget{cube_box(b), 2, bomb_at};
         }},
        {"a lowered zone is no plant target but is still where the bomb is defused",
         [&](ReaderRig& r, const Value& zones, const Value&) {
             // The setup gets the array and not the zones, so the zone is read back by its key.
             // The struct is shared by reference, and writing its trigger changes what the level
             // sees.
             const Value allies_zone =
                 r.ctx().array_get(zones.as_array(), gsc::ArrayKey::str_key(r.ctx().intern_exact("allies")));
             r.set(allies_zone, "trigger", r.cube_trigger(a, true));
             r.set_level("bombPlanted", Value::integer(1));
             r.set_level("bombPlantedBy", r.text("axis"));
         },
         [&](BombObjectiveState& s) {
             // The box is reported where it lies, at z -10000..-9936. In sabotage the defuse
             // target does not depend on the box being active.
             s.defuse_target = DefuseTarget{lowered_cube_box(a), 1, bomb_at};
         }},
        {"an exploded bomb keeps the plant targets",
         [&](ReaderRig& r, const Value&, const Value&) {
             r.set_level("bombPlanted", Value::integer(1));
             r.set_level("bombPlantedBy", r.text("axis"));
             r.set_level("bombExploded", Value::integer(1));
         },
         [&](BombObjectiveState& s) {
             // The plant targets go away only when a defuse target takes their place; the
             // explosion rules that out here, although the bomb still counts as planted.
             s.plant_targets = before;
             s.bomb_exploded = true;
         }},
        {"a planted bomb without a position keeps the plant targets",
         [&](ReaderRig& r, const Value&, const Value& bomb) {
             r.set_level("bombPlanted", Value::integer(1));
             r.set_level("bombPlantedBy", r.text("axis"));
             // The defuse position is the bomb object's curOrigin here, where search and destroy
             // uses the separate bomb model. An Int is no position, so no defuse target can be
             // made and the reader keeps the plant targets.
             r.set(bomb, "curOrigin", Value::integer(0));
         },
         [&](BombObjectiveState& s) { s.plant_targets = before; }},
        {"a zone under a dense index is no side's zone",
         [&](ReaderRig& r, const Value&, const Value&) {
             // The zone has a good trigger but sits under index 0. Sides are found by the keys
             // "allies" and "axis", so the result is empty.
             const Value zones = r.new_array();
             r.push(zones, r.object(r.cube_trigger(a)));
             r.set_level("bombZones", zones);
         },
         [&](BombObjectiveState&) {}},
    };
    for (const SabCase& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderRig r;
        const Value zones = r.new_array();
        r.put(zones, "allies", r.object(r.cube_trigger(a)));
        r.put(zones, "axis", r.object(r.cube_trigger(b)));
        r.set_level("bombZones", zones);
        const Value bomb = r.new_struct();
        // With "none" the bomb reports no loose position, which keeps the carrier part at its
        // default in every case.
        r.set(bomb, "interactTeam", r.text("none"));
        // Needed by the planted cases, whose defuse target takes its bomb position from here.
        r.set(bomb, "curOrigin", Value::vector(bomb_at));
        r.set_level("sabBomb", bomb);
        c.setup(r, zones, bomb);
        BombObjectiveState expected;
        c.expect(expected);
        EXPECT_EQ(cod4::sab_objective_state_cod4(r.state(), r.ctx(), r.clients()), expected);
    }
}

// A gameobject struct with clients 0 and 2 connected.
struct CarrierCase {
    const char* name;
    // Called after the clients are connected, so it can take their current handles.
    std::function<Value(ReaderRig&)> object;
    ObjectiveCarrierState expected;
};

TEST(Cod4ObjectiveReaders, Carrier) {
    // Builds a dropped object. A null owner leaves ownerTeam unset, which differs from setting it
    // to a name that is no team.
    const auto loose = [](ReaderRig& r, const char* interact, const char* owner) {
        const Value o = r.new_struct();
        r.set(o, "interactTeam", r.text(interact));
        if (owner != nullptr) r.set(o, "ownerTeam", r.text(owner));
        r.set(o, "curOrigin", Value::vector({7, 8, 9}));
        return o;
    };
    const auto carried_by = [loose](ReaderRig& r, const Value& carrier) {
        // The carried object also has the fields of a loose one. A carrier the reader rejects
        // therefore shows up as the loose state for anyone, not as an empty state, and the two
        // outcomes can be told apart.
        const Value o = loose(r, "any", nullptr);
        r.set(o, "carrier", carrier);
        return o;
    };
    const ObjectiveCarrierState nothing{};
    // The values in order are carried or not, the client number, position known or not, the
    // position, and the team that may pick it up, where 0 stands for either side.
    const ObjectiveCarrierState any{false, 0, true, {7, 8, 9}, 0};
    const std::vector<CarrierCase> cases = {
        {"carried by client 2",
         [&](ReaderRig& r) { return carried_by(r, r.client(2)); },
         {true, 2, false, {}, 0}},
        {"carried by client 0",
         [&](ReaderRig& r) { return carried_by(r, r.client(0)); },
         {true, 0, false, {}, 0}},
        {"a carrier of an older generation is no client",
         [&](ReaderRig& r) {
             // The client in slot 2 is connected, so the slot number matches; the raised
             // generation is what makes the reader refuse it.
             const entity::EntityHandle h = r.fixture.handle(2);
             return carried_by(r, Value::entity(gsc::EntId{h.number, h.generation + 1}));
         },
         any},
        {"a carrier that is no client entity",
         [&](ReaderRig& r) { return carried_by(r, Value::entity(r.fixture.spawn().ent_id())); }, any},
        {"a carrier in a slot nobody plays", [&](ReaderRig& r) { return carried_by(r, r.client(1)); }, any},
        {"dropped for anyone", [&](ReaderRig& r) { return loose(r, "any", "allies"); }, any},
        {"dropped for the allies",
         [&](ReaderRig& r) { return loose(r, "friendly", "allies"); },
         {false, 0, true, {7, 8, 9}, 2}},
        {"dropped for the axis",
         [&](ReaderRig& r) { return loose(r, "friendly", "axis"); },
         {false, 0, true, {7, 8, 9}, 1}},
        {"dropped for a side that is no team",
         [&](ReaderRig& r) { return loose(r, "friendly", "neutral"); },
         {false, 0, true, {7, 8, 9}, 0}},
        {"taken by nobody", [&](ReaderRig& r) { return loose(r, "none", "allies"); }, nothing},
        {"an interact team that is no string",
         [&](ReaderRig& r) {
             const Value o = loose(r, "any", nullptr);
             // Replaces "any" with an Int. The good curOrigin is not reported, so the position
             // depends on a readable interact team.
             r.set(o, "interactTeam", Value::integer(1));
             return o;
         },
         nothing},
        {"a position that is no vector",
         [&](ReaderRig& r) {
             const Value o = loose(r, "any", nullptr);
             // Text that looks like a vector is not parsed into one.
             r.set(o, "curOrigin", r.text("(7, 8, 9)"));
             return o;
         },
         nothing},
        {"an entity holder is read through its fields",
         [&](ReaderRig& r) {
             // A plain spawned entity with the fields written on it gives the same result as a
             // struct, so this reader serves both kinds of holder.
             const Value o = Value::entity(r.fixture.spawn().ent_id());
             r.set(o, "interactTeam", r.text("friendly"));
             r.set(o, "ownerTeam", r.text("axis"));
             r.set(o, "curOrigin", Value::vector({7, 8, 9}));
             return o;
         },
         {false, 0, true, {7, 8, 9}, 1}},
        {"a holder that is neither struct nor entity", [](ReaderRig&) { return Value::integer(3); }, nothing},
    };
    for (const CarrierCase& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderRig r;
        // Slot 0 is used because its number equals the default client number, so just the carried
        // flag separates it from nobody; slot 1 is left empty for the unplayed-slot case.
        r.fixture.connect(0, "zero");
        r.fixture.connect(2, "two");
        const Value object = c.object(r);
        EXPECT_EQ(cod4::objective_carrier_state_cod4(r.state(), r.ctx(), object, r.clients()), c.expected);
    }
}

TEST(Cod4ObjectiveReaders, TheBombReadersTellTheirCarrier) {
    ReaderRig r;
    r.fixture.connect(3, "three");
    const Value bomb = r.new_struct();
    // The bomb has no interact team and no position, so once the carrier is not recognized nothing
    // else is left to report.
    r.set(bomb, "carrier", r.client(3));
    r.set_level("sdBomb", bomb);
    r.set_level("sabBomb", bomb);
    const ObjectiveCarrierState carried{true, 3, false, {}, 0};
    EXPECT_EQ(cod4::sd_objective_state_cod4(r.state(), r.ctx(), r.clients()).carrier, carried);
    EXPECT_EQ(cod4::sab_objective_state_cod4(r.state(), r.ctx(), r.clients()).carrier, carried);
    // A carrier counts only if it is in the list passed in. With an empty list the same bomb gives
    // a default state, though client 3 is still connected.
    EXPECT_EQ(cod4::sd_objective_state_cod4(r.state(), r.ctx(), {}).carrier, ObjectiveCarrierState{});
}

// A flag whose trigger cube stands at (300, 0, 0) and whose object lies at
// (300, 0, 0) too, owned by the axis.
struct FlagCase {
    const char* name;
    std::function<void(ReaderRig&, const Value& flag)> setup;
    // nullopt means that the reader yields no flag at all, as opposed to a flag whose box is
    // inactive.
    std::optional<DomFlagState> expected;
};

TEST(Cod4ObjectiveReaders, Flags) {
    const Vec3 at{300, 0, 0};
    // An absent count leaves its key out of the array, so cases can tell a missing team from a
    // count of zero.
    const auto touching = [](ReaderRig& r, const Value& flag, std::optional<Value> axis,
                             std::optional<Value> allies) {
        const Value counts = r.new_array();
        if (axis) r.put(counts, "axis", *axis);
        if (allies) r.put(counts, "allies", *allies);
        r.set(flag, "numTouching", counts);
    };
    // The axis own it (1), the box is active and nobody contests it. Cases whose change must have
    // no effect expect this same value.
    const DomFlagState held{cube_box(at), 1, true, false};
    const std::vector<FlagCase> cases = {
        {"an active flag", [](ReaderRig&, const Value&) {}, held},
        {"two axis and one allied toucher contest it",
         [&](ReaderRig& r, const Value& f) { touching(r, f, Value::integer(2), Value::integer(1)); },
         DomFlagState{cube_box(at), 1, true, true}},
        {"touches of one team only",
         [&](ReaderRig& r, const Value& f) { touching(r, f, Value::integer(2), Value::integer(0)); }, held},
        {"touches of the other team only",
         [&](ReaderRig& r, const Value& f) { touching(r, f, std::nullopt, Value::integer(3)); }, held},
        {"counts that are no Int",
         [&](ReaderRig& r, const Value& f) { touching(r, f, Value::number(2.0f), Value::number(1.0f)); },
         held},
        {"counts that are no array",
         [&](ReaderRig& r, const Value& f) { r.set(f, "numTouching", Value::integer(3)); }, held},
        {"owned by the allies",
         [&](ReaderRig& r, const Value& f) { r.set(f, "ownerTeam", r.text("allies")); },
         DomFlagState{cube_box(at), 2, true, false}},
        {"owned by nobody", [&](ReaderRig& r, const Value& f) { r.set(f, "ownerTeam", r.text("neutral")); },
         DomFlagState{cube_box(at), 0, true, false}},
        {"a lowered radio is moved to where the object now is",
         [&](ReaderRig& r, const Value& f) {
             // The trigger is down at (40, 50) while the object says (1040, 60, 16). The expected
             // box keeps the trigger's size but stands on the object's position, x 1008..1072, y
             // 28..92 and z 16..80, and is still marked inactive.
             r.set(f, "trigger", r.cube_trigger({40, 50, 0}, true));
             r.set(f, "curOrigin", Value::vector({1040, 60, 16}));
         },
         DomFlagState{cube_box({1040, 60, 16}), 1, false, false}},
        {"a lowered radio without a position yields nothing",
         [&](ReaderRig& r, const Value& f) {
             r.set(f, "trigger", r.cube_trigger({40, 50, 0}, true));
             // An inactive box can be placed only through the object's position, so without a
             // vector there is nothing to report. The next case shows that an active box does
             // without it.
             r.set(f, "curOrigin", Value::integer(0));
         },
         std::nullopt},
        {"an active flag needs no position",
         [&](ReaderRig& r, const Value& f) { r.set(f, "curOrigin", Value::integer(0)); }, held},
        {"no trigger", [&](ReaderRig& r, const Value& f) { r.set(f, "trigger", r.new_struct()); },
         std::nullopt},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderRig r;
        const Value flag = r.object(r.cube_trigger(at));
        // Set before the case's setup so that it can be replaced; dropping it would turn the
        // expected owner 1 into 0.
        r.set(flag, "ownerTeam", r.text("axis"));
        r.set(flag, "curOrigin", Value::vector(at));
        c.setup(r, flag);
        EXPECT_EQ(cod4::dom_objective_state_cod4(r.state(), r.ctx(), flag), c.expected);
    }
}

TEST(Cod4ObjectiveReaders, DomKeepsTheFlagsThatYieldOneInOrder) {
    ReaderRig r;
    const Value first = r.object(r.cube_trigger({0, 0, 0}));
    const Value broken = r.new_struct();
    const Value last = r.object(r.cube_trigger({500, 0, 0}));
    r.set(last, "ownerTeam", r.text("allies"));
    // A struct without a trigger and an Int sit between two good flags, so the test sees both that
    // bad entries are skipped and that the rest keep their order.
    const std::vector<Value> flags = {first, broken, Value::integer(1), last};
    // The first flag has no ownerTeam, which gives owner 0 rather than leaving the flag out.
    const std::vector<DomFlagState> expected = {{cube_box({0, 0, 0}), 0, true, false},
                                                {cube_box({500, 0, 0}), 2, true, false}};
    EXPECT_EQ(cod4::dom_objectives_cod4(r.state(), r.ctx(), flags), expected);
    EXPECT_TRUE(cod4::dom_objectives_cod4(r.state(), r.ctx(), {}).empty());
}

TEST(Cod4ObjectiveReaders, TheGametypeProbeCallsTheScriptReaders) {
    ReaderRig r;
    // A lowered radio is used because its box has to be moved to curOrigin; a result at (1040, 60,
    // 16) shows that the probe went through the full flag reader.
    const Value radio = r.object(r.cube_trigger({40, 50, 0}, true));
    r.set(radio, "curOrigin", Value::vector({1040, 60, 16}));
    r.set_level("radioObject", radio);
    // The probe picks its reader by this cvar at each call, so the test can switch one loaded
    // level from koth to sd without loading again.
    engine::set_cvar(r.state().cvars(), "g_gametype", "koth");
    const std::optional<GametypeObjectivesCod4> koth = read_gametype_objectives_cod4(*r.fixture.level);
    ASSERT_TRUE(koth.has_value());
    const std::vector<DomFlagStateCod4> radio_row = {DomFlagState{cube_box({1040, 60, 16}), 0, false, false}};
    // std::get throws when the variant holds the other alternative, so this also checks that koth
    // gives flag rows and not a bomb state.
    EXPECT_EQ(std::get<std::vector<DomFlagStateCod4>>(*koth), radio_row);
    // The axis attacking gives team 1 in the target below, which differs from the 0 that an unread
    // attackers entry would give.
    r.set_game("attackers", r.text("axis"));
    const Value zones = r.new_array();
    r.push(zones, r.object(r.cube_trigger({100, 0, 0})));
    r.set_level("bombZones", zones);
    engine::set_cvar(r.state().cvars(), "g_gametype", "sd");
    const std::optional<GametypeObjectivesCod4> sd = read_gametype_objectives_cod4(*r.fixture.level);
    ASSERT_TRUE(sd.has_value());
    EXPECT_EQ(std::get<BombObjectiveStateCod4>(*sd).plant_targets,
              (std::vector<PlantTarget>{{1, cube_box({100, 0, 0})}}));
}

// What a gametype script itself makes: string keys of `game` and of arrays,
// dense zone arrays, spawned radius triggers, gameobject structs.
constexpr std::string_view SCRIPT_OBJECTS_GSC = R"(main()
{
    maps\mp\gametypes\_callbacksetup::SetupCallbacks();
    game["attackers"] = "axis";
    level.bombZones = [];
    for (i = 0; i < 2; i++) {
        zone = spawnstruct();
        zone.trigger = spawn("trigger_radius", (100 + 800 * i, 40, 0), 0, 100, 64);
        level.bombZones[level.bombZones.size] = zone;
    }
    level.plantTime = 5;
    level.defuseTime = 2.5;
    level.flag = spawnstruct();
    level.flag.trigger = level.bombZones[0].trigger;
    level.flag.ownerTeam = "allies";
    level.flag.numTouching["axis"] = 2;
    level.flag.numTouching["allies"] = 1;
}
)";

TEST(Cod4ObjectiveReaders, TheValuesAGametypeScriptMakesAreRead) {
    testing::Cod4Level fixture;
    // Must be in place before load(), so that the level is loaded with this script as its dm
    // gametype and the values below come from running it.
    fixture.f.scripts["maps/mp/gametypes/dm.gsc"] = std::string(SCRIPT_OBJECTS_GSC);
    fixture.load();
    gsc::vm::ThrowawayCtx scratch(fixture.level->vm);
    const BombObjectiveState sd = cod4::sd_objective_state_cod4(fixture.state(), scratch.ctx, {});
    EXPECT_EQ(sd.plant_time_ms, 5000);
    EXPECT_EQ(sd.defuse_time_ms, 2500);
    // Fatal, because the loop below indexes both targets.
    ASSERT_EQ(sd.plant_targets.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const PlantTarget& target = sd.plant_targets[i];
        EXPECT_EQ(target.team, 1u);
        // Repeats the script's 100 + 800 * i: 100 for the first zone and 900 for the second.
        const float x = 100.0f + 800.0f * static_cast<float>(i);
        // The comparisons are exact, so the expected side uses float factors throughout. For the
        // first zone the radius of 100 gives x from about 29.29 to 170.71.
        EXPECT_EQ(target.box.first[0], x - 100.0f * 0.70710677f);
        EXPECT_EQ(target.box.second[0], x + 100.0f * 0.70710677f);
        EXPECT_EQ(target.box.first[1], 40.0f - 100.0f * 0.70710677f);
        EXPECT_EQ(target.box.second[1], 40.0f + 100.0f * 0.70710677f);
    }
    // Read back from level, since the struct was made by the script and the test holds no handle
    // to it.
    const Value flag = scratch.ctx.struct_get(scratch.ctx.level(), script::intern(scratch.ctx, "flag"));
    const std::optional<DomFlagState> row =
        cod4::dom_objective_state_cod4(fixture.state(), scratch.ctx, flag);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->owner_team, 2u);
    EXPECT_TRUE(row->box_active);
    EXPECT_TRUE(row->contested);
    // The flag shares the first zone's trigger, so the flag reader and the bomb reader must give
    // the same box. The script sets no curOrigin, which an active flag does not need.
    EXPECT_EQ(row->box, sd.plant_targets[0].box);
}

// The half side is the radius divided by the square root of two, so the corners of the box lie on
// the circle and no point of it is outside the trigger.
TEST(Cod4ObjectiveReaders, ARadiusTriggerGivesTheSquareInsideItsCircle) {
    ReaderRig r;
    const Value object = r.object(r.radius_trigger({1000, -200, 8}, 100, 50));
    const std::optional<cod4::ObjectiveTriggerBox> box =
        cod4::objective_trigger_box_cod4(r.state(), r.ctx(), object);
    ASSERT_TRUE(box.has_value());
    EXPECT_TRUE(box->active);
    // Taking the origin off again loses low bits of the float, so these offsets are compared with
    // a tolerance; the exact comparison is made on the world coordinate further down.
    EXPECT_FLOAT_EQ(box->box.first[0] - 1000, -70.710677f);
    EXPECT_FLOAT_EQ(box->box.second[0] - 1000, 70.710677f);
    EXPECT_FLOAT_EQ(box->box.first[1] + 200, -70.710677f);
    EXPECT_FLOAT_EQ(box->box.second[1] + 200, 70.710677f);
    EXPECT_EQ(box->box.first[0], 1000.0f - 100.0f * 0.70710677f);
    EXPECT_EQ(box->box.first[2], 8.0f);
    // Height is not shrunk: the base stays at 8 and the top is 8 + 50.
    EXPECT_EQ(box->box.second[2], 58.0f);
    // A box trigger goes through the same reader at its full size, so the shrinking belongs to
    // radius triggers.
    const std::optional<cod4::ObjectiveTriggerBox> plain =
        cod4::objective_trigger_box_cod4(r.state(), r.ctx(), r.object(r.cube_trigger({0, 0, 0})));
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->box, cube_box({0, 0, 0}));
}

// A trigger the map spawns: the trigger_multiple named "bombzone_a", model
// x -120..-100, y -32..32, z 0..64, about its origin (-110, 0, 32).
TEST(Cod4ObjectiveReaders, AMapTriggersBoxIsItsModelAboutItsOrigin) {
    const tools::Bsp59Map map = script::testing::room_with_named_trigger("bombzone_a");
    testing::Cod4Level fixture(map);
    // The level is loaded by hand instead of through fixture.load(), because the world built from
    // this map has to be put into the inputs first.
    script::LevelLoadInputs in = fixture.f.inputs();
    in.world = script::testing::level_world_of(map);
    script::LevelLoadOutcome loaded = load_level_scripts_cod4("t1", "dm", std::move(in), {}, testing::cod4_level_data());
    ASSERT_TRUE(loaded) << script::testing::load_error_of(loaded);
    // The fixture has to own the loaded level before anything below runs, as its state() and vm
    // are read from there.
    fixture.level.emplace(std::move(*loaded));
    gsc::vm::ThrowawayCtx scratch(fixture.level->vm);
    const std::optional<entity::EntityHandle> zone =
        host::first_entity_with_targetname(fixture.state(), scratch.ctx, "bombzone_a");
    // Fatal, since the handle is dereferenced to build the gameobject's trigger value.
    ASSERT_TRUE(zone);
    const gsc::StructId object = fixture.level->vm.heap().alloc_struct();
    scratch.ctx.struct_set(object, script::intern(scratch.ctx, "trigger"), Value::entity(zone->ent_id()));
    const std::optional<cod4::ObjectiveTriggerBox> box =
        cod4::objective_trigger_box_cod4(fixture.state(), scratch.ctx, Value::structure(object));
    ASSERT_TRUE(box.has_value());
    EXPECT_TRUE(box->active);
    // The origin is added to the model's bounds: x -120 - 110 = -230 and -100 - 110 = -210, y
    // unchanged, z 0 + 32 = 32 and 64 + 32 = 96.
    EXPECT_EQ(box->box, (ObjectiveBox{{-230, -32, 32}, {-210, 32, 96}}));
}

TEST(Cod4ObjectiveReaders, ATriggerBoxIsActiveOnlyAboveMinusFiveThousand) {
    struct Case {
        float top;
        bool active;
    };
    // -5000 itself is inactive, so the test is strictly greater. NaN falls on the inactive side as
    // well, because a comparison with it is false.
    for (const Case c : {Case{-4999.0f, true}, Case{-5000.0f, false}, Case{-5001.0f, false},
                         Case{std::numeric_limits<float>::quiet_NaN(), false}}) {
        SCOPED_TRACE(c.top);
        ReaderRig r;
        // The bottom is at -6000 in each case, under the limit, so the top alone decides. The
        // origin is zero, which makes c.top the world height.
        const Value object = r.object(r.trigger({0, 0, 0}, {-8, -8, -6000}, {8, 8, c.top}));
        const std::optional<cod4::ObjectiveTriggerBox> box =
            cod4::objective_trigger_box_cod4(r.state(), r.ctx(), object);
        // An inactive trigger still gives a box; callers have to look at the active flag and not
        // just at whether a value came back.
        ASSERT_TRUE(box.has_value());
        EXPECT_EQ(box->active, c.active);
    }
}

// Plant and defuse times as the sd reader turns them into milliseconds.
TEST(Cod4ObjectiveReaders, TimesInMilliseconds) {
    struct Case {
        const char* name;
        // A function rather than a stored value, because the string case needs the rig's own
        // context to intern its text.
        std::function<Value(ReaderRig&)> seconds;
        std::int32_t ms;
    };
    const std::int32_t top = std::numeric_limits<std::int32_t>::max();
    // The lambda below reads this without capturing it, which the language allows for a const
    // integer with a constant initializer.
    const std::int32_t bottom = std::numeric_limits<std::int32_t>::min();
    // Limits of the result: 2147483 * 1000 = 2147483000 still fits in 32 bits, while 3000000 *
    // 1000 does not and is clamped. Fractions of a millisecond are cut off, so 0.0015 s, or 1.5
    // ms, gives 1. Values that are no usable number give 0.
    const std::vector<Case> cases = {
        {"Int 5", [](ReaderRig&) { return Value::integer(5); }, 5000},
        {"Float 2.5", [](ReaderRig&) { return Value::number(2.5f); }, 2500},
        {"a string", [](ReaderRig& r) { return r.text("5"); }, 0},
        {"a Float NaN", [](ReaderRig&) { return Value::number(std::numeric_limits<float>::quiet_NaN()); }, 0},
        {"absent", [](ReaderRig&) { return Value(); }, 0},
        {"Int 0", [](ReaderRig&) { return Value::integer(0); }, 0},
        {"Int -5", [](ReaderRig&) { return Value::integer(-5); }, -5000},
        {"Int 3000000 saturates", [](ReaderRig&) { return Value::integer(3000000); }, top},
        {"Int 2147483 fits", [](ReaderRig&) { return Value::integer(2147483); }, 2147483000},
        {"the lowest Int saturates", [](ReaderRig&) { return Value::integer(bottom); }, bottom},
        {"Float 3000000 saturates", [](ReaderRig&) { return Value::number(3000000.0f); }, top},
        {"Float infinity saturates",
         [](ReaderRig&) { return Value::number(std::numeric_limits<float>::infinity()); }, top},
        {"Float -3000000 saturates", [](ReaderRig&) { return Value::number(-3000000.0f); }, bottom},
        {"Float 0.0015 is truncated", [](ReaderRig&) { return Value::number(0.0015f); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderRig r;
        const Value v = c.seconds(r);
        r.set_level("plantTime", v);
        // Both fields get the same value, so the two conversions are held to the same rules.
        r.set_level("defuseTime", v);
        const BombObjectiveState sd = cod4::sd_objective_state_cod4(r.state(), r.ctx(), {});
        EXPECT_EQ(sd.plant_time_ms, c.ms);
        EXPECT_EQ(sd.defuse_time_ms, c.ms);
        // The sabotage reader is checked on the same level, so both gametypes must convert the
        // plant time alike.
        EXPECT_EQ(cod4::sab_objective_state_cod4(r.state(), r.ctx(), {}).plant_time_ms, c.ms);
    }
}

}  // namespace
}  // namespace brov::game::cod4
