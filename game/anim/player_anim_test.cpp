/*
 * Loads player anim scripts from small installs held in memory and checks the tables built from
 * them: numbering, rows, event lengths, legs flags and complete anims. put_fixture fills a source
 * with the shared fixture texts and generated xanims, while load_script takes a tree and script
 * written for one case. Further tests cover load errors, the anim types and the installed handle.
 * The last one loads the same files through a source whose by-name lookups fail and through a real
 * pk3, and expects equal tables.
 */
#include "game/anim/player_anim.h"

#include <gtest/gtest.h>

#include "fs/asset_source_testing.h"
#include "fs/mount_testing.h"
#include "game/anim/animtree_testing.h"
#include "game/anim/player_anim_lookup.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/xanim_writer.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::game::anim {
namespace {

using fs::testing::MemorySource;

// The fixture install's anims: looping 30-frame anims at 30, the moving
// ones with a delta part.
std::vector<std::pair<std::string, std::string>> fixture_anims() {
    // An empty `speed` writes an anim without a delta part. The frame counts matter to the tests
    // below, since lengths differ by looping: 30 looping frames at 30 last 1000 ms, but a
    // non-looping anim needs 31 frames for that, as its last frame ends it.
    auto anim = [](std::uint16_t frames, bool looping, std::optional<float> speed) {
        return tools::write_xanim(tools::simple_xanim(frames, 30, 2, looping, speed));
    };
    return {
        {"xanim/pl_stand_alert", anim(30, true, std::nullopt)},
        {"xanim/pt_stand_alert", anim(30, true, std::nullopt)},
        {"xanim/pl_walk", anim(30, true, 4.0f)},
        {"xanim/pl_run", anim(30, true, 8.0f)},
        {"xanim/pl_climbup", anim(30, true, 2.0f)},
        {"xanim/pb_death", anim(31, false, 1.0f)},
        {"xanim/pt_fire_rifle", anim(4, false, std::nullopt)},
        {"xanim/pt_fire_pistol", anim(7, false, std::nullopt)},
        {"xanim/pt_reload", anim(61, false, std::nullopt)},
        {"xanim/pb_turret_left", anim(10, true, std::nullopt)},
        {"xanim/pb_turret_right", anim(20, true, std::nullopt)},
        {"xanim/pb_turret_prone_mid", anim(5, false, std::nullopt)},
    };
}

void put_fixture(MemorySource& source, bool with_types = true) {
    source.put("animtrees/multiplayer.atr", testing::fixture_text("multiplayer.atr"));
    source.put("mp/playeranim.script", testing::fixture_text("playeranim.script"));
    // Leaving the types file out lets a test check that a missing one is no error.
    if (with_types) source.put("mp/playeranimtypes.txt", testing::fixture_text("playeranimtypes.txt"));
    for (const auto& [path, bytes] : fixture_anims()) source.put(path, bytes);
}

PlayerAnimScript load_ok(const fs::AssetSource& source) {
    Result<PlayerAnimScript> r = load_player_anim_script(source);
    if (!r) {
        ADD_FAILURE() << r.error().message();
        return {};
    }
    return std::move(*r);
}

// Goes from name to number to row, so it works only for anims that were numbered. The returned
// reference points into `s`, which must outlive it.
const AnimRow& row_of(const PlayerAnimScript& s, std::string_view name) {
    const std::uint32_t* n = s.numbering.names.find(name);
    if (n == nullptr) internal_error("test anim not numbered");
    return s.rows.at(*n);
}

// The tables from a script over a one-level tree of `tree` names.
PlayerAnimScript load_script(std::string_view tree, std::string_view script,
                             const std::vector<std::pair<std::string, std::string>>& anims = fixture_anims()) {
    // The source lives only for this call, while the tests go on reading the returned tables. It
    // holds no types file, so the script has to load without one.
    MemorySource source;
    source.put("animtrees/multiplayer.atr", tree);
    source.put("mp/playeranim.script", script);
    for (const auto& [path, bytes] : anims) source.put(path, bytes);
    return load_ok(source);
}

// `entries` is one or more results of entry() joined together; each of those is a complete block
// with a single clause.
std::string state_with(std::string_view entries) {
    return "ANIMATIONS\nSTATE a\n{\n" + std::string(entries) + "}\n";
}
std::string entry(std::string_view name, std::string_view cond, std::string_view cmd) {
    return " " + std::string(name) + "\n {\n  " + std::string(cond) + "\n  {\n   " + std::string(cmd) + "\n  }\n }\n";
}

TEST(PlayerAnimTables, FixtureInstall) {
    MemorySource source;
    put_fixture(source);
    const PlayerAnimScript s = load_ok(source);
    // Rows and numbering run in parallel: an anim's number is the index of its row, which row_of
    // relies on.
    EXPECT_EQ(s.rows.size(), s.numbering.order.size());
    EXPECT_EQ(s.tree.nodes[0].name, "root");
    // Every anim the script plays that the tree has is numbered.
    for (const char* name : {"pt_stand_alert", "pl_walk", "pl_run", "pb_turret", "pt_fire_rifle", "torso"})
        EXPECT_NE(s.numbering.names.find(name), nullptr) << name;
    // Not played, and played but not in the tree.
    EXPECT_EQ(s.numbering.names.find("pl_walkcr"), nullptr);
    EXPECT_EQ(s.numbering.names.find("pb_stand_alert"), nullptr);

    EXPECT_EQ(row_of(s, "pl_walk").state, AnimRowState::Anim);
    EXPECT_EQ(row_of(s, "pl_walk").move_speed, 120);
    EXPECT_EQ(row_of(s, "pl_run").script_value, 120);
    EXPECT_EQ(row_of(s, "pb_turret").state, AnimRowState::None);       // has children
    EXPECT_EQ(row_of(s, "pb_flinch_left").state, AnimRowState::None);  // no xanim
    // The xanim of pb_death is written with a speed of 1.0, yet its row counts as standing still.
    EXPECT_EQ(row_of(s, "pb_death").state, AnimRowState::ZeroSpeed);

    // Lengths are in milliseconds. A non-looping anim of n frames spans n - 1 intervals:
    // pt_fire_rifle has 4 frames, so 3 / 30 s is 100 ms, and pt_reload has 61, so 60 / 30 s is
    // 2000 ms. The transparent comparator is part of the map's type, which must equal that of
    // event_anim_lengths for the comparison to compile.
    const std::map<std::string, std::uint32_t, std::less<>> lengths{
        {"pb_death", 1000}, {"pt_fire_pistol", 200}, {"pt_fire_rifle", 100}, {"pt_reload", 2000}};
    EXPECT_EQ(s.event_anim_lengths, lengths);
    EXPECT_EQ(*s.parsed.blend_times.find("pt_fire_rifle"), 30);
    EXPECT_EQ(*s.parsed.blend_times.find("pt_fire_pistol"), 80);

    // The lookup ignores case, and gives null for an anim without a flags entry, as pt_stand_alert
    // shows below. An entry may also exist with no move types set, as for pb_turret.
    const LegsAnimFlags* walk = anim_name_find("PL_Walk", s);
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->move_types, 0x10u);
    EXPECT_TRUE(walk->strafe);
    EXPECT_EQ(anim_name_find("pt_stand_alert", s), nullptr);
    EXPECT_EQ(anim_name_find("pb_turret", s)->move_types, 0u);

