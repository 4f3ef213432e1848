/*
 * Answers the console's client-administration words. `cod4_admin_command` handles the status and
 * kick words itself and passes any other to the engine's shared commands through a short-lived
 * `Cod4AdminSide`, whose methods forward to the same lookup and kick functions. A lookup yields a
 * slot index or has already printed its failure line, so callers return without a second message.
 * Kicks found by lookup end in `kick_client_cod4`, which echoes the player before the drop, while
 * `clientkick` drops without an echo. Client records and the connection table share one slot
 * index, which the status table relies on to join a row.
 */
#include "hosts/cod4/console_admin.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include <fmt/format.h>

#include "base/command_text.h"
#include "base/text.h"
#include "engine/bans.h"
#include "engine/clients.h"
#include "engine/connect.h"
#include "hosts/cod4/clients.h"
#include "hosts/cod4/command_game.h"
#include "hosts/cod4/console_text.h"
#include "hosts/cod4/drop.h"
#include "hosts/cod4/host.h"

namespace brov::hosts::cod4 {

namespace {

// Serves both as the reason handed to `drop_client_cod4` and as the text echoed to the console.
constexpr std::string_view KICKED_COD4 = "EXE_PLAYERKICKED";

// A zombie still counts as in use here. The bounds check comes first, so a number past the table
// gives false instead of reading beyond it.
bool slot_in_use_cod4(const Cod4Host& host, std::size_t slot) {
    return slot < host.engine.clients.size() && host.engine.clients[slot].in_use;
}

// The narrower test, used by the lookups and `kick_client_cod4`. The status table and `clientkick`
// take any slot in use, which is why a zombie still gets a row.
bool slot_present_cod4(const Cod4Host& host, std::size_t slot) {
    return slot_in_use_cod4(host, slot) && host.engine.clients[slot].state != engine::ConnState::Dropped;
}

// The address as `SocketAddress::text` writes it, an IPv4 one appended in
// place: status may run at every level of a config chain.
void append_address_cod4(std::string& text, const platform::SocketAddress& address) {
    if (address.family != platform::SocketAddress::Family::V4) {
        text += address.text();
        return;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        append_right_aligned_int_cod4(text, static_cast<unsigned>(address.ip[i]), 0);
        text += '.';
    }
    text.back() = ':';
    append_right_aligned_int_cod4(text, static_cast<unsigned>(address.port), 0);
}

// Appended in place: status may run at every level of a config chain.
void append_status_ping_cod4(std::string& text, const engine::ClientConn& conn) {
    // Each branch writes a four-byte column and its separating blank, so the guid column starts at
    // the same place whatever the state. Only the top is capped: 12345 prints as 9999, while -3
    // keeps its sign.
    if (conn.state == engine::ConnState::Dropped) {
        text += "ZMBI ";
    } else if (conn.state == engine::ConnState::Connecting) {
        text += "CNCT ";
    } else {
        append_right_aligned_int_cod4(text, std::min(conn.ping, 9999), 4);
        text += ' ';
    }
}

// fmt fills a pad one character at a time; an empty guid's 32 blanks were
// most of a status row. Text with a byte past ASCII keeps fmt's own width.
void append_right_aligned_cod4(std::string& text, std::string_view value, std::size_t width) {
    // The cast matters where `char` is signed: a byte such as 0xC3 would be negative there and
    // pass for ASCII.
    const bool ascii = std::all_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) {
        fmt::format_to(std::back_inserter(text), "{:>{}}", value, width);
        return;
    }
    // Without the comparison, a value longer than the column would wrap the unsigned subtraction
    // into a huge blank count. Such a value is appended whole and widens the row.
    if (value.size() < width) text.append(width - value.size(), ' ');
    text += value;
}

// The three kicks that ban also put the client in the temporary ban list.
void kick_by_lookup_cod4(Cod4Host& host, std::string_view lowered, std::span<const std::string> words,
                         engine::ConsoleCapture& capture) {
    // `tempbanclient` takes a slot number, the other three words a name. Only the name forms
    // insist on exactly one argument; `tempbanclient` alone goes on with empty text, which the
    // lenient parse reads as slot 0.
    const bool by_name = lowered != "tempbanclient";
    if (by_name && words.size() != 2) {
        // The usage text repeats word 0 as it was typed, not its lowered form.
        engine::push_console_output(capture,
                                    fmt::format("Usage: {} <player name>\n{} all = kick everyone\n", words[0], words[0]));
        return;
    }
    const std::string_view text = words.size() > 1 ? std::string_view(words[1]) : std::string_view();
    const std::optional<std::size_t> slot = cod4_client_by_name(host, by_name, text, capture);
    if (!slot) {
        // "all" is first tried as a name, so a player called "all" is kicked alone. Otherwise the
        // lookup's "not on the server" line is already printed when the loop starts, and nobody
        // kicked by the loop gets a temporary ban.
        if (by_name && equal_folded(text, "all")) {
            for (std::size_t s = 0; s < host.engine.clients.size(); ++s) kick_client_cod4(host, s, capture);
        }
        return;
    }
    const engine::ClientConn& conn = host.engine.clients[*slot];
    // `conn` refers to the live slot, so the name, guid and address key are copied before the
    // kick. The message and the ban then don't depend on what the drop leaves in the slot.
    const std::string name = clean_text_63(cod4_display_name(host, *slot));
    std::string guid = conn.guid;
    std::optional<std::string> key = engine::cod4_address_key(conn.remote);
    kick_client_cod4(host, *slot, capture);
    if (lowered == "onlykick") return;
    engine::push_console_output(capture, fmt::format("{} (guid \"{}\") was kicked for cheating\n", name, guid));
    // The guid is moved away here, so the message that quotes it has to come first. The key may be
    // none when the address has no ban key; the entry is then added with the guid alone.
    add_temp_ban_cod4(host, std::move(guid), std::move(key), host.server_time);
}

void clientkick_cod4(Cod4Host& host, std::span<const std::string> words, engine::ConsoleCapture& capture) {
    const std::int32_t number = parse_int_lenient(words.size() > 1 ? std::string_view(words[1]) : std::string_view());
    // Tests for a slot in use, not for a present client, so a zombie goes on to the drop without a
    // "not active" line. The sign is checked before the cast to an unsigned index.
    if (number < 0 || !slot_in_use_cod4(host, static_cast<std::size_t>(number))) {
        engine::push_console_output(capture, fmt::format("Client {} is not active\n", number));
        return;
    }
    drop_client_cod4(host, host.table, host.drop_side(), static_cast<std::size_t>(number), KICKED_COD4);
}

}  // namespace

