// CoD2 players and their interaction with the level on a real brov-server:
// the game's own client commands and cheats and the crosshair look-at, seen
// by the project's CoD2 test clients on the demo install.
#include <gtest/gtest.h>

#include <bit>
#include <optional>
#include <string>
#include <vector>

#include "cod2/net/delta.h"
#include "fs/pak_checksum.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod2_client.h"
#include "tools/fixtures/cod2_demo_install.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

const std::string GETINFO = std::string("\xFF\xFF\xFF\xFFgetinfo xyz", 15);

// Client n plays for the allies at (n * 200, 0), looking along +x.
constexpr std::string_view CALLBACKS_GSC = R"(CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
	self.maxhealth = 100;
	self.health = 100;
	self.sessionteam = "allies";
	self.sessionstate = "playing";
	self spawn((self getentitynumber() * 200, 0, 0), (0, 0, 0));
	println("spawned " + self getentitynumber());
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset)
{
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset, deathAnimDuration)
{
}

SetupCallbacks()
{
}
)";

std::uint32_t ps_word(const tools::Cod2Snapshot& s, std::string_view name) {
    return cod2::netfield_word_cod2(s.frame.ps.fields, name);
}

struct Player {
    tools::Cod2TestClient client;
    cod2::Cod2UserCmd cmd;
    std::vector<std::string> commands;
    std::optional<tools::Cod2Snapshot> last;

    // One usercmd and what comes back within `wait`.
    void step(std::chrono::milliseconds wait = 50ms) {
        const std::int32_t newest = client.last_snapshot() ? client.last_snapshot()->frame.server_time : 0;
        cmd.server_time = std::max(cmd.server_time + 1, newest);
        client.send_usercmds(std::span(&cmd, 1));
        if (std::optional<tools::Cod2MessageContents> m = client.receive(wait)) {
            for (auto& [sequence, text] : m->commands) commands.push_back(text);
            if (m->snapshot) last = m->snapshot;
        }
    }
    // Sends `text` once the server's flood window since the last command
    // has passed.
    void send_command(std::string_view text) {
        const auto end = std::chrono::steady_clock::now() + 1100ms;
        while (std::chrono::steady_clock::now() < end) step();
        client.send_client_command(text);
    }
    std::string received() const {
        std::string out;
        for (const std::string& c : commands) out += c + "\n";
        return out;
    }
    bool wait_for_command(std::string_view text, std::chrono::seconds limit = 5s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            for (const std::string& c : commands)
                if (c == text) return true;
            step();
        }
        return false;
    }
};

struct CombatServer {
    explicit CombatServer(std::vector<std::string> extra = {}) {
        EXPECT_TRUE(tools::make_cod2_demo_install(t.path()));
        EXPECT_TRUE(tools::write_zip(t.path() / "main" / "iw_01.iwd",
                                     {{"maps/mp/gametypes/_callbacksetup.gsc", std::string(CALLBACKS_GSC)}}));
        port = free_udp_port();
        extra.insert(extra.begin(), {"--game", "cod2"});
        server.emplace(demo_server_options(t, port, extra));
        EXPECT_TRUE(server->wait_for("brov-server: CoD2 1.3 mp_demo on udp/", 20s) && udp_query(port, GETINFO, 10s))
            << server->err();
    }
    std::optional<Player> join(std::string name, std::uint16_t qport, std::size_t slot) {
        tools::Cod2ClientOptions options;
        options.port = port;
        options.name = std::move(name);
        options.qport = qport;
        Result<tools::Cod2TestClient> made = tools::Cod2TestClient::create(options);
        if (!made) return std::nullopt;
        Player p{std::move(*made), {}, {}, {}};
        if (!p.client.get_challenge() || p.client.connect() != std::optional<std::string>("connectResponse") ||
            !p.client.wait_for_gamestate())
            return std::nullopt;
        const std::vector<std::filesystem::path> dirs = {t.path() / "main"};
        p.client.send_client_command(
            tools::pure_command_cod2(fs::scan_pak_archives(dirs, true), p.client.state().gamestate->checksum_feed));
        if (!server->wait_for(fmt::format("cod2: client {} cp ok", slot), 5s)) return std::nullopt;
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            p.step();
            if (p.last && ps_word(*p.last, "pm_type") == 0) return p;
        }
        return std::nullopt;
    }
    TempDir t;
    std::uint16_t port = 0;
    std::optional<ServerProcess> server;
};

TEST(Cod2CombatProcess, TheGamesCommandsAnswerTheSenderAndCheatsNeedSvCheats) {
    CombatServer s;
    std::optional<Player> a = s.join("A", 4321, 0);
    ASSERT_TRUE(a) << s.server->err();
    a->send_command("god");
    EXPECT_TRUE(a->wait_for_command("e \"GAME_CHEATSNOTENABLED\"")) << s.server->err();
    a->send_command("godmode");
    EXPECT_TRUE(a->wait_for_command("e \"GAME_UNKNOWNCLIENTCOMMAND\x15godmode\"")) << s.server->err();
    a->send_command("where");
    const auto origin = [&](std::string_view axis) {
        return static_cast<int>(std::bit_cast<float>(ps_word(*a->last, axis)));
    };
    ASSERT_TRUE(a->last);
    const std::string where =
        fmt::format("e \"\x15({} {} {})\n\"", origin("origin[0]"), origin("origin[1]"), origin("origin[2]"));
    EXPECT_TRUE(a->wait_for_command(where)) << where << "\n" << a->received();
    s.server->write_stdin("quit\n");
    EXPECT_EQ(s.server->wait(10s).exit_status, 0);
}

TEST(Cod2CombatProcess, WithSvCheatsGodIsGranted) {
    CombatServer s({"--set", "sv_cheats=1"});
    std::optional<Player> a = s.join("A", 4321, 0);
    ASSERT_TRUE(a) << s.server->err();
    a->send_command("god");
    EXPECT_TRUE(a->wait_for_command("e \"GAME_GODMODE_ON\"")) << s.server->err();
    s.server->write_stdin("quit\n");
    EXPECT_EQ(s.server->wait(10s).exit_status, 0);
}

TEST(Cod2CombatProcess, ATeamMateInTheCrosshairWithinReachSetsTheFriendBit) {
    CombatServer s;
    std::optional<Player> a = s.join("A", 4321, 0);
    ASSERT_TRUE(a) << s.server->err();
    std::optional<Player> b = s.join("B", 4322, 1);
    ASSERT_TRUE(b) << s.server->err();
    bool friend_bit = false;
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!friend_bit && std::chrono::steady_clock::now() < end) {
        a->step(25ms);
        b->step(25ms);
        friend_bit = a->last && (ps_word(*a->last, "pm_flags") & 0x100000u) != 0;
    }
    EXPECT_TRUE(friend_bit) << s.server->err();
    s.server->write_stdin("quit\n");
    EXPECT_EQ(s.server->wait(10s).exit_status, 0);
}

}  // namespace
}  // namespace brov::test
