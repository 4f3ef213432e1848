/*
 * Runs CoD4 level loads on a small generated install and checks what they leave behind in the
 * host. A typical test builds a DemoHostCod4, changes its files, cvars or host fields, calls
 * expect_load() or load(), then compares the zones opened, the configstrings, the server id or the
 * level state. State carries over from load to load, so several tests load twice on one host to
 * tell what is kept from what is done again. The intermission lookup, the server id step and the
 * config expansion are also called directly with made-up input.
 */
#include "hosts/cod4/cycle/level_load.h"

#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <string>
#include <vector>

#include "cod4/walk.h"
#include "cod4/zone.h"
#include "game/cod4/client_record.h"
#include "game/cod4/host_state.h"
#include "game/cod4/level.h"
#include "game/cod4/pmove_wire.h"
#include "game/host/level_state.h"
#include "hosts/cod4/configstrings.h"
#include "hosts/cod4/cycle/level_load_testing.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "testing/test_output.h"
#include "tools/fixtures/cod4_demo_install.h"
#include "tools/fixtures/fastfile_writer.h"

namespace brov::hosts::cod4 {
namespace {

using brov::testing::count_of;
using brov::testing::LogCapture;
using testing::DemoHostCod4;

const std::vector<std::string> FIVE_COMMON_ZONES = {"code_post_gfx_mp", "localized_code_post_gfx_mp", "ui_mp",
                                                    "common_mp", "localized_common_mp"};

// opened is not cleared between the two loads, so an unchanged list after the second shows that no
// common zone was opened again, while map_loads goes from 1 to 2.
TEST(Cod4LevelLoad, CommonZonesAreReadOnceAndTheMapZoneEveryTime) {
    DemoHostCod4 demo;
    demo.expect_load();
    EXPECT_EQ(demo.opened, FIVE_COMMON_ZONES);
    EXPECT_EQ(demo.map_loads, 1);
    EXPECT_TRUE(demo.host->level_running());
    demo.expect_load();
    EXPECT_EQ(demo.opened, FIVE_COMMON_ZONES);
    EXPECT_EQ(demo.map_loads, 2);
    // The running level's zones: the common ones, then the map's.
    EXPECT_EQ(demo.side->load.zones.size(), 6u);
}

// A common zone is walked without its bulk data: its loaded sound's samples
// are passed over, where the same zone walked as a map keeps them.
TEST(Cod4LevelLoad, ACommonZoneIsWalkedWithoutItsBulkData) {
    constexpr std::uint32_t LOADED_SOUND = 9;
    tools::ZoneImageWriter w({}, 1);
    w.entry(0, LOADED_SOUND, tools::FF_INLINE);
    const std::vector<std::uint8_t> samples = {1, 2, 3, 4, 5};
    tools::ff_loaded_sound(w, "ambient/wind", samples);
    brov::testing::TempDir dir;
    const std::filesystem::path path = dir / "common_mp.ff";
    ASSERT_TRUE(tools::write_file_bytes(path, tools::fastfile_bytes(w.image())));

    // The sound's length survives this walk although its samples do not: data_length is 5 while
    // data stays unset.
    Result<brov::cod4::ZoneAssets> common = open_common_zone_cod4(path);
    ASSERT_TRUE(common) << common.error().joined();
    ASSERT_EQ(common->kept.loaded_sounds.size(), 1u);
    EXPECT_EQ(common->kept.loaded_sounds[0].data_length, samples.size());
    EXPECT_FALSE(common->kept.loaded_sounds[0].data);
    // The same file is opened again and walked with the keep flag set, so the difference between
    // the two results comes from the walk and not from the file's contents.
    auto header = brov::cod4::open_fastfile(path);
    ASSERT_TRUE(header) << header.error().joined();
    Result<brov::cod4::ZoneAssets> kept = brov::cod4::walk_zone_assets_srv(std::move(*header), true);
    ASSERT_TRUE(kept) << kept.error().joined();
    EXPECT_EQ(kept->kept.loaded_sounds.at(0).data, samples);
}

TEST(Cod4LevelLoad, AModsFastfileIsTheSixthCommonZone) {
    DemoHostCod4 demo;
    std::filesystem::create_directories(demo.dir / "mods/m");
    // mod_name is a path below the install's root, and the fastfile is looked up as mod.ff inside
    // it. The zone written here has no assets, since only its being opened matters.
    ASSERT_TRUE(tools::write_file_bytes(demo.dir / "mods/m/mod.ff",
                                        tools::fastfile_bytes(tools::ZoneImageWriter({}, 0).image())));
    demo.host->install.mod_name = "mods/m";
    demo.expect_load();
    std::vector<std::string> six = FIVE_COMMON_ZONES;
    six.push_back("mod");
    EXPECT_EQ(demo.opened, six);
    ASSERT_EQ(demo.side->load.common.zones.size(), 6u);
    EXPECT_EQ(demo.side->load.common.zones.back().first, "mod");
}

TEST(Cod4LevelLoad, TheServerIdCountsLoadsInItsHighNibble) {
    // The low nibble is carried along while the high one counts up to 15 and then starts again at
    // 1, skipping 0: 0xE5 gives 0xF5, but 0xF3 gives 0x13 and not 0x03.
    const struct {
        std::uint32_t id;
        std::uint32_t next;
    } cases[] = {{0, 16}, {16, 32}, {32, 48}, {0xE5, 0xF5}, {0xF0, 0x10}, {0xF3, 0x13}, {0x07, 0x17}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(next_server_id_cod4(c.id), c.next);
    }

    DemoHostCod4 demo;
    // Each load flips this flag, so an odd number of loads ends on the opposite value; after an
    // even number the toggling would not show.
    const bool flag_before = (demo.host->snapshot_flags & 4) != 0;
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i) {
        demo.expect_load();
        ids.push_back(demo.cvar("sv_serverid"));
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"16", "32", "48"}));
    EXPECT_NE((demo.host->snapshot_flags & 4) != 0, flag_before);  // three toggles
    // Forces the wrap inside a real load: 0xF3 steps to 0x13, which the cvar holds as decimal
    // text, 19.
    demo.host->engine.server_id = 0xF3;
    demo.expect_load();
    EXPECT_EQ(demo.cvar("sv_serverid"), "19");
    // The closing backslash keeps a longer number such as 190 from matching.
    EXPECT_NE(systeminfo_text_cod4(*demo.host).find("\\sv_serverid\\19\\"), std::string::npos);
}

