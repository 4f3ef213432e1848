/*
 * Checks the info texts and the initial tables through their exact contents: key order, values,
 * trimming order and the entries that differ between UO and 1.1. Two small helpers read the keys
 * and values back out of an info string, so the tests can compare whole key lists and single
 * values. The trimming test depends on a flag shared by the process and therefore resets it before
 * it starts.
 */
#include "hosts/cod1/info.h"

#include <gtest/gtest.h>

#include "testing/log_capture.h"

namespace brov::hosts::cod1 {
namespace {

// Keeps the stored order, so comparing with a literal list checks the sorting as well as the set
// of keys.
std::vector<std::string> keys_of(const net::InfoString& info) {
    std::vector<std::string> keys;
    for (const auto& p : info.pairs()) keys.push_back(p.key);
    return keys;
}

// The pointer leads into `info` and lasts no longer than it does; a missing key gives null, which
// the fs_game check relies on.
const net::InfoPair* find(const net::InfoString& info, std::string_view key) {
    for (const auto& p : info.pairs()) {
        if (p.key == key) return &p;
    }
    return nullptr;
}

TEST(Cod1Info, PakTexts) {
    const auto [sums, names] = pak_list_texts({{12, "a"}, {-7, "b"}});
    EXPECT_EQ(sums, "12 -7 ");
    EXPECT_EQ(names, "a b");
    EXPECT_EQ(pak_list_texts({}), (std::pair<std::string, std::string>{"", ""}));
}

TEST(Cod1Info, SysteminfoKeysInFoldedOrder) {
    PakSummary paks;
    paks.paks = {{12, "a"}, {-7, "b"}};
    paks.pure = 1;
    // No extra pairs means the 1.1 form: timescale is added, while fs_game and the referenced
    // lists are empty and leave no keys behind.
    const auto info = systeminfo_cod1(1023, 3, 256.0f, 480.0f, 0, paks, std::nullopt);
    EXPECT_EQ(keys_of(info), (std::vector<std::string>{"bg_fallDamageMaxHeight", "bg_fallDamageMinHeight",
                                                       "g_synchronousClients", "pmove_fixed", "pmove_msec",
                                                       "sv_cheats", "sv_pakNames", "sv_paks", "sv_pure",
                                                       "sv_serverid", "timescale"}));
    EXPECT_EQ(find(info, "sv_paks")->value, "12 -7 ");
    EXPECT_EQ(find(info, "sv_pakNames")->value, "a b");
    EXPECT_EQ(find(info, "bg_fallDamageMinHeight")->value, "256");
    EXPECT_EQ(find(info, "sv_serverid")->value, "3");
    EXPECT_EQ(find(info, "fs_game"), nullptr);

    paks.fs_game = "mods/x";
    paks.referenced_paks = {{1, "main/pak0"}};
    const InfoPairs extra = {{"ui_killcam", "1"}, {"sv_allowDownload", "1"}};
    // With extra pairs present timescale is gone, and sv_allowDownload is sorted in between the
    // built-in keys instead of being appended.
    const auto with = systeminfo_cod1(8191, 3, 256.0f, 480.0f, 1, paks, extra);
    EXPECT_EQ(keys_of(with), (std::vector<std::string>{"bg_fallDamageMaxHeight", "bg_fallDamageMinHeight", "fs_game",
                                                       "g_synchronousClients", "pmove_fixed", "pmove_msec",
                                                       "sv_allowDownload", "sv_cheats", "sv_pakNames", "sv_paks",
                                                       "sv_pure", "sv_referencedPakNames", "sv_referencedPaks",
                                                       "sv_serverid", "ui_killcam"}));
}

TEST(Cod1Info, LongSysteminfoTrimsStockReferencesFirstAndWarnsOnce) {
    brov::testing::LogCapture log("cod1_info_trim.txt", "warn");
    // An earlier test in the same process may already have used up the single warning, and the
    // search for it below would then fail.
    rearm_systeminfo_trim_warning_cod1();
    PakSummary paks;
    // The 30 names take 889 characters with their blanks and the checksums another 80. With the
    // other keys that exceeds 1023 even without references, so trimming has to go on into this
    // list after both stock references are gone.
    for (int i = 0; i < 30; ++i) paks.paks.push_back({i, "mods/custom_archive_number_" + std::to_string(i)});
    paks.referenced_paks = {{1, "main/pak0"}, {2, "mods/custom_archive_number_1"}, {3, "main/pak1"}};
    const auto info = systeminfo_cod1(1023, 0, 256.0f, 480.0f, 0, paks, std::nullopt);
    EXPECT_LE(net::format_info_string(info).size(), 1023u);
    // Both stock references went first; the mod's reference stays.
    EXPECT_EQ(find(info, "sv_referencedPakNames")->value, "mods/custom_archive_number_1");
    (void)systeminfo_cod1(100, 0, 256.0f, 480.0f, 0, paks, std::nullopt);
    const std::string text = log.text();
    const std::string line = "systeminfo over 1023 chars: trimming the pak lists";
    ASSERT_NE(text.find(line), std::string::npos);
    EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos);
    EXPECT_EQ(text.find("systeminfo over 100 chars"), std::string::npos);
}

TEST(Cod1Info, InitialTablesOfEachVersion) {
    ServerSettings settings{"mp_carentan", "brov", "dm", 8};
    PakSummary paks;
    paks.pure = 1;
    // An empty but present InfoPairs selects the later systeminfo form, whereas the nullopt
    // further down selects the 1.1 one.
    const engine::ConfigStrings uo = initial_configstrings_cod1(settings, 1, 256, 480, 0, paks, InfoPairs{}, engine::cs_layout_uo());
    EXPECT_EQ(uo.table[13], "0");
    EXPECT_EQ(uo.table[14], "0");
    EXPECT_EQ(uo.table[21], "\\winner\\0");
    // Entry 20 holds the winner text on 1.1 only; a UO table that filled it too would have mixed
    // up the two sets of indexes.
    EXPECT_EQ(uo.table[20], "");
    EXPECT_EQ(uo.table[1369], "CGAME_USEPTRS41");
    EXPECT_EQ(uo.table[7].substr(0, 13), "30cal_tank_mp");

    const engine::ConfigStrings v11 = initial_configstrings_cod1(settings, 1, 256, 480, 0, paks, std::nullopt, engine::cs_layout_cod11());
    EXPECT_EQ(v11.table.size(), 2048u);
    EXPECT_EQ(v11.table[2], "cod");
    EXPECT_EQ(v11.table[13], "0");
    EXPECT_EQ(v11.table[14], "");
    EXPECT_EQ(v11.table[20], "\\winner\\0");
    EXPECT_EQ(v11.table[1213], "CGAME_USEPTRS41");
    // Pins the whole text, because the order of the keys is fixed too. The final 1 comes from
    // paks.pure.
    EXPECT_EQ(v11.table[0],
              "\\g_gametype\\dm\\gamename\\main\\mapname\\mp_carentan\\protocol\\1\\shortversion\\1.1"
              "\\sv_allowAnonymous\\0\\sv_floodProtect\\1\\sv_hostname\\brov\\sv_maxclients\\8\\sv_maxPing\\0"
              "\\sv_maxRate\\0\\sv_minPing\\0\\sv_privateClients\\0\\sv_pure\\1");
    // The builder writes straight into the table, so a fresh one has no changes waiting to be
    // sent.
    EXPECT_TRUE(v11.changes.empty());
}

TEST(Cod1Info, PureRewrite) {
    // Covers a value at the end of the text, one followed by another key, and a text without the
    // key, which must come back as it was and not gain one.
    EXPECT_EQ(set_pure_in_info_text("\\a\\1\\sv_pure\\0", 1), "\\a\\1\\sv_pure\\1");
    EXPECT_EQ(set_pure_in_info_text("\\sv_pure\\1\\b\\2", 0), "\\sv_pure\\0\\b\\2");
    EXPECT_EQ(set_pure_in_info_text("\\a\\1", 0), "\\a\\1");
}

}  // namespace
}  // namespace brov::hosts::cod1
