#pragma once
// The replies of the client commands: reliable server commands that the
// command handler sends to one client or to all.

#include <cstdint>
#include <string>
#include <string_view>

namespace brov::game::commands {

// The marks inside a reply's text: the client translates the localisation key
// after KEY_MARK and shows the text after TEXT_MARK as it is.
inline constexpr char KEY_MARK = '\x14';
inline constexpr char TEXT_MARK = '\x15';

struct CommandReply {
    // 0 to all clients, 1 to `client` alone.
    std::uint8_t kind = 1;
    std::uint32_t client = 0;
    std::string text;
    friend bool operator==(const CommandReply&, const CommandReply&) = default;
};

// `e "{key}"`: the usual reply, a localisation key.
inline std::string e_reply(std::string_view key) { return "e \"" + std::string(key) + "\""; }

}  // namespace brov::game::commands