TEST(Cod4LevelLoad, AMapWithoutAnIntermissionPointKeepsThePreviousOne) {
    DemoHostCod4 demo;
    demo.expect_load();
    EXPECT_EQ(demo.host->intermission_view.origin, tools::COD4_DEMO_INTERMISSION);
    EXPECT_EQ(demo.host->intermission_view.angles, (math::Vec3{30, 45, 0}));

    // Replaces the map zone on disk with one whose only entity is the worldspawn, so the second
    // load finds no intermission point.
    tools::Cod4DemoContent none;
    none.entity_string = "{\n\"classname\" \"worldspawn\"\n}\n";
    ASSERT_TRUE(tools::write_file_bytes(demo.dir / "zone/english/mp_demo.ff",
                                        tools::fastfile_bytes(tools::cod4_demo_map_zone(none))));
    demo.expect_load();
    // Still the first load's view: finding no point leaves the host's field as it was instead of
    // zeroing it.
    EXPECT_EQ(demo.host->intermission_view.origin, tools::COD4_DEMO_INTERMISSION);
}

TEST(Cod4LevelLoad, OnlyTheFirstIntermissionEntityCounts) {
    auto entity = [](std::vector<std::pair<std::string, std::string>> pairs) { return world::SpawnArgs{pairs}; };
    const world::SpawnArgs broken = entity({{"classname", "mp_global_intermission"}, {"origin", "1 2"}});
    const world::SpawnArgs good = entity({{"classname", "mp_global_intermission"}, {"origin", "1 2 3"}});
    const world::SpawnArgs cased = entity({{"classname", "MP_Global_Intermission"}, {"origin", "9 9 9"}});
    // The classname comes last here, so a lookup that relied on the order of the keys would miss
    // this entity.
    const world::SpawnArgs angled =
        entity({{"origin", "4 5 6"}, {"angles", "0 90 0"}, {"classname", "mp_global_intermission"}});

    // The first match decides even when it cannot be used: the origin of broken has two numbers,
    // and the search ends without a result instead of going on to good.
    EXPECT_FALSE(find_intermission_point(std::vector<world::SpawnArgs>{broken, good}));
    // Classnames are compared with their case, so the mixed-case entity is no candidate at all.
    EXPECT_FALSE(find_intermission_point(std::vector<world::SpawnArgs>{cased}));
    // cased is passed over, good is the first match and angled behind it is ignored. good has no
    // angles key, which reads as zero angles.
    const auto first = find_intermission_point(std::vector<world::SpawnArgs>{cased, good, angled});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->origin, (math::Vec3{1, 2, 3}));
    EXPECT_EQ(first->angles, (math::Vec3{0, 0, 0}));
    const auto turned = find_intermission_point(std::vector<world::SpawnArgs>{angled});
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->angles, (math::Vec3{0, 90, 0}));
}

