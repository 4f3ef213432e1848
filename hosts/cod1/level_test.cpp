/*
 * Checks the helpers that a CoD1/UO level start is built from: the rules profile for a protocol
 * text, the archive lists, cvar latching and flag collection, the console banners and the choice
 * of intermission slots. Most tests feed small hand-made inputs to one function and compare exact
 * results, so they pin down order and spelling as well as content. The banner test for mounted
 * archives writes real zip files to a temporary directory, and the stance test runs on a recorded
 * server record.
 */
#include "hosts/cod1/level.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cod1/archives.h"
#include "engine/cvars.h"
#include "hosts/cod1/level_start.h"
#include "hosts/cod1/server_state_testing.h"
#include "hosts/cod1/slots.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::hosts::cod1 {
namespace {

// The text must be a whole number to pick a version: a plus sign and leading zeros are accepted,
// while a minus sign or a trailing letter is not. 4294967318 is 2^32 + 22, so a parser that
// wrapped to 32 bits would wrongly report 22; the row expects the 1.1 rules instead.
TEST(GameProfileForProtocol, NumbersPickTheirVersionAndTheRestIsOneOne) {
    struct Case {
        std::string_view text;
        const game::RulesProfile* profile;
    };
    const Case cases[] = {
        {"22", &game::RULES_UO},       {"+22", &game::RULES_UO},
        {"022", &game::RULES_UO},      {"6", &game::RULES_COD1_1_5},
        {"1", &game::RULES_COD1_1_1},  {"", &game::RULES_COD1_1_1},
        {"+", &game::RULES_COD1_1_1},  {"-6", &game::RULES_COD1_1_1},
        {"6a", &game::RULES_COD1_1_1}, {"7", &game::RULES_COD1_1_1},
        {"4294967318", &game::RULES_COD1_1_1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(&game_profile_for_protocol(c.text), c.profile);
    }
}

// Under protocol 6 an unflagged archive is left out when its directory starts with "main" in
// either letter case: "MAINx" is left out, while "mai" is too short to match and counts. Under 22
// the mod name is a second such prefix, so "UOx" is left out for "uo" but "u" counts. The flag
// overrides the prefix test, and both protocol 1 rows count.
TEST(ArchiveCountsForClients, OneTableOverTheThreeProtocols) {
    struct Case {
        std::int32_t protocol;
        std::string_view dir;
        bool flag;
        std::string_view mod;
        bool counts;
    };
    const Case cases[] = {
        {1, "main", false, "", true},       {1, "mymod", false, "my", true},
        {6, "main", false, "", false},      {6, "MAINx", false, "", false},
        {6, "main", true, "", true},        {6, "mai", false, "", true},
        {6, "mods", false, "", true},       {6, "main\xC3\xA9", false, "", false},
        {22, "main", false, "uo", false},   {22, "main", true, "uo", true},
        {22, "UOx", false, "uo", false},    {22, "mymod", false, "uo", true},
        {22, "u", false, "uo", true},       {22, "mymod", false, "", false},
        {22, "mymod", true, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.protocol) + " " + std::string(c.dir) + " " + std::string(c.mod));
        EXPECT_EQ(archive_counts_for_clients(c.protocol, c.dir, c.flag, c.mod), c.counts);
    }
}

TEST(BuildPakLists, LastMountedFirstAndPureOnlyWhenPure) {
    const std::vector<PakListArchive> archives = {
        {1, "main", "pak0", false, false},
        {-2, "main", "localized_english_pak0", false, true},
        {3, "mymod", "zz_mod", true, false},
    };
    // Both lists run from the last mounted archive to the first. The localized archive is missing
    // from the pure list, and pure names are bare while referenced names carry their directory.
    // Protocol 6 leaves the unflagged "main" archives out of the referenced list, which leaves
    // just "mymod/zz_mod".
    auto [pure, referenced] = build_pak_lists_cod1(true, archives, 6, "");
    ASSERT_EQ(pure.size(), 2u);
    EXPECT_EQ(pure[0].name, "zz_mod");
    EXPECT_EQ(pure[1].name, "pak0");
    EXPECT_EQ(pure[1].checksum, 1);
    ASSERT_EQ(referenced.size(), 1u);
    EXPECT_EQ(referenced[0].name, "mymod/zz_mod");
    EXPECT_EQ(referenced[0].checksum, 3);

    // Protocol 1 counts all three archives, so the localized one does appear among the referenced
    // names, and a server that is not pure gets an empty pure list.
    auto [impure, all] = build_pak_lists_cod1(false, archives, 1, "");
    EXPECT_TRUE(impure.empty());
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].name, "main/localized_english_pak0");
}

