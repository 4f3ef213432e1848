/*
 * Spawns a handful of entities in a made-up level, runs the pass that turns them into network
 * state words, and checks those words by field name. The fixture supplies the level, the wire
 * protocol and the write and read helpers, so a test sets up entities first and then takes a
 * snapshot or a baseline; nothing is carried over from one build to the next except the level
 * itself. Vehicles, seats and event translation come from small source doubles passed into the
 * pass. The later tests compare the brush-only collection with the full one and send states
 * through the delta writers and back.
 */
#include "game/entity_states/entity_state_pass.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "cod1/net/snapshot_testing.h"
#include "engine/configstrings.h"
#include "game/entity_states/entity_state_pass_testing.h"
#include "game/host/level_state_testing.h"
#include "game/link.h"
#include "game/rules_profile.h"
#include "game/turret.h"
#include "net/cod1_netfields.h"
#include "net/codec_testing.h"

namespace brov::game::entity_states {
namespace {

using gsc::Value;
using level::testing::LevelFixture;
using wire::EntityStateMap;
using wire::EventTranslation;
using wire::LoopedEffect;
using wire::NetfieldValues;
using wire::WireProtocol;
using wire::convert_entity_state_for_protocol;
using wire::set_state_field;
using wire::state_field;
using wire::weapon_list_for;
using wire::wire_protocol_for;

// Second in the model range built below, so a state that names this model carries index 2.
constexpr std::string_view MG42_MODEL = "xmodel/mg42_bipod";

// The position in the model range decides the index tests expect: the crate gives 1 and the MG42
// gives 2, while 0 is left for an entity without a model. A model added in front of these shifts
// the expected numbers. The CoD 1.1 layout is used for each fixture here, whatever its profile.
std::vector<std::string> configstrings_with_model() {
    std::vector<std::string> cs(engine::cs_layout_cod11().table_length);
    const std::uint32_t first = engine::cs_layout_cod11().range(engine::ConfigStringKind::Model).first;
    cs.at(first) = "xmodel/crate";
    cs.at(first + 1) = std::string(MG42_MODEL);
    return cs;
}

// Common setup, by default for protocol 1. Derived fixtures pass another profile and protocol
// number; the lookup result is dereferenced unchecked, so the number must be one that
// wire_protocol_for knows.
struct PassTest : ::testing::Test {
    explicit PassTest(const RulesProfile& profile = RULES_COD1_1_1, std::uint32_t protocol = 1)
        : f(profile, configstrings_with_model()), protocol(*wire_protocol_for(protocol)) {
        // Turret tests expect weapons as positions in this list, so it has to be the list of the
        // same protocol. The "this->" is needed because the constructor's parameter of the same
        // name is only the number.
        f.level->weapon_list = weapon_list_for(this->protocol);
    }

    // The handle must name an entity still in the table, since the lookup is dereferenced
    // unchecked. An entity merely marked deleted can still be reached this way.
    entity::GameEntity& entity_of(entity::EntityHandle h) { return *f.table().get(h.number, h.generation); }
    // For fields that live in the entity's cell array. A name of another kind fails the assertion,
    // which leaves this helper but not the calling test, so the cell simply stays unset there.
    void set_cell(entity::EntityHandle h, std::string_view name, Value v) {
        const entity::FieldLookups lookups = f.level->field_lookups();
        const entity::FieldInfo info = lookups.entity(*lookups.maps, name);
        ASSERT_TRUE(entity::is_cell_kind(info.kind)) << name;
        entity_of(h).cells.at(info.index) = v;
    }
    // For keys without a cell of their own, such as "weaponinfo", which are kept in the entity's
    // script struct.
    void set_struct_field(entity::EntityHandle h, std::string_view name, Value v) {
        f.ctx.struct_set(entity_of(h).script_struct, f.atom(name), v);
    }
    // The classname is what the pass mostly goes by to choose the kind of state, so tests that
    // want an entity without one call f.spawn() directly.
    entity::EntityHandle make(std::string_view classname) {
        const entity::EntityHandle h = f.spawn();
        set_cell(h, "classname", f.str(classname));
        return h;
    }
    // Snapshot and baseline differ in the last argument alone, so a difference between their
    // results comes from that flag.
    EntityStateMap snapshot() { return cod1_build_entity_state(*f.level, f.ctx, protocol, false); }
    EntityStateMap baseline() { return cod1_build_entity_state(*f.level, f.ctx, protocol, true); }
    // A missing entity or an unknown field name yields 0xDEADBEEF, which no test expects, so the
    // comparison at the call fails instead of reading past the map. EXPECT is used because ASSERT
    // cannot return from a function with a result.
    std::uint32_t word(const EntityStateMap& m, entity::EntityHandle h, std::string_view name) {
        const auto it = m.find(h.number);
        EXPECT_NE(it, m.end()) << name;
        if (it == m.end()) return 0xDEADBEEF;
        return state_field(it->second.values, protocol.entity, name).value_or(0xDEADBEEF);
    }