TEST(Cod4LevelLoad, ExecChainsStopExpandingAtTheNinthFile) {
    // Ten files, each setting one variable and then running the next one. The CRLF line ends and
    // the capital in Exec check that both forms are accepted.
    std::map<std::string, std::string> files;
    for (int i = 0; i < 10; ++i)
        files["f" + std::to_string(i)] = "set v" + std::to_string(i) + " 1\r\nExec f" + std::to_string(i + 1) + "\r\n";
    std::vector<std::string> asked;
    const ConfigReaderCod4 read = [&](std::string_view name) -> std::optional<std::string> {
        asked.emplace_back(name);
        const auto it = files.find(std::string(name));
        return it == files.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    // f0 to f8 are expanded, nine files at depths 0 to 8. The exec line in f8 is kept as written,
    // f9 is not even read, and each CRLF comes out as a single newline.
    std::string expected;
    for (int i = 0; i < 9; ++i) expected += "set v" + std::to_string(i) + " 1\n";
    expected += "Exec f9\n";
    EXPECT_EQ(expand_config_execs("f0", 0, read), expected);
    EXPECT_EQ(asked.size(), 9u);

    // A missing file is empty; an "exec" without a file stays a line.
    files = {{"a", "exec\nEXEC missing\nset x 1"}};
    // The missing file's line expands to nothing, the bare exec is kept, and the last line gains
    // the newline it lacked.
    EXPECT_EQ(expand_config_execs("a", 0, read), "exec\nset x 1\n");
}

TEST(Cod4LevelLoad, AnExecFanOutStopsAfter256Files) {
    // Two execs of itself per file: 511 files down to the ninth level.
    std::size_t reads = 0;
    // Returns the same text for any name, so the expansion can only end at a limit and not at a
    // missing file.
    const ConfigReaderCod4 read = [&](std::string_view) -> std::optional<std::string> {
        ++reads;
        return std::string("set x 1\nexec a\nexec a\n");
    };
    const std::string text = expand_config_execs("a", 0, read);
    // The depth limit alone would allow 1 + 2 + 4 + ... + 256 = 511 reads. Stopping at 256 shows a
    // second limit, on the total number of files, that holds across both branches of every file.
    EXPECT_EQ(reads, 256u);
    EXPECT_EQ(count_of(text, "set x 1\n"), 256u);
    // Each file's two lines are expanded or kept: 2 * 256 - 255 kept.
    EXPECT_EQ(count_of(text, "exec a\n"), 257u);
}

TEST(Cod4LevelLoad, TheConfigRunsItsNestedExecAndKeepsSetCvars) {
    DemoHostCod4 demo;
    engine::set_cvar(demo.host->cvars, "scr_dm_timelimit", "5");
    demo.expect_load();
    // Set before the load, so the nested file's line leaves it.
    EXPECT_EQ(demo.cvar("scr_dm_timelimit"), "5");
    // The control case: with nothing set beforehand the nested file's 30 gets through, so the 5
    // above did survive a line that tried to change it.
    DemoHostCod4 fresh;
    fresh.expect_load();
    EXPECT_EQ(fresh.cvar("scr_dm_timelimit"), "30");
    EXPECT_EQ(fresh.cvar("mapname"), "mp_demo");
    EXPECT_EQ(fresh.cvar("g_gametype"), "dm");
    EXPECT_EQ(fresh.cvar("brov_demo"), "dm on mp_demo");
}

TEST(Cod4LevelLoad, TheLevelsConfigstringsFromTwoOnReachTheServerAndTheSettleFramesReachNoClient) {
    tools::Cod4DemoContent content;
    // A model precached at load and one set in the second settle frame.
    content.map_script = R"(main()
{
	precachemodel("demo_crate");
	crate = spawn("script_model", (128, 128, 0));
	level thread later(crate);
}

later(crate)
{
	wait 0.15;
	crate setmodel("demo_crate");
	setdvar("brov_late", "1");
}
)";
    DemoHostCod4 demo(content);
    demo.expect_load();
    // The script sets this cvar only after its wait, so reading 1 right after the load shows that
    // the load itself ran the level past 0.15 seconds.
    EXPECT_EQ(demo.cvar("brov_late"), "1");
    const game::level::LevelState& state = *demo.host->running_level->state;
    const std::vector<std::string>& level_table = state.own.configstrings.table;
    const std::vector<std::string>& server_table = demo.host->configstrings.table;
    // Equal lengths let the loop below index both tables with one counter.
    ASSERT_EQ(level_table.size(), server_table.size());
    // Entries 0 and 1 are not the level's: the server writes its own serverinfo and systeminfo
    // texts there.
    EXPECT_NE(server_table[0], level_table[0]);
    EXPECT_EQ(server_table[0], serverinfo_text_cod4(demo.host->cvars_in_use()));
    EXPECT_EQ(server_table[1], systeminfo_text_cod4(*demo.host));
    EXPECT_EQ(server_table[2], "cod");
    // The mirrored cvars are the server's own, written after the copy.
    const engine::ConfigStringLayout& layout = engine::cs_layout_cod4();
    // mirror_names.last is part of the range, hence the + 1. The values fill a second range of the
    // same length.
    const std::uint32_t mirrored = layout.mirror_names.last - layout.mirror_names.first + 1;
    auto in_mirror = [&](std::size_t i) {
        return (i >= layout.mirror_names.first && i <= layout.mirror_names.last) ||
               (i >= layout.mirror_values_first && i < layout.mirror_values_first + mirrored);
    };
    // Counts the non-empty strings that were compared, since two blank tables would pass the loop
    // as well.
    std::size_t filled = 0;
    for (std::size_t i = 3; i < level_table.size(); ++i) {
        if (in_mirror(i)) continue;
        SCOPED_TRACE(i);
        EXPECT_EQ(server_table[i], level_table[i]);
        filled += level_table[i].empty() ? 0 : 1;
    }
    EXPECT_GT(filled, 0u);
    EXPECT_NE(std::find(server_table.begin(), server_table.end(), "demo_crate"), server_table.end());
    // What the settle frames changed is already in the server's table, so no change or command may
    // be left queued on the level, and the record of sent strings must equal that table.
    EXPECT_TRUE(state.own.configstrings.changes.empty());
    EXPECT_TRUE(state.outgoing.commands.empty());
    EXPECT_EQ(demo.host->sent_configstrings.texts, server_table);
}

