/*
 * Runs client commands against a host whose level is a small scripted one, then looks for the
 * effects in the reliable rings, in the "said" dvar or through `LevelCommandGameCod4` itself.
 * `LevelCommands` loads and connects through the fixture, then moves the level into the host, so
 * tests must reach it through `state()` or `host.running_level`. Its players are connected but
 * have not begun; a test that needs them in the game calls `begin`.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/clients_testing.h"
#include "engine/cvars.h"
#include "engine/game.h"
#include "engine/oob.h"
#include "game/commands/say.h"
#include "game/fields/write.h"
#include "game/script/context.h"
#include "gsc/vm/throwaway_ctx.h"
#include "game/cod4/client_record.h"
#include "game/cod4/pmove_wire.h"
#include "game/cod4/script_load_testing.h"
#include "hosts/cod4/client_reliable.h"
#include "hosts/cod4/command_game.h"
#include "hosts/cod4/cycle/level_load.h"
#include "hosts/cod4/host.h"

namespace brov::hosts::cod4 {
namespace {

using engine::testing::ring_texts;
using game::cod4::ps_slot_cod4;

// The chat commands in the slot's reliable ring.
std::vector<std::string> chats(const engine::ClientNet& net) {
    // Ring order is kept, so `back()` on the result is the newest chat.
    std::vector<std::string> out;
    for (std::string& text : ring_texts(net))
        if (text.starts_with("h ") || text.starts_with("i ")) out.push_back(std::move(text));
    return out;
}

// Callbacks whose players say each menu answer they get.
constexpr std::string_view MENU_CALLBACKS_GSC = R"(SetupCallbacks() {}
CodeCallback_StartGameType() {}
CodeCallback_PlayerConnect() { self thread watch_menus(); }
watch_menus()
{
    for (;;) {
        self waittill("menuresponse", menu, response);
        setdvar("said", getdvar("said") + self getentitynumber() + " " + menu + ":" + response + ";");
    }
}
CodeCallback_PlayerDisconnect() {}
CodeCallback_PlayerDamage(a, b, c, d, e, f, g, h, i, j) {}
CodeCallback_PlayerKilled(a, b, c, d, e, f, g, h, i, j) {}
)";

Cod4Host level_commands_host() {
    engine::StartSettings settings{"mp_test", "brov", "dm", 4, 0, true, 7};
    return Cod4Host(engine::build_server<GameKind::Cod4>(settings, 7),
                    brov::cod4::Cod4Install{"/g", "/g/zone", std::nullopt});
}

// A host running the test level with clients 0 ("Ann") and 1 ("Bob")
// connected and active.
struct LevelCommands {
    LevelCommands() {
        // The script has to be in place before `load`, and the level loaded before anyone
        // connects, since `watch_menus` is started by the connect callback.
        fixture.f.scripts["maps/mp/gametypes/_callbacksetup.gsc"] = std::string(MENU_CALLBACKS_GSC);
        fixture.load();
        fixture.connect(0, "Ann");
        fixture.connect(1, "Bob");
        // The level is moved out, which leaves only an emptied object in the fixture.
        host.running_level = std::make_unique<game::script::Level>(std::move(*fixture.level));
        for (std::size_t slot = 0; slot < 2; ++slot) {
            // The fixture knows nothing of the host, so the engine's side of each connection is
            // filled in by hand to match the game's.
            engine::ClientConn& conn = host.engine.clients.at(slot);
            conn.in_use = true;
            conn.state = engine::ConnState::Active;
            conn.userinfo = slot == 0 ? "\\name\\Ann" : "\\name\\Bob";
        }
        // Tests send commands back to back without moving the server time, which flood protection
        // could hold up.
        engine::set_cvar(host.cvars_in_use(), "sv_floodprotect", "0");
    }
    bool command(std::size_t slot, std::string_view text) {
        // Each slot counts its own commands from 1, so no two commands of one client share a
        // sequence number.
        return execute_client_command_cod4(host, slot, ++sequences[slot], text, false);
    }
    void set_pm_type(std::size_t slot, std::uint32_t pm_type) {
        auto& player = game::cod4::cod4_host_state(state()).client_records.at(slot).player;
        // A client may have no player state yet, so one is made before the field is written.
        if (!player) player = brov::cod4::new_player_state_cod4();
        player->ps[ps_slot_cod4("pm_type")] = pm_type;
    }
    void begin(std::uint32_t slot) { game::cod4::reset_client_for_spawn_cod4(*host.running_level, slot); }
    game::level::LevelState& state() { return *host.running_level->state; }

    game::cod4::testing::Cod4Level fixture;
    // Declared after the fixture, the host is destroyed first, and the level it took over goes
    // with it.
    Cod4Host host = level_commands_host();
    std::array<std::int32_t, 2> sequences{};
};

TEST(Cod4LevelCommands, ChatReachesThePlayersInTheGame) {
    LevelCommands c;
    // Nobody has begun yet: the chat finds nobody in the game.
    EXPECT_TRUE(c.command(0, "say hello"));
    EXPECT_TRUE(chats(c.host.table.slots[1]).empty());
    c.begin(0);
    c.begin(1);
    // The three blanks after the command word are dropped, while the one inside the message stays.
    EXPECT_TRUE(c.command(0, "say   hello there"));
    // A new player's team is "spectator".
    const std::string chat = "h \"\x15\x15(\x14GAME_SPECTATOR\x15)Ann^7: ^7hello there\"";
    // The speaker gets the line as well as the other player.
    EXPECT_EQ(chats(c.host.table.slots[0]), (std::vector<std::string>{chat}));
    EXPECT_EQ(chats(c.host.table.slots[1]), (std::vector<std::string>{chat}));
    // Chat runs in the player state that ignores other commands, and without
    // a side "say_team" is everyone's chat.
    c.set_pm_type(1, PM_TYPE_COMMANDS_IGNORED);
    EXPECT_TRUE(c.command(1, "say_team hi"));
    EXPECT_EQ(chats(c.host.table.slots[0]).back(), "h \"\x15\x15(\x14GAME_SPECTATOR\x15)Bob^7: ^7hi\"");
}

TEST(Cod4LevelCommands, MenuAnswersOfThisLevelReachTheLevelScript) {
    LevelCommands c;
    const brov::cod1::CsRange& menus = c.state().configstring_layout().range(engine::ConfigStringKind::Menu);
    // Puts a name at menu index 2, the index most answers below send.
    c.state().own.configstrings.table.at(menus.first + 2) = "team_marinesopfor";
    // The first number of an "mr" command must equal this id, which is why the answer carrying 30
    // is dropped.
    c.host.engine.server_id = 31;
    // A fresh player's state ignores every other command but chat and the
    // scoreboard.
    c.set_pm_type(1, PM_TYPE_COMMANDS_IGNORED);
    // The time is raised before use, so the first frame runs at 150. Each answer gets a frame of
    // its own, letting the script thread record it and wait again before the next one.
    std::uint32_t time = 100;
    const auto answer = [&](std::string_view text) {
        EXPECT_TRUE(c.command(1, text));
        (void)c.host.running_level->vm.run_frame(c.state(), time += 50);
    };
    answer("mr 31 2 axis");
    c.set_pm_type(1, 0);
    answer("mr 31 2 allies");
    answer("mr 31 40 axis");
    // An answer to an earlier level's menu.
    answer("mr 30 2 axis");
    // Two of the four answers arrive: the first meets the ignoring player state and the last has
    // the wrong id. Index 2 becomes the configstring's text, while 40 comes through as the plain
    // text "40".
    EXPECT_EQ(game::cod4::testing::take_said_lines(c.state().cvars()),
              (std::vector<std::string>{"1 team_marinesopfor:allies", "1 40:axis"}));
}

TEST(Cod4LevelCommands, TheScoreboardReadsTheLevel) {
    LevelCommands c;
    // Drops the emptied object, so what follows can only read the level the host owns.
    c.fixture.level.reset();
    c.state().scores.teams = {4, 6};
    const LevelCommandGameCod4 game(*c.host.running_level, 0);
    EXPECT_EQ(game.client_count(), c.state().clients.records.size());
    EXPECT_FALSE(game.client_game_state(0).free);
    // Nobody connected to slot 3, so it counts as free, has no name to read and gives a `pm_type`
    // of 0.
    EXPECT_TRUE(game.client_game_state(3).free);
    EXPECT_EQ(game.read_entity_field(0, "name"), std::optional<std::string>("Ann"));
    EXPECT_EQ(game.read_entity_field(3, "name"), std::nullopt);
    c.set_pm_type(0, PM_TYPE_COMMANDS_IGNORED);
    EXPECT_EQ(game.pm_type(0), PM_TYPE_COMMANDS_IGNORED);
    EXPECT_EQ(game.pm_type(3), 0);
    // Client 1 asks, so the board is looked for in slot 1's ring.
    EXPECT_TRUE(c.command(1, "score"));
    const std::vector<std::string> texts = ring_texts(c.host.table.slots[1]);
    const auto board = std::find_if(texts.begin(), texts.end(), [](const std::string& t) { return t.starts_with("b "); });
    ASSERT_NE(board, texts.end());
    // Two rows, the level's team scores and no limit, then slot 0's row.
    EXPECT_EQ(board->substr(0, 12), "b 2 4 6 0 0 ") << *board;
}

TEST(Cod4LevelCommands, TheStatusListsEachPlayersScore) {
    LevelCommands c;
    game::script::Level& level = *c.host.running_level;
    {
        // The context lives only for this block and is gone before the status is built.
        gsc::vm::ThrowawayCtx scratch(level.vm);
        const std::optional<game::entity::EntityHandle> ann = c.state().table().entity_handle_at(0);
        ASSERT_TRUE(ann);
        // A result that tests true means the write failed. The generation goes along with the
        // number to name this very entity.
        ASSERT_FALSE(game::fields::write_script_field(c.state(), scratch.ctx, ann->number, ann->generation,
                                                      game::script::intern(scratch.ctx, "score"),
                                                      gsc::Value::integer(12)));
    }
    c.host.engine.clients.at(0).ping = 40;
    c.host.engine.clients.at(1).ping = 60;
    const std::string status = engine::status_response(c.host, c.host.cvars_in_use(), "");
    // The leading line break pins the start of the row; without it a score of 112 would match too.
    // Bob's score was never written and shows as 0.
    EXPECT_NE(status.find("\n12 40 \"Ann\"\n"), std::string::npos) << status;
    EXPECT_NE(status.find("\n0 60 \"Bob\"\n"), std::string::npos) << status;
}

TEST(Cod4LevelCommands, TheChatIdentityCarriesTheConnectionsGuid) {
    LevelCommands c;
    const std::string guid(32, 'b');
    c.host.engine.clients.at(1).guid = guid;
    // A level not yet joined to its host knows no GUIDs.
    EXPECT_EQ(game::commands::client_chat_identity(c.state(), 1).second, "");
    // The GUID was already on the connection, so the link alone makes it visible to the level.
    link_level_to_host_cod4(c.host, *c.host.running_level);
    EXPECT_EQ(game::commands::client_chat_identity(c.state(), 1),
              (std::pair<std::string, std::string>{"Bob", guid}));
    // Ann's connection was given no GUID, and 500 lies far past the slots; both give an empty
    // text, not a failure.
    EXPECT_EQ(game::commands::client_chat_identity(c.state(), 0).second, "");
    EXPECT_EQ(c.state().server.cod4_guid(500), "");
}

}  // namespace
}  // namespace brov::hosts::cod4