// An index past the table also gives an empty name. The name is read from the userinfo on each
// call, so it follows any change there.
std::string cod4_display_name(const Cod4Host& host, std::size_t slot) {
    if (!slot_in_use_cod4(host, slot)) return {};
    return engine::userinfo_name(host.engine.clients[slot].userinfo);
}

std::optional<std::size_t> cod4_client_by_name(const Cod4Host& host, bool by_name, std::string_view text,
                                               engine::ConsoleCapture& capture) {
    if (!by_name) {
        const std::int32_t number = parse_int_lenient(text);
        if (number >= 0 && slot_present_cod4(host, static_cast<std::size_t>(number))) {
            return static_cast<std::size_t>(number);
        }
        // Quotes the argument as typed, not the parsed number, so "x9" comes back as "x9".
        engine::push_console_output(capture, fmt::format("Bad client slot: {}\n", text));
        return std::nullopt;
    }
    // Both spellings are tested on one slot before the next is looked at, so the lower slot wins
    // even when a higher one matches exactly. With "^1Red" in slot 0 and "Red" in slot 1, "red"
    // finds slot 0.
    for (std::size_t slot = 0; slot < host.engine.clients.size(); ++slot) {
        if (!slot_present_cod4(host, slot)) continue;
        const std::string name = cod4_display_name(host, slot);
        if (equal_folded(name, text) || equal_folded(clean_text_63(name), text)) return slot;
    }
    engine::push_console_output(capture, fmt::format("Player {} is not on the server\n", text));
    return std::nullopt;
}

void kick_client_cod4(Cod4Host& host, std::size_t slot, engine::ConsoleCapture& capture) {
    // Lets the loop for "all" pass in each index without testing it first.
    if (!slot_present_cod4(host, slot)) return;
    // The echo reads the name from the slot, so it is built before the drop.
    engine::push_console_output(capture, fmt::format("{}:{} {}\n", slot, cod4_display_name(host, slot), KICKED_COD4));
    drop_client_cod4(host, host.table, host.drop_side(), slot, KICKED_COD4);
}