    // The complete leaves that have an xanim, below pt_fire and the two
    // turret nodes.
    std::map<std::string, std::pair<float, bool>> complete;
    // The table is keyed by node index, which depends on the tree's layout, so it is turned into
    // names before comparing.
    for (const auto& [node, value] : s.complete_anims) complete[s.tree.nodes[node].name] = value;
    // The first number is how many times per second the anim runs through, the second whether it
    // loops. pb_turret_left loops over 10 frames at 30, a third of a second, hence 3.0.
    // pb_turret_prone_mid does not loop, so its 5 frames span 4 / 30 s, hence 7.5.
    const std::map<std::string, std::pair<float, bool>> want{{"pb_turret_left", {3.0f, true}},
                                                             {"pb_turret_right", {1.5f, true}},
                                                             {"pb_turret_prone_mid", {7.5f, false}},
                                                             {"pt_fire_rifle", {10.0f, false}},
                                                             {"pt_fire_pistol", {5.0f, false}}};
    EXPECT_EQ(complete, want);
}

TEST(PlayerAnimTables, LegsFlags) {
    // Flags gather over all states and entries that play an anim on the legs. pl_x is played by
    // walk in one state and by RUN in another, and ends up with a bit for each: 0x400 and 0x10
    // make 0x410.
    const PlayerAnimScript s = load_script(
        "pl_x pb_f pt_f pl_s",
        "ANIMATIONS\nSTATE a\n{\n" + entry("walk", "default", "legs pl_x") + "}\nSTATE b\n{\n" +
            entry("RUN", "default", "legs pl_x") + entry("flinch_left", "default", "both pb_f") +
            entry("flinch_right", "default", "torso pt_f") + entry("idle", "strafing not", "legs pl_s") +
            entry("turnleft", "strafing right", "legs pl_s") + "}\n");
    EXPECT_EQ(anim_name_find("pl_x", s)->move_types, 0x410u);
    // A flinch entry sets a pain bit and no move type. The "both" command counts as a legs command
    // here, while pt_f, played on the torso only, gets no entry at all.
    EXPECT_EQ(anim_name_find("pb_f", s)->pains, 0x2u);
    EXPECT_EQ(anim_name_find("pb_f", s)->move_types, 0u);
    EXPECT_EQ(anim_name_find("pt_f", s), nullptr);
    EXPECT_EQ(anim_name_find("pl_s", s)->move_types, 0x8002u);
    EXPECT_TRUE(anim_name_find("pl_s", s)->strafe);
    EXPECT_FALSE(anim_name_find("pl_x", s)->strafe);
}

