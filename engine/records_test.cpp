/*
 * Tests the server records from the smallest part up: matching a client by address, the revisions
 * of userinfo texts, then whole records from `build_server`, and last the master list and the name
 * tests. Most tests run a table of cases or build a fresh record with a fixed seed, so that
 * results repeat. One test writes to disk, in a directory under the test framework's temporary
 * path.
 */
#include "engine/records.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/front_door_testing.h"
#include "testing/temp_dir.h"

namespace brov::engine {
namespace {

TEST(SameClient, TheIpWithTheQportOrThePort) {
    ClientIdentity client;
    client.remote = platform::SocketAddress::v4(0xCB007105u, 28960);
    client.qport = 1000;
    struct Case {
        const char* name;
        platform::SocketAddress from;
        std::uint16_t qport;
        bool same;
    };
    // The rows change the port, the qport, both, and then the IP. Either number alone may differ,
    // but both at once make it another client, and equal numbers do not make up for another IP.
    const Case cases[] = {
        {"the address and the qport", platform::SocketAddress::v4(0xCB007105u, 28960), 1000, true},
        {"a new port, the qport", platform::SocketAddress::v4(0xCB007105u, 40000), 1000, true},
        {"the port, a new qport", platform::SocketAddress::v4(0xCB007105u, 28960), 7, true},
        {"a new port and qport", platform::SocketAddress::v4(0xCB007105u, 40000), 7, false},
        {"another IP", platform::SocketAddress::v4(0xCB007106u, 28960), 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(same_client(client, c.from, c.qport), c.same);
    }
}

TEST(UserinfoText, EveryTextGivenTakesAFreshRevisionAndACopyKeepsItsOwn) {
    const UserinfoText none;
    EXPECT_EQ(none.revision(), 0u);
    EXPECT_EQ(none, "");
    ClientConn conn;
    EXPECT_EQ(conn.userinfo.revision(), 0u);
    // Starts with the default text's revision, so the search below also fails a write that leaves
    // the revision at 0.
    std::vector<std::uint64_t> seen = {0};
    const std::string_view view = "\\name\\View";
    struct Case {
        const char* writer;
        std::function<void(UserinfoText&)> write;
        std::string_view text;
    };
    // The rows run in order on one `conn`, so the row that repeats the view's text really writes
    // over an equal text and must still get a new revision.
    const Case cases[] = {
        {"a literal", [](UserinfoText& u) { u = "\\name\\Bob"; }, "\\name\\Bob"},
        {"a string", [](UserinfoText& u) { u = std::string("\\name\\Alice"); }, "\\name\\Alice"},
        {"a view", [&](UserinfoText& u) { u = view; }, view},
        // The same text given again is given all the same.
        {"the same text again", [](UserinfoText& u) { u = "\\name\\View"; }, view},
        {"a text made in place", [](UserinfoText& u) { u = UserinfoText(std::string("\\name\\Made")); },
         "\\name\\Made"},
        {"an empty text", [](UserinfoText& u) { u = std::string(); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writer);
        c.write(conn.userinfo);
        EXPECT_EQ(conn.userinfo, c.text);
        EXPECT_EQ(std::find(seen.begin(), seen.end(), conn.userinfo.revision()), seen.end());
        seen.push_back(conn.userinfo.revision());
        // Copies of the record or of the text hold the text under its
        // revision.
        const ClientConn copy = conn;
        EXPECT_EQ(copy.userinfo.revision(), conn.userinfo.revision());
        EXPECT_EQ(copy.userinfo, conn.userinfo);
        // Starts at revision 0 and must take over the source's number; a fresh one here would make
        // equal copies look like different texts.
        UserinfoText assigned;
        assigned = conn.userinfo;
        EXPECT_EQ(assigned.revision(), conn.userinfo.revision());
        // The move is made from a copy, so `conn.userinfo` keeps its text for the comparisons that
        // follow.
        UserinfoText moved_from = conn.userinfo;
        const UserinfoText moved = std::move(moved_from);
        EXPECT_EQ(moved.revision(), conn.userinfo.revision());
        EXPECT_EQ(moved, conn.userinfo);
    }
    // A record made afresh over a used one holds the empty text again.
    conn = ClientConn{};
    // Assigning a default record carries its revision 0 over, whereas the last row above, which
    // gave an empty string, took a fresh revision.
    EXPECT_EQ(conn.userinfo.revision(), 0u);
    EXPECT_EQ(conn.userinfo, "");
}

TEST(BuildServer, ClientCountsAreClampedAndWrittenBack) {
    struct Case {
        std::uint64_t asked;
        std::uint64_t kept;
    };
    // One count above the range, one below it and one inside, which must pass unchanged.
    for (Case c : {Case{80, 64}, Case{0, 1}, Case{12, 12}}) {
        SCOPED_TRACE(c.asked);
        StartSettings two{"mp_a", "h", "dm", c.asked};
        EXPECT_EQ(build_server<GameKind::Cod2>(two, 1).engine.clients.size(), c.kept);
        EXPECT_EQ(two.max_clients, c.kept);
        // A second settings object, because the first build has already written the clamped count
        // into `two`; reusing it would hand CoD4 a count within the range.
        StartSettings four{"mp_a", "h", "dm", c.asked};
        ServerHost host = build_server<GameKind::Cod4>(four, 1);
        EXPECT_EQ(host.engine.clients.size(), c.kept);
        EXPECT_EQ(cvar_find(host.cvars, "sv_maxclients")->value, std::to_string(c.kept));
    }
}

TEST(BuildServer, OneSeedGivesOneServerId) {
    StartSettings s{"mp_a", "h", "dm", 8};
    EXPECT_EQ(build_server<GameKind::Cod2>(s, 42).engine.server_id, build_server<GameKind::Cod2>(s, 42).engine.server_id);
    // Compares with 44 and not 43: the seed's low bit is forced on, so 42 and 43 share state 43,
    // while 44 starts from 45.
    EXPECT_NE(build_server<GameKind::Cod2>(s, 42).engine.server_id, build_server<GameKind::Cod2>(s, 44).engine.server_id);
    EXPECT_EQ(build_server<GameKind::Cod4>(s, 42).engine.server_id, build_server<GameKind::Cod4>(s, 42).engine.server_id);
}

TEST(BuildServer, ARecordStartsWithTheSideOfAServerWithoutALevel) {
    StartSettings s{"mp_a", "h", "dm", 8};
    ServerHost host = build_server<GameKind::Cod2>(s, 1);
    // The record owns the side, so this reference holds only while `host` lives and keeps the same
    // side.
    GameSide& side = *host.game_side;
    EXPECT_FALSE(side.has_game_state());
    EXPECT_EQ(side.level_random(), nullptr);
    EXPECT_EQ(side.client_score(host, 0), 0);
    EXPECT_FALSE(side.cod4_temporarily_banned(host, "guid"));
    ConsoleCapture capture;
    side.console_dispatch(host, "status", capture);
    EXPECT_TRUE(capture.chunks.empty());
    side.client_connect(host, 0);
    side.release_client(host, 0);
    // Connecting, releasing and running a command on this side must queue no packet.
    EXPECT_TRUE(host.outgoing.empty());
}

TEST(BuildServer, SettingsBecomeCvars) {
    StartSettings s{"mp_toujane", "my host", "tdm", 8};
    ServerHost two = build_server<GameKind::Cod2>(s, 1);
    const Cvar* name = cvar_find(two.cvars, "sv_hostname");
    // Stops the test here if the cvar is missing, since the next lines read through the pointer.
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->value, "my host");
    EXPECT_TRUE(name->explicit_set);
    // Setting the host name changes the value and leaves the stock reset value in place.
    EXPECT_EQ(name->reset_value, "CoDHost");
    EXPECT_EQ(cvar_find(two.cvars, "mapname")->value, "mp_toujane");
    EXPECT_EQ(cvar_find(two.cvars, "g_gametype")->value, "tdm");
    // The game's own port differs from 20510, so it gets here through the port branch of
    // `master_list_for`.
    EXPECT_EQ(two.engine.masters.master_port, 20710);
    EXPECT_EQ(two.engine.masters.names[0], DEFAULT_MASTER_COD2);
    EXPECT_EQ(two.configstrings.table.size(), 2048u);

    ServerHost four = build_server<GameKind::Cod4>(s, 1);
    EXPECT_EQ(cvar_find(four.cvars, "ui_hostname")->value, cvar_find(four.cvars, "sv_hostname")->value);
    // A record made by default has 2048 configstrings, so this length shows that the CoD4 layout
    // was applied.
    EXPECT_EQ(four.configstrings.table.size(), 2442u);
    EXPECT_EQ(four.engine.masters.master_port, 20810);
    // Asserted first, because `at` throws when the key is absent.
    ASSERT_EQ(four.cvar_bounds.count("sv_fps"), 1u);
    EXPECT_EQ(four.cvar_bounds.at("sv_fps").maximum, 1000u);
}

TEST(MasterListFor, HostAndPortChanges) {
    // The default host and port 20510 take neither branch of the function; the second list below
    // takes both.
    MasterList stock = master_list_for("m.example", "m.example", 20510);
    EXPECT_EQ(stock.names[0], "m.example");
    EXPECT_EQ(stock.master_port, 20510);
    MasterList other = master_list_for("m.example", "other.example", 20710);
    EXPECT_EQ(other.names[0], "other.example");
    EXPECT_EQ(other.master_port, 20710);
    for (bool changed : other.changed) EXPECT_TRUE(changed);
}

TEST(NameTests, SpawnsAndUsermaps) {
    EXPECT_TRUE(is_spawn_classname("mp_spawn"));
    EXPECT_TRUE(is_spawn_classname("mp_dm_spawn"));
    EXPECT_FALSE(is_spawn_classname("mp_dm"));
    // Long enough and with the right ending, so only the missing "mp_" turns it down.
    EXPECT_FALSE(is_spawn_classname("_spawn"));
    EXPECT_TRUE(is_usermap_archive("MyMap.IWD"));
    EXPECT_FALSE(is_usermap_archive("localized_english_mymap.iwd"));
    EXPECT_FALSE(is_usermap_archive("mymap.iwd.bak"));

    std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "usermaps_dir";
    // Clears what an earlier run left, or the check on an empty directory would find its archive.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    EXPECT_FALSE(first_usermap_archive(dir));
    std::ofstream(dir / "readme.txt") << "x";
    // The only archive in the directory, so the answer does not hang on the order in which entries
    // are listed.
    std::ofstream(dir / "mp_x.iwd") << "x";
    EXPECT_EQ(first_usermap_archive(dir), "mp_x.iwd");
}

}  // namespace
}  // namespace brov::engine
