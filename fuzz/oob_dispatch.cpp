// Feeds arbitrary datagram payloads to the CoD2 out-of-band dispatcher of a
// server with connected clients, and the same bytes as a userinfo to the
// CoD4 connect. Every reply must be an out-of-band datagram to the sender.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "base/log.h"
#include "engine/connect.h"
#include "engine/cvars.h"
#include "engine/game_side_testing.h"
#include "engine/oob.h"
#include "engine/records.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_oob_dispatch {

namespace {

using namespace brov::platform;
using namespace brov::engine;
using brov::GameKind;

class EchoSide final : public brov::engine::testing::GameSideTesting {
public:
    // Writes the command text itself into the capture, so bytes of the input that reach the
    // console also come back as its output.
    void console_dispatch(ServerHost&, std::string_view command, ConsoleCapture& capture) override {
        push_console_output(capture, command);
    }
};

// Builds a fresh host for each call, so no connection state passes from one input, or one game, to
// the next.
ServerHost make_host(GameKind game) {
    StartSettings settings{"mp_toujane", "fuzz", "dm", 8, 0, true, 1};
    ServerHost host = game == GameKind::Cod4 ? build_server<GameKind::Cod4>(settings, 1) : build_server<GameKind::Cod2>(settings, 1);
    install_game_side<EchoSide>(host);
    // Every name lookup comes back empty, which keeps a run off the network and repeatable.
    host.engine.resolver = [](std::string_view) { return std::optional<brov::platform::SocketAddress>(); };
    host.server_time = 100000;
    set_cvar(host.cvars, "rcon_password", "pw");
    set_configstring(host.configstrings, 0, "\\sv_hostname\\fuzz");
    for (std::size_t slot = 0; slot < 3; ++slot) {
        ClientConn& client = host.engine.clients[slot];
        client.in_use = true;
        // Slots 0, 1 and 2 get the states numbered 1, 2 and 3, so no client in use has state 0.
        client.state = static_cast<ConnState>(slot + 1);
        // The clients share one IP and differ by port: 1000, 1001 and 1002. Slot 0 thus has the
        // very address the input is sent from.
        client.remote = brov::platform::SocketAddress::v4(0x50000001, static_cast<std::uint16_t>(1000 + slot));
        client.qport = static_cast<std::uint16_t>(slot);
        client.userinfo = "\\name\\Player" + std::to_string(slot);
    }
    return host;
}

// An empty queue passes, as silence is a valid answer. The size check must come before the marker
// loop, which reads the first four bytes.
void check_replies(const ServerHost& host, const brov::platform::SocketAddress& to) {
    for (const OutgoingPacket& packet : host.outgoing) {
        if (!(packet.to == to)) __builtin_trap();
        if (packet.bytes.size() < 4) __builtin_trap();
        for (int i = 0; i < 4; ++i) {
            if (packet.bytes[static_cast<std::size_t>(i)] != 0xFF) __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A static initialiser, so logging is set up once per process, not once per input.
    static const bool quiet = [] {
        brov::log::init("off", "never");
        return true;
    }();
    (void)quiet;
    std::span<const std::uint8_t> bytes(data, size);
    brov::platform::SocketAddress from = brov::platform::SocketAddress::v4(0x50000001, 1000);
    brov::platform::Instant t = brov::platform::Instant{} + std::chrono::hours(1);

    ServerHost two = make_host(GameKind::Cod2);
    GameRandomSource source(*two.engine.random);
    // Gives the sender a challenge on record before its first datagram.
    issue_challenge(two.engine.challenges, from, two.server_time, 0, source);
    oob_dispatch_cod2(two, from, bytes, t);
    // The same datagram a second later meets the state the first one left behind.
    oob_dispatch_cod2(two, from, bytes, t + std::chrono::seconds(1));
    check_replies(two, from);
    // Eight is the count given in the settings of `make_host`; no datagram may resize the client
    // table.
    if (two.engine.clients.size() != 8) __builtin_trap();

    ServerHost four = make_host(GameKind::Cod4);
    brov::engine::connect<GameKind::Cod4>(four, from, std::string_view(reinterpret_cast<const char*>(data), size));
    check_replies(four, from);
    (void)status_response(four, four.cvars, std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}

}  // namespace brov_fuzz_oob_dispatch
