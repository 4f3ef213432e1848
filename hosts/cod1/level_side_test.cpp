/*
 * Runs the real CoD1 level side against small demo installs and checks what a level start leaves
 * in the server record. A SideDemoServer writes the content, mounts it, opens the map and hands
 * the built world to level_bots_start_cod1; the test then changes cvars where it needs to and
 * calls start(), which goes through start_level_steps_cod1. Results are read back from the level's
 * own cvars, configstring 0, the side's tables and the captured log. Content options leave out
 * single pieces of the install, which shows whether a missing piece stops the start or only logs a
 * line.
 */
#include "hosts/cod1/level_side.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cod1/archives.h"
#include "engine/cvars.h"
#include "fs/asset_source.h"
#include "game/cod1/player_rules.h"
#include "game/host/game_host.h"
#include "hosts/cod1/configstring_sync.h"
#include "hosts/cod1/level_start.h"
#include "hosts/cod1/slots_testing.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/installs.h"
#include "world/bsp.h"

namespace brov::hosts::cod1 {
namespace {

// A record of the protocol over a demo install written with `content`, its
// level world built and the real level side installed, not yet started.
struct SideDemoServer {
    // Members are destroyed in reverse order, so the directory outlives the file set and the
    // server that read from it.
    brov::testing::TempDir dir;
    std::shared_ptr<fs::FileSet> files;
    ServerStateCod1 server;
    // Not owned: server.level_side holds the object. The concrete type is kept because the tests
    // need tables(); the pointer is valid only while that level side stays installed.
    LevelSideCod1* side = nullptr;

    // Fatal ASSERT_ checks cannot be used in a constructor, so failures are recorded with EXPECT_
    // and the body returns or skips the world by hand.
    explicit SideDemoServer(std::int32_t protocol = 1, const tools::Cod1ContentOptions& content = {},
                            std::string gametype = "dm")
        : server(testing::server_cod1(8, protocol)) {
        EXPECT_TRUE(tools::make_demo_install(dir.path(), content));
        files = mount(dir.path());
        server.settings.map_name = "mp_demo";
        server.settings.gametype = std::move(gametype);
        auto level_side = std::make_unique<LevelSideCod1>();
        // Taken before the move below, which leaves level_side empty.
        side = level_side.get();
        server.level_side = std::move(level_side);
        const fs::FileSetSource source(*files);
        Result<world::BspFileV59> map = world::open_bsp(source, "mp_demo");
        EXPECT_TRUE(map);
        if (!map) return;
        Result<std::unique_ptr<game::level::LevelWorld>> world = game::level::build_level_world_cod1(*map, &source);
        EXPECT_TRUE(world);
        // Calls through server.level_side to rebuild the bots' world, so the side has to be
        // installed by now.
        if (world) level_bots_start_cod1(server, std::move(world).value());
    }

    // Static so that a test can mount a second install beside the server's own. The mounted set
    // becomes a shared_ptr because the level start takes shared ownership.
    static std::shared_ptr<fs::FileSet> mount(const std::filesystem::path& root) {
        Result<std::unique_ptr<fs::FileSet>> mounted = brov::cod1::mount_cod1(root / "main", std::nullopt, false);
        EXPECT_TRUE(mounted);
        return mounted ? std::shared_ptr<fs::FileSet>(std::move(mounted).value()) : nullptr;
    }