TEST(LevelCvars, LatchedValuesApplyAndMarkModified) {
    CvarStore cvars;
    engine::set_cvar(cvars, "g_gametype", "dm");
    engine::set_cvar(cvars, "plain", "1");
    // Cleared after the setup, so that a modified mark seen later can come only from
    // apply_latched_cvars; "plain" has no latched value and must stay unmarked.
    for (auto& [key, cvar] : cvars) cvar.modified = false;
    cvar_find_mut(cvars, "g_gametype")->latched = "tdm";
    apply_latched_cvars(cvars);
    EXPECT_EQ(cvar_find(cvars, "g_gametype")->value, "tdm");
    EXPECT_FALSE(cvar_find(cvars, "g_gametype")->latched);
    EXPECT_TRUE(cvar_find(cvars, "g_gametype")->modified);
    EXPECT_FALSE(cvar_find(cvars, "plain")->modified);
}

TEST(StanceCvarDefaults, RegisteredAfterOneOneOnly) {
    testing::RecordedServer r = testing::recorded_server();
    EXPECT_EQ(stance_cvar_defaults(r.server), std::nullopt);
    apply_cod1_protocol(r.server, brov::cod1::cod1_protocol_1_5());
    // An empty store makes the registration visible: the two cvars not set here must take their
    // defaults, while the 300 set on the next line must survive and be reported in place of a
    // default.
    r.server.cvars = CvarStore{};
    engine::set_cvar(r.server.cvars, "bg_prone2duck_time", "300");
    const std::optional<InfoPairs> stance = stance_cvar_defaults(r.server);
    ASSERT_TRUE(stance);
    EXPECT_EQ(*stance, (InfoPairs{{"bg_duck2prone_time", "400"}, {"bg_prone2duck_time", "300"},
                                  {"bg_prone_softyawedge", "1"}}));
    EXPECT_EQ(engine::cvar_string_or(r.server.cvars, "bg_prone_softyawedge", ""), "1");
}

TEST(Banners, RestartNamesTheGameOfTheProtocol) {
    EXPECT_EQ(restart_banner_cod1(22),
              "==== RestartGame ====\n------- Game Initialization -------\ngamename: CoD:United Offensive\n"
              "gamedate: Feb 10 2005\n");
    EXPECT_NE(restart_banner_cod1(6).find("gamename: Call of Duty\ngamedate: Nov 15 2004\n"), std::string::npos);
    // 7 is neither 6 nor 22, so it shows which game name and date any other number falls back to.
    EXPECT_NE(restart_banner_cod1(7).find("gamename: main\ngamedate: Nov 13 2003\n"), std::string::npos);
}

TEST(Banners, ServerInitListsArchivesThenLocalizedOnes) {
    brov::testing::TempDir dir;
    const auto main = dir.path() / "main";
    ASSERT_TRUE(tools::write_zip(main / "pak0.pk3", {{"a", "1"}, {"b", "2"}}));
    ASSERT_TRUE(tools::write_zip(main / "pak1.pk3", {{"c", "3"}}));
    ASSERT_TRUE(tools::write_zip(main / "localized_english_pak0.pk3", {{"d", "4"}}));
    Result<std::unique_ptr<fs::FileSet>> files = brov::cod1::mount_cod1(main, std::nullopt, false);
    ASSERT_TRUE(files);
    const std::string text = server_init_banner_cod1("mp_x", **files);
    const std::string m = main.string();
    // The later pak is searched first, the plain directory follows the paks, and localized paks
    // come after it. The closing total adds the entries of all three zips: 2 + 1 + 1 = 4.
    EXPECT_EQ(text, "------ Server Initialization ------\nServer: mp_x\n----- FS_Startup -----\nCurrent search path:\n" +
                        m + "/pak1.pk3 (1 files)\n" + m + "/pak0.pk3 (2 files)\n" + m + "\n" + m +
                        "/localized_english_pak0.pk3 (1 files)\n\nFile Handles:\n----------------------\n4 files in pk3 "
                        "files\n");
}

