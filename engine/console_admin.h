#pragma once
// The console commands the CoD2 and CoD4 consoles share: `tell`,
// `dumpuser`, `banUser`, `banClient`, `unbanUser`, `serverinfo` and
// `systeminfo`, and the info-string printout they use. Each game's console
// hands its host in through a `ConsoleAdminSide`, which answers the client
// lookups, the ban keys and the kick as that game words them; the replies go
// to the command's `ConsoleCapture`. Main thread only.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/oob.h"

namespace brov::engine {

struct BanList;
struct ClientConn;

// What the shared commands reach of one game's host.
class ConsoleAdminSide {
  public:
    virtual ~ConsoleAdminSide() = default;
    // The connection records, one per slot.
    virtual std::span<const ClientConn> clients() const = 0;
    // The client a name or a slot number names; none after printing why.
    virtual std::optional<std::size_t> client_by_name(std::string_view text, ConsoleCapture& capture) = 0;
    virtual std::optional<std::size_t> client_by_number(std::string_view text, ConsoleCapture& capture) = 0;
    // The keys a permanent ban of the slot stores, first the one the
    // "already banned" line names; empty when the client has none.
    virtual std::vector<std::string> ban_keys(std::size_t slot) const = 0;
    // The line printed for a client without a ban key.
    virtual std::string_view no_ban_key_line() const = 0;
    // Whether `key` already stands in the ban list.
    virtual bool key_banned(std::string_view key) const = 0;
    // The player name a ban line of the slot stores.
    virtual std::string ban_name(std::size_t slot) const = 0;
    virtual BanList& bans() = 0;
    // Kicks the slot with "EXE_PLAYERKICKED", printing the kick line.
    virtual void kick(std::size_t slot, ConsoleCapture& capture) = 0;
    // Queues a reliable server command to the slot.
    virtual void send_command(std::size_t slot, std::string_view text) = 0;
    // The current serverinfo and systeminfo texts.
    virtual std::string_view serverinfo() const = 0;
    virtual std::string_view systeminfo() const = 0;
};

// Prints each pair of the info string, in its order, as "{:<20}{}\n".
void print_info_string(ConsoleCapture& capture, std::string_view info);

// The chat line "h \"\x15console: {}\"" of the words from `first` on, which
// every client shows as a console line.
std::string console_chat_command(std::span<const std::string> words, std::size_t first);

// `tell <slot> <text...>`: the chat line to one active client; anything
// else (fewer than three words, a bad or inactive slot) does nothing.
void console_tell(ConsoleAdminSide& side, std::span<const std::string> words);

// The permanent ban of a found slot: its keys appended with its ban name
// and the client kicked; a client without a key or with every key banned
// only gets the reason printed.
void console_ban(ConsoleAdminSide& side, std::size_t slot, ConsoleCapture& capture);

// Runs `tell`, `dumpuser`, `banuser`, `banclient`, `unbanuser`,
// `serverinfo` or `systeminfo`; `lowered` is word 0 in ASCII lower case and
// `words` the line's words. False for any other word.
bool shared_console_command(ConsoleAdminSide& side, std::string_view lowered, std::span<const std::string> words,
                            ConsoleCapture& capture);

}  // namespace brov::engine
