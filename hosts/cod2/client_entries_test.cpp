// The client entries of a frame: made once by the message step and taken
// by the archive after it, their names read from each client's latest
// userinfo whichever path wrote it.

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "hosts/cod2/bots/admin.h"
#include "hosts/cod2/client_commands.h"
#include "hosts/cod2/clients.h"
#include "hosts/cod2/host.h"
#include "hosts/cod2/host_testing.h"
#include "hosts/cod2/snapshots.h"

namespace brov::hosts::cod2 {
namespace {

using brov::cod2::ClientState;
using engine::ConnState;
using testing::new_server;
using testing::place_client;

// A game that counts its entry completions and keeps the entries of its
// last archive.
class ArchiveRules : public testing::RecordingRules {
  public:
    std::size_t entry_completions = 0;
    std::size_t archives = 0;
    std::vector<ClientState> archived;

    void complete_client_entry(std::size_t, ClientState& entry) override {
        ++entry_completions;
        entry.words[0] = 2;
    }
    void cod2_archive_snapshot(std::span<const ClientState> entries, std::int32_t) override {
        ++archives;
        archived.assign(entries.begin(), entries.end());
    }
};

struct Rig {
    Cod2Host host{new_server()};
    ArchiveRules* game = nullptr;
    // The last message step's entries.
    std::vector<ClientState> sent;

    Rig() {
        auto rules = std::make_unique<ArchiveRules>();
        game = rules.get();
        host.game_state = std::move(rules);
        for (std::size_t slot = 0; slot < 3; ++slot) place_client(host, slot, ConnState::Active);
    }
    // The network work of a tick, every client due: each one's message,
    // then the step's end.
    void message_step() {
        FrameCacheCod2 cache;
        for (std::size_t slot = 0; slot < host.engine.clients.size(); ++slot) {
            host.table.slots[slot].next_snapshot_time = 0;
            if (host.client_due(slot)) SV_SendClientSnapshot_cod2(host, slot, cache);
        }
        sent = cache.clients;
        host.finish_messages(cache);
    }
    // One tick of one frame, in the served order.
    void tick() {
        host.server_time += 50;
        host.run_game_frame();
        host.flush_game_commands();
        message_step();
        host.archive_snapshot();
    }
};

// The entry `name` gives `slot` once the game has completed it.
ClientState completed(std::size_t slot, std::string_view name) {
    ClientState entry = cod2_client_name_entry(slot, name);
    entry.words[0] = 2;
    return entry;
}

void expect_entries(const std::vector<ClientState>& got, const std::vector<std::string>& names) {
    ASSERT_EQ(got.size(), names.size());
    for (std::size_t slot = 0; slot < names.size(); ++slot) {
        SCOPED_TRACE(slot);
        const ClientState want = completed(slot, names[slot]);
        EXPECT_EQ(got[slot].number, want.number);
        EXPECT_EQ(got[slot].words, want.words);
    }
}

TEST(Cod2FrameClientEntries, TheArchiveAfterTheMessageStepTakesItsList) {
    Rig rig;
    rig.tick();
    EXPECT_EQ(rig.game->entry_completions, 3u);
    EXPECT_EQ(rig.game->archives, 1u);
    expect_entries(rig.sent, {"Bob", "Bob", "Bob"});
    expect_entries(rig.game->archived, {"Bob", "Bob", "Bob"});

    // A tick without a frame sends but does not archive; the next frame's
    // archive between two frames, before any message step, makes its own
    // list, with what changed since.
    rig.message_step();
    EXPECT_EQ(rig.game->entry_completions, 6u);
    place_client(rig.host, 1, ConnState::Active, "Alice");
    rig.host.server_time += 50;
    rig.host.run_game_frame();
    rig.host.archive_snapshot();
    EXPECT_EQ(rig.game->entry_completions, 9u);
    expect_entries(rig.game->archived, {"Bob", "Alice", "Bob"});

    // Even at the same server time, a game frame after the message step
    // leaves its list behind.
    rig.message_step();
    place_client(rig.host, 2, ConnState::Active, "Carol");
    rig.host.run_game_frame();
    rig.host.archive_snapshot();
    expect_entries(rig.game->archived, {"Bob", "Alice", "Carol"});
}

TEST(Cod2FrameClientEntries, ANameChangedByAnyWriterIsTheNextFramesName) {
    struct Case {
        std::string_view writer;
        std::function<void(Rig&)> write;
    };
    const Case cases[] = {
        {"userinfo command",
         [](Rig& r) {
             EXPECT_TRUE(cod2_client_command(r.host, 1, r.host.slots[1].last_client_command + 1,
                                             "userinfo \\name\\Alice\\protocol\\118"));
         }},
        {"userinfo reread", [](Rig& r) {
             r.host.engine.clients[1].userinfo = "\\protocol\\118\\name\\Alice";
             cod2_userinfo_changed(r.host, 1);
         }},
        // A userinfo written without being read again still gives its name.
        {"userinfo written alone", [](Rig& r) { r.host.engine.clients[1].userinfo = "\\name\\Alice"; }},
        {"reconnect", [](Rig& r) { place_client(r.host, 1, ConnState::Active, "Alice"); }},
        {"game connect", [](Rig& r) {
             r.host.engine.clients[1].userinfo = "\\name\\Alice\\protocol\\118";
             cod2_client_connect(r.host, 1);
             r.host.engine.clients[1].state = ConnState::Active;
         }},
        {"bot", [](Rig& r) {
             connect_bot_cod2(r.host, 1, "\\name\\Alice");
             r.host.engine.clients[1].state = ConnState::Active;
         }},
        // The test clients the game queues are installed in its frame.
        {"test client", [](Rig& r) { r.game->test_clients_to_queue = {QueuedTestClient{1, 9, "Alice"}}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writer);
        Rig rig;
        rig.tick();
        expect_entries(rig.game->archived, {"Bob", "Bob", "Bob"});
        c.write(rig);
        rig.tick();
        rig.game->test_clients_to_queue.clear();
        expect_entries(rig.sent, {"Bob", "Alice", "Bob"});
        expect_entries(rig.game->archived, {"Bob", "Alice", "Bob"});
        // And the name stays for the frames after.
        rig.tick();
        expect_entries(rig.sent, {"Bob", "Alice", "Bob"});
        expect_entries(rig.game->archived, {"Bob", "Alice", "Bob"});
    }
}

}  // namespace
}  // namespace brov::hosts::cod2