TEST(Cod4LevelLoad, ABrushTriggerTakesItsInlineModelsBoundsAndBrushPlanes) {
    DemoHostCod4 demo;
    demo.expect_load();
    const game::level::LevelState& state = *demo.host->running_level->state;
    // The world has none; the demo's trigger model has its one brush: the
    // six axial planes, then its cut.
    const auto& lists = state.geometry.brush_plane_lists;
    // The index is the inline model's number: 0 for the world, 1 for the trigger's model.
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_TRUE(lists[0].empty());
    ASSERT_EQ(lists[1].size(), 1u);
    const std::vector<world::CollisionPlane>& planes = lists[1][0];
    ASSERT_EQ(planes.size(), 7u);
    // The planes start at +x and -x, and -z is at 5. A dist is measured along the plane's own
    // normal, so a face that looks down an axis has the negated mins: a mins of -16 would give a
    // dist of 16.
    EXPECT_EQ(planes[0].normal, (math::Vec3{1, 0, 0}));
    EXPECT_EQ(planes[0].dist, tools::COD4_DEMO_TOUCH_TRIGGER_MAXS[0]);
    EXPECT_EQ(planes[1].dist, -tools::COD4_DEMO_TOUCH_TRIGGER_MINS[0]);
    EXPECT_EQ(planes[5].normal, (math::Vec3{-0.0f, -0.0f, -1.0f}));
    EXPECT_EQ(planes[5].dist, -tools::COD4_DEMO_TOUCH_TRIGGER_MINS[2]);
    // The normal has unit length with 0.7071 on x, a 45 degree slant, so the cut's offset is
    // scaled by the same factor.
    EXPECT_FLOAT_EQ(planes[6].normal[0], 0.70710677f);
    EXPECT_FLOAT_EQ(planes[6].dist, tools::COD4_DEMO_TOUCH_TRIGGER_CUT * 0.70710677f);

    // The trigger spawned on that model takes the model's bounds.
    ASSERT_EQ(state.triggers.size(), 1u);
    const game::trigger::TriggerShape& shape = state.triggers.begin()->second.shape;
    EXPECT_EQ(shape.brush_model, 1u);
    EXPECT_EQ(shape.model, 1u);
    EXPECT_EQ(shape.mins, tools::COD4_DEMO_TOUCH_TRIGGER_MINS);
    EXPECT_EQ(shape.maxs, tools::COD4_DEMO_TOUCH_TRIGGER_MAXS);
}

