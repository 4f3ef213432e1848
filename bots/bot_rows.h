#pragma once
// The rows of the bots' console listing that the CoD2 and CoD4 hosts build
// the same way from their connections, the administration's bot map and
// each client's team and session texts. Main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bots/console.h"
#include "engine/records.h"

namespace brov::bots {

// A client's "sessionteam" and "sessionstate" texts; none without a level.
struct BotRowSession {
    std::optional<std::string> team;
    std::optional<std::string> session;
};

// One row per connection in use and not dropped, in slot order: the
// client's score, a bot while the connection is one and `admin` holds its
// record, pinned while `admin` pins it (no `admin`: no bots, nothing
// pinned), the team and play state settled from its session texts.
std::vector<BotRow> list_bot_rows(std::span<const engine::ClientConn> clients, const BotManager* admin,
                                  const std::function<std::int32_t(std::size_t)>& score,
                                  const std::function<BotRowSession(std::size_t)>& session);

}  // namespace brov::bots
