/*
 * Checks the configstring code on servers made by `server_cod1`, which start without a level and
 * with protocol 1 unless told otherwise. Setting `no_level` to false makes `server.cvars` the
 * level's store, so tests edit it directly to play the part of a script. Where the game's side
 * matters, a recording game collects each configstring it is given in `game_sets`. The tests then
 * compare the server's table, the recorded list and the caches after one or more refreshes.
 */
#include "hosts/cod1/configstring_sync.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/cvars.h"
#include "game/host/game_host.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/slots_testing.h"
#include "net/connectionless.h"
#include "testing/log_capture.h"

namespace brov::hosts::cod1 {
namespace {

using testing::server_cod1;

// Without a level the hostname reaches the text through `server.settings`, not through a cvar.
TEST(SetServerinfoCvar, HostnameRebuildsConfigstringZero) {
    ServerStateCod1 server = server_cod1();
    set_serverinfo_cvar(server, "sv_hostname", "Fresh Name");
    EXPECT_EQ(server.settings.host_name, "Fresh Name");
    // The closing backslash makes this match the whole value, so a longer name beginning the same
    // way wouldn't pass.
    EXPECT_NE(server.configstrings.table[0].find("\\sv_hostname\\Fresh Name\\"), std::string::npos);
    EXPECT_EQ(server.info.server_cvars, (InfoPairs{{"sv_hostname", "Fresh Name"}}));
    // A second set under the same spelling replaces the recorded entry instead of adding one.
    set_serverinfo_cvar(server, "sv_hostname", "Again");
    EXPECT_EQ(server.info.server_cvars, (InfoPairs{{"sv_hostname", "Again"}}));
}

// With a level the text is built from the cvars, so the new name shows only if the store is
// written before the serverinfo is rebuilt.
TEST(SetServerinfoCvar, WithALevelTheGamesConfigstringFollows) {
    ServerStateCod1 server = server_cod1();
    server.no_level = false;
    testing::RecordingSlotGame& game = testing::install_recording_game(server);
    set_serverinfo_cvar(server, "sv_hostname", "Level Host");
    EXPECT_EQ(cvar_find(server.cvars, "sv_hostname")->value, "Level Host");
    // Exactly one set: the hostname change sends configstring 0 to the game once, with the same
    // text as the server's table.
    ASSERT_EQ(game.game_sets.size(), 1u);
    EXPECT_EQ(game.game_sets[0].first, 0u);
    EXPECT_EQ(game.game_sets[0].second, server.configstrings.table[0]);
    EXPECT_NE(server.configstrings.table[0].find("\\sv_hostname\\Level Host\\"), std::string::npos);
}

// The 16 shows up in the recorded list alone; the level's cvar and the 8 slots stay as they were.
TEST(SetServerinfoCvar, MaxClientsWaitsForTheNextLevel) {
    ServerStateCod1 server = server_cod1();
    server.no_level = false;
    const std::string before = cvar_find(server.cvars, "sv_maxclients")->value;
    set_serverinfo_cvar(server, "sv_maxclients", "16");
    EXPECT_EQ(cvar_find(server.cvars, "sv_maxclients")->value, before);
    EXPECT_EQ(server.slots.size(), 8u);
    EXPECT_EQ(server.info.server_cvars, (InfoPairs{{"sv_maxclients", "16"}}));
}

TEST(SetServerinfoCvar, PunkbusterIsReadOnlyAfterCoD11) {
    // Protocol 1 accepts the cvar, protocol 6 refuses it.
    for (std::int32_t protocol : {1, 6}) {
        SCOPED_TRACE(protocol);
        brov::testing::LogCapture log("sync_pb.log", "info");
        ServerStateCod1 server = server_cod1(8, protocol);
        server.no_level = false;
        set_serverinfo_cvar(server, "sv_punkbuster", "1");
        const bool refused = protocol != 1;
        EXPECT_EQ(log.text().find("sv_punkbuster is read only.") != std::string::npos, refused);
        // The refused cvar still reads "0", and its recorded list stays empty, so a later level
        // start has nothing to replay.
        EXPECT_EQ(cvar_find(server.cvars, "sv_punkbuster")->value, refused ? "0" : "1");
        EXPECT_EQ(server.info.server_cvars.empty(), refused);
    }
}

// The mixed-case names show that side effects are chosen by the folded name.
TEST(SetServerinfoCvar, ServerOwnedCvars) {
    ServerStateCod1 server = server_cod1();
    set_serverinfo_cvar(server, "RconPassword", "pw");
    set_serverinfo_cvar(server, "sv_mapRotation", "map mp_a");
    set_serverinfo_cvar(server, "dedicated", "1");
    set_serverinfo_cvar(server, "SV_MASTER2", "master.example");
    EXPECT_EQ(server.info.rcon_password, "pw");
    EXPECT_EQ(server.info.rotation, "map mp_a");
    EXPECT_EQ(server.info.dedicated, 1);
    // "SV_MASTER2" lands at index 1, as the entries count from 0.
    EXPECT_EQ(server.engine.masters.names[1], "master.example");
    // Text that isn't a number turns the mode from 1 back to 0 instead of keeping the earlier
    // value.
    set_serverinfo_cvar(server, "dedicated", "two");
    EXPECT_EQ(server.info.dedicated, 0);
}

// The option becomes "tdm" while the level's cvar stays "dm". `applied_gametype` takes the cvar's
// "dm", not the pending value, so a latch in the next frame won't undo the choice.
TEST(SetServerinfoCvar, AConsoleGametypeOnlyBecomesThePendingOne) {
    ServerStateCod1 server = server_cod1();
    server.no_level = false;
    set_serverinfo_cvar(server, "g_gametype", "tdm");
    EXPECT_EQ(server.settings.gametype, "tdm");
    EXPECT_EQ(cvar_find(server.cvars, "g_gametype")->value, "dm");
    EXPECT_EQ(server.level_starts.applied_gametype, std::optional<std::string>("dm"));
    // Another spelling is recorded but leaves the option alone, so it still reads "tdm".
    set_serverinfo_cvar(server, "G_GAMETYPE", "sd");
    EXPECT_EQ(server.settings.gametype, "tdm");
}

TEST(LatchGametype, AScriptsGametypeIsLatched) {
    ServerStateCod1 server = server_cod1();
    server.no_level = false;
    // The first latch settles on the level's own "dm", which gives the later steps a known
    // starting point.
    latch_gametype_cod1(server);
    EXPECT_EQ(server.level_starts.applied_gametype, std::optional<std::string>("dm"));
    EXPECT_EQ(server.settings.gametype, "dm");
    // Written straight into the store, as a script would, and so past `set_serverinfo_cvar`. The
    // latch sees "tdm" against the applied "dm" and takes it over.
    engine::set_cvar(server.cvars, "g_gametype", "tdm");
    latch_gametype_cod1(server);
    EXPECT_EQ(server.settings.gametype, "tdm");
    EXPECT_EQ(server.level_starts.applied_gametype, std::optional<std::string>("tdm"));
    // The list is emptied so that a third latch with nothing new would betray itself by recording
    // an entry.
    server.info.server_cvars.clear();
    latch_gametype_cod1(server);
    EXPECT_TRUE(server.info.server_cvars.empty());
}

TEST(Serverinfo, ACvarMarkedByAScriptShowsAfterTheRefresh) {
    ServerStateCod1 server = server_cod1();
    server.no_level = false;
    refresh_serverinfo_configstring(server);
    const std::string before = server.configstrings.table[0];
    // A new cvar without a serverinfo flag changes the store but not the listed pairs, so the text
    // has to stay the same.
    engine::set_cvar(server.cvars, "scr_special", "1");
    refresh_serverinfo_configstring(server);
    EXPECT_EQ(server.configstrings.table[0], before);
    // Only the flag changes here, not the value; the refresh has to notice that as well.
    cvar_find_mut(server.cvars, "scr_special")->flags |= engine::CVAR_SCRIPT_SERVERINFO;
    refresh_serverinfo_configstring(server);
    EXPECT_NE(server.configstrings.table[0].find("\\scr_special\\1"), std::string::npos);
    // "sv_pure" is set after the level's cvars, so it closes the text even when a new pair
    // appears.
    EXPECT_TRUE(server.configstrings.table[0].ends_with("\\sv_pure\\0"));
}

// The refresh runs every frame and keeps the last inputs; after each change
// of them the table holds what a fresh build gives.
TEST(Serverinfo, EachChangeOfTheInputsShowsAtTheNextRefresh) {
    ServerStateCod1 server = server_cod1();
    server.no_level = false;
    engine::set_cvar(server.cvars, "scr_shown", "a");
    cvar_find_mut(server.cvars, "scr_shown")->flags |= engine::CVAR_SCRIPT_SERVERINFO;
    // Builds straight from the server without the cache, which makes it the reference for each
    // step.
    const auto fresh = [&] { return net::format_info_string(build_serverinfo_cod1(server)); };
    // The steps run in order on one server and build on each other: the value can only be seen to
    // vanish when emptied because the step before put the flag back. The last step leaves the
    // inputs alone and spoils the table, which covers the case of a valid cache beside a wrong
    // configstring.
    const struct {
        const char* what;
        std::function<void()> change;
    } steps[] = {
        {"nothing", [] {}},
        {"a value", [&] { engine::set_cvar(server.cvars, "scr_shown", "b"); }},
        {"the same value again", [&] { engine::set_cvar(server.cvars, "scr_shown", "b"); }},
        {"a flag taken off",
         [&] { cvar_find_mut(server.cvars, "scr_shown")->flags &= ~engine::CVAR_SCRIPT_SERVERINFO; }},
        {"the flag put back",
         [&] { cvar_find_mut(server.cvars, "scr_shown")->flags |= engine::CVAR_SCRIPT_SERVERINFO; }},
        {"an emptied value", [&] { engine::set_cvar(server.cvars, "scr_shown", ""); }},
        {"a new cvar",
         [&] {
             // The cvar is made first and flagged afterwards, since the flag needs an existing
             // entry to be set on.
             engine::set_cvar(server.cvars, "scr_other", "x;y");
             cvar_find_mut(server.cvars, "scr_other")->flags |= engine::CVAR_SERVERINFO;
         }},
        {"the pure flag", [&] { server.info.paks.pure = !server.info.paks.pure; }},
        {"the table written elsewhere", [&] { server.configstrings.table[0] = "\\stale"; }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        refresh_serverinfo_configstring(server);
        EXPECT_EQ(server.configstrings.table[0], fresh());
        // The second refresh has no change to find, so it checks that the cached path leaves the
        // right text in place.
        refresh_serverinfo_configstring(server);
        EXPECT_EQ(server.configstrings.table[0], fresh());
    }
}

// A serverinfo past the cap warns at every refresh, as each one builds it.
TEST(Serverinfo, APairPastTheCapWarnsAtEveryRefresh) {
    ServerStateCod1 server = server_cod1();
    server.no_level = false;
    // The value alone is 1000 characters, enough to pass the cap, so the pair is refused and the
    // text isn't cached.
    engine::set_cvar(server.cvars, "scr_long", std::string(1000, 'v'));
    cvar_find_mut(server.cvars, "scr_long")->flags |= engine::CVAR_SCRIPT_SERVERINFO;
    brov::testing::LogCapture log("serverinfo_cap.log", "info");
    const auto warnings = [&] {
        const std::string text = log.text();
        std::size_t n = 0;
        // Each search starts one character past the last hit, so every occurrence is counted once.
        for (std::size_t at = text.find("Info string length exceeded"); at != std::string::npos;
             at = text.find("Info string length exceeded", at + 1)) {
            ++n;
        }
        return n;
    };
    refresh_serverinfo_configstring(server);
    const std::size_t first = warnings();
    // The first refresh may build twice, once to compare and once more to write, so the exact
    // count is left open. Afterwards the table already matches, and each refresh builds once and
    // adds one warning.
    EXPECT_GE(first, 1u);
    refresh_serverinfo_configstring(server);
    EXPECT_EQ(warnings(), first + 1);
    refresh_serverinfo_configstring(server);
    EXPECT_EQ(warnings(), first + 2);
}

TEST(Systeminfo, AListedCvarChangedAfterTheCacheRebuildsTheSysteminfo) {
    // Protocol 6, because protocol 1 lists no cvars in the systeminfo.
    ServerStateCod1 server = server_cod1(8, 6);
    server.no_level = false;
    testing::RecordingSlotGame& game = testing::install_recording_game(server);
    engine::set_cvar(server.cvars, "sv_listed", "one");
    cvar_find_mut(server.cvars, "sv_listed")->flags |= engine::CVAR_SYSTEMINFO;
    update_systeminfo_cod1(server);
    ASSERT_NE(server.configstrings.table[1].find("\\sv_listed\\one"), std::string::npos);
    // A run with nothing changed lets the cache record its match at the current revision. The
    // change to "two" then has to get past that shortcut, not just past a fresh cache.
    update_systeminfo_cod1(server);
    game.game_sets.clear();
    engine::set_cvar(server.cvars, "sv_listed", "two");
    update_systeminfo_cod1(server);
    EXPECT_NE(server.configstrings.table[1].find("\\sv_listed\\two"), std::string::npos);
    EXPECT_EQ(game.game_sets.size(), 1u);
    // Taking the flag off shortens the list without touching a value; the pair must still leave
    // the text.
    cvar_find_mut(server.cvars, "sv_listed")->flags &= ~engine::CVAR_SYSTEMINFO;
    update_systeminfo_cod1(server);
    EXPECT_EQ(server.configstrings.table[1].find("sv_listed"), std::string::npos);
}

TEST(Systeminfo, UnchangedInputsRebuildNeitherConfigstring) {
    ServerStateCod1 server = server_cod1(8, 6);
    server.no_level = false;
    testing::RecordingSlotGame& game = testing::install_recording_game(server);
    update_systeminfo_cod1(server);
    refresh_serverinfo_configstring(server);
    // One set for each configstring, the systeminfo's first because it is updated first.
    ASSERT_EQ(game.game_sets.size(), 2u);
    EXPECT_EQ(game.game_sets[0].first, 1u);
    EXPECT_EQ(server.configstrings.table[1], server.info.systeminfo_cache->text);
    game.game_sets.clear();
    // Two rounds, so that the caches are tried both before and after they have recorded a matching
    // revision.
    update_systeminfo_cod1(server);
    refresh_serverinfo_configstring(server);
    update_systeminfo_cod1(server);
    refresh_serverinfo_configstring(server);
    EXPECT_TRUE(game.game_sets.empty());
    // The new height is stored in `game_world`, no longer equals the cached one and so causes a
    // single rebuild.
    engine::set_cvar(server.cvars, "bg_fallDamageMinHeight", "200");
    update_systeminfo_cod1(server);
    EXPECT_EQ(server.game_world.fall_damage_min_height, 200.0f);
    EXPECT_EQ(game.game_sets.size(), 1u);
}

TEST(Systeminfo, CoD11KeepsTheShortFormBesideTheFullOne) {
    ServerStateCod1 server = server_cod1();
    server.no_level = false;
    // The 60 names alone come to 10 × 16 + 50 × 17 = 1010 characters, and their six-digit numbers
    // add 360. Listed in full they would pass both limits, so both forms have to be cut.
    for (int i = 0; i < 60; ++i) server.info.paks.paks.push_back({100000 + i, "main/zz_custom_" + std::to_string(i)});
    update_systeminfo_cod1(server);
    ASSERT_TRUE(server.info.systeminfo_cache.has_value());
    const std::string& full = server.info.systeminfo_cache->text;
    EXPECT_GT(full.size(), 999u);
    EXPECT_LE(full.size(), 1023u);
    ASSERT_TRUE(server.info.systeminfo_cache->short_text.has_value());
    EXPECT_LE(server.info.systeminfo_cache->short_text->size(), 999u);
    // The table gets the full form; the short one stays in the cache.
    EXPECT_EQ(server.configstrings.table[1], full);
}

TEST(Systeminfo, NothingWithoutALevel) {
    ServerStateCod1 server = server_cod1(8, 6);
    // Returns before making a cache, even though protocol 6 would have cvars to list.
    update_systeminfo_cod1(server);
    EXPECT_FALSE(server.info.systeminfo_cache.has_value());
    // The list itself doesn't need a level: protocol 1 gives none, while protocol 6 falls back to
    // its stock cvars.
    EXPECT_FALSE(systeminfo_cvars_cod1(server_cod1()).has_value());
    const std::optional<InfoPairs> stock = systeminfo_cvars_cod1(server);
    ASSERT_TRUE(stock.has_value());
}

TEST(MasterIndexOfCvar, NamesOneToFive) {
    struct Case {
        const char* name;
        std::optional<std::size_t> index;
    };
    // Covers both ends of the range and the numbers just outside it, upper case, the optional
    // plus, and names with no number, a lone sign or a minus.
    const Case cases[] = {{"sv_master1", 0},        {"SV_MASTER1", 0},          {"sv_master5", 4},
                          {"sv_master+3", 2},       {"sv_master0", std::nullopt}, {"sv_master6", std::nullopt},
                          {"sv_master", std::nullopt}, {"sv_masterx", std::nullopt}, {"sv_master+", std::nullopt},
                          {"sv_master-1", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(master_index_of_cvar(c.name), c.index);
    }
}

TEST(MirrorUiCvars, CopiesEachSourceOrTheEmptyText) {
    CvarStore store;
    engine::set_cvar(store, "scr_killcam", "1");
    // The mirror starts with a value but its source "scr_friendlyfire" is missing, so the copy
    // must clear it rather than leave "stale".
    engine::set_cvar(store, "ui_friendlyfire", "stale");
    mirror_ui_cvars(store);
    EXPECT_EQ(cvar_find(store, "ui_killcam")->value, "1");
    EXPECT_EQ(cvar_find(store, "ui_friendlyfire")->value, "");
    // Neither this mirror nor its source existed before; the copy creates the mirror with the
    // empty text.
    EXPECT_EQ(cvar_find(store, "ui_timeoutRecovery")->value, "");
}

}  // namespace
}  // namespace brov::hosts::cod1