    // May be called more than once; a second call starts the level again over the same file set.
    Status start() { return start_level_steps_cod1(server, files); }
    // Reads the running level's store, not server.cvars. An empty result means either that no
    // level runs or that the cvar is missing or empty.
    std::string cvar(std::string_view name) const {
        return server.level ? engine::cvar_string_or(server.level->state->cvars(), name, "") : std::string();
    }
    const std::string& serverinfo() const { return server.configstrings.table.at(0); }
};

TEST(LevelSideCod1Start, TheDemoLevelRunsWithItsTables) {
    brov::testing::LogCapture log("level_cod1_demo.log");
    SideDemoServer d;
    ASSERT_TRUE(d.start()) << log.text();
    ASSERT_TRUE(d.server.level);
    EXPECT_FALSE(d.server.no_level);
    EXPECT_EQ(d.cvar("mapname"), "mp_demo");
    EXPECT_EQ(d.cvar("g_gametype"), "dm");
    EXPECT_EQ(d.cvar("sv_running"), "1");
    EXPECT_NE(d.serverinfo().find("\\brov_demo\\1"), std::string::npos) << d.serverinfo();
    EXPECT_NE(d.serverinfo().find("\\sv_pure\\1"), std::string::npos) << d.serverinfo();
    EXPECT_EQ(d.server.configstrings_copy.table, d.server.configstrings.table);

    const LevelTablesCod1& tables = d.side->tables();
    ASSERT_TRUE(tables.weapons);
    ASSERT_EQ(tables.weapons->slots.size(), 70u);
    ASSERT_TRUE(tables.weapons->slots[1]);
    EXPECT_EQ(tables.weapons->slots[1]->displayName, "bar_mp");
    EXPECT_EQ(tables.damage[static_cast<std::size_t>(game::combat::HitLocation::Head)], 2.0f);
    ASSERT_TRUE(tables.player_anims);
    EXPECT_EQ(d.server.level->player_anims, tables.player_anims->script);
    // The start remembers the gametype and the client count as text; 8 is the count given to
    // server_cod1 above.
    EXPECT_EQ(tables.latched, (std::pair<std::string, std::string>{"dm", "8"}));

    const std::string text = log.text();
    EXPECT_NE(text.find("script: demo dm on mp_demo"), std::string::npos) << text;
    EXPECT_NE(text.find("script: demo map mp_demo"), std::string::npos) << text;
    // The same words are expected by the test without the player anim script, so this absence
    // check looks for wording that is known to occur.
    EXPECT_EQ(text.find("players will not animate"), std::string::npos) << text;
    EXPECT_EQ(text.find("weapon table"), std::string::npos) << text;
    EXPECT_EQ(text.find("hit location"), std::string::npos) << text;
}

TEST(LevelSideCod1Start, WithoutThePlayerAnimScriptPlayersDoNotAnimate) {
    brov::testing::LogCapture log("level_cod1_no_anims.log");
    tools::Cod1ContentOptions content;
    content.player_anims = false;
    SideDemoServer d(1, content);
    ASSERT_TRUE(d.start()) << log.text();
    EXPECT_FALSE(d.side->tables().player_anims);
    // The level's own pointer is empty as well as the side's table, and the start still succeeds.
    EXPECT_FALSE(d.server.level->player_anims);
    EXPECT_NE(log.text().find("player anims: animtrees/multiplayer.atr not found in pk3s, players will not animate"),
              std::string::npos)
        << log.text();
}

TEST(LevelSideCod1Start, MissingDefaultConfigWarnsAndGoesOn) {
    brov::testing::LogCapture log("level_cod1_no_cfg.log");
    tools::Cod1ContentOptions content;
    content.default_mp_cfg = false;
    SideDemoServer d(1, content);
    ASSERT_TRUE(d.start());
    EXPECT_NE(log.text().find("WARN  brov_server::server::level] default_mp.cfg not in the mounted paks; stock scr_* "
                              "defaults lost"),
              std::string::npos)
        << log.text();
}

// Protocols 6 and 22 turn "TDM" into "tdm" and write it back to the settings, the cvar and the
// serverinfo alike, while protocol 1 keeps the spelling it was given.
TEST(LevelSideCod1Start, LaterProtocolsLowerTheGametype) {
    struct Case {
        std::int32_t protocol;
        std::string gametype;
    };
    const Case cases[] = {{6, "tdm"}, {22, "tdm"}, {1, "TDM"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.protocol);
        tools::Cod1ContentOptions content;
        // The install lists only the lower-case name, yet the protocol 1 case also starts with
        // "TDM", so keeping the spelling does not stop the gametype from being found.
        content.gametypes = {"tdm"};
        SideDemoServer d(c.protocol, content, "TDM");
        ASSERT_TRUE(d.start());
        EXPECT_EQ(d.cvar("g_gametype"), c.gametype);
        EXPECT_EQ(d.server.settings.gametype, c.gametype);
        EXPECT_NE(d.serverinfo().find("\\g_gametype\\" + c.gametype), std::string::npos) << d.serverinfo();
    }
}

TEST(LevelSideCod1Start, PureOnlyForANonZeroWholeNumber) {
    struct Case {
        std::string value;
        bool pure;
    };
    // The text must be a whole number from its first character: " 1" fails on the leading space.
    // The serverinfo shows the decision and not the text, so "2" is published as 1.
    const Case cases[] = {{"abc", false}, {"0", false}, {"2", true}, {"1", true}, {" 1", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        SideDemoServer d;
        // Set before start(), since the start is what turns the text into the pure flag.
        set_serverinfo_cvar(d.server, "sv_pure", c.value);
        ASSERT_TRUE(d.start());
        EXPECT_EQ(d.server.info.paks.pure != 0, c.pure);
        EXPECT_NE(d.serverinfo().find(c.pure ? "\\sv_pure\\1" : "\\sv_pure\\0"), std::string::npos);
    }
}

TEST(LevelSideCod1Start, ServerSideMaxClientsWinsAndScriptMarksAreDropped) {
    SideDemoServer d;
    // The record was built for 8 clients; the cvar's 20 is what the level ends up with.
    set_serverinfo_cvar(d.server, "sv_maxclients", "20");
    set_serverinfo_cvar(d.server, "other", "x");
    ASSERT_TRUE(d.start());
    EXPECT_EQ(d.cvar("sv_maxclients"), "20");
    Cvar* other = cvar_find_mut(d.server.level->state->cvars(), "other");
    ASSERT_NE(other, nullptr);
    // Marks the cvar in the running level's store, as a script would, so that the second start has
    // something to drop.
    other->flags |= engine::CVAR_SCRIPT_SERVERINFO;
    ASSERT_TRUE(d.start());
    // Looked up again because the second start may have replaced the store that `other` points
    // into.
    EXPECT_EQ(cvar_find(d.server.level->state->cvars(), "other")->flags & engine::CVAR_SCRIPT_SERVERINFO, 0u);
}

TEST(LevelSideCod1Start, AFailedLoadKeepsTheRunningLevel) {
    SideDemoServer d;
    ASSERT_TRUE(d.start());
    const std::vector<std::string> configstrings = d.server.configstrings.table;
    // Kept for its address: the check below wants the same state object, not an equal one built
    // anew.
    const game::level::LevelState* state = d.server.level->state.get();

    brov::testing::TempDir broken;
    tools::Cod1ContentOptions content;
    content.map_main = false;
    ASSERT_TRUE(tools::make_demo_install(broken.path(), content));
    // Goes to the level side directly, because start_level_steps_cod1 would first put the broken
    // file set into server.files.
    Status failed = d.server.level_side->start_level_cod1(d.server, SideDemoServer::mount(broken.path()));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "maps/mp/mp_demo.gsc defines no main()");
    ASSERT_TRUE(d.server.level);
    EXPECT_EQ(d.server.level->state.get(), state);
    EXPECT_EQ(d.server.configstrings.table, configstrings);
    EXPECT_EQ(d.cvar("mapname"), "mp_demo");
}

// The CoD1 family's "angles" of a client are his player record's view
// angles: the started level reads and writes them in the server's slots.
TEST(LevelSideCod1Start, AClientsAnglesAreThoseOfThePlayerRecordInHisSlot) {
    SideDemoServer d;
    ASSERT_TRUE(d.start());
    ClientSlotCod1& playing = testing::place_client(d.server, 2);
    playing.player = game::cod1::new_player_cod1({0.0f, 0.0f, 0.0f}, 0.0f, {0, 0, 0});
    playing.player->move.ps.viewangles = {10.0f, 200.0f, 0.0f};
    // This client gets a slot but no player record, which is the first of the cases without angles
    // below.
    testing::place_client(d.server, 3, testing::v4(203, 0, 113, 8));

    game::host::PlayerViewAngles& view = *d.server.level->state->clients.view_angles;
    EXPECT_EQ(view.view_angles(2), (math::Vec3{10.0f, 200.0f, 0.0f}));
    view.set_view_angles(2, {-5.0f, 90.0f, 0.0f});
    EXPECT_EQ(playing.player->move.ps.viewangles, (math::Vec3{-5.0f, 90.0f, 0.0f}));

    // A slot without a player record, a free slot and one past the table
    // have no angles, and a write to them changes nothing.
    for (const std::uint32_t client : {3u, 4u, 99u}) {
        SCOPED_TRACE(client);
        // Writes before reading, so the zeros below show that the write was dropped and not merely
        // that nothing had been stored.
        view.set_view_angles(client, {1.0f, 2.0f, 3.0f});
        EXPECT_EQ(view.view_angles(client), (math::Vec3{0.0f, 0.0f, 0.0f}));
    }
    // The write above must not have created a record for the client in slot 3.
    EXPECT_FALSE(d.server.slots.at(3)->player);
}

}  // namespace
}  // namespace brov::hosts::cod1
