/*
 * Turns a chat message into a game log line and one reliable command per client allowed to see it.
 * say_chat settles the mode, builds the sender's prefix and the command text once, then filters
 * the recipients by team, squad and life state. client_say_command runs it and takes the new
 * commands back off the shared queue for the caller. The team and life checks read script-visible
 * session fields, so they follow what the gametype script has set.
 */
#include "game/commands/say.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "base/command_text.h"
#include "base/log.h"
#include "engine/cvars.h"
#include "game/commands/command_rules.h"
#include "game/commands/reply.h"
#include "game/host/client_fields.h"
#include "game/host/game_host.h"

namespace brov::game::commands {
namespace {

std::string_view command_word(ChatMode mode) {
    switch (mode) {
        case ChatMode::Say: return "say";
        case ChatMode::SayTeam: return "sayteam";
        // Private messages write no game log line, so this word is not used there.
        case ChatMode::Tell: return "";
        case ChatMode::SaySquad: return "saysquad";
    }
    return "say";
}

// Ends in TEXT_MARK so that the name placed after it is shown as it is and not read as part of the
// key.
std::string dead_marker() { return std::string("(") + KEY_MARK + "GAME_DEAD" + TEXT_MARK + ")"; }

}  // namespace

// Steps back over UTF-8 continuation bytes (10xxxxxx) so that no character is split. With "a"
// followed by a two-byte character and a limit of 2, text[2] is a continuation byte, so the cut
// moves to 1 and leaves "a". The early return guarantees that text[cut] exists.
std::string_view cut_at_char_boundary(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

std::pair<std::string, std::string> client_chat_identity(host::GameHost& host, std::uint32_t client) {
    const host::ClientGameState* record = host.client_record(client);
    std::string name = record ? clean_text_63(record->name) : std::string();
    std::string guid;
    // The guid stays empty when the profile does not use one or the host has set no callback.
    if (host.rules().chat_guid && host.server.cod4_guid) guid = host.server.cod4_guid(client);
    return {std::move(name), std::move(guid)};
}

bool client_is_alive_state(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t client) {
    const std::optional<std::string> state = host::client_field_text(host, ctx, client, "sessionstate");
    // A missing field equals none of the three words, so a client without a session state counts
    // as alive.
    return !(state == "dead" || state == "spectator" || state == "intermission");
}

bool clients_on_same_team(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t a, std::uint32_t b) {
    const std::optional<std::string> ta = host::client_field_text(host, ctx, a, "sessionteam");
    const std::optional<std::string> tb = host::client_field_text(host, ctx, b, "sessionteam");
    if (!ta || !tb || *ta != *tb) return false;
    // Equal text is not enough: two clients whose team is "none" are not on the same side.
    return *ta == "axis" || *ta == "allies" || *ta == "spectator";
}

void say_chat(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t sender, bool single_recipient,
              std::uint32_t target, ChatMode mode, std::string_view text) {
    const CommandRules& rules = command_rules(host.rules().profile);
    const host::ClientGameState* sender_record = host.client_record(sender);
    const std::optional<std::string> team_field = host::client_field_text(host, ctx, sender, "sessionteam");
    const std::string team = team_field.value_or("");
    const std::uint8_t squad = sender_record ? sender_record->squad : 0;
    const bool sided = team_field && (team == "axis" || team == "allies");

    // The mode is settled before anything is built, so the log line, prefix, command letter and
    // recipient filter agree. A squad message from squad 0 goes to the team, and a team message
    // from a sender on neither side goes to everyone.
    if (mode == ChatMode::SaySquad && squad == 0) {
        mode = ChatMode::SayTeam;
    } else if (mode == ChatMode::SayTeam && !sided) {
        mode = ChatMode::Say;
    }
    const std::string name = sender_record ? clean_text_63(sender_record->name) : std::string();

    std::string storage;
    // The view may point into `storage`, which therefore has to live until the log line is
    // formatted.
    const std::string_view log_text = replace_control_chars(text, storage);
    if (mode != ChatMode::Tell) {
        std::string line;
        if (host.rules().chat_guid) {
            const auto [display, guid] = client_chat_identity(host, sender);
            line = fmt::format("{};{};{};{};{}\n", command_word(mode), guid, sender, display, log_text);
        } else if (rules.short_log_line) {
            line = fmt::format("{}: {}: {}\n", command_word(mode), name, log_text);
        } else {
            // For example, client 3 saying "hi" under the name Ace gives "say;0;3;Ace;hi".
            line = fmt::format("{};0;{};{};{}\n", command_word(mode), sender, name, log_text);
        }
        host.outgoing.game_log.push_back({host.table().clock(), std::move(line)});
    }

    bool alive = client_is_alive_state(host, ctx, sender);
    std::string prefix;
    // Spectators get their own marker and no dead marker, though they count as not alive for
    // delivery below.
    if (team_field && team == "spectator") {
        prefix = std::string(1, TEXT_MARK) + "(" + KEY_MARK + "GAME_SPECTATOR" + TEXT_MARK + ")";
    } else if (rules.chat_session_state) {
        prefix = std::string(1, TEXT_MARK);
        if (team == "axis") {
            prefix += host.rules().axis_chat_colour;
        } else if (team == "allies") {
            prefix += "^8";
        }
        if (!alive) prefix += dead_marker();
    } else {
        prefix = std::string(1, TEXT_MARK);
        // In these profiles health decides the marker shown, while delivery still goes by the
        // session state read into `alive`.
        if (!sender_record || sender_record->health <= 0) {
            // Without a record the sender reads as alive, but here the health
            // decides, and it has none.
            if (sender_record) prefix += dead_marker();
        }
    }

    const std::string team_word = team == "axis" ? "GAME_AXIS" : "GAME_ALLIES";
    std::string line;
    char colour = '7';
    switch (mode) {
        case ChatMode::Say: line = prefix + name + "^7: "; break;
        case ChatMode::Tell:
            line = prefix + "[" + name + "]^7: ";
            colour = '3';
            break;
        case ChatMode::SayTeam:
            line = prefix + "(" + KEY_MARK + team_word + TEXT_MARK + ")" + name + "^7: ";
            colour = '5';
            break;
        case ChatMode::SaySquad:
            line = prefix + "(" + KEY_MARK + team_word + TEXT_MARK + " " + KEY_MARK +
                   (squad == 1 ? "PATCH_1_5_SQUADALPHA" : "PATCH_1_5_SQUADBRAVO") + TEXT_MARK + ")" + name +
                   "^7: ";
            colour = '5';
            break;
    }

    // Only the chat command is shortened; the game log line above keeps the full text. The limit
    // counts bytes, not characters.
    const std::string_view cut = cut_at_char_boundary(text, CHAT_TEXT_BYTES);
    log::info(SAY_TARGET, "say: {}: {}", name, replace_control_chars(cut));
    std::string command;
    command += mode == ChatMode::SayTeam ? 'i' : 'h';
    command += " \"";
    command += TEXT_MARK;
    // `line` starts with a TEXT_MARK of its own, so the command holds two in a row. The
    // recolouring in `deliver` searches for exactly that pair.
    command += line;
    command += '^';
    command += colour;
    command += cut;
    command += '"';

    // Has to follow the prefix: a dead sender is then heard by the living but still carries the
    // dead marker.
    if (!alive && rules.dead_chat_honoured &&
        parse_int_lenient(engine::cvar_string_or(host.cvars(), "g_deadChat", "0")) != 0) {
        alive = true;
    }

    // Caps the client numbers at 64 at most, which also keeps them within the byte they are
    // narrowed to when queued.
    const std::size_t limit =
        std::min<std::size_t>({host.clients.slot_limit, host.clients.records.size(), 64});
    const auto deliver = [&](std::uint32_t r) {
        const host::ClientGameState* record = host.client_record(r);
        if (!record || !record->in_use() || !record->in_game) return;
        if (mode == ChatMode::SayTeam && !clients_on_same_team(host, ctx, sender, r)) return;
        if (mode == ChatMode::SaySquad &&
            (!clients_on_same_team(host, ctx, sender, r) || record->squad != squad)) {
            return;
        }
        // A sender who is not alive reaches only others who are not alive, unless the cvar above
        // lifted this.
        if (!alive && client_is_alive_state(host, ctx, r)) return;
        // Each recipient gets a separate copy, so recolouring it for an opponent does not affect
        // the others.
        std::string copy = command;
        if (host.rules().enemy_chat_recoloured && sided && !clients_on_same_team(host, ctx, sender, r)) {
            const std::string own = std::string(2, TEXT_MARK) + "^8";
            const std::size_t at = copy.find(own);
            // The match includes the two marks, so a ^8 without them in front stays. When the
            // sender's colour is a different one, nothing is found and the text goes out
            // unchanged.
            if (at != std::string::npos) copy.replace(at, own.size(), std::string(2, TEXT_MARK) + "^9");
        }
        if (r >= limit) return;
        gsc::vm::push_game_command(host.outgoing.commands, true, static_cast<std::uint8_t>(r), std::move(copy));
    };
    // A single target passes through the same checks, so a private message can also be dropped,
    // for example from a dead sender to a living client.
    if (single_recipient) {
        deliver(target);
    } else {
        // The loop includes the sender, who sees the message only by passing the same checks.
        for (std::uint32_t r = 0; r < host.clients.records.size(); ++r) deliver(r);
    }
}

ServerCommandQueue client_say_command(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t sender,
                                      bool single_recipient, std::uint32_t target, ChatMode mode,
                                      std::string_view text) {
    // Kept as a count, not an iterator, because queueing more commands can invalidate iterators.
    const std::size_t before = host.outgoing.commands.size();
    say_chat(host, ctx, sender, single_recipient, target, mode, text);
    ServerCommandQueue queued(std::make_move_iterator(host.outgoing.commands.begin() + static_cast<std::ptrdiff_t>(before)),
                              std::make_move_iterator(host.outgoing.commands.end()));
    // Removes the moved-from entries and leaves the earlier ones in place: with 3 queued before
    // and 2 added, the caller receives 2 and the queue keeps 3. The game log line is not taken
    // back.
    host.outgoing.commands.resize(before);
    return queued;
}

}  // namespace brov::game::commands
