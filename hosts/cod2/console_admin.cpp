/*
 * Looks up CoD2 clients by name or slot number, kicks them and prints the bot list, all against
 * the host's client array. A console line enters at `cod2_admin_command`, which handles the kick
 * commands and the bot list itself and hands any other word to the engine's shared commands
 * through `Cod2AdminSide`. That adapter calls the same lookup and kick functions, so both routes
 * print the same texts. A GUID of 0 means "no GUID" throughout: such a client can be kicked, but
 * gets no ban entry.
 */
#include "hosts/cod2/console_admin.h"

#include <fmt/format.h>

#include "base/command_text.h"
#include "base/text.h"
#include "bots/settings.h"
#include "engine/bans.h"
#include "engine/clients.h"
#include "hosts/cod2/clients.h"
#include "hosts/cod2/host.h"
#include "net/connectionless.h"

namespace brov::hosts::cod2 {

namespace {

// The bound is tested before the index, so callers may pass a slot beyond the client array and get
// false.
bool slot_in_use(const Cod2Host& host, std::size_t slot) {
    return slot < host.engine.clients.size() && host.engine.clients[slot].in_use;
}

}  // namespace

// A slot without session fields and a team such as "spectator" both end as `BOT_TEAM_AUTO`, which
// `listbots_cod2` reads as "not playing in a team".
std::uint8_t cod2_client_team(const Cod2Host& host, std::size_t slot) {
    if (!host.game_state) return bots::BOT_TEAM_AUTO;
    std::optional<SessionFieldsCod2> fields = host.game_state->session_fields(slot);
    if (!fields) return bots::BOT_TEAM_AUTO;
    if (fields->sessionteam == "allies") return bots::BOT_TEAM_ALLIES;
    if (fields->sessionteam == "axis") return bots::BOT_TEAM_AXIS;
    return bots::BOT_TEAM_AUTO;
}

std::int32_t cod2_client_score(const Cod2Host& host, std::size_t slot) {
    if (!host.game_state) return 0;
    std::optional<std::string> field = host.game_state->read_entity_field(slot, "score");
    if (!field) return 0;
    // The field arrives as text; text that the strict parse refuses counts as 0, just like a
    // missing field.
    return parse_i32_strict(*field).value_or(0);
}

namespace {

std::string_view team_word(std::uint8_t team) {
    if (team == bots::BOT_TEAM_ALLIES) return "allies";
    if (team == bots::BOT_TEAM_AXIS) return "axis";
    return "-";
}

}  // namespace

std::string cod2_client_name(const Cod2Host& host, std::size_t slot) {
    if (!slot_in_use(host, slot)) return {};
    const engine::ClientConn& conn = host.engine.clients[slot];
    // A dropped client still holds its slot, so the in-use test alone would let its old name
    // through.
    if (conn.state == engine::ConnState::Dropped) return {};
    return std::string(net::info_value_for_key(conn.userinfo, "name").value_or(""));
}

std::int32_t cod2_slot_guid(const Cod2Host& host, std::size_t slot) {
    // Bots are excluded before their address is looked at, so a temporary ban can never store a
    // GUID for one.
    if (!slot_in_use(host, slot) || host.engine.clients[slot].bot) return 0;
    return engine::cod2_guid(host.engine.clients[slot].remote);
}

std::optional<std::size_t> cod2_client_by_name(const Cod2Host& host, std::string_view name,
                                               engine::ConsoleCapture& capture) {
    for (std::size_t slot = 0; slot < host.engine.clients.size(); ++slot) {
        if (!host.engine.clients[slot].in_use) continue;
        std::string own = cod2_client_name(host, slot);
        // Both forms are tried on one slot before the next slot is looked at. A lower slot that
        // matches only by its cleaned name therefore wins over a higher slot that matches exactly.
        if (equal_folded(own, name) || equal_folded(clean_text_63(own), name)) return slot;
    }
    engine::push_console_output(capture, fmt::format("Player {} is not on the server\n", name));
    return std::nullopt;
}

std::optional<std::size_t> cod2_client_by_number(const Cod2Host& host, std::string_view text,
                                                 engine::ConsoleCapture& capture) {
    // A sign is refused here as well, so "-1" is a bad slot number and not a bad client slot. An
    // empty text passes the loop and is then read as 0.
    for (char c : text) {
        if (c < '0' || c > '9') {
            engine::push_console_output(capture, fmt::format("Bad slot number: {}\n", text));
            return std::nullopt;
        }
    }
    // Too many digits do not wrap round into a valid slot: "99999999999" is read as 2147483647,
    // which the range check below refuses.
    std::int32_t number = parse_int_lenient(text);
    if (number < 0 || static_cast<std::size_t>(number) >= host.engine.clients.size()) {
        engine::push_console_output(capture, fmt::format("Bad client slot: {}\n", number));
        return std::nullopt;
    }
    const auto slot = static_cast<std::size_t>(number);
    if (!host.engine.clients[slot].in_use) {
        engine::push_console_output(capture, fmt::format("Client {} is not active\n", number));
        return std::nullopt;
    }
    return slot;
}

// The name comes straight from the userinfo and not from `cod2_client_name`, which would give an
// empty text for a client already dropped. It is printed uncleaned, colour codes included.
void cod2_kick_client(Cod2Host& host, std::size_t slot, engine::ConsoleCapture& capture) {
    // The name is read before the drop, which may free a bot's slot.
    std::string name = slot_in_use(host, slot)
                           ? std::string(net::info_value_for_key(host.engine.clients[slot].userinfo, "name").value_or(""))
                           : std::string();
    cod2_drop_client(host, slot, "EXE_PLAYERKICKED");
    engine::push_console_output(capture, fmt::format("{}:{} EXE_PLAYERKICKED\n", slot, name));
}

void console_clientkick_cod2(Cod2Host& host, std::size_t slot, bool temp_ban, engine::ConsoleCapture& capture) {
    if (!slot_in_use(host, slot)) return;
    // Name and GUID must be taken before the kick: afterwards the slot is dropped or free, and the
    // helpers would return an empty name or a GUID of 0.
    std::string cleaned = clean_text_63(cod2_client_name(host, slot));
    std::int32_t guid = cod2_slot_guid(host, slot);
    cod2_kick_client(host, slot, capture);
    // A GUID of 0 cannot be stored as a ban, so a bot is only kicked, even with `temp_ban` set.
    if (!temp_ban || guid == 0) return;
    engine::push_console_output(capture, fmt::format("{} (guid {}) was kicked for cheating\n", cleaned, guid));
    (void)engine::kick_ban_add(host.engine.kick_bans, guid, host.server_time);
}

std::span<const engine::ClientConn> Cod2AdminSide::clients() const { return host_.engine.clients; }

std::optional<std::size_t> Cod2AdminSide::client_by_name(std::string_view text, engine::ConsoleCapture& capture) {
    return cod2_client_by_name(host_, text, capture);
}

std::optional<std::size_t> Cod2AdminSide::client_by_number(std::string_view text, engine::ConsoleCapture& capture) {
    return cod2_client_by_number(host_, text, capture);
}

std::vector<std::string> Cod2AdminSide::ban_keys(std::size_t slot) const {
    const std::int32_t guid = cod2_slot_guid(host_, slot);
    if (guid == 0) return {};
    // The shared commands handle ban keys as text, so the GUID is written out as a decimal number
    // here and read back in `key_banned`.
    return {i32_to_string(guid)};
}

bool Cod2AdminSide::key_banned(std::string_view key) const {
    return engine::ban_list_contains(host_.engine.bans, parse_int_lenient(key));
}

std::string Cod2AdminSide::ban_name(std::size_t slot) const { return clean_text_63(cod2_client_name(host_, slot)); }

engine::BanList& Cod2AdminSide::bans() { return host_.engine.bans; }

void Cod2AdminSide::kick(std::size_t slot, engine::ConsoleCapture& capture) { cod2_kick_client(host_, slot, capture); }

void Cod2AdminSide::send_command(std::size_t slot, std::string_view text) {
    engine::add_server_command_cod2(host_, host_.table, slot, text);
}

std::string_view Cod2AdminSide::serverinfo() const { return host_.configstrings.table.at(0); }

std::string_view Cod2AdminSide::systeminfo() const { return host_.configstrings.table.at(1); }

std::optional<std::uint8_t> bot_skill_level_cod2(const Cod2Host& host, std::size_t slot) {
    const BotAdminCod2* bots = host.bot_admin.get();
    // The record is checked first because `bot_skill_matches` may only be asked about a slot that
    // has one.
    if (bots == nullptr || bots->record(slot) == nullptr) return std::nullopt;
    return bots::first_matching_skill(
        [&](std::uint8_t level) { return bots->bot_skill_matches(slot, level); });
}

// Works with or without a bot administration: teams, scores and the bot count come from the host,
// while pins, skills and names need `bots` and fall back to "no", "-" and an empty text.
void listbots_cod2(const Cod2Host& host, engine::ConsoleCapture& capture) {
    const BotAdminCod2* bots = host.bot_admin.get();
    std::string text = "num team    score pinned skill name\n";
    std::uint64_t bot_count = 0;
    std::uint64_t humans = 0;
    for (std::size_t slot = 0; slot < host.engine.clients.size(); ++slot) {
        const engine::ClientConn& conn = host.engine.clients[slot];
        if (!conn.in_use || conn.state == engine::ConnState::Dropped) continue;
        std::uint8_t team = cod2_client_team(host, slot);
        if (!conn.bot) {
            // Only humans on allies or axis are counted; a spectator or a client without session
            // fields is left out of the summary.
            if (team != bots::BOT_TEAM_AUTO) ++humans;
            continue;
        }
        ++bot_count;
        bool pinned = bots != nullptr && bots->pinned(slot);
        std::optional<std::uint8_t> skill = bot_skill_level_cod2(host, slot);
        const bots::BotRecord* record = bots != nullptr ? bots->record(slot) : nullptr;
        // The widths match the header's columns, so slot 2 on axis with score -4 begins "  2 axis
        // -4". Changing one means changing the other.
        text += fmt::format("{:3} {:<7} {:5} {:<6} {:<5} {}\n", slot, team_word(team), cod2_client_score(host, slot),
                            pinned ? "yes" : "no", skill ? std::to_string(*skill) : std::string("-"),
                            record != nullptr ? record->name : std::string());
    }
    bots::BotSettings settings = bots::read_bot_settings_cod4(host.cvars);
    text += fmt::format("{} bot(s), {} human player(s); manual {}, {}\n", bot_count, humans,
                        bots != nullptr ? bots->manual_count() : 0, bots::bot_settings_summary(settings));
    engine::push_console_output(capture, text);
}

// `words` must hold at least the command word, since `words[0]` is read at once. True means the
// command was dealt with, even if it only printed its usage or found nobody.
bool cod2_admin_command(Cod2Host& host, std::string_view lowered, std::span<const std::string> words,
                        engine::ConsoleCapture& capture) {
    const std::size_t n = words.size();
    // Usage lines repeat the word as it was typed, while the comparisons use `lowered`.
    const std::string& typed = words[0];
    if (lowered == "kick" || lowered == "onlykick" || lowered == "tempbanuser") {
        if (n != 2) {
            engine::push_console_output(capture, fmt::format("Usage: {} <player name>\n", typed));
            return true;
        }
        // The lookup runs before "all" is considered, so a client with that name is the only one
        // kicked. Without one, the "not on the server" line is printed first and the mass kick
        // follows.
        if (std::optional<std::size_t> slot = cod2_client_by_name(host, words[1], capture)) {
            // By name, plain "kick" also sets a temporary ban and "onlykick" does not; by number,
            // "clientkick" sets none.
            console_clientkick_cod2(host, *slot, lowered != "onlykick", capture);
        } else if (equal_folded(words[1], "all")) {
            // This branch calls `cod2_kick_client` directly, so no temporary ban is stored, not
            // even for "tempbanuser all".
            for (std::size_t s = 0; s < host.engine.clients.size(); ++s) {
                if (host.engine.clients[s].in_use) cod2_kick_client(host, s, capture);
            }
        }
        return true;
    }
    if (lowered == "clientkick" || lowered == "tempbanclient") {
        if (n != 2) {
            engine::push_console_output(capture, fmt::format("Usage: {} <client number>\n", typed));
            return true;
        }
        if (std::optional<std::size_t> slot = cod2_client_by_number(host, words[1], capture)) {
            console_clientkick_cod2(host, *slot, lowered == "tempbanclient", capture);
        }
        return true;
    }
    if (lowered == "listbots") {
        listbots_cod2(host, capture);
        return true;
    }
    // The adapter holds nothing but a reference to the host, so a new one for each command loses
    // no state.
    Cod2AdminSide side(host);
    return engine::shared_console_command(side, lowered, words, capture);
}

}  // namespace brov::hosts::cod2