TEST(PlayerAnimTables, TheLoadedIndexGivesEachNumberTheFlagsOfItsNodesName) {
    MemorySource source;
    put_fixture(source);
    const PlayerAnimScript s = load_ok(source);
    ASSERT_FALSE(s.numbering.order.empty());
    // The flags are also stored by anim number, and that list must be as long as the numbering, or
    // a number would pick the wrong entry or none.
    ASSERT_EQ(s.legs_flags_by_number.size(), s.numbering.order.size());
    std::size_t flagged = 0;
    // The range does not depend on the size of the numbering, so the two lookups must also agree
    // on any number past its end.
    for (std::uint32_t anim = 0; anim < 0x800; ++anim) {
        const LegsAnimFlags got = lookup_anim_name(s, anim);
        const LegsAnimFlags want = lookup_anim_name_uncached(s, anim);
        ASSERT_EQ(got.move_types, want.move_types) << anim;
        ASSERT_EQ(got.pains, want.pains) << anim;
        ASSERT_EQ(got.strafe, want.strafe) << anim;
        if (want.move_types != 0 || want.pains != 0) ++flagged;
    }
    // Without this count the loop would pass just as well if both lookups gave empty flags for
    // every number.
    EXPECT_GT(flagged, 0U);
}

TEST(PlayerAnimTables, DeathAnimsStopAndBlendTimesNeverGoNegative) {
    // pl_climbup is played both by a movement entry and by the death event. The death event wins:
    // the row loses the speed that its xanim, written with 2.0, would give it.
    const PlayerAnimScript s = load_script(
        "pl_climbup pl_run",
        state_with(entry("climbup", "default", "legs pl_climbup") + entry("run", "default", "legs pl_run blendtime -50")) +
            "EVENTS\ndeath\n{\n default\n {\n  both pl_climbup\n }\n}\n");
    const AnimRow& death = row_of(s, "pl_climbup");
    EXPECT_EQ(death.state, AnimRowState::ZeroSpeed);
    EXPECT_EQ(death.move_speed, 0);
    EXPECT_EQ(death.move_speed_exact, 0.0f);
    EXPECT_EQ(death.moving_flagged, 0);
    // The script asks for a blend time of -50, and the row holds 0.
    EXPECT_EQ(row_of(s, "pl_run").script_value, 0);
    EXPECT_EQ(row_of(s, "pl_run").moving_flagged, 0);  // run is outside the climb mask

    // Without the death event the climb anim moves and is flagged.
    const PlayerAnimScript alive = load_script("pl_climbup", state_with(entry("climbup", "default", "legs pl_climbup")));
    EXPECT_EQ(row_of(alive, "pl_climbup").state, AnimRowState::Anim);
    EXPECT_EQ(row_of(alive, "pl_climbup").moving_flagged, 1);
    EXPECT_TRUE(alive.event_anim_lengths.empty());
}

TEST(PlayerAnimTables, LoadFailuresAndEmptyScripts) {
    // The source gains one file at a time, so each message shows how far the load got: the tree is
    // needed first, then the script.
    MemorySource source;
    Result<PlayerAnimScript> no_tree = load_player_anim_script(source);
    ASSERT_FALSE(no_tree);
    EXPECT_EQ(no_tree.error().message(), "animtrees/multiplayer.atr not found in pk3s");
    source.put("animtrees/multiplayer.atr", "a b");
    Result<PlayerAnimScript> no_script = load_player_anim_script(source);
    ASSERT_FALSE(no_script);
    EXPECT_EQ(no_script.error().message(), "mp/playeranim.script not found in pk3s");
    source.put("mp/playeranim.script", "ANIMATIONS\nSTATE s\n");
    // A parse error comes through the loader with the parser's own message unchanged.
    EXPECT_EQ(load_player_anim_script(source).error().message(), "expected `{`, found end of file");

    // The script's only anim is not in the tree "a b", which is no error. The numbering still
    // holds node 0, so number 0 exists and has a row, though one without an anim.
    source.put("mp/playeranim.script", state_with(entry("idle", "default", "legs elsewhere")));
    const PlayerAnimScript s = load_ok(source);
    EXPECT_EQ(s.numbering.order, (std::vector<std::uint32_t>{0}));
    ASSERT_EQ(s.rows.size(), 1u);
    EXPECT_EQ(s.rows[0].state, AnimRowState::None);
}

