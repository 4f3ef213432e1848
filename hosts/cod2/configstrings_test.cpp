/*
 * Checks how a cod2 host keeps its configstring table in step with the running game and what its
 * clients are sent. Most tests follow the same path: change the game's table, a cvar or a host
 * field, call cod2_sync_cvar_mirror to bring the host's table up to date, then in some
 * cod2_update_info_configstrings to queue what differs from host.sent_configstrings. The sync has
 * to come first, because the update compares the host's table and not the game's. The seeded tests
 * at the end hold the step, which skips work when nothing changed, against a full rebuild of the
 * same table.
 */
#include "hosts/cod2/configstrings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/text.h"
#include "engine/configstrings.h"
#include "engine/cvars.h"
#include "engine/stock_cvars.h"
#include "hosts/cod2/host_testing.h"
#include "net/connectionless.h"
#include "testing/log_capture.h"
#include "testing/test_output.h"

namespace brov::hosts::cod2 {
namespace {

using brov::testing::count_of;
using brov::testing::LogCapture;
using engine::ConnState;
using testing::install_recorder;
using testing::RecordingRules;
using testing::new_server;
using testing::place_client;
using testing::ring_of;

// Clients in every state: 0 active, 1 primed, 2 connecting, 3 dropped.
void place_four(Cod2Host& host) {
    place_client(host, 0, ConnState::Active, "A", platform::SocketAddress::v4(0x50000001, 1), 1);
    place_client(host, 1, ConnState::Primed, "B", platform::SocketAddress::v4(0x50000002, 1), 2);
    place_client(host, 2, ConnState::Connecting, "C", platform::SocketAddress::v4(0x50000003, 1), 3);
    place_client(host, 3, ConnState::Dropped, "D", platform::SocketAddress::v4(0x50000004, 1), 4);
}

// A direct set does not wait for the step: it writes the host's table and the sent copy and queues
// the command at once. Of the four states only Active and Primed get it; the connecting and the
// dropped client keep an empty ring.
TEST(Cod2Configstrings, SetsReachClientsInTheGameEvenWhenUnchanged) {
    Cod2Host host(new_server());
    place_four(host);
    // With the sent copy equal to the table from the start, the check of entry 5 further down can
    // only be met by the sets themselves, since no sync or update runs in this test.
    host.sent_configstrings = host.configstrings.table;
    cod2_set_configstring(host, 5, "five");
    // Once the first went out in a message, the same text is queued again.
    for (engine::ClientNet& net : host.table.slots) net.ring.last_sent = net.ring.sequence;
    cod2_set_configstring(host, 5, "five");
    EXPECT_EQ(host.configstrings.table[5], "five");
    EXPECT_EQ(host.sent_configstrings[5], "five");
    const std::vector<std::string> sent = {"d 5 five", "d 5 five"};
    EXPECT_EQ(ring_of(host, 0), sent);
    EXPECT_EQ(ring_of(host, 1), sent);
    EXPECT_TRUE(ring_of(host, 2).empty());
    EXPECT_TRUE(ring_of(host, 3).empty());

    // 0, 1 and indexes past the table are ignored.
    cod2_set_configstring(host, 0, "x");
    cod2_set_configstring(host, 1, "x");
    cod2_set_configstring(host, CONFIGSTRINGS_COD2, "x");
    // Still the two commands from before, so none of the three refused sets queued anything.
    EXPECT_EQ(ring_of(host, 0).size(), 2u);
    EXPECT_TRUE(host.configstrings.table[0].empty());
}

// A text too long for one command is cut into an opening x, a middle y and a closing z, which
// carry the same index so that the receiver can join them.
TEST(Cod2Configstrings, ALongTextGoesInThreePieces) {
    Cod2Host host(new_server());
    place_client(host, 0, ConnState::Active);
    // 2500 characters at 999 to a piece give 999 + 999 + 502, which is why three commands are
    // expected and the last one is the short one.
    const std::string text(2500, 'q');
    cod2_set_configstring(host, 7, text);
    const std::vector<std::string> ring = ring_of(host, 0);
    // An ASSERT and not an EXPECT, because the lines below index the ring and would read past its
    // end if fewer pieces had been queued.
    ASSERT_EQ(ring.size(), 3u);
    EXPECT_EQ(ring[0], "x 7 " + std::string(999, 'q'));
    EXPECT_EQ(ring[1], "y 7 " + std::string(999, 'q'));
    EXPECT_EQ(ring[2], "z 7 " + std::string(502, 'q'));
}

TEST(Cod2Configstrings, TheStepSendsChangedEntriesInAscendingOrder) {
    Cod2Host host(new_server());
    place_four(host);
    RecordingRules& game = install_recorder(host);
    // As the level start leaves them.
    host.sent_configstrings = host.configstrings.table;
    // This first pass may queue entries that the host itself fills in, so the ring's size is taken
    // after it as the baseline, and not assumed to be zero.
    cod2_sync_cvar_mirror(host);
    cod2_update_info_configstrings(host);
    const std::size_t before0 = ring_of(host, 0).size();
    // The same table again sends nothing.
    cod2_sync_cvar_mirror(host);
    cod2_update_info_configstrings(host);
    EXPECT_EQ(ring_of(host, 0).size(), before0);

    // Set in the order 9, 4 on purpose: the commands must come out as 4, 9, which shows that the
    // step walks the table by index and does not replay the sets.
    engine::set_configstring(game.configstrings, 9, "nine");
    engine::set_configstring(game.configstrings, 4, "four");
    cod2_sync_cvar_mirror(host);
    cod2_update_info_configstrings(host);
    // Only the last two commands are compared, since the first pass may have left others ahead of
    // them. The size check keeps end() - 2 inside the vector.
    for (std::size_t slot : {0, 1}) {
        std::vector<std::string> ring = ring_of(host, slot);
        ASSERT_GE(ring.size(), 2u);
        EXPECT_EQ((std::vector<std::string>(ring.end() - 2, ring.end())),
                  (std::vector<std::string>{"d 4 four", "d 9 nine"}));
    }
    EXPECT_TRUE(ring_of(host, 2).empty());
    // After the step the sent copy has caught up with the whole table; if it lagged, the next step
    // would queue the same entries again.
    EXPECT_EQ(host.sent_configstrings, host.configstrings.table);
}

// The step copies the game's table and compares the host's with the sent
// copy only where something can have changed, so after every kind of change
// the host's table must still be the game's and the clients must get what a
// comparison of every entry finds.
TEST(Cod2Configstrings, TheHostTableFollowsTheGameThroughEveryKindOfChange) {
    Cod2Host host(new_server());
    place_client(host, 0, ConnState::Active);
    // A pointer and not a reference, because the step named "a new level" installs another
    // recorder and points this at it. The lambdas capture the pointer by reference, so the later
    // steps and the final loop work on the new level's game.
    RecordingRules* game = &install_recorder(host);
    const engine::ConfigStringLayout& layout = engine::cs_layout_cod2();
    // brov_m is the only mirrored cvar, so its value lands in the first slot of the value range,
    // and that one index is enough to watch the mirror.
    const std::size_t mirror_value = layout.mirror_values_first;
    const std::vector<engine::CvarPair> mirrored = {{"brov_m", "1"}};
    engine::install_mirrored_cvars(game->cvars, mirrored);
    // One change and one entry to look at afterwards: once change has run and the host has synced,
    // the host's table must hold text at index. The loop compares the rest of the table as well,
    // so index only names the entry the step is about.
    struct Step {
        const char* name;
        std::function<void()> change;
        std::size_t index;
        std::string text;
    };
    // The steps share one host and build on each other, so their order matters. "four" from the
    // first step must outlive the second, which touches only a cvar, and "eight" from the copied
    // table must be gone once a new level starts with a table of its own.
    const std::vector<Step> steps = {
        {"a set in the game", [&] { engine::set_configstring(game->configstrings, 4, "four"); }, 4, "four"},
        {"only the mirrored cvar", [&] { cvar_find_mut(game->cvars, "brov_m")->value = "2"; }, mirror_value, "2"},
        {"the game's text still held", [] {}, 4, "four"},
        {"the host's table made anew",
         [&] { host.configstrings = engine::ConfigStrings(CONFIGSTRINGS_COD2); }, 4, "four"},
        {"a text cleared in the game", [&] { engine::set_configstring(game->configstrings, 4, ""); }, 4, ""},
        {"a table copied into the game",
         [&] {
             // The whole table is assigned over the game's, so the change does not pass through a
             // set on that table; the step has to notice the replacement itself.
             engine::ConfigStrings other(CONFIGSTRINGS_COD2);
             engine::set_configstring(other, 8, "eight");
             game->configstrings = other;
         },
         8, "eight"},
        {"a written text marked",
         [&] {
             // A write straight into the vector goes round set_configstring, so it has to be
             // followed by mark_configstrings_changed for the step to learn of it.
             game->configstrings.table[9] = "nine";
             engine::mark_configstrings_changed(game->configstrings);
         },
         9, "nine"},
        {"a new level",
         [&] {
             game = &install_recorder(host);
             engine::set_configstring(game->configstrings, 10, "ten");
         },
         8, ""},
        {"the system info rebuilt", [&] { cod2_update_iwd_cvars(host); }, 8, ""},
        {"a set of the game flushed to the host",
         [&] {
             // Here the host's table and the sent copy already hold "eleven" before the step runs,
             // so the step must not send that entry a second time.
             engine::set_configstring(game->configstrings, 11, "eleven");
             cod2_set_configstring(host, 11, "eleven");
         },
         11, "eleven"},
    };
    // As the level start leaves them.
    cod2_sync_cvar_mirror(host);
    host.sent_configstrings = host.configstrings.table;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Every queued command went out, so none is replaced in the ring.
        for (engine::ClientNet& net : host.table.slots) net.ring.last_sent = net.ring.sequence;
        step.change();
        // Taken after the change, not before it: a change may itself send an entry, as the last
        // step does, and then both the sent copy and the ring have moved already. What is compared
        // below is the work of the step alone.
        const std::vector<std::string> sent_before = host.sent_configstrings;
        const std::size_t ring_before = ring_of(host, 0).size();
        cod2_sync_cvar_mirror(host);
        std::vector<std::string> expected;
        // The plain comparison of every entry that the step's shortcuts must agree with. It runs
        // between the two calls, when the table is final but the sent copy is still old. An entry
        // beyond the end of the sent copy counts as changed, and a long text contributes each of
        // its pieces.
        for (std::size_t i = 0; i < host.configstrings.table.size(); ++i) {
            if (i >= sent_before.size() || sent_before[i] != host.configstrings.table[i]) {
                for (const std::string& command : engine::configstring_commands_cod1(i, host.configstrings.table[i])) {
                    expected.push_back(command);
                }
            }
        }
        cod2_update_info_configstrings(host);
        const std::vector<std::string> ring = ring_of(host, 0);
        EXPECT_EQ(std::vector<std::string>(ring.begin() + static_cast<std::ptrdiff_t>(ring_before), ring.end()),
                  expected);
        EXPECT_EQ(host.sent_configstrings, host.configstrings.table);
        EXPECT_EQ(host.configstrings.table[step.index], step.text);
        // Entries 0 and 1 are built by the host, and the mirror's name and value ranges are
        // written by the host from the cvars, so those are left out; everything else must be the
        // game's own text.
        for (std::size_t i = 2; i < host.configstrings.table.size(); ++i) {
            if (i >= layout.mirror_names.first && i <= layout.mirror_names.last) continue;
            // The name range includes both its ends, so it has last - first + 1 slots, and the
            // value range has as many: names in slots 10 to 13 would go with four values, not
            // three.
            if (i >= mirror_value && i < mirror_value + (layout.mirror_names.last - layout.mirror_names.first + 1)) {
                continue;
            }
            ASSERT_EQ(host.configstrings.table[i], game->configstrings.table[i]) << i;
        }
    }
}

// Running out of mirror slots must cost no more than one warning for the step; the copy of the
// game's table still has to happen.
TEST(Cod2Configstrings, AnExhaustedMirrorRangeWarnsAndTheStepGoesOn) {
    Cod2Host host(new_server());
    RecordingRules& game = install_recorder(host);
    std::vector<std::string> names;
    // 600 distinct names are more than the mirror range holds, which the warning below confirms.
    for (int i = 0; i < 600; ++i) names.push_back("m" + std::to_string(i));
    std::vector<engine::CvarPair> pairs;
    for (const std::string& n : names) pairs.push_back(engine::CvarPair{n, "1"});
    engine::install_mirrored_cvars(game.cvars, pairs);
    // An ordinary entry outside the mirror, put there to show that the game's table reaches the
    // host in the very step that runs out of slots.
    game.configstrings.table[4] = "four";
    LogCapture log("cod2_mirror.log");
    cod2_sync_cvar_mirror(host);
    EXPECT_EQ(count_of(log.text(), "WARN  brov_server::cod2] cod2: cvar mirror range exhausted"), 1u) << log.text();
    EXPECT_EQ(host.configstrings.table[4], "four");
}

// Braces evaluate their initialisers from left to right, so the path is built from name before
// name is moved into the third member. With the move placed ahead of the path, the path could be
// built from an emptied string.
fs::PakArchive archive(std::string name, std::uint32_t checksum, bool localized = false) {
    return fs::PakArchive{"/g/main/" + name + ".iwd", "main", std::move(name), {checksum}, checksum, localized};
}

// Three archives with checksums 1, 2 and 3 mounted in that order, a
// localized one between them, all referenced.
std::shared_ptr<fs::FileSet> three_archives() {
    auto files = std::make_shared<fs::FileSet>();
    files->archives.push_back(archive("iw_00", 1));
    // This checksum has its top bit set, so the referenced list, which prints checksums as signed
    // 32-bit numbers, must show it as -2.
    files->archives.push_back(archive("localized_english_iw00", 0xFFFFFFFE, true));
    files->archives.push_back(archive("iw_01", 2));
    files->archives.push_back(archive("zz", 3));
    // Atomics can be neither copied nor moved, so the vector cannot be resized or pushed to; it is
    // made at its full size and assigned as a whole, and the marks are set afterwards.
    files->referenced = std::vector<std::atomic<std::uint8_t>>(4);
    for (auto& mark : files->referenced) mark = 1;
    return files;
}

// Returns "<absent>" for a key that is not in the string, so a test can tell a left-out key from
// one with an empty value.
std::string info(const Cod2Host& host, std::size_t index, std::string_view key) {
    return std::string(net::info_value_for_key(host.configstrings.table[index], key).value_or("<absent>"));
}

// The pure lists leave the localized archive out, while the referenced lists keep it. The test
// first checks the lists as they are built and then the text they become in configstring 1.
TEST(Cod2Configstrings, TheSystemInfoCarriesTheIwdLists) {
    Cod2Host host(new_server());
    std::shared_ptr<fs::FileSet> files = three_archives();
    host.pure = cod2_build_pure_lists(*files, 0x1234);
    EXPECT_EQ(host.pure.checksums, (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(host.pure.names, (std::vector<std::string>{"iw_00", "iw_01", "zz"}));
    EXPECT_EQ(host.pure.pure_checksums.size(), 3u);
    // The second argument goes into the pure checksum, so the expected value is computed with the
    // same 0x1234 that the lists were built with.
    EXPECT_EQ(host.pure.pure_checksums[0], fs::pak_pure_checksum(files->archives[0], 0x1234));
    host.engine.server_id = 0x23;
    cod2_update_iwd_cvars(host);
    // The checksum lists put a space after each number, the last one included, while the name
    // lists only have spaces between names. The comparison is exact, so the trailing space counts.
    EXPECT_EQ(info(host, 1, "sv_iwds"), "1 2 3 ");
    EXPECT_EQ(info(host, 1, "sv_iwdNames"), "iw_00 iw_01 zz");
    EXPECT_EQ(info(host, 1, "sv_referencedIwds"), "1 -2 2 3 ");
    EXPECT_EQ(info(host, 1, "sv_referencedIwdNames"), "main/iw_00 main/localized_english_iw00 main/iw_01 main/zz");
    // The id is written in decimal: 0x23 is 2 * 16 + 3 = 35.
    EXPECT_EQ(info(host, 1, "sv_serverid"), "35");
    EXPECT_EQ(info(host, 1, "sv_pure"), "1");
    // Compared with whatever the host's cvar store holds, so a changed default does not break the
    // test.
    EXPECT_EQ(info(host, 1, "timescale"), engine::cvar_string_or(host.cvars, "timescale", "<none>"));
    EXPECT_EQ(info(host, 1, "sv_voiceQuality"), engine::cvar_string_or(host.cvars, "sv_voiceQuality", "<none>"));

    // With sv_pure off the two pure lists go empty, but the referenced lists stay, as does sv_pure
    // itself with the value 0.
    engine::set_cvar(host.cvars, "sv_pure", "0");
    cod2_update_iwd_cvars(host);
    // An empty value leaves its key out of the info string.
    EXPECT_EQ(info(host, 1, "sv_iwds"), "<absent>");
    EXPECT_EQ(info(host, 1, "sv_iwdNames"), "<absent>");
    EXPECT_EQ(info(host, 1, "sv_referencedIwds"), "1 -2 2 3 ");
    EXPECT_EQ(info(host, 1, "sv_pure"), "0");

    // The pairs are sorted by key.
    const auto pairs = net::parse_info_string(host.configstrings.table[1]);
    for (std::size_t i = 1; i < pairs.size(); ++i) {
        std::string a(pairs[i - 1].first);
        std::string b(pairs[i].first);
        // The order ignores case, so both keys are lowered before they are compared. The cast to
        // unsigned char is needed because tolower is undefined for negative values, which a plain
        // char can hold.
        for (char& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (char& c : b) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_LE(a, b);
    }
}

TEST(Cod2Configstrings, OnlyMarkedArchivesAreReferenced) {
    std::shared_ptr<fs::FileSet> files = three_archives();
    // Three marks for four archives: the fourth has no mark and must count as not referenced,
    // without a read past the end. Elements 0 and 1 are zero, so only the archive at index 2,
    // iw_01 with checksum 2, is listed.
    files->referenced = std::vector<std::atomic<std::uint8_t>>(3);
    files->referenced[0] = 0;
    files->referenced[2] = 1;
    const PureListsCod2 lists = cod2_build_pure_lists(*files, 0);
    EXPECT_EQ(lists.referenced_checksums, std::vector<std::uint32_t>{2});
    EXPECT_EQ(lists.referenced_paths, std::vector<std::string>{"main/iw_01"});
}

// No game is installed here, so no script cvar can join in, and configstring 0 must be exactly the
// text of cod2_initgame_info.
TEST(Cod2Configstrings, TheServerInfoIsTheInitGameInfo) {
    Cod2Host host(new_server());
    host.map_name = "mp_toujane";
    host.gametype = "tdm";
    host.hostname = "brov test";
    host.max_clients = 12;
    engine::set_cvar(host.cvars, "sv_maxPing", "250");
    cod2_update_iwd_cvars(host);
    const std::string& text = host.configstrings.table[0];
    EXPECT_EQ(text, cod2_initgame_info(host));
    EXPECT_EQ(info(host, 0, "mapname"), "mp_toujane");
    EXPECT_EQ(info(host, 0, "g_gametype"), "tdm");
    EXPECT_EQ(info(host, 0, "sv_hostname"), "brov test");
    EXPECT_EQ(info(host, 0, "sv_maxclients"), "12");
    EXPECT_EQ(info(host, 0, "sv_maxPing"), "250");
    // The lookups above cannot see the order of the pairs, so this looks for three of them as one
    // unbroken run.
    EXPECT_NE(text.find("\\sv_hostname\\brov test\\sv_maxclients\\12\\sv_maxPing\\250"), std::string::npos) << text;
}

// What the level's scripts mark serverinfo joins configstring 0 at the
// configstring step, by the name the script gave it, and reaches the
// clients; an empty or unmarked cvar stays out, and a marked cvar of an
// InitGame name replaces that pair once.
TEST(Cod2Configstrings, CvarsTheScriptsMarkJoinTheServerInfo) {
    Cod2Host host(new_server());
    place_four(host);
    RecordingRules& game = install_recorder(host);
    host.map_name = "mp_demo";
    engine::set_cvar(host.cvars, "sv_maxPing", "250");
    cod2_update_iwd_cvars(host);
    // The host's own infos count as already sent, so a command queued later can only come from
    // what the scripts mark below.
    host.sent_configstrings = host.configstrings.table;
    const std::size_t before = ring_of(host, 0).size();
    struct Marked {
        const char* name;
        const char* value;
        bool marked;
    };
    // One cvar for each outcome: a marked one that joins, a marked one that is empty and stays
    // out, an unmarked one, and one that matches sv_maxPing in all but case and must take that
    // pair's place.
    for (const Marked& m : {Marked{"Brov_Demo", "1", true}, Marked{"quiet", "", true}, Marked{"unmarked", "2", false},
                            Marked{"SV_MAXPING", "99", true}}) {
        engine::set_cvar(game.cvars, m.name, m.value);
        if (m.marked) cvar_find_mut(game.cvars, m.name)->flags |= engine::CVAR_SCRIPT_SERVERINFO;
    }
    cod2_sync_cvar_mirror(host);
    const std::string& text = host.configstrings.table[0];
    EXPECT_EQ(text, cod2_serverinfo_text(host));
    EXPECT_NE(text.find("\\Brov_Demo\\1"), std::string::npos) << text;
    EXPECT_EQ(info(host, 0, "SV_MAXPING"), "99");
    // The text is lowered first so that both spellings are counted. A result of 2 would mean that
    // the script's pair was added beside the host's instead of replacing it.
    EXPECT_EQ(count_of(fold_name(text), "sv_maxping"), 1u) << text;
    EXPECT_EQ(text.find("quiet"), std::string::npos) << text;
    EXPECT_EQ(text.find("unmarked"), std::string::npos) << text;
    EXPECT_EQ(info(host, 0, "mapname"), "mp_demo");
    cod2_update_info_configstrings(host);
    const std::vector<std::string> ring = ring_of(host, 0);
    // Two marked cvars changed the info, yet just one command follows, because configstring 0 is
    // sent again as a whole.
    ASSERT_EQ(ring.size(), before + 1);
    EXPECT_EQ(ring.back(), "d 0 " + text);
}

// The kept serverinfo is remade whenever any pair it is made of changes,
// however the change was made, and matches a fresh build after each step.
TEST(Cod2Configstrings, TheKeptServerInfoFollowsEveryChangeOfItsPairs) {
    Cod2Host host(new_server());
    RecordingRules& game = install_recorder(host);
    host.map_name = "mp_demo";
    // The cvar is set before it is marked, since cvar_find_mut has to find it; the result is
    // dereferenced without a check.
    const auto mark = [&](const char* name, const char* value) {
        engine::set_cvar(game.cvars, name, value);
        cvar_find_mut(game.cvars, name)->flags |= engine::CVAR_SCRIPT_SERVERINFO;
    };
    mark("brov_a", "1");
    mark("brov_b", "2");
    struct Step {
        const char* name;
        std::function<void()> change;
    };
    // The steps add up: each starts from what the one before it left, and after each the kept text
    // is compared with a fresh build.
    const Step steps[] = {
        {"nothing changed", [] {}},
        {"a value written in place", [&] { cvar_find_mut(game.cvars, "brov_a")->value = "3"; }},
        {"a value grown and the next one emptied",
         [&] {
             // The two values go from "3" and "2" to "34" and "". Joined, they are two characters
             // long both times, so a check that looked only at the total length would take the
             // kept text for current.
             cvar_find_mut(game.cvars, "brov_a")->value = "34";
             cvar_find_mut(game.cvars, "brov_b")->value = "";
         }},
        {"the mark taken off", [&] { cvar_find_mut(game.cvars, "brov_a")->flags &= ~engine::CVAR_SCRIPT_SERVERINFO; }},
        {"a new marked cvar", [&] { mark("brov_c", "x"); }},
        {"an InitGame cvar of the host", [&] { engine::set_cvar(host.cvars, "sv_maxPing", "250"); }},
        {"the map", [&] { host.map_name = "mp_other"; }},
        {"the client count", [&] { host.max_clients = 20; }},
        {"a marked cvar replacing an InitGame pair", [&] { mark("SV_MAXPING", "99"); }},
        {"the level gone", [&] { host.game_state.reset(); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        cod2_sync_cvar_mirror(host);
        // Without a game the sync leaves the table alone, so entry 0 may still hold the last
        // level's info. The kept text itself must follow even then, and is compared in either
        // case.
        if (host.game_state) {
            EXPECT_EQ(host.configstrings.table[0], cod2_serverinfo_text(host));
        }
        EXPECT_EQ(cod2_serverinfo_text_kept(host), cod2_serverinfo_text(host));
    }
}

// The frame step walks the game's cvars once for the mirror and the
// serverinfo together: over seeded cvars made, changed, marked, unmarked and
// removed in both stores between steps, the host's table is what the mirror
// on its own and a fresh serverinfo build give.
TEST(Cod2Configstrings, TheMirrorAndServerInfoFollowSeededCvarChangesAsTheirOwnBuildsDo) {
    Cod2Host host(new_server());
    RecordingRules& game = install_recorder(host);
    host.map_name = "mp_demo";
    const std::vector<engine::CvarPair> pairs = {{"g_a", "1"}, {"G_B", "2"}, {"scr_c", "3"}};
    engine::install_mirrored_cvars(game.cvars, pairs);
    // A fixed seed gives the same run of changes each time, so the step number in a failure's
    // trace can be reached again.
    std::mt19937 random(1248);
    const auto name_of = [&] {
        // Twelve numbers and two spellings that differ only in case make a small pool, so erases,
        // toggles and writes often meet a cvar that an earlier step made.
        return std::string(random() % 2 ? "Brov_" : "brov_") + std::to_string(random() % 12);
    };
    const char* host_names[] = {"sv_maxPing", "sv_pure", "g_antilag", "sv_voice"};
    for (int step = 0; step < 300; ++step) {
        SCOPED_TRACE(step);
        const std::string name = name_of();
        switch (random() % 8) {
            case 0:
                engine::set_cvar(game.cvars, name, std::to_string(random() % 100));
                break;
            case 1:
                game.cvars.erase(name);
                break;
            case 2:
                // A name that is not in the store makes this a step without a change, which is
                // worth testing too.
                if (Cvar* c = cvar_find_mut(game.cvars, name)) c->mirrored = !c->mirrored;
                break;
            case 3:
                if (Cvar* c = cvar_find_mut(game.cvars, name)) c->flags ^= engine::CVAR_SCRIPT_SERVERINFO;
                break;
            case 4:
                if (Cvar* c = cvar_find_mut(game.cvars, name))
                    c->value = random() % 3 ? std::to_string(random()) : "";
                break;
            case 5: {
                const char* h = host_names[random() % std::size(host_names)];
                if (random() % 4 == 0) {
                    host.cvars.erase(h);
                } else {
                    engine::set_cvar(host.cvars, h, std::to_string(random() % 500));
                }
                break;
            }
            case 6:
                // Replaces the whole cvar, mark included, instead of editing one that is there, so
                // the step has to notice a new object under an old name.
                game.cvars.insert_or_assign(
                    name, Cvar{std::to_string(random() % 9), engine::CVAR_SCRIPT_SERVERINFO, name, "",
                               std::nullopt, false, false, random() % 2 == 0});
                break;
            default:
                break;  // nothing changed
        }
        cod2_sync_cvar_mirror(host);
        engine::ConfigStrings expected = host.configstrings;
        // Writing the mirror once more over the synced table must change nothing. A true result
        // would mean that the range ran out, and the few cvars used here must never get that far.
        ASSERT_FALSE(engine::mirror_cvars_to_configstrings(game.cvars, engine::cs_layout_cod2(), expected));
        expected.table[0] = cod2_serverinfo_text(host);
        ASSERT_EQ(host.configstrings.table, expected.table);
    }
}

}  // namespace
}  // namespace brov::hosts::cod2

namespace brov::hosts::cod2 {
namespace {

// The frame step walks a cvar store again, and writes the mirror again,
// only once something it reads has changed: over seeded changes made every
// way a store can be changed (sets, creations, removals, writes through
// found cvars and walks, clearing, copying and moving stores, a new level's
// store, the host's own fields) and with other writes into the mirror's
// slots between frames (the table's sets, marked direct writes, the flush's
// sets), the host's table after each frame is what a whole walk gives, and
// an exhausted mirror warns in every frame it is exhausted.
TEST(Cod2ConfigstringsKeptWalks, EveryFrameEqualsTheWholeWalkOverSeededStoreChanges) {
    Cod2Host host(new_server());
    install_recorder(host);
    host.map_name = "mp_demo";
    std::mt19937 random(382);
    // Gives a number from 0 to n - 1, so n must not be zero.
    const auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    const auto name_of = [&] { return std::string(pick(2) ? "Brov_" : "brov_") + std::to_string(pick(14)); };
    const char* host_names[] = {"sv_maxPing", "sv_pure", "g_antilag", "sv_voice", "scr_killcam"};
    const engine::ConfigStringLayout& layout = engine::cs_layout_cod2();
    const std::size_t mirror_slots = std::size_t{layout.mirror_names.last} - layout.mirror_names.first + 1;
    // Starts empty, so a restore drawn before any save puts an empty store in place of the game's.
    CvarStore kept_copy;
    // This counter and the next record how often the interesting cases came up; the checks after
    // the loop fail if the seed stops producing them.
    std::size_t exhausted_frames = 0;
    std::size_t walks_changed = 0;
    LogCapture log("cod2_kept_walks.log");
    for (int frame = 0; frame < 600; ++frame) {
        SCOPED_TRACE(frame);
        const std::uint64_t revision_before = host.game_state ? host.game_state->cvars.revision() : 0;
        // No, one or two changes. Around a third of the frames change nothing at all, and in those
        // the skipped walk must still leave the right table.
        for (std::uint32_t changes = pick(3); changes > 0; --changes) {
            // An earlier change may have dropped the level. Installing one here, and taking the
            // store's reference anew for each change, keeps the cases below from using a store
            // that is gone.
            if (!host.game_state) install_recorder(host);
            CvarStore& game = host.game_state->cvars;
            const std::string name = name_of();
            switch (pick(17)) {
                case 0:
                    engine::set_cvar(game, name, std::to_string(pick(100)));
                    break;
                case 1:
                    game.erase(name);
                    break;
                case 2:
                    if (Cvar* c = cvar_find_mut(game, name)) c->mirrored = !c->mirrored;
                    break;
                case 3:
                    if (Cvar* c = cvar_find_mut(game, name)) c->flags ^= engine::CVAR_SCRIPT_SERVERINFO;
                    break;
                case 4:
                    // Writes through the store's own find, where the cases above use
                    // cvar_find_mut, so both ways to a writable cvar are covered.
                    if (Cvar* c = game.find(name)) c->value = pick(3) ? std::to_string(random()) : "";
                    break;
                case 5: {
                    const char* h = host_names[pick(std::size(host_names))];
                    if (pick(4) == 0) {
                        host.cvars.erase(h);
                    } else {
                        engine::set_cvar(host.cvars, h, std::to_string(pick(500)));
                    }
                    break;
                }
                case 6:
                    game.insert_or_assign(name, Cvar{std::to_string(pick(9)), engine::CVAR_SCRIPT_SERVERINFO,
                                                     name, "", std::nullopt, false, false, pick(2) == 0});
                    break;
                case 7: {
                    auto [cvar, made] = game.try_emplace(name, Cvar{"t", 0, name});
                    // try_emplace leaves an existing cvar as it is, so in that case only the
                    // spelling of its name is changed: the value stays but the serverinfo key may
                    // differ.
                    if (!made) cvar->name = fold_name(name);
                    break;
                }
                case 8: {
                    // Now and then more mirrored cvars than the range holds.
                    std::vector<std::string> names;
                    // One time in six this asks for one to three cvars more than there are slots;
                    // otherwise for none to four, which may also shrink the mirror.
                    const std::size_t count = pick(6) == 0 ? mirror_slots + 1 + pick(3) : pick(5);
                    // i * 7 plus 0 to 6 gives each i a block of its own, 0 to 6, then 7 to 13 and
                    // so on, so no name repeats and the count really exceeds the range when it is
                    // meant to.
                    for (std::size_t i = 0; i < count; ++i)
                        names.push_back("m" + std::to_string(i * 7 + pick(7)));
                    std::vector<std::string> values;
                    for (const std::string& n : names) values.push_back("v" + n);
                    std::vector<engine::CvarPair> pairs;
                    for (std::size_t i = 0; i < names.size(); ++i)
                        pairs.push_back(engine::CvarPair{names[i], values[i]});
                    engine::install_mirrored_cvars(game, pairs);
                    break;
                }
                case 9: {
                    // A new level's store, copied from or moved out of the last.
                    CvarStore carried = pick(2) ? CvarStore(game) : std::move(game);
                    // From here on game still refers to the previous level's store, so the carried
                    // one is put back through host.game_state.
                    install_recorder(host);
                    host.game_state->cvars = std::move(carried);
                    break;
                }
                case 10:
                    if (pick(4) == 0) game.clear();
                    break;
                case 11:
                    for (auto& [key, cvar] : game)
                        if (pick(3) == 0) cvar.value += "w";
                    break;
                case 12:
                    // Back to the words of an earlier store, copied.
                    if (pick(2)) {
                        kept_copy = game;
                    } else {
                        game = kept_copy;
                    }
                    break;
                case 13:
                    switch (pick(4)) {
                        case 0:
                            // These four fields go into the serverinfo without touching a cvar
                            // store, so a step that watched only the stores would miss them.
                            host.map_name = pick(2) ? "mp_demo" : "mp_other";
                            break;
                        case 1:
                            host.hostname = "host" + std::to_string(pick(3));
                            break;
                        case 2:
                            host.gametype = pick(2) ? "dm" : "tdm";
                            break;
                        default:
                            host.max_clients = pick(3) + 18;
                    }
                    break;
                case 14:
                    // Other writes into the mirror's slots and the game's
                    // table; a direct write is marked, as the table asks.
                    host.configstrings.table[layout.mirror_names.first + pick(4)] = "stray";
                    host.configstrings.table[layout.mirror_values_first + pick(4)] = "stray";
                    engine::mark_configstrings_changed(host.configstrings);
                    // A text in the game's own table at a mirror name slot reaches the host with
                    // the copy, and the mirror then has to be written over it again.
                    engine::set_configstring(host.game_state->configstrings,
                                             layout.mirror_names.first + pick(4),
                                             "game" + std::to_string(pick(3)));
                    break;
                case 15:
                    // The flush's set, straight into the host's table.
                    cod2_set_configstring(
                        host, (pick(2) ? layout.mirror_names.first : layout.mirror_values_first) + pick(4),
                        "set" + std::to_string(pick(3)));
                    break;
                default:
                    // Drops the level for about one change in 85: one case of seventeen, then one
                    // chance in five.
                    if (pick(5) == 0) host.game_state.reset();
                    break;
            }
        }
        if (host.game_state && host.game_state->cvars.revision() != revision_before) ++walks_changed;
        // Taken before the sync, so it still holds the stray texts written above. The expected
        // table is built from this and not from the step's own result, which would hide a slot
        // that the step forgot.
        engine::ConfigStrings expected = host.configstrings;
        const ConfigstringMarksCod2& marks = host.configstring_marks;
        // Has to be worked out before the sync, which brings the marks up to date; read
        // afterwards, they would not tell whether the step copied. A change of either table's
        // revision calls for a copy.
        const bool copies =
            host.game_state && (host.game_state->configstrings.revision != marks.copied_game ||
                                host.configstrings.revision != marks.copied_host);
        cod2_sync_cvar_mirror(host);
        // Without a level there is nothing to mirror, and the sync must leave the table exactly as
        // it was.
        if (!host.game_state) {
            ASSERT_EQ(host.configstrings.table, expected.table);
            continue;
        }
        // The whole walk: the game's table copied when the step copies it,
        // then the mirror and the serverinfo made afresh.
        const std::vector<std::string>& game_table = host.game_state->configstrings.table;
        if (copies) {
            // Starts at 2 because the host makes entries 0 and 1 itself, and stops at the shorter
            // of the two tables.
            for (std::size_t i = 2; i < std::min(game_table.size(), expected.table.size()); ++i)
                expected.table[i] = game_table[i];
        }
        // Comes after the copy, as the copy would otherwise put the game's text over the mirror's
        // slots. True means that there were more mirrored cvars than slots, and such a frame must
        // have logged one warning.
        if (engine::mirror_cvars_to_configstrings(host.game_state->cvars, layout, expected)) {
            ++exhausted_frames;
        }
        expected.table[0] = cod2_serverinfo_text(host);
        ASSERT_EQ(host.configstrings.table, expected.table);
    }
    // Equal counts mean a warning for each exhausted frame, including those in which nothing
    // changed and the walk could have been skipped.
    EXPECT_EQ(count_of(log.text(), "cod2: cvar mirror range exhausted"), exhausted_frames);
    EXPECT_GT(exhausted_frames, 5u);
    EXPECT_GT(walks_changed, 200u);
}

}  // namespace
}  // namespace brov::hosts::cod2
