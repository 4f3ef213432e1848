/*
 * Runs the admin commands common to both games by comparing the lowered first word and reaching
 * the server only through the side object. Bans go from client lookup to key collection, list
 * update and kick, in that order. A true result means the word was recognised, even when only a
 * usage line was printed or nothing happened.
 */
#include "engine/console_admin.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/command_text.h"
#include "base/text.h"
#include "engine/bans.h"
#include "engine/records.h"
#include "net/connectionless.h"

namespace brov::engine {

void print_info_string(ConsoleCapture& capture, std::string_view info) {
    std::string text;
    // Keys are padded to 20 columns; a key of 20 or more characters is followed by its value with
    // no space.
    for (const auto& [key, value] : net::parse_info_string(info)) text += fmt::format("{:<20}{}\n", key, value);
    push_console_output(capture, text);
}

std::string console_chat_command(std::span<const std::string> words, std::size_t first) {
    // The literal is split because the c of "console" is a hex digit and would be read as part of
    // the \x15 escape.
    return fmt::format("h \"\x15" "console: {}\"", join_command_args_rest(words, first));
}

void console_tell(ConsoleAdminSide& side, std::span<const std::string> words) {
    if (words.size() < 3) return;
    const std::int32_t number = parse_int_lenient(words[1]);
    const std::span<const ClientConn> clients = side.clients();
    // The sign is tested before the cast, so a negative number never becomes a large unsigned one.
    if (number < 0 || static_cast<std::size_t>(number) >= clients.size()) return;
    const auto slot = static_cast<std::size_t>(number);
    // A client that is still connecting holds a slot but gets no chat line.
    if (!clients[slot].in_use || clients[slot].state != ConnState::Active) return;
    side.send_command(slot, console_chat_command(words, 2));
}

void console_ban(ConsoleAdminSide& side, std::size_t slot, ConsoleCapture& capture) {
    const std::span<const ClientConn> clients = side.clients();
    if (slot >= clients.size() || !clients[slot].in_use) return;
    const std::vector<std::string> keys = side.ban_keys(slot);
    // Must come before the next test: all_of is true for an empty list, and keys.front() would
    // then have no element to read.
    if (keys.empty()) {
        push_console_output(capture, side.no_ban_key_line());
        return;
    }
    // Stops only when every key is banned. With two keys and one banned, the ban goes on and the
    // loop below adds just the other.
    if (std::all_of(keys.begin(), keys.end(), [&](const std::string& key) { return side.key_banned(key); })) {
        push_console_output(capture, fmt::format("This GUID ({}) is already banned\n", keys.front()));
        return;
    }
    // Read while the client still holds the slot, ahead of the kick.
    const std::string name = side.ban_name(slot);
    for (const std::string& key : keys) {
        if (!side.key_banned(key)) (void)append_ban(side.bans(), key, name);
    }
    side.kick(slot, capture);
}

bool shared_console_command(ConsoleAdminSide& side, std::string_view lowered, std::span<const std::string> words,
                            ConsoleCapture& capture) {
    // Counts the command word too, so a command with one argument has n equal to 2.
    const std::size_t n = words.size();
    if (lowered == "tell") {
        console_tell(side, words);
        return true;
    }
    if (lowered == "banuser" || lowered == "banclient") {
        const bool by_name = lowered == "banuser";
        if (n != 2) {
            push_console_output(capture, by_name ? "Usage: banUser <player name>\n" : "Usage: banClient <client number>\n");
            return true;
        }
        const std::optional<std::size_t> slot =
            by_name ? side.client_by_name(words[1], capture) : side.client_by_number(words[1], capture);
        // An empty slot means the lookup has already printed the reason, so nothing is added here.
        if (slot) console_ban(side, *slot, capture);
        return true;
    }
    if (lowered == "unbanuser") {
        if (n != 2) {
            push_console_output(capture, "Usage: unban <client name>\n");
            return true;
        }
        // Cleaned once, so the search and the reply use the same text.
        const std::string name = clean_text_63(words[1]);
        const std::optional<std::size_t> removed = unban_by_name(side.bans(), name);
        // No value ends the command silently, which differs from zero, where the search ran and
        // found no such name.
        if (!removed) return true;
        push_console_output(capture, *removed == 0 ? fmt::format("no banned user has name {}\n", name)
                                                   : fmt::format("unbanned {} user(s) named {}\n", *removed, name));
        return true;
    }
    if (lowered == "dumpuser") {
        if (n != 2) {
            push_console_output(capture, "Usage: info <userid>\n");
            return true;
        }
        if (const std::optional<std::size_t> slot = side.client_by_name(words[1], capture)) {
            push_console_output(capture, "userinfo\n--------\n");
            print_info_string(capture, side.clients()[*slot].userinfo);
        }
        return true;
    }
    if (lowered == "serverinfo") {
        push_console_output(capture, "Server info settings:\n");
        print_info_string(capture, side.serverinfo());
        return true;
    }
    if (lowered == "systeminfo") {
        push_console_output(capture, "System info settings:\n");
        print_info_string(capture, side.systeminfo());
        return true;
    }
    // Lets the caller try the word elsewhere.
    return false;
}

}  // namespace brov::engine
