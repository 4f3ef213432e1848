// CoD1 in-band downloads and leaving, end to end: a protocol test client
// on the demo level, primed but not yet in the world, fetches a mod archive
// in 2,048-byte blocks, is refused the stock archive, names outside the
// mounted archives and missing ones, is dropped for acknowledging a block
// past the file, and leaves with "disconnect", its zombie still sent the
// drop notice for a while.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/cod1_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/installs.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The demo install with a mod archive beside the stock pak0, served with
// downloads allowed.
struct DownloadServer {
    TempDir dir;
    std::uint16_t port = free_udp_port();
    std::optional<ServerProcess> process;

    DownloadServer() {
        EXPECT_TRUE(tools::make_demo_install(dir.path()));
        // Stored, so the archive spans several blocks whatever it holds.
        std::string text;
        for (int i = 0; i < 1500; ++i) text += static_cast<char>('a' + (i * 7) % 26);
        text += std::string(6000, 'z');
        EXPECT_TRUE(tools::write_zip(dir / "main/zz_mod.pk3", {{"readme.txt", text, false}}));
        process.emplace(demo_server_options(dir, port, {"--set", "sv_pure=0", "--set", "sv_allowDownload=1"}));
    }
    bool up() { return process->wait_for("script: demo map mp_demo", 20s); }
    void quit() {
        process->write_stdin("quit\n");
        EXPECT_EQ(process->wait(10s).exit_status, 0);
    }
};

// Connected and holding the gamestate, not in the world: such a client is
// served its downloads.
std::optional<tools::Cod1TestClient> primed(DownloadServer& server, std::string name, std::uint16_t qport) {
    return primed_client(server.port, std::move(name), qport, [&] { return server.process->err(); });
}

// Reads messages until the client holds the command `text`.
bool receive_command_text(tools::Cod1TestClient& client, const std::string& text) {
    return receive_command_until(client, [&](const std::string& t) { return t == text; });
}

TEST(Cod1DownloadProcess, AModArchiveArrivesInBlocksEqualToTheFile) {
    DownloadServer server;
    ASSERT_TRUE(server.up()) << server.process->err();
    std::optional<tools::Cod1TestClient> client = primed(server, "fetcher", 4321);
    ASSERT_TRUE(client);
    const std::vector<std::uint8_t> expected = file_bytes(server.dir / "main/zz_mod.pk3");
    ASSERT_GT(expected.size(), 3u * 2048u);

    const tools::Cod1DownloadOutcome got = client->download("main/zz_mod.pk3");
    ASSERT_TRUE(got.complete) << (got.refusal ? *got.refusal : std::string()) << server.process->err();
    EXPECT_EQ(got.size, static_cast<std::int32_t>(expected.size()));
    EXPECT_EQ(got.blocks, (expected.size() + 2047) / 2048);
    EXPECT_TRUE(got.bytes == expected) << got.bytes.size() << " bytes against " << expected.size();
    EXPECT_TRUE(server.process->wait_for("clientDownload: main/zz_mod.pk3 completed", 5s)) << server.process->err();
    server.quit();
}

TEST(Cod1DownloadProcess, StockMissingAndOutsideNamesAreRefused) {
    DownloadServer server;
    ASSERT_TRUE(server.up()) << server.process->err();
    std::optional<tools::Cod1TestClient> client = primed(server, "fetcher", 4321);
    ASSERT_TRUE(client);
    struct Case {
        std::string name;
        std::string refusal;
    };
    const Case cases[] = {
        // The game's own archives never leave the server.
        {"main/pak0.pk3", "EXE_AUTODL_SERVERDISABLED\x15main/pak0.pk3"},
        {"main/missing.pk3", "EXE_AUTODL_FILENOTONSERVER\x15main/missing.pk3"},
        {"../../etc/passwd", "EXE_AUTODL_FILENOTONSERVER\x15../../etc/passwd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const tools::Cod1DownloadOutcome got = client->download(c.name, 10s);
        EXPECT_FALSE(got.complete);
        EXPECT_EQ(got.refusal, c.refusal) << server.process->err();
        EXPECT_TRUE(got.bytes.empty());
    }
    server.quit();
}

TEST(Cod1DownloadProcess, AcknowledgingABlockPastTheEndDropsTheClient) {
    DownloadServer server;
    ASSERT_TRUE(server.up()) << server.process->err();
    std::optional<tools::Cod1TestClient> client = primed(server, "fetcher", 4321);
    ASSERT_TRUE(client);
    client->send_client_command("download main/zz_mod.pk3");
    bool started = false;
    for (const auto deadline = Clock::now() + 10s; !started && Clock::now() < deadline;) {
        std::optional<tools::Cod1MessageContents> m = client->receive(200ms);
        if (!m) {
            client->send_acknowledge();
            continue;
        }
        started = !m->downloads.empty();
    }
    ASSERT_TRUE(started) << server.process->err();
    client->send_client_command("nextdl 999");
    EXPECT_TRUE(receive_command_text(*client, "w \"broken download\"")) << server.process->err();
    EXPECT_TRUE(server.process->wait_for("0:fetcher broken download", 5s)) << server.process->err();
    server.quit();
}

TEST(Cod1DisconnectProcess, ALeavingClientsZombieIsSentTheDropNoticeThenFreed) {
    DownloadServer server;
    ASSERT_TRUE(server.up()) << server.process->err();
    std::optional<tools::Cod1TestClient> client = primed(server, "leaver", 4321);
    ASSERT_TRUE(client);
    ASSERT_TRUE(enter_world(*client)) << server.process->err();
    client->send_disconnect();
    const auto dropped_at = Clock::now();
    ASSERT_TRUE(receive_command_text(*client, "w \"EXE_DISCONNECTED\"")) << server.process->err();
    EXPECT_TRUE(server.process->wait_for("0:leaver EXE_DISCONNECTED", 5s)) << server.process->err();

    // The zombie's messages keep coming, each with the notice it has not
    // seen acknowledged and its last frame, until the slot is freed.
    std::optional<Clock::time_point> last_message;
    std::size_t zombie_messages = 0;
    for (const auto deadline = dropped_at + 10s; Clock::now() < deadline;) {
        std::optional<tools::Cod1MessageContents> m = client->receive(1500ms);
        if (!m) break;
        last_message = Clock::now();
        if (m->snapshot) ++zombie_messages;
    }
    ASSERT_TRUE(last_message);
    EXPECT_GT(zombie_messages, 1u);
    EXPECT_GE(*last_message - dropped_at, 1s);
    EXPECT_LT(*last_message - dropped_at, 10s);
    server.quit();
}

}  // namespace
}  // namespace brov::test
