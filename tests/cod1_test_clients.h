#pragma once
// The protocol test client's steps that the CoD1 process tests share: a
// client for a server port, and entering the world from a primed client.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "tools/fixtures/cod1_client.h"

namespace brov::test {

inline std::optional<tools::Cod1TestClient> client_for(std::uint16_t port, std::int32_t protocol, std::string name,
                                                       std::uint16_t qport = 4321, std::string extra_userinfo = {}) {
    tools::Cod1ClientOptions options;
    options.port = port;
    options.protocol = protocol;
    options.name = std::move(name);
    options.qport = qport;
    options.extra_userinfo = std::move(extra_userinfo);
    Result<tools::Cod1TestClient> client = tools::Cod1TestClient::create(options);
    if (!client) {
        ADD_FAILURE() << client.error().message();
        return std::nullopt;
    }
    return std::move(client).value();
}

// Sends its last usercmd until the server answers with a snapshot: a primed
// client enters the world with it.
inline bool enter_world(tools::Cod1TestClient& client) {
    using namespace std::chrono_literals;
    for (int tries = 0; tries < 50; ++tries) {
        world::UserCmdCod1 cmd = client.last_usercmd();
        if (client.last_snapshot()) cmd.server_time = client.last_snapshot()->frame.server_time;
        client.send_usercmds(std::span<const world::UserCmdCod1>(&cmd, 1));
        std::optional<tools::Cod1MessageContents> m = client.receive(100ms);
        if (m && m->snapshot) return true;
    }
    return false;
}

}  // namespace brov::test