TEST(Cod4LevelLoad, AConnectingPlayerIsSpawnedAtTheFirstSpawnPoint) {
    DemoHostCod4 demo;
    demo.expect_load();
    game::script::Level& level = *demo.host->running_level;
    // The order matters: the client is set up first, then reset for a spawn, and the level frame
    // run 50 ms later does the spawning.
    game::cod4::init_game_client_cod4(level, 1, "Ann", {});
    // The demo gametype spawns a player once it has begun.
    game::cod4::reset_client_for_spawn_cod4(level, 1);
    game::cod4::run_level_frame_cod4(level, demo.host->server_time + 50, *demo.host->level_frame_steps);
    const brov::cod4::PlayerStateSlots& ps = game::cod4::cod4_host_state(*level.state).client_records.at(1).player->ps;
    // The slots hold raw 32-bit words, so a float field is read by reinterpreting its bits;
    // converting the integer would give another number.
    auto slot_float = [&](std::string_view name) {
        return std::bit_cast<float>(ps.at(game::cod4::find_ps_slot_cod4(name).value()));
    };
    EXPECT_EQ(ps[game::cod4::ps_slot_cod4("pm_type")], 0u);
    EXPECT_EQ(slot_float("origin[0]"), tools::COD4_DEMO_SPAWN_A[0]);
    EXPECT_EQ(slot_float("origin[1]"), tools::COD4_DEMO_SPAWN_A[1]);
    // The spawn point stands above the floor (z 0), and the spawn's own
    // movement step has started the fall.
    EXPECT_LT(slot_float("origin[2]"), tools::COD4_DEMO_SPAWN_A[2]);
    EXPECT_GT(slot_float("origin[2]"), 0.0f);
    // A few ulps off after the move's view step (the single-precision 1/360).
    EXPECT_NEAR(slot_float("viewangles[1]"), tools::COD4_DEMO_SPAWN_A_YAW, 1e-5f);
}

TEST(Cod4LevelLoad, WithoutAModTheReferencedIwdListIsNotRebuilt) {
    DemoHostCod4 demo;
    // A made-up entry, so finding it unchanged after the load shows that the list was left alone.
    demo.host->referenced_iwds = {{"kept/iwd", 7}};
    demo.expect_load();
    EXPECT_EQ(demo.host->referenced_iwds, (std::vector<brov::cod4::ReferencedIwdCod4>{{"kept/iwd", 7}}));
    EXPECT_EQ(demo.host->iwd_lists.names, std::vector<std::string>{"iw_00"});
    ASSERT_FALSE(demo.host->referenced_zones.empty());
    EXPECT_EQ(demo.host->referenced_zones.back().name, "mp_demo");
}

TEST(Cod4LevelLoad, AHostWithoutGameDataSucceedsEveryLoadAndMovesTheClock) {
    DemoHostCod4 demo;
    demo.host->has_game_data = false;
    const std::int32_t start = demo.host->server_time;
    // The clock moves by 300 per load although no level runs, so the second load ends 600 past the
    // start.
    for (int i = 1; i <= 2; ++i) {
        demo.expect_load();
        EXPECT_EQ(demo.host->server_time, start + 300 * i);
        EXPECT_FALSE(demo.host->level_running());
    }
    // No common zone is opened, yet the rest of the bookkeeping goes on: two loads bring the id to
    // 32, and the configstrings are written and recorded as sent.
    EXPECT_TRUE(demo.opened.empty());
    EXPECT_EQ(demo.cvar("sv_serverid"), "32");
    EXPECT_EQ(demo.host->configstrings.table[2], "cod");
    EXPECT_EQ(demo.host->sent_configstrings.texts, demo.host->configstrings.table);
}

TEST(Cod4LevelLoad, AMissingMapZoneEndsTheLoadWithNoLevel) {
    DemoHostCod4 demo;
    // A load that works gives the failing one something to take down: a running level, its setup
    // and the id 16.
    demo.expect_load();
    demo.host->map_name = "mp_x";
    const Status failed = demo.load();
    ASSERT_FALSE(failed);
    const std::string chain = failed.error().joined();
    // rfind with position 0 tests the prefix only, so the chain has to begin with this text.
    EXPECT_EQ(chain.rfind("loading mp_x: ", 0), 0u) << chain;
    EXPECT_NE(chain.find("mp_x"), std::string::npos) << chain;
    // The earlier level is no fallback: level and setup are both gone. The id has still moved from
    // 16 to 32, so a failed load uses one up.
    EXPECT_FALSE(demo.host->level_running());
    EXPECT_FALSE(demo.host->setup);
    EXPECT_EQ(demo.cvar("sv_serverid"), "32");
}