TEST(PlayerAnimTables, TypesAndTheHandle) {
    MemorySource source;
    put_fixture(source);
    const Result<PlayerAnimTypes> types = load_player_anim_types(source);
    ASSERT_TRUE(types) << types.error().message();
    // The type names keep their file order and their case, unlike the names in the anim script,
    // which are folded.
    EXPECT_EQ(types->anim_types, (std::vector<std::string>{"none", "pistol", "RIFLE"}));

    MemorySource untyped;
    put_fixture(untyped, false);
    EXPECT_TRUE(load_player_anim_types(untyped)->anim_types.empty());
    MemorySource broken;
    broken.put("mp/playeranimtypes.txt", "a b");
    // Loading the types loads the anim script as well, so a types file alone is not enough and the
    // missing tree is what gets reported.
    EXPECT_EQ(load_player_anim_types(broken).error().message(), "animtrees/multiplayer.atr not found in pk3s");

    const Result<PlayerAnimHandle> handle = install_player_anim_script(source);
    ASSERT_TRUE(handle);
    ASSERT_NE(handle->script, nullptr);
    ASSERT_NE(handle->cache, nullptr);
    // A new handle comes with a cache object that is present but still empty.
    EXPECT_EQ(handle->cache->size(), 0u);
    EXPECT_EQ(handle->script->rows.size(), types->script.rows.size());
}

// A source whose by-name anims are all errors, as a zone source without them.
class ErrorAnims : public MemorySource {
public:
    // An optional that holds an error is not the same as an empty optional: the source did answer,
    // and the answer is a failure. The loader must still find the anim by its file path, or the
    // tables would differ.
    std::optional<fs::XAnimResult> xanim_by_name(std::string_view name) const override {
        return fs::XAnimResult(make_error("no zone holds xanim {}", name));
    }
};

// The ASSERT macros leave only this function, not the test that calls it. Comparing the row counts
// first keeps the indexing below within both tables.
void expect_same_tables(const PlayerAnimScript& a, const PlayerAnimScript& b) {
    EXPECT_EQ(a.tree.nodes.size(), b.tree.nodes.size());
    EXPECT_EQ(a.numbering.order, b.numbering.order);
    ASSERT_EQ(a.rows.size(), b.rows.size());
    for (std::size_t i = 0; i < a.rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.rows[i].state, b.rows[i].state);
        EXPECT_EQ(a.rows[i].length_ms, b.rows[i].length_ms);
        EXPECT_EQ(a.rows[i].move_speed, b.rows[i].move_speed);
        EXPECT_EQ(a.rows[i].move_speed_exact, b.rows[i].move_speed_exact);
        EXPECT_EQ(a.rows[i].script_value, b.rows[i].script_value);
        EXPECT_EQ(a.rows[i].moving_flagged, b.rows[i].moving_flagged);
    }
    EXPECT_EQ(a.event_anim_lengths, b.event_anim_lengths);
    EXPECT_EQ(a.complete_anims, b.complete_anims);
    // Equal sizes, together with every name of `a` being found in `b`, mean that both hold the
    // same set of names.
    EXPECT_EQ(a.legs_flags.size(), b.legs_flags.size());
    for (const auto& [name, flags] : a.legs_flags) {
        const LegsAnimFlags* other = anim_name_find(name, b);
        ASSERT_NE(other, nullptr) << name;
        EXPECT_EQ(flags.move_types, other->move_types);
        EXPECT_EQ(flags.pains, other->pains);
        EXPECT_EQ(flags.strafe, other->strafe);
    }
}

TEST(PlayerAnimTables, ThePk3PathAndAnErroringSourceGiveTheSameTables) {
    MemorySource memory;
    put_fixture(memory);
    const PlayerAnimScript want = load_ok(memory);

    ErrorAnims erroring;
    put_fixture(erroring);
    expect_same_tables(load_ok(erroring), want);

    // Declared before the mounted files and the source, so it is destroyed after them and the pk3
    // stays on disk while they are in use.
    brov::testing::TempDir dir;
    const std::filesystem::path main = dir.path() / "main";
    std::filesystem::create_directories(main);
    std::vector<tools::ZipEntry> entries;
    // The pk3 gets the very paths and bytes of the memory source, so a difference in the tables
    // can only come from the way they are read.
    for (const auto& [path, bytes] : memory.files) entries.push_back({path, std::string(bytes.begin(), bytes.end())});
    ASSERT_TRUE(tools::write_zip(main / "pak0.pk3", entries));
    auto files = fs::testing::mount_pk3_fixture(main, std::nullopt, false);
    ASSERT_TRUE(files) << files.error().message();
    // The mounted set is moved out of `files` into shared ownership, so `files` must not be used
    // for it after this.
    const fs::FileSetSource source(std::shared_ptr<fs::FileSet>(std::move(*files)));
    expect_same_tables(load_ok(source), want);
}

}  // namespace
}  // namespace brov::game::anim
