/*
 * Checks how the serverinfo and systeminfo texts follow the cvars, archive lists and server id
 * they are made of, and when the host's table gets them. The first tests call the two text
 * functions directly, on bare stores and on hosts whose fields they set by hand. The later ones go
 * through `set_cvar_cod4`, `InfoBatchCod4` and the console, and look at the table, the stale flag
 * and the queued changes. Because the code under test may keep its last texts, many tests change
 * one input at a time and compare the result with a text made from an equal second store or host.
 */
#include "hosts/cod4/configstrings.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/cvars.h"
#include "engine/records.h"
#include "hosts/cod4/console.h"
#include "testing/log_capture.h"
#include "testing/test_output.h"

namespace brov::hosts::cod4 {
namespace {

using brov::testing::count_of;
using brov::testing::LogCapture;

// Equal literal settings make two of these hosts start alike, which the comparison of a host with
// its twin relies on. No level runs on them, so `host.cvars` is the store in use and tests may
// write to it directly.
Cod4Host new_systeminfo_host() {
    engine::StartSettings settings{"mp_demo", "brov", "dm", 8, 0, true, 7};
    return Cod4Host(engine::build_server<GameKind::Cod4>(settings, 7),
                    brov::cod4::Cod4Install{"/g", "/g/zone", std::nullopt});
}

TEST(Cod4Systeminfo, ServerinfoIsTheTwentyCvarsSortedIgnoringCase) {
    // Each value is "v" plus the cvar's position in the array, so the expected text shows order
    // and pairing at once: v0 for "fs_game" up to v19 for "ui_maxclients".
    CvarStore cvars;
    // Set in reverse so that only the sort can order them.
    for (std::size_t i = SERVERINFO_CVARS_COD4.size(); i-- > 0;) {
        // "sv_voice" stands at position 18, so v18 is the one number absent from the expected
        // text; key and value are both left out.
        if (SERVERINFO_CVARS_COD4[i] == "sv_voice") continue;  // missing: empty, so left out
        engine::set_cvar(cvars, SERVERINFO_CVARS_COD4[i], "v" + std::to_string(i));
    }
    engine::set_cvar(cvars, "sv_fps", "20");  // not one of them
    EXPECT_EQ(serverinfo_text_cod4(cvars),
              "\\fs_game\\v0\\g_compassShowEnemies\\v1\\g_gametype\\v2\\gamename\\v3\\mapname\\v4\\protocol\\v5"
              "\\shortversion\\v6\\sv_allowAnonymous\\v7\\sv_disableClientConsole\\v8\\sv_floodprotect\\v9"
              "\\sv_hostname\\v10\\sv_maxclients\\v11\\sv_maxPing\\v12\\sv_maxRate\\v13\\sv_minPing\\v14"
              "\\sv_privateClients\\v15\\sv_punkbuster\\v16\\sv_pure\\v17\\ui_maxclients\\v19");

    // From here on the text goes through a host: the table must hold just what the text function
    // makes of the host's own cvars.
    Cod4Host host = new_systeminfo_host();
    write_systeminfo_cod4(host);
    EXPECT_EQ(host.configstrings.table[0], serverinfo_text_cod4(host.cvars));
    // The closing backslash pins the end of the value, so a longer game name would not match.
    EXPECT_NE(host.configstrings.table[0].find("\\gamename\\Call of Duty 4\\"), std::string::npos);
    EXPECT_EQ(host.configstrings.table[2], "cod");
}

TEST(Cod4Systeminfo, ServerinfoFollowsEachValueItIsMadeOf) {
    // The text of the last values is kept: every value's change, and its
    // change back, must show, and a second store with the same values reads
    // the same.
    CvarStore cvars;
    // The text of a store without cvars is the baseline. Missing and empty cvars must both lead
    // back to it.
    const std::string none = serverinfo_text_cod4(cvars);
    for (const std::string_view name : SERVERINFO_CVARS_COD4) {
        SCOPED_TRACE(name);
        engine::set_cvar(cvars, name, "v1");
        const std::string with = serverinfo_text_cod4(cvars);
        EXPECT_NE(with.find("\\" + std::string(name) + "\\v1"), std::string::npos) << with;
        engine::set_cvar(cvars, name, "v2");
        EXPECT_NE(serverinfo_text_cod4(cvars).find("\\" + std::string(name) + "\\v2"), std::string::npos);
        // An empty value must read like a missing cvar, so the text falls back to the baseline
        // although the store still holds the name.
        engine::set_cvar(cvars, name, "");
        EXPECT_EQ(serverinfo_text_cod4(cvars), none);
        engine::set_cvar(cvars, name, "v1");
        EXPECT_EQ(serverinfo_text_cod4(cvars), with);
        // This store has seen a single set while `cvars` has seen many. Equal texts show that the
        // result depends on the values alone, not on which store was read last or how often it
        // changed.
        CvarStore other;
        engine::set_cvar(other, name, "v1");
        EXPECT_EQ(serverinfo_text_cod4(other), with);
        // Erasing changes the store without a set, and a kept text must notice that too.
        cvars.erase(name);
        EXPECT_EQ(serverinfo_text_cod4(cvars), none);
    }
}

TEST(Cod4Systeminfo, SysteminfoCarriesTheListsAndTheServerId) {
    Cod4Host host = new_systeminfo_host();
    // The id is printed in decimal: 0x23 is 2 * 16 + 3 = 35, the number looked for below.
    host.engine.server_id = 0x23;
    // Checksums are printed as signed 32-bit numbers: 0xFFFFFFFE is 2^32 - 2 and shows as -2. Each
    // number is followed by a space, the last one included, whereas the names are only separated
    // by spaces.
    host.iwd_lists.checksums = {1, 0xFFFFFFFE};
    host.iwd_lists.names = {"iw_00", "iw_01"};
    // A zone's checksum is text and may itself hold several numbers. Joined by spaces, "100" and
    // "200 30" give "100 200 30" beside just two names.
    host.referenced_zones = {{"common_mp", "100"}, {"mp_demo", "200 30"}};
    host.referenced_iwds = {{"main/iw_00", 5}};

    engine::set_cvar(host.cvars, "sv_pure", "1");
    const std::string pure = systeminfo_text_cod4(host);
    EXPECT_NE(pure.find("\\sv_iwdNames\\iw_00 iw_01\\sv_iwds\\1 -2 \\"), std::string::npos) << pure;
    EXPECT_NE(pure.find("\\sv_pure\\1"), std::string::npos) << pure;
    EXPECT_NE(pure.find("\\sv_referencedFFCheckSums\\100 200 30\\sv_referencedFFNames\\common_mp mp_demo\\"),
              std::string::npos)
        << pure;
    EXPECT_NE(pure.find("\\sv_referencedIwdNames\\main/iw_00\\sv_referencedIwds\\5 \\"), std::string::npos) << pure;
    EXPECT_NE(pure.find("\\sv_serverid\\35\\"), std::string::npos) << pure;
    // Nothing in this test sets "sv_voiceQuality", so the 3 is the value a new host starts with.
    EXPECT_NE(pure.find("\\sv_voiceQuality\\3\\"), std::string::npos) << pure;
    // fs_game empty: the text ends so that clients clear theirs.
    const std::string tail = "\\fs_game\\\\";
    // Stops the test on a text shorter than the tail. The subtraction below is unsigned and would
    // wrap, and `substr` would throw on the position it yields.
    ASSERT_GE(pure.size(), tail.size());
    EXPECT_EQ(pure.substr(pure.size() - tail.size()), tail);

    // Without the pure check the two iwd lists go, though the host still holds them, while
    // "sv_pure" itself stays so that clients learn it is off.
    engine::set_cvar(host.cvars, "sv_pure", "0");
    const std::string impure = systeminfo_text_cod4(host);
    EXPECT_EQ(impure.find("sv_iwds"), std::string::npos) << impure;
    EXPECT_EQ(impure.find("sv_iwdNames"), std::string::npos) << impure;
    EXPECT_NE(impure.find("\\sv_pure\\0"), std::string::npos) << impure;

    engine::set_cvar(host.cvars, "fs_game", "mods/m");
    const std::string modded = systeminfo_text_cod4(host);
    EXPECT_NE(modded.find("\\fs_game\\mods/m"), std::string::npos) << modded;
    // With a mod set, the empty "fs_game" pair must not follow the real one, or clients would
    // clear what they were just told.
    EXPECT_NE(modded.substr(modded.size() - tail.size()), tail);
    write_systeminfo_cod4(host);
    EXPECT_EQ(host.configstrings.table[1], modded);
}

TEST(Cod4Systeminfo, SysteminfoFollowsEachPartItIsMadeOf) {
    // The text of the last parts is kept: each part's change must show, on
    // one host and on a second host with the same parts alike.
    Cod4Host host = new_systeminfo_host();
    engine::set_cvar(host.cvars, "sv_pure", "1");
    const std::string first = systeminfo_text_cod4(host);
    // One change to a host and the piece of text that must appear after it.
    struct Case {
        const char* what;
        std::function<void(Cod4Host&)> change;
        std::string shown;
    };
    // The changes add up on the same host, so the order counts: "sv_pure" goes to 0 last, because
    // the iwd lists vanish with it and their cases would find nothing. For the server id, 0x142 is
    // 322 and its low byte 0x42 is 66, the number the text must show.
    const std::vector<Case> cases = {
        {"a cvar", [](Cod4Host& h) { engine::set_cvar(h.cvars, "sv_cheats", "7"); }, "\\sv_cheats\\7"},
        {"the server id", [](Cod4Host& h) { h.engine.server_id = 0x142; }, "\\sv_serverid\\66\\"},
        {"the iwd checksums", [](Cod4Host& h) { h.iwd_lists.checksums = {9}; }, "\\sv_iwds\\9 "},
        {"the iwd names", [](Cod4Host& h) { h.iwd_lists.names = {"iw_09"}; }, "\\sv_iwdNames\\iw_09"},
        {"the zones", [](Cod4Host& h) { h.referenced_zones = {{"common_mp", "4"}}; }, "\\sv_referencedFFCheckSums\\4\\"},
        {"the iwds", [](Cod4Host& h) { h.referenced_iwds = {{"main/iw_09", 8}}; }, "\\sv_referencedIwds\\8 "},
        {"fs_game", [](Cod4Host& h) { engine::set_cvar(h.cvars, "fs_game", "mods/q"); }, "\\fs_game\\mods/q"},
        {"sv_pure", [](Cod4Host& h) { engine::set_cvar(h.cvars, "sv_pure", "0"); }, "\\sv_pure\\0"},
    };
    // The twin starts from the same settings and gets the same changes, one step behind the host.
    Cod4Host twin = new_systeminfo_host();
    engine::set_cvar(twin.cvars, "sv_pure", "1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change(host);
        const std::string text = systeminfo_text_cod4(host);
        EXPECT_NE(text.find(c.shown), std::string::npos) << text;
        EXPECT_NE(text, first);
        // The last text made belongs to `host` when the twin's is asked for. Whether it is reused
        // or built anew, equal parts must give an equal text.
        c.change(twin);
        EXPECT_EQ(systeminfo_text_cod4(twin), text);
    }
}

TEST(Cod4Systeminfo, SettingACvarAppliesItsSideEffects) {
    Cod4Host host = new_systeminfo_host();
    LogCapture log("cod4_set_cvar.log");
    // The name is given in capitals on purpose: the side effects must be found ignoring case, and
    // the serverinfo still carries the key as its own list spells it.
    set_cvar_cod4(host, "SV_HOSTNAME", "renamed");
    EXPECT_EQ(engine::cvar_string_or(host.cvars, "ui_hostname", ""), "renamed");
    EXPECT_EQ(host.host_name, "renamed");
    EXPECT_NE(host.configstrings.table[0].find("\\sv_hostname\\renamed"), std::string::npos);

    set_cvar_cod4(host, "rconPassword", "secret");
    // Another spelling of the same cvar: it replaces the value stored under "rconPassword" and
    // warns again, hence the count of two below.
    set_cvar_cod4(host, "rconpassword", "again");
    EXPECT_EQ(engine::cvar_string_or(host.cvars, "rconPassword", ""), "again");
    EXPECT_EQ(count_of(log.text(), "WARN  brov_server::cod4] CoD4 reads rcon_password, not rconPassword: rcon stays off"),
              2u)
        << log.text();
    // The warning is all that happens; the value is not carried over to the cvar that CoD4 reads.
    EXPECT_EQ(engine::cvar_string_or(host.cvars, "rcon_password", ""), "");

    // No level runs here, so the gametype for the next load changes at once.
    set_cvar_cod4(host, "g_gametype", "sd");
    EXPECT_EQ(host.gametype, "sd");
}

TEST(Cod4Systeminfo, ABatchOfSetsRebuildsTheInfoStringsOnceAtItsOutermostFinish) {
    Cod4Host host = new_systeminfo_host();
    write_systeminfo_cod4(host);
    const std::string before = host.configstrings.table[0];
    {
        InfoBatchCod4 outer(host);
        set_cvar_cod4(host, "sv_hostname", "batched");
        {
            InfoBatchCod4 inner(host);
            set_cvar_cod4(host, "sv_maxclients", "12");
            // This finish is not the outermost one, so it must neither rebuild the texts nor clear
            // the stale flag, as the two checks after the block show.
            inner.finish();
        }
        EXPECT_EQ(host.configstrings.table[0], before);
        EXPECT_TRUE(host.info_stale);
        outer.finish();
    }
    EXPECT_FALSE(host.info_stale);
    EXPECT_EQ(host.configstrings.table[0], serverinfo_text_cod4(host.cvars_in_use()));
    EXPECT_NE(host.configstrings.table[0].find("\\sv_hostname\\batched"), std::string::npos);

    // A batch cut short (an internal error unwinding it) leaves them to the
    // next frame's head step, which rebuilds them before it compares.
    {
        // No `finish` here: the destructor alone ends the batch, as it would during unwinding, and
        // must not rebuild.
        InfoBatchCod4 cut(host);
        set_cvar_cod4(host, "sv_hostname", "cut");
    }
    EXPECT_TRUE(host.info_stale);
    // This set also proves that the destructor closed the batch above. Were it still open, the set
    // would only mark the texts stale again.
    set_cvar_cod4(host, "sv_minPing", "5");  // outside a batch: rebuilt at once
    EXPECT_FALSE(host.info_stale);
    EXPECT_NE(host.configstrings.table[0].find("\\sv_hostname\\cut"), std::string::npos);
    {
        InfoBatchCod4 cut(host);
        set_cvar_cod4(host, "sv_hostname", "cut again");
    }
    // The frame's path to the same end: the sync has to rebuild stale texts first, or it would
    // compare the old host name and the clients would not get "cut again".
    host.sync_info_configstrings();
    EXPECT_FALSE(host.info_stale);
    EXPECT_EQ(host.sent_configstrings.texts.at(0), serverinfo_text_cod4(host.cvars_in_use()));
}

// Runs a line as the console would and drops its replies. The cases need it for `seta`, which also
// touches a cvar's flags.
void console_line(Cod4Host& host, std::string_view line) {
    engine::ConsoleCapture capture;
    cod4_console_dispatch(host, line, capture);
}

// What a full write would leave: both info texts as made now, and every
// mirror slot as a mirror of the store would write it.
void expect_as_a_full_write(const Cod4Host& host) {
    EXPECT_EQ(host.configstrings.table.at(0), serverinfo_text_cod4(host.cvars_in_use()));
    EXPECT_EQ(host.configstrings.table.at(1), systeminfo_text_cod4(host));
    EXPECT_EQ(host.configstrings.table.at(2), "cod");
    // Mirrors into a copy: if the host's table is already complete, mirroring once more changes
    // nothing and the copies stay equal. The empty result means that the range had room for all
    // mirrored cvars.
    engine::ConfigStrings mirrored = host.configstrings;
    EXPECT_EQ(engine::mirror_cvars_to_configstrings(host.cvars_in_use(), engine::cs_layout_cod4(), mirrored),
              std::nullopt);
    EXPECT_EQ(mirrored.table, host.configstrings.table);
}

TEST(Cod4Systeminfo, AWriteAfterSetsOfOtherCvarsLeavesWhatAFullWriteLeaves) {
    // A write keeps its texts across sets of cvars that feed neither info
    // string: whatever changed between, the table must end as a full write
    // leaves it, and a set of such a cvar queues no change.
    Cod4Host host = new_systeminfo_host();
    // Gives the mirror slots to fill; "m_two" is changed by a case below, while "m_one" has to
    // keep its slot.
    engine::install_mirrored_cvars(host.cvars, std::vector<engine::CvarPair>{{"m_one", "1"}, {"m_two", "2"}});
    write_systeminfo_cod4(host);
    expect_as_a_full_write(host);
    struct Case {
        const char* what;
        std::function<void(Cod4Host&)> change;
    };
    const brov::cod1::CsRange names = engine::cs_layout_cod4().mirror_names;
    // Some changes go through `set_cvar_cod4` or the console, which report them; others write to
    // the store, the lists or the table directly and tell nobody. A later write must catch both
    // kinds.
    const std::vector<Case> cases = {
        {"nothing", [](Cod4Host&) {}},
        {"a cvar the serverinfo reads", [](Cod4Host& h) { set_cvar_cod4(h, "SV_MAXPING", "90"); }},
        {"a cvar the systeminfo reads", [](Cod4Host& h) { set_cvar_cod4(h, "sv_cheats", "1"); }},
        {"sv_pure", [](Cod4Host& h) { set_cvar_cod4(h, "sv_pure", "1"); }},
        {"fs_game", [](Cod4Host& h) { engine::set_cvar(h.cvars, "fs_game", "mods/q"); }},
        {"a mirrored cvar", [](Cod4Host& h) { set_cvar_cod4(h, "m_two", "22"); }},
        {"a seta of a cvar the serverinfo reads", [](Cod4Host& h) { console_line(h, "seta sv_maxPing 77"); }},
        {"a seta of an unread cvar, then a store written directly",
         [](Cod4Host& h) {
             // The `seta` reports that only its own cvar changed since a given revision. The
             // direct write that follows is not covered by that report and must not be taken for
             // unread as well.
             console_line(h, "seta unread_seta 1");
             engine::set_cvar(h.cvars, "sv_voice", "2");
         }},
        {"a store written directly", [](Cod4Host& h) { engine::set_cvar(h.cvars, "sv_voice", "1"); }},
        {"the server id", [](Cod4Host& h) { h.engine.server_id = 0x143; }},
        {"the iwd names", [](Cod4Host& h) { h.iwd_lists.names = {"iw_08"}; }},
        {"the zones", [](Cod4Host& h) { h.referenced_zones = {{"common_mp", "5"}}; }},
        {"the iwds", [](Cod4Host& h) { h.referenced_iwds = {{"main/iw_08", 3}}; }},
        {"the texts behind the host's back", [names](Cod4Host& h) {
             // No input of the texts changes here, only the output, so a write that looked at the
             // inputs alone would leave these entries. Both ends of the name range are spoiled to
             // check the whole span.
             h.configstrings.table[0] = "stale";
             h.configstrings.table[1].clear();
             h.configstrings.table[names.first] = "stale";
             h.configstrings.table[names.last] = "stale";
         }},
    };
    // Counts up so that each set of "unread" brings a new value and is a real change to the store.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_cvar_cod4(host, "unread", std::to_string(++n));
        // The set before this line has brought the table up to date, so setting a second unread
        // cvar must not queue anything.
        const std::size_t queued = host.configstrings.changes.size();
        set_cvar_cod4(host, "unread_too", std::to_string(n));
        EXPECT_EQ(host.configstrings.changes.size(), queued);
        c.change(host);
        // Many of the changes do not rebuild anything themselves; this set of an unrelated cvar
        // triggers the write that has to pick them up.
        set_cvar_cod4(host, "unread", std::to_string(++n));
        expect_as_a_full_write(host);
        {
            // The same change again, now with the write put off until `finish`. The set inside
            // only marks the texts stale, and the result must be the same full table.
            InfoBatchCod4 batch(host);
            c.change(host);
            set_cvar_cod4(host, "unread", std::to_string(++n));
            batch.finish();
        }
        expect_as_a_full_write(host);
    }
}

TEST(Cod4Systeminfo, AnExhaustedCvarMirrorWarns) {
    Cod4Host host = new_systeminfo_host();
    const brov::cod1::CsRange names = engine::cs_layout_cod4().mirror_names;
    std::vector<std::string> keys;
    // The range includes both ends, so it has last - first + 1 slots, and `<=` makes one cvar more
    // than fit. A range of 10 to 12 has 3 slots, and i runs from 0 to 3 for 4 cvars.
    for (std::uint32_t i = 0; i <= names.last - names.first + 1; ++i) keys.push_back("mirrored_" + std::to_string(i));
    std::vector<engine::CvarPair> pairs;
    for (const std::string& k : keys) pairs.push_back(engine::CvarPair{k, "1"});
    engine::install_mirrored_cvars(host.cvars, pairs);
    LogCapture log("cod4_mirror.log");
    write_systeminfo_cod4(host);
    EXPECT_EQ(count_of(log.text(), "WARN  brov_server::cod4] cod4: cvar mirror range exhausted"), 1u) << log.text();
}

}  // namespace
}  // namespace brov::hosts::cod4
