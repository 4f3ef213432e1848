#pragma once
// The CoD1 host as it stands before the game is served: the set-up builds a
// record with the fields the main loop drives and starts the receive thread. The command step runs "quit" and ignores other lines, the
// frame driver only advances the server time, every datagram is dropped and
// there is no serverinfo.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/game_kind.h"
#include "base/text.h"
#include "engine/game.h"
#include "engine/host.h"
#include "engine/main_loop.h"
#include "hosts/frame_steps.h"
#include "platform/receive.h"
#include "server/options.h"
#include "server/setup_steps.h"

namespace brov::server {

// The shared behaviour of the empty hosts.
template <typename Fields>
struct EmptyHostBase : Fields {
    std::optional<std::string_view> serverinfo() const { return std::nullopt; }
    void connectionless(const platform::SocketAddress&, std::span<const std::uint8_t>, const engine::PacketTimes&) {}
    void client_packet(const platform::SocketAddress&, std::span<const std::uint8_t>, const engine::PacketTimes&) {}
    void drop_sending_client(const platform::SocketAddress&, std::span<const std::uint8_t>) {}
    void after_send(platform::Instant) {}
    void command_step() { hosts::run_quit_only(*this); }
};

using hosts::empty_frames;

struct EmptyHostCod1 : EmptyHostBase<engine::Cod1LoopFields> {
    static constexpr GameKind GAME = GameKind::Cod1;
    void frame(platform::Instant, std::uint32_t frames) { empty_frames(server_time, frames, 50); }
    void after_send(platform::Instant sent) { hosts::after_send_cod1(*this, sent); }
};

static_assert(engine::LoopServer<EmptyHostCod1>);

Result<SetupResult<EmptyHostCod1>> setup_cod1(const Args& args, platform::UdpSocket socket);

}  // namespace brov::server
