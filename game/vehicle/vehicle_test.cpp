/*
 * Checks the vehicle tables on their own: who sits where, how damage to occupants is decided, what
 * a vehicle puts into its network entity state, and what a level start clears. Most tests begin
 * with the same hand-built world of three vehicles and change a copy of it, with no host involved.
 * Live vehicles and corpses are two separate maps keyed by entity number and generation, and many
 * checks turn on which map a handle is found in. The last tests use a real host with a small pk3
 * to read the definitions from files.
 */
#include "game/vehicle/vehicle.h"

#include <gtest/gtest.h>

#include <bit>

#include "fs/mount_testing.h"
#include "game/host/game_host_testing.h"
#include "game/wire/entity_state.h"
#include "game/wire/wire_protocol.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/vehicle_file.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::game::vehicle {
namespace {

using entity::EntityHandle;

// Only the type is filled in; the other fields keep their defaults, since the tests built on this
// depend on no more than the type.
std::shared_ptr<const VehicleInfo> info_of_type(VehicleType type) {
    auto info = std::make_shared<VehicleInfo>();
    info->type = static_cast<std::uint32_t>(type);
    return info;
}

// A world with a jeep (handle 100/1), a tank (101/1) and an artillery piece
// (102/1); client 1 drives the tank, 2 guns it, 3 rides the jeep, 4 guns
// the artillery.
VehicleWorld three_vehicles() {
    VehicleWorld w;
    w.infos = {info_of_type(VehicleType::FourWheel), info_of_type(VehicleType::Tank),
               info_of_type(VehicleType::Artillery)};
    Vehicle jeep;
    jeep.info_index = 0;
    // The index is the seat and the value is the entity number of its occupant. In this world seat
    // 1 drives, seat 2 guns and seat 3 rides.
    jeep.seats[3] = 3;
    Vehicle tank;
    tank.info_index = 1;
    tank.seats[1] = 1;
    tank.seats[2] = 2;
    Vehicle gun;
    gun.info_index = 2;
    gun.seats[2] = 4;
    w.vehicles.emplace(EntityHandle{100, 1}, jeep);
    w.vehicles.emplace(EntityHandle{101, 1}, tank);
    w.vehicles.emplace(EntityHandle{102, 1}, gun);
    return w;
}

TEST(VehicleWorld, DrivesTank) {
    const VehicleWorld w = three_vehicles();
    EXPECT_TRUE(drives_tank(w, 1));
    // Being in the tank is not enough: client 2 sits there in the gunner's seat. Client 3 is in a
    // jeep and 9 in no vehicle.
    EXPECT_FALSE(drives_tank(w, 2));
    EXPECT_FALSE(drives_tank(w, 3));
    EXPECT_FALSE(drives_tank(w, 9));
}

TEST(VehicleWorld, OccupantDamage) {
    const VehicleWorld w = three_vehicles();
    // One call and its expected pair: whether the damage goes through, and how much of it. The two
    // are independent, so a blocked hit still carries its reduced amount.
    struct Case {
        const char* what;
        std::uint64_t entity;
        std::optional<EntityHandle> inflictor;
        std::int32_t damage;
        bool reduce;
        std::pair<bool, std::int32_t> expected;
    };
    // A tank's driver is hurt only when there is no inflictor or when it is the driver's own tank,
    // generation included: 101/0 is an earlier holder of that number and is blocked. The gunner
    // has no such cover. With `reduce` set, 37 becomes 3 in the jeep and the tank and 7 at the
    // artillery, which fits a tenth (3.7) and a fifth (7.4) with the fraction cut off. Cutting
    // goes toward zero, so -37 gives -3 and not -4.
    const std::vector<Case> cases = {
        {"tank driver, no inflictor", 1, std::nullopt, 40, false, {true, 40}},
        {"tank driver, another inflictor", 1, EntityHandle{5, 0}, 40, false, {false, 40}},
        {"tank driver, an older tank", 1, EntityHandle{101, 0}, 40, false, {false, 40}},
        {"tank driver, the tank", 1, EntityHandle{101, 1}, 40, false, {true, 40}},
        {"tank gunner, another inflictor", 2, EntityHandle{5, 0}, 40, false, {true, 40}},
        {"jeep passenger, radius", 3, std::nullopt, 37, true, {true, 3}},
        {"artillery gunner, radius", 4, std::nullopt, 37, true, {true, 7}},
        {"tank driver, radius from the tank", 1, EntityHandle{101, 1}, 37, true, {true, 3}},
        {"tank driver, radius from elsewhere", 1, EntityHandle{5, 0}, 37, true, {false, 3}},
        {"no vehicle", 9, EntityHandle{5, 0}, 37, true, {true, 37}},
        {"negative damage truncates toward zero", 3, std::nullopt, -37, true, {true, -3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(occupant_damage(w, c.entity, c.inflictor, c.damage, c.reduce), c.expected);
    }
}

TEST(VehicleWorld, CorpsesHoldNoOccupants) {
    VehicleWorld w = three_vehicles();
    // The corpse is a copy that still has client 1 in its driver's seat, and it must be made
    // before the erase destroys the source. The occupant checks search the live map only, so the
    // client is treated as on foot and the hit that a tank driver would be spared goes through.
    w.corpses.emplace(EntityHandle{103, 2}, w.vehicles.at(EntityHandle{101, 1}));
    w.vehicles.erase(EntityHandle{101, 1});
    EXPECT_FALSE(drives_tank(w, 1));
    EXPECT_EQ(occupant_damage(w, 1, EntityHandle{5, 0}, 40, false), (std::pair<bool, std::int32_t>{true, 40}));
    EXPECT_FALSE(client_in_vehicle(w, 1));
}

TEST(VehicleWorld, SeatsInOrderAndInVehicle) {
    std::array<std::optional<std::uint64_t>, SEAT_COUNT> seats{};
    // Filled in reverse on purpose: the result follows seat order, so seat 1's 4 comes before seat
    // 5's 9, and empty seats are left out.
    seats[5] = 9;
    seats[1] = 4;
    EXPECT_EQ(collect_vehicle_entity_numbers(seats), (std::vector<std::uint64_t>{4, 9}));
    VehicleWorld w = three_vehicles();
    EXPECT_TRUE(client_in_vehicle(w, 3));
    EXPECT_FALSE(client_in_vehicle(w, 7));
    // Client 7 has no seat but is listed as having left in place, and that alone counts as being
    // in a vehicle.
    w.exited_in_place.insert(7);
    EXPECT_TRUE(client_in_vehicle(w, 7));
}

TEST(VehicleWorld, RebuildKeepsSkeletonsOnly) {
    VehicleWorld w = three_vehicles();
    // An entry with no skeleton in it must survive as well, so the rebuild may not drop empty
    // ones.
    w.vehicle_skeletons.emplace("xmodel/jeep", std::nullopt);
    w.slots[0] = EntityHandle{100, 1};
    w.exited_in_place.insert(3);
    w.seat_links.push_back(SeatLink{});
    w.collision_kills = 4;
    rebuild_vehicle_world(w, {info_of_type(VehicleType::Boat)});
    ASSERT_EQ(w.infos.size(), 1u);
    EXPECT_EQ(w.infos[0]->type, 4u);
    EXPECT_TRUE(w.vehicles.empty());
    EXPECT_TRUE(w.corpses.empty());
    EXPECT_TRUE(w.exited_in_place.empty());
    EXPECT_TRUE(w.seat_links.empty());
    EXPECT_FALSE(w.slots[0]);
    EXPECT_EQ(w.collision_kills, 0u);
    EXPECT_EQ(w.vehicle_skeletons.size(), 1u);
    EXPECT_TRUE(w.vehicle_skeletons.contains("xmodel/jeep"));
}

TEST(VehicleWorld, InfoIndexOutsideTheListIsInternal) {
    VehicleWorld w = three_vehicles();
    // The list has three definitions, so 7 lies outside it. Client 1 sits in this tank, which
    // forces the lookup of its type; a bad index must throw and not read past the list.
    w.vehicles.at(EntityHandle{101, 1}).info_index = 7;
    EXPECT_THROW((void)drives_tank(w, 1), InternalError);
}

// A field the protocol lacks comes back as 0xDEADBEEF, which is none of the expected values, so a
// missing field cannot pass for a zero one.
std::uint32_t field(const wire::NetfieldValues& v, const wire::WireProtocol& p, std::string_view name) {
    return wire::state_field(v, p.entity, name).value_or(0xDEADBEEF);
}

TEST(VehicleEntityState, LiveVehicleOnUo) {
    VehicleWorld w = three_vehicles();
    Vehicle& tank = w.vehicles.at(EntityHandle{101, 1});
    // These values come out again under other names: the slot as attackerEntityNum, the weapon as
    // weapon, and the vehicle's type as surfType.
    tank.slot = 5;
    tank.extras.weapon = 3;
    tank.extras.driver_seated = 1;
    tank.extras.angles2 = {1.5f, -2.0f, 3.0f};
    const wire::WireProtocol& uo = wire::cod1_wire_protocol(22);
    wire::NetfieldValues v = wire::new_entity_values(uo);
    fill_vehicle_entity_state(w, EntityHandle{101, 1}, 17, v, uo);
    EXPECT_EQ(field(v, uo, "eType"), 268u);
    EXPECT_EQ(field(v, uo, "eFlags"), 0x200000u);
    EXPECT_EQ(field(v, uo, "pos.trType"), 1u);
    EXPECT_EQ(field(v, uo, "apos.trType"), 1u);
    EXPECT_EQ(field(v, uo, "xmodel"), 17u);
    // This tank has no collision map, so index and solid are both zero. The corpse test below
    // covers the other case.
    EXPECT_EQ(field(v, uo, "index"), 0u);
    EXPECT_EQ(field(v, uo, "solid"), 0u);
    EXPECT_EQ(field(v, uo, "surfType"), 2u);
    EXPECT_EQ(field(v, uo, "weapon"), 3u);
    EXPECT_EQ(field(v, uo, "attackerEntityNum"), 5u);
    EXPECT_EQ(field(v, uo, "otherEntityNum"), 1023u);
    EXPECT_EQ(field(v, uo, "origin2[0]"), 127u);
    // Field values are raw 32-bit words. A float is therefore compared by its bit pattern, while
    // the 127 beside it is a plain integer.
    EXPECT_EQ(field(v, uo, "origin2[1]"), std::bit_cast<std::uint32_t>(-150.0f));
    EXPECT_EQ(field(v, uo, "origin2[2]"), 127u);
    EXPECT_EQ(field(v, uo, "angles2[1]"), std::bit_cast<std::uint32_t>(-2.0f));
}

TEST(VehicleEntityState, CorpseCollmapAndOlderTables) {
    VehicleWorld w = three_vehicles();
    Vehicle corpse = w.vehicles.at(EntityHandle{100, 1});
    corpse.has_collmap = 1;
    corpse.collmap_model = 4;
    // Same entity number as the live jeep, with a later generation. The whole handle picks the
    // record, so 100/2 is written as a corpse although 100/1 is still alive.
    w.corpses.emplace(EntityHandle{100, 2}, corpse);
    const wire::WireProtocol& uo = wire::cod1_wire_protocol(22);
    wire::NetfieldValues v = wire::new_entity_values(uo);
    fill_vehicle_entity_state(w, EntityHandle{100, 2}, 9, v, uo);
    EXPECT_EQ(field(v, uo, "eType"), 269u);
    // A corpse has 0 in both trajectory types where a live vehicle has 1.
    EXPECT_EQ(field(v, uo, "pos.trType"), 0u);
    EXPECT_EQ(field(v, uo, "apos.trType"), 0u);
    EXPECT_EQ(field(v, uo, "index"), 4u);
    // With a collision map, index carries its model number and solid is set to 0xFFFFFF.
    EXPECT_EQ(field(v, uo, "solid"), 0xFFFFFFu);
    EXPECT_EQ(field(v, uo, "surfType"), 1u);

    // Neither map: nothing written.
    wire::NetfieldValues none = wire::new_entity_values(uo);
    fill_vehicle_entity_state(w, EntityHandle{100, 3}, 9, none, uo);
    EXPECT_EQ(none, wire::new_entity_values(uo));

    for (std::uint32_t protocol : {1u, 6u}) {
        SCOPED_TRACE(protocol);
        const wire::WireProtocol& old = wire::cod1_wire_protocol(protocol);
        // Confirms that these tables really have no xmodel field. Filling must then pass over what
        // is absent and still write the fields that exist, such as eType.
        EXPECT_FALSE(wire::state_field(wire::new_entity_values(old), old.entity, "xmodel"));
        wire::NetfieldValues o = wire::new_entity_values(old);
        fill_vehicle_entity_state(w, EntityHandle{100, 1}, 9, o, old);
        EXPECT_EQ(field(o, old, "eType"), 268u);
    }
}

TEST(VehicleEntityState, SourcesSeeBothMaps) {
    VehicleWorld w = three_vehicles();
    w.corpses.emplace(EntityHandle{7, 2}, Vehicle{});
    const VehicleStateSources sources(w);
    EXPECT_TRUE(sources.has_vehicle_record(EntityHandle{100, 1}));
    EXPECT_TRUE(sources.has_vehicle_record(EntityHandle{7, 2}));
    // Number 7 is known, but only with generation 2, so an older handle to it finds nothing.
    EXPECT_FALSE(sources.has_vehicle_record(EntityHandle{7, 1}));
}

TEST(VehicleEntityState, Truncation) {
    EXPECT_EQ(truncate_saturating(127.9f), 127);
    EXPECT_EQ(truncate_saturating(-1.5f), -1);
    // Converting NaN or an out-of-range float to an integer with a plain cast is undefined in C++,
    // so the function has to settle these cases itself: NaN gives 0 and the others stop at the
    // nearest limit.
    EXPECT_EQ(truncate_saturating(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(truncate_saturating(3e9f), 2147483647);
    EXPECT_EQ(truncate_saturating(-3e9f), -2147483647 - 1);
}

// A host with a pk3 of one complete definition and one that is only a header word. It also holds
// leftovers of an earlier level: a skeleton, a vehicle and a kill count of 3. The file set is
// opened but not handed to the host, so that a test can choose to go without it.
struct PrepareFixture : host::testing::HostFixture {
    explicit PrepareFixture(const RulesProfile& rules) : HostFixture(rules) {
        const auto written = tools::write_zip(dir / "main/pak0.pk3", {{"vehicles/jeep_test", tools::jeep_vehicle_file()},
                                                                    {"vehicles/bad", "VEHICLE"}});
        EXPECT_TRUE(written) << written.error().message();
        auto mounted = fs::testing::mount_pk3_fixture(dir / "main", std::nullopt, false);
        EXPECT_TRUE(mounted) << mounted.error().message();
        files = std::move(*mounted);
        const engine::ConfigStringLayout& layout = engine::cs_layout_uo();
        host->own.configstrings = engine::ConfigStrings(layout.table_length);
        host->own.configstring_cursors = engine::ConfigStringAllocator::create(host->own.configstrings, layout);
        host->server.configstrings = &host->own.configstrings;
        host->server.layout = &layout;
        host->vehicles.vehicle_skeletons.emplace("xmodel/old", std::nullopt);
        host->vehicles.vehicles.emplace(EntityHandle{80, 0}, Vehicle{});
        host->vehicles.collision_kills = 3;
    }
    // Declared before `files` because members are destroyed in reverse order: the file set is
    // closed before its directory goes away.
    brov::testing::TempDir dir;
    std::unique_ptr<fs::FileSet> files;
};

TEST(PrepareVehicleSpawns, AUoLevelStartReadsTheDefinitions) {
    PrepareFixture fx(RULES_UO);
    fx.host->assets.file_set = fx.files.get();
    prepare_vehicle_spawns(*fx.host);
    const VehicleWorld& w = fx.host->vehicles;
    // The archive holds two files, but only one definition results: the broken one is left out
    // without stopping the level start.
    ASSERT_EQ(w.infos.size(), 1u);
    EXPECT_EQ(w.infos[0]->name, "jeep_test");
    EXPECT_NE(w.infos[0]->hit_person_sound, 0u);
    EXPECT_TRUE(w.vehicles.empty());
    EXPECT_EQ(w.collision_kills, 0u);
    EXPECT_TRUE(w.vehicle_skeletons.contains("xmodel/old"));
}

TEST(PrepareVehicleSpawns, NothingOffUoOrWithoutAFileSet) {
    PrepareFixture without(RULES_UO);
    prepare_vehicle_spawns(*without.host);
    // Nothing happens means that the old state is not cleared either: the earlier vehicle and the
    // count of 3 are still there.
    EXPECT_EQ(without.host->vehicles.vehicles.size(), 1u);
    EXPECT_EQ(without.host->vehicles.collision_kills, 3u);
    PrepareFixture cod1(RULES_COD1_1_1);
    // Here the file set is present, so the rules profile alone is what stops the read.
    cod1.host->assets.file_set = cod1.files.get();
    prepare_vehicle_spawns(*cod1.host);
    EXPECT_EQ(cod1.host->vehicles.vehicles.size(), 1u);
    EXPECT_TRUE(cod1.host->vehicles.infos.empty());
}

}  // namespace
}  // namespace brov::game::vehicle
