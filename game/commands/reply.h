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

// Whom a reply goes to: every client, or `client` alone.
enum class ReplyTo : std::uint8_t { All = 0, Client = 1 };

struct CommandReply {
    ReplyTo kind = ReplyTo::Client;
    std::uint32_t client = 0;
    std::string text;
    friend bool operator==(const CommandReply&, const CommandReply&) = default;
};

// `e "{key}"`: the usual reply, a localisation key.
inline std::string e_reply(std::string_view key) { return "e \"" + std::string(key) + "\""; }

}  // namespace brov::game::commands