std::string status_text_cod4(const Cod4Host& host) {
    constexpr std::string_view HEADER =
        "num score ping guid                             name            lastmsg address               qport rate\n"
        "--- ----- ---- -------------------------------- --------------- ------- --------------------- ----- -----\n";
    std::string text;
    // `HEADER` holds two lines, so allowing its size once per slot leaves ample room for a usual
    // row. It is only an estimate: longer names or addresses just make the string grow.
    text.reserve(16 + host.map_name.size() + HEADER.size() * (1 + host.engine.clients.size()));
    text += "map: ";
    text += host.map_name;
    text += '\n';
    text += HEADER;
    // Built once and shared by the rows. With no running level it stays empty and the score lookup
    // gets a null pointer.
    std::optional<LevelCommandGameCod4> game;
    if (host.running_level) game.emplace(*host.running_level, host.server_time);
    for (std::size_t slot = 0; slot < host.engine.clients.size(); ++slot) {
        const engine::ClientConn& conn = host.engine.clients[slot];
        if (!conn.in_use) continue;
        const std::string name = cod4_display_name(host, slot);
        const std::int32_t score = client_score_cod4(game ? &*game : nullptr, slot);
        // Widened to 64 bits before the subtraction so distant times can't overflow. A packet
        // stamped after the server time gives a negative value: 100 - 105 prints -5.
        const std::int64_t since = std::int64_t{host.server_time} - conn.last_packet_time;

        // Padded by bytes, not by the display width fmt would count.
        append_right_aligned_int_cod4(text, slot, 3);
        text += ' ';
        append_right_aligned_int_cod4(text, score, 5);
        text += ' ';
        append_status_ping_cod4(text, conn);
        append_right_aligned_cod4(text, conn.guid, 32);
        text += ' ';
        text += name;
        text += "^7";
        // The trailing "^7" is left out of the count: "Ann" gets 13 blanks and fills 18 bytes with
        // its colour code. A name of 16 bytes or more gets none, and the next column follows
        // directly.
        text.append(name.size() < 16 ? 16 - name.size() : 0, ' ');
        append_right_aligned_int_cod4(text, since, 7);
        text += ' ';
        const std::size_t address_start = text.size();
        append_address_cod4(text, conn.remote);
        const std::size_t address_size = text.size() - address_start;
        text.append(address_size < 22 ? 22 - address_size : 0, ' ');
        append_right_aligned_int_cod4(text, conn.qport, 5);
        text += ' ';
        // The rate lives in the connection table, not in the client record, and is found there
        // under the same slot index.
        append_right_aligned_int_cod4(text, host.table.slots.at(slot).rate, 5);
        text += '\n';
    }
    return text;
}

// A view of the host's own slots, not a copy, so the effect of a kick shows through it.
std::span<const engine::ClientConn> Cod4AdminSide::clients() const { return host_.engine.clients; }

std::optional<std::size_t> Cod4AdminSide::client_by_name(std::string_view text, engine::ConsoleCapture& capture) {
    return cod4_client_by_name(host_, true, text, capture);
}

std::optional<std::size_t> Cod4AdminSide::client_by_number(std::string_view text, engine::ConsoleCapture& capture) {
    return cod4_client_by_name(host_, false, text, capture);
}

// Gives two keys, one or none. The guid comes first, so a caller that goes through them in order
// meets it before the address.
std::vector<std::string> Cod4AdminSide::ban_keys(std::size_t slot) const {
    std::vector<std::string> keys;
    const engine::ClientConn& conn = brov::at(host_.engine.clients, slot);
    if (!conn.guid.empty()) keys.push_back(conn.guid);
    if (std::optional<std::string> key = engine::cod4_address_key(conn.remote)) keys.push_back(std::move(*key));
    return keys;
}

// Address keys go through the guid search as well, because the ban text keeps both kinds in the
// same leading column.
bool Cod4AdminSide::key_banned(std::string_view key) const {
    return engine::ban_list_contains_guid(host_.engine.bans, key);
}

// Ban lines carry the cleaned name, so a later unban needs no colour codes to match it.
std::string Cod4AdminSide::ban_name(std::size_t slot) const { return clean_text_63(cod4_display_name(host_, slot)); }

engine::BanList& Cod4AdminSide::bans() { return host_.engine.bans; }

void Cod4AdminSide::kick(std::size_t slot, engine::ConsoleCapture& capture) { kick_client_cod4(host_, slot, capture); }

void Cod4AdminSide::send_command(std::size_t slot, std::string_view text) {
    engine::add_server_command_cod4(host_, host_.table, slot, text);
}

// Configstring 0 is the server info and 1, below, the system info. Both are views into the table
// and last only as long as the stored string is unchanged.
std::string_view Cod4AdminSide::serverinfo() const { return host_.configstrings.table.at(0); }

std::string_view Cod4AdminSide::systeminfo() const { return host_.configstrings.table.at(1); }

// Matching uses `lowered`, while `words` keeps the typed spelling for the usage lines.
bool cod4_admin_command(Cod4Host& host, std::string_view lowered, std::span<const std::string> words,
                        engine::ConsoleCapture& capture) {
    if (lowered == "status") {
        engine::push_console_output(capture, status_text_cod4(host));
        return true;
    }
    if (lowered == "clientkick") {
        clientkick_cod4(host, words, capture);
        return true;
    }
    if (lowered == "kick" || lowered == "onlykick" || lowered == "tempbanuser" || lowered == "tempbanclient") {
        kick_by_lookup_cod4(host, lowered, words, capture);
        return true;
    }
    // Reached only by words not handled above. The adapter holds just a reference to the host, so
    // making one per command costs nothing, and the shared code's result tells whether the word
    // was known.
    Cod4AdminSide side(host);
    return engine::shared_console_command(side, lowered, words, capture);
}

}  // namespace brov::hosts::cod4
