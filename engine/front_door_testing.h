/*
 * A test builds a server with make_server, fills slots with occupy, sends payloads through
 * dispatch, and reads the replies with take_sent. What the engine asked of the game is read from
 * the FakeGameSide that TestServer points to, whose fields also script its answers. Times are
 * explicit arguments or the host's own clock, so a run does not depend on real time.
 */
#pragma once
// Helpers of the front door's tests: records built by the constructors, a
// game side that records what the engine asked of it, and datagram texts.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cvars.h"
#include "engine/game_side_testing.h"
#include "engine/masters_testing.h"
#include "engine/oob.h"
#include "engine/records.h"

namespace brov::engine::testing {

// The first octet lands in the top 8 bits. Each is widened to 32 bits before its shift, as
// shifting a promoted int could run into the sign bit.
inline platform::SocketAddress ip4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint16_t port) {
    return platform::SocketAddress::v4((std::uint32_t{a} << 24) | (std::uint32_t{b} << 16) | (std::uint32_t{c} << 8) | d, port);
}

// An instant `ms` milliseconds after a fixed origin.
inline platform::Instant at_ms(std::int64_t ms) { return platform::Instant{} + std::chrono::hours(1) + std::chrono::milliseconds(ms); }

inline std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

inline std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The texts queued so far (each with its FF FF FF FF), and empties the queue.
inline std::vector<std::string> take_sent(ServerHost& host) {
    std::vector<std::string> texts;
    for (const OutgoingPacket& packet : host.outgoing) texts.push_back(text_of(packet.bytes));
    host.outgoing.clear();
    return texts;
}

// The same form as the texts from take_sent, so the two compare directly.
inline std::string oob_text(std::string_view payload) { return "\xFF\xFF\xFF\xFF" + std::string(payload); }

class FakeGameSide : public GameSideTesting {
public:
    bool game_state = false;
    std::vector<std::string> commands;
    std::vector<std::size_t> connected;
    std::vector<std::size_t> released;
    // Given as the output of every dispatched command, whatever its text.
    std::string console_output;
    std::vector<std::string> temp_banned;

    bool has_game_state() const override { return game_state; }
    void client_connect(ServerHost&, std::size_t slot) override { connected.push_back(slot); }
    void release_client(ServerHost&, std::size_t slot) override { released.push_back(slot); }
    void console_dispatch(ServerHost&, std::string_view command, ConsoleCapture& capture) override {
        commands.emplace_back(command);
        push_console_output(capture, console_output);
    }
    std::int32_t client_score(const ServerHost&, std::size_t slot) const override {
        // The score identifies its slot: slot 3 gives 30.
        return static_cast<std::int32_t>(slot) * 10;
    }
    bool cod4_temporarily_banned(const ServerHost&, std::string_view guid) const override {
        for (const std::string& g : temp_banned) {
            if (g == guid) return true;
        }
        return false;
    }
};

static_assert(FrontDoorGame<FakeGameSide>);

struct TestServer {
    ServerHost host;
    // Points to the game side installed in the host; this struct does not own it.
    FakeGameSide* side = nullptr;
};

inline TestServer make_server(GameKind game, std::uint64_t clients = 8, std::uint64_t seed = 7) {
    StartSettings settings{"mp_toujane", "brov", "dm", clients, 0, true, seed};
    // Any kind other than Cod4 builds a CoD2 server, Cod1 included.
    TestServer server{game == GameKind::Cod4 ? build_server<GameKind::Cod4>(settings, seed) : build_server<GameKind::Cod2>(settings, seed)};
    server.side = &install_game_side<FakeGameSide>(server.host);
    server.host.engine.resolver = no_name_resolver();
    server.host.server_time = 100000;
    return server;
}

// Sends one connectionless payload through the CoD2 dispatcher.
inline void dispatch(ServerHost& host, const platform::SocketAddress& from, std::string_view payload, platform::Instant arrival) {
    // The payload is passed on as given, with no marker put in front.
    std::vector<std::uint8_t> bytes = bytes_of(payload);
    oob_dispatch_cod2(host, from, bytes, arrival);
}

// Marks slot `slot` as a live client of `from`.
inline void occupy(ServerHost& host, std::size_t slot, const platform::SocketAddress& from, std::string userinfo = {},
                   bool bot = false) {
    ClientConn& client = host.engine.clients.at(slot);
    client.in_use = true;
    client.state = ConnState::Active;
    client.remote = from;
    client.bot = bot;
    client.userinfo = std::move(userinfo);
    // The client counts as just heard from on the host's clock.
    client.last_packet_time = host.server_time;
    // Runs last, when the slot's address and the other fields hold their new values.
    renew_client_keys(host.engine);
}

}  // namespace brov::engine::testing
