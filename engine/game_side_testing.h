#pragma once
// Test support: a game side for test doubles that answer only the calls a
// test looks at; the others answer as a server without a level does (no
// game state, the server's draws, nothing run, score 0, no temporary ban,
// only the voice of clients not yet active relayed).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/records.h"
#include "engine/voice.h"

namespace brov::engine::testing {

class GameSideTesting : public GameSide {
public:
    bool has_game_state() const override { return false; }
    RandomSource* level_random() override { return nullptr; }
    void client_connect(ServerHost&, std::size_t) override {}
    void release_client(ServerHost&, std::size_t) override {}
    void console_dispatch(ServerHost&, std::string_view, ConsoleCapture&) override {}
    std::int32_t client_score(const ServerHost&, std::size_t) const override { return 0; }
    bool cod4_temporarily_banned(const ServerHost&, std::string_view) const override { return false; }
    void voice_packet(ServerHost& host, const platform::SocketAddress& from,
                      std::span<const std::uint8_t> payload) override {
        relay_voice_for(host, from, payload, nullptr);
    }
};

}  // namespace brov::engine::testing