// An empty zone whose XFile size claims 8 bytes more than it holds.
std::vector<std::uint8_t> zone_with_wrong_size() {
    tools::ZoneImageWriter w({}, 0);
    // The size field leaves out 44 of the image's bytes: an image of 100 bytes holds 56 by that
    // count, and this would claim 64.
    const std::size_t size = w.image().size();
    w.set_xfile_size(static_cast<std::uint32_t>(size - 44 + 8));
    return tools::fastfile_bytes(w.image());
}

TEST(Cod4LevelLoad, ACommonZoneOfTheWrongSizeFailsUnderItsPath) {
    tools::Cod4DemoContent content;
    content.common_zone_file = zone_with_wrong_size();
    DemoHostCod4 demo(content);
    const Status failed = demo.load();
    ASSERT_FALSE(failed);
    const std::string chain = failed.error().joined();
    // The chain has to name both the file and the cause, as the path alone would not tell a bad
    // size from a file that cannot be found.
    EXPECT_NE(chain.find("common_mp.ff"), std::string::npos) << chain;
    EXPECT_NE(chain.find("XFile size says"), std::string::npos) << chain;
    EXPECT_FALSE(demo.host->level_running());
    EXPECT_EQ(demo.cvar("sv_serverid"), "16");
}

TEST(Cod4LevelLoad, ALoadAfterAFailedCommonZoneReadsOnlyTheZonesStillMissing) {
    tools::Cod4DemoContent content;
    content.common_zone_file = zone_with_wrong_size();
    DemoHostCod4 demo(content);
    ASSERT_FALSE(demo.load());
    EXPECT_FALSE(demo.side->load.common.filled);
    // common_mp is listed because the recorder notes a path before trying to open it;
    // localized_common_mp is absent because the load stops at the first failure.
    EXPECT_EQ(demo.opened,
              (std::vector<std::string>{"code_post_gfx_mp", "localized_code_post_gfx_mp", "ui_mp", "common_mp"}));

    ASSERT_TRUE(tools::write_file_bytes(demo.dir / "zone/english/common_mp.ff",
                                        tools::fastfile_bytes(tools::cod4_demo_common_zone())));
    demo.opened.clear();
    demo.expect_load();
    // The three zones read before the failure are kept, so the retry begins with the one that
    // failed.
    EXPECT_EQ(demo.opened, (std::vector<std::string>{"common_mp", "localized_common_mp"}));
    EXPECT_TRUE(demo.side->load.common.filled);
    // Three kept and two new zones make 5; reading all of them again on top of the kept ones would
    // give 8.
    EXPECT_EQ(demo.side->load.common.zones.size(), 5u);
    EXPECT_EQ(demo.cvar("brov_demo"), "dm on mp_demo");
}

TEST(Cod4LevelLoad, AMissingCommonZoneNamesIt) {
    tools::Cod4DemoContent content;
    // The zone is absent from the install altogether, unlike the tests above, where a file exists
    // but has the wrong size.
    content.left_out_zone = "ui_mp";
    DemoHostCod4 demo(content);
    const Status failed = demo.load();
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().joined().find("ui_mp"), std::string::npos) << failed.error().joined();
}

TEST(Cod4LevelLoad, TheUpLine) {
    DemoHostCod4 demo;
    LogCapture log("cod4_up_line.log");
    demo.expect_load();
    const std::string text = log.text();
    // The load time that follows varies, so the search text ends before it and the rest of the
    // line is checked separately.
    const std::size_t at = text.find("INFO  brov_server::cod4] cod4: mp_demo dm up in ");
    ASSERT_NE(at, std::string::npos) << text;
    // Cut at the line's end, so that the match below cannot come from another log line.
    const std::string line = text.substr(at, text.find('\n', at) - at);
    // The map script's crate and the map's touch trigger.
    EXPECT_NE(line.find(" ms, 1 iwds, 2 baselines, intermission at [128, 128, 96]"), std::string::npos) << line;
    EXPECT_EQ(count_of(text, "up in"), 1u);
}

}  // namespace
}  // namespace brov::hosts::cod4
