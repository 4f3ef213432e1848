/*
 * Loads whole CoD4 levels through a fixture and checks what the load leaves behind: configstrings,
 * cursors, weapon names, random rings and script structs. Tests change the fixture's scripts,
 * level data, cvars or configstrings before the load, because the load takes them in, and read the
 * level state afterwards. Two further tests cover the entity functions that missiles use for
 * aiming and for writing back their origin.
 */
#include "game/cod4/script_load.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cod4/net/constant_cs.h"
#include "engine/configstrings.h"
#include "game/cod4/script_load_testing.h"
#include "game/cod4/weapon_registration.h"
#include "game/host/game_host.h"
#include "game/cod4/script_entities.h"
#include "game/cod4/script_load_testing.h"
#include "game/cod4/weapon_registration.h"
#include "game/script/context.h"
#include "testing/log_capture.h"

namespace brov::game::cod4 {
namespace {

using testing::Cod4Level;
using testing::cod4_level_data;

const engine::ConfigStringLayout& layout() { return engine::cs_layout_cod4(); }

TEST(Cod4LevelLoad, RegistersTheDefaultWeaponAndSetsTheLoadsConfigstrings) {
    Cod4Level l;
    l.load();
    ASSERT_TRUE(l.level);
    EXPECT_EQ(l.cs(2258), "defaultweapon_mp");
    EXPECT_EQ(l.cs(2314), "3" + std::string(31, '0'));
    EXPECT_EQ(l.cs(19), "\\winner\\0");
    EXPECT_EQ(l.cs(9), "0");
    // The default weapon's model takes the first model slot, as nothing has claimed one before it.
    EXPECT_EQ(l.cs(layout().range(engine::ConfigStringKind::Model).first), "weapon_default");
    EXPECT_EQ(l.cod4().weapon_names, std::vector<std::string>{"defaultweapon_mp"});
    // Three definitions are known but one name is registered: a definition alone does not register
    // its weapon.
    EXPECT_EQ(l.cod4().weapon_defs.size(), 3u);
    EXPECT_EQ(l.level_field("dm_main"), gsc::Value::integer(1));
    EXPECT_EQ(l.level_field("started"), gsc::Value::integer(1));
}

TEST(Cod4LevelLoad, TheCursorsStartAtTheCod4RangesWithTheConstantTexts) {
    Cod4Level l;
    Cod4LevelData data = cod4_level_data(false);
    // The pointer is kept so that the check below can show the level holds this very source, not
    // another one with the same files.
    auto source = std::make_shared<fs::FileSetSource>(l.f.files);
    data.asset_source = source;
    data.lookup_tables[3] = {1, 2, 3};
    l.load(std::move(data));
    ASSERT_TRUE(l.level);
    const engine::ConfigStringAllocator& cursors = l.state().own.configstring_cursors;
    EXPECT_EQ(cursors.layout, &layout());
    // A default weapon without a definition brings no model.
    for (std::size_t k = 0; k < engine::CONFIGSTRING_KIND_COUNT; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(cursors.next[k], layout().kinds[k].first);
    }
    ASSERT_EQ(cursors.constants.size(), 832u);
    EXPECT_EQ(cursors.constants.front().index, 20u);
    EXPECT_EQ(l.state().assets.source, source);
    EXPECT_EQ(l.cod4().lookup_tables[3], (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(Cod4LevelLoad, ALevelDataRecordWithoutTheDefaultWeaponStillLoads) {
    Cod4Level l;
    l.load(cod4_level_data(false));
    ASSERT_TRUE(l.level);
    EXPECT_EQ(l.cs(2258), "defaultweapon_mp");
    // The default weapon gets record 1, behind a record already at index 0, even though it has no
    // definition here.
    ASSERT_EQ(l.cod4().weapon_table.records.size(), 2u);
    EXPECT_EQ(l.cod4().weapon_table.records[1].name, "defaultweapon_mp");
}

TEST(Cod4LevelLoad, AFailedDefaultWeaponIsAWarningAndTheLoadGoesOn) {
    Cod4Level l;
    Cod4LevelData data = cod4_level_data();
    // The definition is shared and const, so the test changes a copy and puts that into the map.
    auto def = std::make_shared<Cod4WeaponDef>(*data.weapon_defs.at("defaultweapon_mp"));
    def->use_hint = "ONE_MORE";
    data.weapon_defs["defaultweapon_mp"] = def;
    // Every hint-string slot already holds another text.
    std::vector<std::string> configstrings(layout().table_length);
    // H0 to H31 fill all 32 hint slots, so "ONE_MORE" finds neither an equal text nor a free slot,
    // and the registration fails.
    for (std::uint32_t i = 0; i < 32; ++i) configstrings.at(layout().hint_strings_first + i) = fmt::format("H{}", i);
    // Has to exist before the load, since the warning is logged during it.
    brov::testing::LogCapture log("cod4_default_weapon.log", "warn");
    script::LevelLoadOutcome r = l.load_outcome(std::move(data), {}, {}, std::move(configstrings));
    ASSERT_TRUE(r) << r.error().error.joined();
    const std::string text = log.text();
    EXPECT_NE(text.find("cod4: defaultweapon_mp: Too many different hintstring values on weapons. Max allowed is 32 "
                        "different strings"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("brov_server::game::cod4"), std::string::npos) << text;
    // The name stays in the list although the registration failed: the hint error does not take it
    // back.
    EXPECT_EQ(cod4_host_state(*r->state).weapon_names, std::vector<std::string>{"defaultweapon_mp"});
}

TEST(Cod4LevelLoad, AMissingStructScriptFails) {
    Cod4Level l;
    l.f.scripts.erase("codescripts/struct.gsc");
    script::LevelLoadOutcome r = l.load_outcome();
    ASSERT_FALSE(r);
    // Searching backwards from position 0 matches only at the start, so just the prefix is fixed
    // and the reason after it may vary.
    EXPECT_EQ(r.error().error.joined().rfind("loading codescripts/struct: ", 0), 0u) << r.error().error.joined();
}

TEST(Cod4LevelLoad, TheRingIsSeededFromTheLevelData) {
    Cod4Level l;
    l.load();
    ASSERT_TRUE(l.level);
    // 77 is the seed the fixture's level data carries. Equal first draws also show that the load
    // itself took nothing from the ring.
    math::LaggedState expected = math::seed_crt_random(77);
    EXPECT_EQ(math::random_next_lagged(l.cod4().random_ring), math::random_next_lagged(expected));
    // The spawn ring has its own seed, 24301, and does not follow the one in the level data.
    math::LaggedState spawn = math::seed_crt_random(24301);
    EXPECT_EQ(math::random_next_lagged(l.cod4().spawn_random), math::random_next_lagged(spawn));
}

TEST(Cod4LevelLoad, TheVoteRowNeedsTwoSlotsInUse) {
    for (std::uint32_t slots : {1u, 2u}) {
        SCOPED_TRACE(slots);
        // A new level for each count, so that a vote or client of the first round cannot affect
        // the second.
        Cod4Level l;
        CvarStore cvars;
        cvars.insert_or_assign("g_oldVoting", Cvar{"0"});
        l.load(cod4_level_data(), {}, std::move(cvars));
        ASSERT_TRUE(l.level);
        l.connect(0, "ann");
        if (slots == 2) l.connect(1, "bob");
        const std::vector<std::string> words{"callvote", "map", "mp_x"};
        // Client 0 calls the same vote both times. Alone it gets one refusal; with a second client
        // connected the call returns no reply.
        const std::vector<commands::CommandReply> replies = handle_callvote_command(*l.level, 0, words, 1000);
        if (slots == 1) {
            ASSERT_EQ(replies.size(), 1u);
            EXPECT_EQ(replies[0].text, "e \"GAME_VOTINGNOTENOUGHPLAYERS\"");
        } else {
            EXPECT_TRUE(replies.empty());
        }
    }
}

TEST(Cod4TargetPosition, AVehicleRecordsPositionComesFirst) {
    Cod4Level l;
    l.load();
    ASSERT_TRUE(l.level);
    const entity::EntityHandle heli = l.spawn();
    const entity::EntityHandle crate = l.spawn();
    l.place(heli, {1, 2, 3});
    l.place(crate, {4, 5, 6});
    cod4::HelicopterCod4 v;
    v.entity = heli;
    // Differs from the script origin (1, 2, 3) set above, so the result shows which of the two was
    // read.
    v.origin = {100, 200, 300};
    l.cod4().vehicles.push_back(v);
    EXPECT_EQ(target_position_cod4(*l.level, heli.number, heli.generation), (math::Vec3{100, 200, 300}));
    EXPECT_EQ(target_position_cod4(*l.level, crate.number, crate.generation), (math::Vec3{4, 5, 6}));
    // The number is in use but the generation is not, so there is no position to aim at, not even
    // that of the entity now holding the number.
    EXPECT_EQ(target_position_cod4(*l.level, crate.number, crate.generation + 1), std::nullopt);
}

TEST(Cod4WriteEntityOrigin, ReplacesTheMatchingMissileAndWritesItsOrigin) {
    Cod4Level l;
    l.load();
    ASSERT_TRUE(l.level);
    const entity::EntityHandle rocket = l.spawn();
    const entity::EntityHandle other = l.spawn();
    l.place(rocket, {1, 1, 1});
    l.place(other, {2, 2, 2});
    cod4::MissileRecordCod4 m;
    m.entity = rocket;
    m.origin = {1, 1, 1};
    l.cod4().missiles.push_back(m);

    cod4::MissileRecordCod4 moved = m;
    moved.origin = {10, 20, 30};
    // The velocity changes too, which shows that the whole record is replaced and not just its
    // origin.
    moved.velocity = {0, 0, 5};
    write_entity_origin_cod4(*l.level, moved);
    ASSERT_EQ(l.cod4().missiles.size(), 1u);
    EXPECT_EQ(l.cod4().missiles[0].velocity, (math::Vec3{0, 0, 5}));
    // Reads the origin from the entity itself, since the list check above says nothing about the
    // script field.
    EXPECT_EQ(script::read_entity_origin(l.level->vm, l.state(), rocket), (math::Vec3{10, 20, 30}));

    // A record the list does not hold is dropped and writes nothing.
    cod4::MissileRecordCod4 stray;
    // This entity is live and could take a new origin; only its absence from the missile list
    // keeps it at (2, 2, 2).
    stray.entity = other;
    stray.origin = {9, 9, 9};
    write_entity_origin_cod4(*l.level, stray);
    EXPECT_EQ(l.cod4().missiles.size(), 1u);
    EXPECT_EQ(script::read_entity_origin(l.level->vm, l.state(), other), (math::Vec3{2, 2, 2}));
}

}  // namespace
}  // namespace brov::game::cod4

namespace brov::game::cod4 {
namespace {

// A CoD4 map's script_struct blocks become structs through its
// codescripts/struct, as on CoD2: the gametype then finds them.
TEST(Cod4LevelLoad, TheScriptStructBlocksBecomeStructsBeforeTheGametypeRuns) {
    tools::Bsp59Map map = tools::scene_box_room();
    // Two blocks in a known order; the second has no origin, which must not keep it from becoming
    // a struct.
    map.record.entity_string +=
        "{\n\"classname\" \"script_struct\"\n\"targetname\" \"spot_a\"\n\"origin\" \"8 16 24\"\n}\n"
        "{\n\"classname\" \"script_struct\"\n\"targetname\" \"spot_b\"\n}\n";
    testing::Cod4Level l(map);
    // CreateStruct appends to level.structs, so the array follows the order of the blocks:
    // "spot_a" at 0 and "spot_b" at 1.
    l.f.scripts["codescripts/struct.gsc"] = R"(InitStructs()
{
    level.structs = [];
}

CreateStruct()
{
    s = spawnstruct();
    level.structs[level.structs.size] = s;
    return s;
}
)";
    // The gametype copies what it finds into level fields, which the test can read after the load.
    // Structs made only after this main had run would be absent from the count.
    l.f.scripts["maps/mp/gametypes/dm.gsc"] = R"(main()
{
    maps\mp\gametypes\_callbacksetup::SetupCallbacks();
    level.struct_count = level.structs.size;
    level.first_name = level.structs[0].targetname;
    level.first_y = level.structs[0].origin[1];
    level.second_name = level.structs[1].targetname;
}
)";
    l.load();
    ASSERT_TRUE(l.level);
    EXPECT_EQ(l.level_field("struct_count"), gsc::Value::integer(2));
    // Index 1 of the origin "8 16 24" is 16, a float: the text became a vector before the script
    // read it.
    EXPECT_EQ(l.level_field("first_y"), gsc::Value::number(16.0f));
    gsc::vm::ThrowawayCtx scratch(l.level->vm);
    const gsc::Value first = l.level_field("first_name");
    const gsc::Value second = l.level_field("second_name");
    // The kind is asserted first because the value is read as an atom below, and the context's
    // atom table then gives its text.
    ASSERT_EQ(first.kind(), gsc::ValueKind::String);
    ASSERT_EQ(second.kind(), gsc::ValueKind::String);
    EXPECT_EQ(scratch.ctx.atoms().text(first.as_atom()), "spot_a");
    EXPECT_EQ(scratch.ctx.atoms().text(second.as_atom()), "spot_b");
}

}  // namespace
}  // namespace brov::game::cod4