// The slash is written even when the directory is empty, which gives "/x" rather than "x".
TEST(FmtGamePath, JoinsTheDirectoryAndTheName) {
    EXPECT_EQ(fmt_game_path({"main", "pak0"}), "main/pak0");
    EXPECT_EQ(fmt_game_path({"", "x"}), "/x");
}

TEST(KeepNamesWithSuffix, KeepsTheMatchingNamesInOrder) {
    std::vector<std::string> names = {"b.pk3", "a.PK3", "c.pk3", "pk3", "d.pk3.txt", "e.pk3"};
    keep_names_with_suffix(names, ".pk3");
    // The match is on the exact ending and respects letter case: "a.PK3" differs in case, "pk3"
    // lacks the dot, and "d.pk3.txt" has the suffix in the middle. The survivors keep their input
    // order and are not sorted.
    EXPECT_EQ(names, (std::vector<std::string>{"b.pk3", "c.pk3", "e.pk3"}));
    keep_names_with_suffix(names, "");
    EXPECT_EQ(names.size(), 3u);
}

TEST(CollectFlaggedCvars, ListsTheFlaggedCvarsWithAValue) {
    CvarStore cvars;
    engine::set_cvar(cvars, "b_info", "1");
    engine::set_cvar(cvars, "a_info", "x");
    engine::set_cvar(cvars, "empty_info", "");
    engine::set_cvar(cvars, "other", "y");
    cvar_find_mut(cvars, "b_info")->flags = 4;
    cvar_find_mut(cvars, "a_info")->flags = 4 | 8;
    cvar_find_mut(cvars, "empty_info")->flags = 4;
    cvar_find_mut(cvars, "other")->flags = 8;
    // A cvar is listed when it shares a bit with the mask, so "a_info" with 4 | 8 shows up for
    // both masks. The result is in name order although "b_info" was set first, and a mask of 0
    // shares no bit with anything.
    EXPECT_EQ(collect_flagged_cvars(cvars, 4), (InfoPairs{{"a_info", "x"}, {"b_info", "1"}}));
    EXPECT_EQ(collect_flagged_cvars(cvars, 8), (InfoPairs{{"a_info", "x"}, {"other", "y"}}));
    EXPECT_TRUE(collect_flagged_cvars(cvars, 0).empty());
}

TEST(IntermissionSlotsCod1, KeepsThePlayersAtTheIntermission) {
    std::vector<std::optional<ClientSlotCod1>> slots(5);
    auto player_in = [&](std::size_t i, std::uint8_t session) {
        slots[i].emplace();
        slots[i]->player = new_player_cod1({0, 0, 0}, 0, {0, 0, 0});
        slots[i]->player->move.life_state = session;
    };
    // Slots 0 and 4 hold life state 2, the one that is picked. The others each miss for a
    // different reason: slot 1 has life state 0, slot 2 has no player record, and slot 3 is not in
    // use.
    player_in(0, 2);
    player_in(1, 0);
    slots[2].emplace();  // no player record
    player_in(4, 2);
    EXPECT_EQ(intermission_slots_cod1(slots, 0), (std::vector<std::size_t>{0, 4}));
    // The second argument is added to each slot index, so slots 0 and 4 become 10 and 14.
    EXPECT_EQ(intermission_slots_cod1(slots, 10), (std::vector<std::size_t>{10, 14}));
}

}  // namespace
}  // namespace brov::hosts::cod1