    LevelFixture f;
    const WireProtocol& protocol;
};

TEST_F(PassTest, ScriptOriginsGoInBaselinesAndInSnapshotsOnlyWithASound) {
    const entity::EntityHandle origin = make("script_origin");
    set_cell(origin, "origin", Value::vector({1.5f, 2.0f, -3.0f}));
    // With neither a sound nor always_send set there is nothing to put it in a snapshot, though
    // the baseline below has it.
    EXPECT_FALSE(snapshot().contains(origin.number));
    const EntityStateMap base = baseline();
    ASSERT_TRUE(base.contains(origin.number));
    EXPECT_EQ(word(base, origin, "eType"), 8u);
    // State words are raw 32-bit values, so floats are compared through their bits: 1.5 travels as
    // 0x3FC00000.
    EXPECT_EQ(std::bit_cast<float>(word(base, origin, "pos.trBase[0]")), 1.5f);
    EXPECT_EQ(word(base, origin, "pos.trType"), 0u);
    // The keep-alive time counts only on CoD2 and CoD4.
    entity_of(origin).keep_alive_time = 300;
    EXPECT_FALSE(snapshot().contains(origin.number));
    // The keep-alive time set above is still there; always_send is the one change that brings the
    // entity in.
    entity_of(origin).always_send = 1;
    EXPECT_TRUE(snapshot().contains(origin.number));
}

// Three brush models, of which just the last has both what the test name asks for.
TEST_F(PassTest, ScriptBrushModelsNeedAThinkAndAShape) {
    const entity::EntityHandle pending_free = make("script_brushmodel");
    entity_of(pending_free).collision_model = 3;
    // This entity does have a shape, so its absence from the baseline must come from the think.
    entity_of(pending_free).think = entity::Think{0, 0};
    const entity::EntityHandle shapeless = make("script_brushmodel");
    const entity::EntityHandle door = make("script_brushmodel");
    entity_of(door).collision_model = 4;
    // Hiding does not take a brush model out of the pass: the state is still built, index and
    // solid included.
    entity_of(door).hidden = 1;
    const EntityStateMap base = baseline();
    EXPECT_FALSE(base.contains(pending_free.number));
    EXPECT_FALSE(base.contains(shapeless.number));
    EXPECT_EQ(word(base, door, "eType"), 8u);
    EXPECT_EQ(word(base, door, "index"), 4u);
    // The same value as wire::SOLID_BMODEL, which tells a brush model from other solids.
    EXPECT_EQ(word(base, door, "solid"), 0xFFFFFFu);
    EXPECT_EQ(word(base, door, "eFlags"), 256u);
}

TEST_F(PassTest, TurretsNeedAPrecachedModelAndNameTheirWeaponByPosition) {
    const entity::EntityHandle unknown_model = make("misc_mg42");
    // Not among the config strings, so there is no index to send and the turret gets no state at
    // all, unlike a script_model without a model, which is sent with index 0.
    set_cell(unknown_model, "model", f.str("xmodel/not_precached"));
    const entity::EntityHandle third = make("misc_mg42");
    set_cell(third, "model", f.str(MG42_MODEL));
    set_struct_field(third, "weaponinfo", f.str("bren_mp"));
    const entity::EntityHandle unnamed = make("misc_turret");
    // Upper case on purpose: the model must still be found as "xmodel/crate", which gives index 1
    // below.
    set_cell(unnamed, "model", f.str("XMODEL/CRATE"));
    // A weapon name outside the list does not drop the turret; it is sent with weapon 0.
    set_struct_field(unnamed, "weaponinfo", f.str("no_such_weapon"));
    const EntityStateMap s = snapshot();
    EXPECT_FALSE(s.contains(unknown_model.number));
    EXPECT_EQ(word(s, third, "eType"), 11u);
    EXPECT_EQ(word(s, third, "index"), 2u);
    // "bren_mp" is the third entry of protocol 1's weapon list, counted from 1 because 0 means no
    // weapon.
    EXPECT_EQ(word(s, third, "weapon"), 3u);
    EXPECT_EQ(word(s, third, "apos.trType"), 3u);
    EXPECT_EQ(word(s, unnamed, "index"), 1u);
    EXPECT_EQ(word(s, unnamed, "weapon"), 0u);
}

// Walks one gun through three situations that are told apart by apos.trType: 3 when it stands
// alone, 0 while its link has just changed, and 1 while it hangs on a parent.
TEST_F(PassTest, TurretRecordsSendTheGunsAnglesFlagsAndWeapon) {
    const entity::EntityHandle gun = make("misc_turret");
    set_cell(gun, "model", f.str(MG42_MODEL));
    TurretRecord record;
    record.weapon_name = "colt_mp";
    record.aim_pitch = 10.0f;
    record.aim_yaw = -20.0f;
    // Lean is switched on with nonzero values so that the zeros expected further down show the
    // protocol leaving it out, not a turret that has none.
    record.lean = 1;
    record.lean_values = {1.0f, 2.0f, 3.0f, 4.0f};
    record.state_flag_b = true;
    record.movetype = 1;
    // Stored as a copy, so later changes have to go through the map and not through the local
    // record.
    f.level->linking.turrets[gun] = record;
    EntityStateMap s = snapshot();
    // Without "weaponinfo" the record's weapon names it.
    EXPECT_EQ(word(s, gun, "weapon"), 4u);
    EXPECT_EQ(word(s, gun, "apos.trType"), 3u);
    EXPECT_EQ(std::bit_cast<float>(word(s, gun, "angles2[0]")), 10.0f);
    EXPECT_EQ(std::bit_cast<float>(word(s, gun, "angles2[1]")), -20.0f);
    EXPECT_EQ(word(s, gun, "eFlags"), 1024u);
    EXPECT_EQ(word(s, gun, "animMovetype"), 1u);
    // Protocol 1 sends no lean.
    EXPECT_EQ(word(s, gun, "leanf"), 0u);
    EXPECT_EQ(word(s, gun, "origin2[0]"), 0u);

    f.level->linking.turrets[gun].link_changed = true;
    EXPECT_EQ(word(snapshot(), gun, "apos.trType"), 0u);
    // Cleared again before the link is made, so the value 1 checked below can come from the link
    // alone.
    f.level->linking.turrets[gun].link_changed = false;
    const entity::EntityHandle tank = f.spawn();
    // A link with no tag, the tank as parent and a default offset.
    f.level->linking.links[gun] = LinkRecord{std::nullopt, tank, {}};
    s = snapshot();
    // A linked turret moves with its parent, angles included.
    EXPECT_EQ(word(s, gun, "apos.trType"), 1u);
    EXPECT_EQ(word(s, gun, "pos.trType"), 1u);
}

// The same setup under the 1.5 rules and protocol 6, which unlike protocol 1 has room for the
// lean.
struct Cod15PassTest : PassTest {
    Cod15PassTest() : PassTest(RULES_COD1_1_5, 6) {}
};

TEST_F(Cod15PassTest, LeaningTurretsSendTheirLeanAfterProtocolOne) {
    const entity::EntityHandle gun = make("misc_mg42");
    set_cell(gun, "model", f.str(MG42_MODEL));
    TurretRecord record;
    record.lean = 1;
    // Four different values, because they are not sent in order: the second goes to leanf, and the
    // fourth, first and third fill origin2, giving 2 and then 4, 1, 3.
    record.lean_values = {1.0f, 2.0f, 3.0f, 4.0f};
    record.state_flag_a = true;
    f.level->linking.turrets[gun] = record;
    const EntityStateMap s = snapshot();
    EXPECT_EQ(std::bit_cast<float>(word(s, gun, "leanf")), 2.0f);
    EXPECT_EQ(std::bit_cast<float>(word(s, gun, "origin2[0]")), 4.0f);
    EXPECT_EQ(std::bit_cast<float>(word(s, gun, "origin2[1]")), 1.0f);
    EXPECT_EQ(std::bit_cast<float>(word(s, gun, "origin2[2]")), 3.0f);
    EXPECT_EQ(word(s, gun, "eFlags"), 8u);
}

// One local record is changed and reused for three items. Each assignment to kind_state takes a
// copy, so the first item keeps its own values when the flag and the client change later.
TEST_F(PassTest, ItemsSendTheirWireRecordAndTakenItemsNothing) {
    const entity::EntityHandle item = make("mpweapon_m1garand");
    entity::WireRecord record;
    // Items take groundEntityNum from this record, whereas script models take it from the entity's
    // ground_entity.
    record.entity = 1022;
    // The item index sits above the low byte: (13 << 8) | 1 is 3329, and shifting the low byte
    // away gives the 13 expected in "index".
    record.index_word = (13u << 8) | 1u;
    net::Trajectory fall;
    fall.trType = net::TrajectoryType::Gravity;
    fall.trTime = 900;
    fall.trBase = {1, 2, 3};
    record.pos = fall;
    entity_of(item).kind_state = record;
    const entity::EntityHandle taken = make("mpweapon_bar");
    record.not_networked = 1;
    entity_of(taken).kind_state = record;
    const entity::EntityHandle dropped = make("mpweapon_bar");
    // Has to be reset, or the dropped item would be left out just as the taken one is.
    record.not_networked = 0;
    record.client = 5;
    entity_of(dropped).kind_state = record;

    const EntityStateMap s = snapshot();
    EXPECT_FALSE(s.contains(taken.number));
    EXPECT_EQ(word(s, item, "eType"), 3u);
    EXPECT_EQ(word(s, item, "index"), 13u);
    EXPECT_EQ(word(s, item, "eFlags"), 256u | 16u);
    EXPECT_EQ(word(s, item, "groundEntityNum"), 1022u);
    // No client was set on this record, which is sent as 254; the dropped item below shows a set
    // client going out unchanged.
    EXPECT_EQ(word(s, item, "clientNum"), 254u);
    EXPECT_EQ(word(s, item, "pos.trType"), 5u);
    EXPECT_EQ(word(s, item, "pos.trTime"), 900u);
    EXPECT_EQ(std::bit_cast<float>(word(s, item, "pos.trBase[2]")), 3.0f);
    EXPECT_EQ(word(s, dropped, "clientNum"), 5u);
}

TEST_F(PassTest, DeletedAndUnknownEntitiesGetNoStateAndTheRestGoInNumberOrder) {
    const entity::EntityHandle a = make("script_model");
    const entity::EntityHandle deleted = make("script_model");
    // The entity stays in the table and still has a classname, so the flag alone must keep it out.
    entity_of(deleted).deleted = 1;
    // A classname the pass has no state for. Its handle is not kept because the list of numbers
    // below already proves it absent.
    make("info_notnull");
    const entity::EntityHandle c = make("script_model");
    set_cell(c, "model", f.str("xmodel/crate"));
    entity_of(c).events = {40, 0, 0, 0};
    entity_of(c).event_parms = {7, 0, 0, 0};
    entity_of(c).event_sequence = 1;
    entity_of(c).loop_sound = 4;
    entity_of(c).constant_light = 0x01020304;
    entity_of(c).ground_entity = 1022;
    const EntityStateMap s = snapshot();
    std::vector<std::uint32_t> numbers;
    for (const auto& [n, r] : s) {
        // The number is held twice, as the map key and inside the record, and both must agree.
        EXPECT_EQ(r.number, n);
        numbers.push_back(n);
    }
    // Compared as a list, so this checks at once that the two unwanted entities are missing and
    // that the rest come in rising number order.
    EXPECT_EQ(numbers, (std::vector<std::uint32_t>{a.number, c.number}));
    // No model was set, and an entity without one is still sent, with index 0.
    EXPECT_EQ(word(s, a, "index"), 0u);
    EXPECT_EQ(word(s, c, "index"), 1u);
    EXPECT_EQ(word(s, c, "events[0]"), 40u);
    EXPECT_EQ(word(s, c, "eventParms[0]"), 7u);
    EXPECT_EQ(word(s, c, "eventSequence"), 1u);
    EXPECT_EQ(word(s, c, "loopSound"), 4u);
    EXPECT_EQ(word(s, c, "constantLight"), 0x01020304u);
    EXPECT_EQ(word(s, c, "groundEntityNum"), 1022u);
}

TEST_F(PassTest, LoopedEffectsCarryTheirEffectInTheSpareVectors) {
    const entity::EntityHandle fx = make("noclass");
    // The effect number goes to _union.scale and the last value to eventParm. The five floats in
    // between are split three and two: origin2 ends with the third, 3, and angles2[1] holds the
    // fifth, 5.
    f.level->looped_effects[fx.packed()] = LoopedEffect{6, {1, 2, 3, 4, 5}, 9};
    const EntityStateMap s = snapshot();
    EXPECT_EQ(word(s, fx, "eType"), 10u);
    EXPECT_EQ(word(s, fx, "_union.scale"), 6u);
    EXPECT_EQ(std::bit_cast<float>(word(s, fx, "origin2[2]")), 3.0f);
    EXPECT_EQ(std::bit_cast<float>(word(s, fx, "angles2[1]")), 5.0f);
    EXPECT_EQ(word(s, fx, "eventParm"), 9u);
}

struct UseTriggerCase {
    trigger::TriggerKind kind;
    std::optional<float> radius;
};

// Covers both a use trigger, which sends its hint and cursor, and one of another kind, with the
// same record changed in between.
TEST_F(PassTest, TriggersGoInBaselinesWithTheirUseState) {
    const entity::EntityHandle use = make("trigger_use");
    trigger::TriggerRecord record{};
    record.kind = trigger::TriggerKind::Use;
    record.cursor_hint = 2;
    // Wider than a byte on purpose: only the low byte is sent, so 0x1234 arrives as 0x34.
    record.hint_string = 0x1234;
    f.level->triggers[use.packed()] = record;
    entity_of(use).collision_model = 5;
    const entity::EntityHandle multiple = make("trigger_multiple");
    // Changes the local record only. The use trigger's entry in the map was copied before and
    // stays a Use.
    record.kind = trigger::TriggerKind::Multiple;
    f.level->triggers[multiple.packed()] = record;
    // Without always_send a trigger is left to the baseline; the brush test below sets that flag
    // for the triggers it wants in its pass.
    EXPECT_FALSE(snapshot().contains(use.number));
    const EntityStateMap base = baseline();
    EXPECT_EQ(word(base, use, "index"), 5u);
    EXPECT_EQ(word(base, use, "solid"), 0xFFFFFFu);
    EXPECT_EQ(word(base, use, "_union.scale"), 0x34u);
    EXPECT_EQ(word(base, use, "dmgFlags"), 2u);
    EXPECT_EQ(word(base, multiple, "eFlags"), 2u);
}

// The two doors share one record that differs in state: with NoDoor the entity is sent, while
// Closed and without a link it is dropped.
TEST_F(PassTest, MoversSendTheirMotionAndNeedARestingStateOrALink) {
    const entity::EntityHandle door = make("func_door");
    mover::MoverRecord record;
    record.toggle = 1;
    record.state = game::mover::DoorState::NoDoor;
    record.pos.trajectory.trType = net::TrajectoryType::Linear;
    record.pos.trajectory.trTime = 50;
    record.pos.trajectory.trDelta = {0, 0, 8};
    // Marks the pos motion as the one to send. The apos motion is left inactive, which is why the
    // angles cell set below has to supply the angles.
    record.pos.active = 1;
    f.level->movers[door.packed()] = record;
    entity_of(door).collision_model = 2;
    set_cell(door, "angles", Value::vector({0, 90, 0}));
    const entity::EntityHandle idle = make("func_door");
    record.state = game::mover::DoorState::Closed;
    f.level->movers[idle.packed()] = record;
    const EntityStateMap s = snapshot();
    EXPECT_FALSE(s.contains(idle.number));
    EXPECT_EQ(word(s, door, "eType"), 5u);
    EXPECT_EQ(word(s, door, "index"), 2u);
    EXPECT_EQ(word(s, door, "pos.trType"), 2u);
    EXPECT_EQ(word(s, door, "pos.trTime"), 50u);
    EXPECT_EQ(std::bit_cast<float>(word(s, door, "pos.trDelta[2]")), 8.0f);
    // Its apos motion is not active: the angles come from the field.
    EXPECT_EQ(std::bit_cast<float>(word(s, door, "apos.trBase[1]")), 90.0f);
}

// Vehicle maps as the UO vehicle code would answer them.
struct FakeVehicles final : testing::EntityStateSourcesTesting {
    entity::EntityHandle vehicle;
    entity::EntityHandle rider;
    // Mutable because the fill call is const. Staying empty would show that the vehicle code was
    // never asked, which a plain 0 could not.
    mutable std::optional<std::uint32_t> filled_model;
    bool has_vehicle_record(entity::EntityHandle h) const override { return h == vehicle; }
    // Just the rider has a seat. The four values come back in different fields: the vehicle's
    // number in otherEntityNum, 2 in eventParm, 7 in _union.scale and 12.5 in angles2[1].
    std::optional<SeatOccupancy> occupied_seat(entity::EntityHandle h) const override {
        if (h != rider) return std::nullopt;
        return SeatOccupancy{vehicle.number, 2, 7, 12.5f};
    }
    void fill_vehicle_entity_state(const host::GameHost&, entity::EntityHandle, std::uint32_t model,
                                   NetfieldValues& v, const WireProtocol& p) const override {
        // Noted so the test can check that the pass looks the model up itself and hands over its
        // index, here 2.
        filled_model = model;
        set_state_field(v, p.entity, "eType", 13);
    }
};

TEST_F(PassTest, VehiclesAreFilledByTheVehicleCodeAndSeatedRidersSentAsOccupants) {
    FakeVehicles vehicles;
    vehicles.vehicle = make("script_vehicle");
    set_cell(vehicles.vehicle, "model", f.str(MG42_MODEL));
    // A rider without a classname is kept for its seat.
    vehicles.rider = f.spawn();
    // Neither a classname nor a seat, so nothing keeps it. It differs from the rider in the seat
    // alone.
    const entity::EntityHandle walker = f.spawn();
    const EntityStateMap s = cod1_build_entity_state(*f.level, f.ctx, protocol, false, vehicles);
    EXPECT_FALSE(s.contains(walker.number));
    EXPECT_EQ(vehicles.filled_model, 2u);
    EXPECT_EQ(word(s, vehicles.vehicle, "eType"), 13u);
    EXPECT_EQ(word(s, vehicles.rider, "eType"), 265u);
    EXPECT_EQ(word(s, vehicles.rider, "eventParm"), 2u);
    EXPECT_EQ(word(s, vehicles.rider, "_union.scale"), 7u);
    EXPECT_EQ(std::bit_cast<float>(word(s, vehicles.rider, "angles2[1]")), 12.5f);
    EXPECT_EQ(word(s, vehicles.rider, "otherEntityNum"), vehicles.vehicle.number);
}

// A vehicle whose state the vehicle code makes a brush model.
struct BrushVehicles final : testing::EntityStateSourcesTesting {
    // The vehicle's classname says nothing about a brush, so the brush-only collection can learn
    // of it just by asking the sources.
    entity::EntityHandle vehicle;
    bool has_vehicle_record(entity::EntityHandle h) const override { return h == vehicle; }
    void fill_vehicle_entity_state(const host::GameHost&, entity::EntityHandle, std::uint32_t model,
                                   NetfieldValues& v, const WireProtocol& p) const override {
        set_state_field(v, p.entity, "index", model);
        set_state_field(v, p.entity, "solid", wire::SOLID_BMODEL);
    }
};

// Builds the same level's states twice, in full and through the shorter brush collection. The
// shorter one may return states that are not brush solids, but each must equal the full pass's
// state, and none that carries the solid may be missing.
TEST_F(PassTest, TheBrushSolidStatesAreTheWholePassesStatesThatCarryTheSolid) {
    BrushVehicles sources;
    sources.vehicle = make("script_vehicle");
    set_cell(sources.vehicle, "model", f.str(MG42_MODEL));
    // Every kind, each brush kind with and without what makes it one.
    const entity::EntityHandle crate = make("script_model");
    set_cell(crate, "model", f.str("xmodel/crate"));
    entity_of(crate).shape = entity::EntityShape::Model;
    entity_of(crate).always_send = 1;
    const entity::EntityHandle shaped_model = make("script_model");
    // A collision model, even together with a trigger record, does not give a script_model the
    // brush solid: it is absent from the expected list.
    entity_of(shaped_model).collision_model = 6;
    f.level->triggers[shaped_model.packed()] = trigger::TriggerRecord{};
    const entity::EntityHandle door = make("script_brushmodel");
    entity_of(door).collision_model = 4;
    set_cell(door, "origin", Value::vector({8.0f, -2.0f, 1.0f}));
    const entity::EntityHandle hidden_door = make("script_brushmodel");
    entity_of(hidden_door).collision_model = 3;
    entity_of(hidden_door).hidden = 1;
    // No shape, so it must not appear among the solids; the handle is not needed.
    make("script_brushmodel");
    const entity::EntityHandle freed = make("script_brushmodel");
    entity_of(freed).collision_model = 2;
    // Has a shape but is dropped for its think, as in the brush model test above.
    entity_of(freed).think = entity::Think{0, 0};
    mover::MoverRecord moving;
    moving.toggle = 1;
    moving.state = mover::DoorState::NoDoor;
    const entity::EntityHandle func_door = make("func_door");
    f.level->movers[func_door.packed()] = moving;
    entity_of(func_door).collision_model = 2;
    const entity::EntityHandle still = make("func_door");
    // With toggle off and no collision model this door must not count as a brush solid, in
    // contrast to func_door.
    moving.toggle = 0;
    f.level->movers[still.packed()] = moving;
    trigger::TriggerRecord use{};
    use.kind = trigger::TriggerKind::Use;
    const entity::EntityHandle use_trigger = make("trigger_use");
    f.level->triggers[use_trigger.packed()] = use;
    entity_of(use_trigger).collision_model = 5;
    // Needed for a trigger to be in a pass that is not a baseline; without it the use trigger
    // would be missing from both results and prove nothing.
    entity_of(use_trigger).always_send = 1;
    const entity::EntityHandle bare_trigger = make("trigger_multiple");
    f.level->triggers[bare_trigger.packed()] = trigger::TriggerRecord{};
    entity_of(bare_trigger).always_send = 1;
    // A use trigger with a shape and also a looped effect. The effect wins, so it carries no brush
    // solid and is absent from the expected list.
    const entity::EntityHandle fx = make("trigger_multiple");
    f.level->triggers[fx.packed()] = use;
    entity_of(fx).collision_model = 5;
    entity_of(fx).always_send = 1;
    f.level->looped_effects[fx.packed()] = LoopedEffect{6, {1, 2, 3, 4, 5}, 9};
    const entity::EntityHandle turret = make("misc_turret");
    set_cell(turret, "model", f.str(MG42_MODEL));
    entity_of(turret).collision_model = 7;
    const entity::EntityHandle origin = make("script_origin");
    entity_of(origin).always_send = 1;
    entity_of(origin).shape = entity::EntityShape::Model;

    std::vector<wire::EntityStateRecord> whole;
    std::vector<wire::EntityStateRecord> brush;
    // The returned counts, and not the sizes of the vectors, bound the loops below, so only
    // records that this call reported are read.
    const std::size_t whole_count = collect_entity_states_into(f.atoms, f.heap, *f.level, protocol,
                                                               sources, whole);
    const std::size_t brush_count = collect_brush_solid_states_into(f.atoms, f.heap, *f.level, protocol,
                                                                    sources, brush);
    auto solid = [&](const wire::EntityStateRecord& r) {
        return state_field(r.values, protocol.entity, "solid").value_or(0) == wire::SOLID_BMODEL;
    };
    std::vector<std::uint32_t> whole_solid;
    for (std::size_t i = 0; i < whole_count; ++i) {
        if (solid(whole[i])) whole_solid.push_back(whole[i].number);
    }
    std::vector<std::uint32_t> brush_solid;
    // Kept across the loop and never moved back. A brush state that came out of order would run
    // this to the end of the full list and fail the assertion.
    std::size_t at = 0;
    for (std::size_t i = 0; i < brush_count; ++i) {
        SCOPED_TRACE(brush[i].number);
        // Each kept state is the whole pass's, word for word, in its order.
        while (at < whole_count && whole[at].number != brush[i].number) ++at;
        // Must stop the test here, as the next line would otherwise index past the counted
        // records.
        ASSERT_LT(at, whole_count);
        EXPECT_EQ(brush[i].values, whole[at].values);
        if (solid(brush[i])) brush_solid.push_back(brush[i].number);
    }
    EXPECT_EQ(brush_solid, whole_solid);
    // In number order, which is the order the entities were spawned in.
    EXPECT_EQ(whole_solid, (std::vector<std::uint32_t>{sources.vehicle.number, door.number, hidden_door.number,
                                                      func_door.number, use_trigger.number}));
    // Guards the point of the shorter collection: simply returning the full pass would satisfy the
    // checks above but not this one.
    EXPECT_LT(brush_count, whole_count);
}

// CoD2 rules and protocol 118, where the keep-alive time counts and events are translated.
struct Cod2PassTest : PassTest {
    Cod2PassTest() : PassTest(RULES_COD2, 118) {}
};

struct DroppingSources final : testing::EntityStateSourcesTesting {
    // Event 40 has no translation and the rest are shifted by 100, so 3 becomes 103 and a
    // translated event cannot be mistaken for an untouched one. Static, so it can be handed out
    // without an object behind it.
    static std::optional<std::uint32_t> translate(std::uint32_t event) {
        if (event == 40) return std::nullopt;
        return event + 100;
    }
    EventTranslation translate_event() const override { return translate; }
};

TEST_F(Cod2PassTest, EventsWithoutATranslationGoAsNothingAndKeepAliveKeepsAnEntity) {
    const entity::EntityHandle origin = make("script_origin");
    // The sole reason this script_origin is in the snapshot; under protocol 1 the same value has
    // no effect.
    entity_of(origin).keep_alive_time = 300;
    entity_of(origin).events = {40, 3, 0, 0};
    // Dropping event 40 also clears its parameter, so 9 becomes 0, while 8 stays beside the
    // translated 103. The third slot has event 0 and keeps its 7, so an empty event is not treated
    // as a dropped one.
    entity_of(origin).event_parms = {9, 8, 7, 0};
    const DroppingSources sources;
    const EntityStateMap s = cod1_build_entity_state(*f.level, f.ctx, protocol, false, sources);
    ASSERT_TRUE(s.contains(origin.number));
    EXPECT_EQ(word(s, origin, "eType"), 6u);
    EXPECT_EQ(word(s, origin, "events[0]"), 0u);
    EXPECT_EQ(word(s, origin, "eventParms[0]"), 0u);
    EXPECT_EQ(word(s, origin, "events[1]"), 103u);
    EXPECT_EQ(word(s, origin, "eventParms[1]"), 8u);
    EXPECT_EQ(word(s, origin, "eventParms[2]"), 7u);
}

struct WholePathCase {
    const RulesProfile* profile;
    std::uint32_t protocol;
};

// A pass's states written as the snapshot writers write them decode to the
// same words.
TEST(EntityStateWholePath, StatesRoundTripThroughTheDeltaWriters) {
    // Protocols with a cod1_set and those without use different writers and readers below, so the
    // list has to keep both sorts.
    const WholePathCase cases[] = {{&RULES_COD1_1_1, 1},
                                   {&RULES_COD1_1_5, 6},
                                   {&RULES_UO, 22},
                                   {&RULES_COD2, 118}};
    for (const WholePathCase& c : cases) {
        SCOPED_TRACE(c.protocol);
        // A new level for each case, because the profile is fixed when the fixture is built.
        LevelFixture f(*c.profile, configstrings_with_model());
        const WireProtocol& protocol = *wire_protocol_for(c.protocol);
        f.level->weapon_list = weapon_list_for(protocol);
        const entity::FieldLookups lookups = f.level->field_lookups();
        const auto cell = [&](entity::EntityHandle h, std::string_view name) -> Value& {
            return f.table().get(h.number, h.generation)->cells.at(lookups.entity(*lookups.maps, name).index);
        };
        for (int i = 0; i < 3; ++i) {
            const entity::EntityHandle h = f.spawn();
            cell(h, "classname") = f.str(i == 0 ? "script_origin" : "script_model");
            cell(h, "model") = f.str("xmodel/crate");
            // The first entity gets x = 0, the next 10.5 and 21, next to a small negative and a
            // large coordinate, so the writers meet zero, fractional, negative and large floats.
            cell(h, "origin") = Value::vector({10.5f * static_cast<float>(i), -4.0f, 1e6f});
            // Angles the 16-bit angle rows of UO carry exactly.
            cell(h, "angles") = Value::vector({0.0f, 45.0f, -90.0f});
            f.table().get(h.number, h.generation)->events = {40 + i, 0, 0, 0};
            f.table().get(h.number, h.generation)->event_parms = {7, 0, 0, 0};
        }
        const EntityStateMap states = run_entity_state_pass(f.atoms, f.heap, *f.level, protocol);
        // Without this an empty pass would skip the loop and the test would succeed having checked
        // nothing.
        ASSERT_EQ(states.size(), 3u);
        for (const auto& [number, record] : states) {
            // A copy, since the conversion to the protocol's own form works in place. The decoded
            // words are compared with this converted copy and not with the pass's record.
            NetfieldValues sent = record.values;
            convert_entity_state_for_protocol(protocol, sent);
            // The delta base. Reader and writer must be given the same one, because words that do
            // not differ from it are filled in from it on reading.
            const std::vector<std::uint32_t> zeros(sent.size(), 0);
            net::MsgBuf msg;
            if (protocol.cod1_set != nullptr) {
                net::write_entity_delta_cod1(msg, *protocol.cod1_set, zeros, net::Words(sent));
            } else {
                net::write_state_delta(msg, protocol.entity, zeros, net::Words(sent));
            }
            net::MsgReader r(msg.bytes);
            std::vector<std::uint32_t> decoded;
            if (protocol.cod1_set != nullptr) {
                // Starts as true so that the check below passes only if the reader really clears
                // it.
                bool removed = true;
                decoded = brov::cod1::testing::read_entity_cod1(r, *protocol.cod1_set, zeros, removed);
                EXPECT_FALSE(removed);
            } else {
                decoded = *net::testing::read_state_delta(r, protocol.entity, zeros);
            }
            EXPECT_EQ(decoded, sent) << number;
        }
    }
}

}  // namespace
}  // namespace brov::game::entity_states
