/*
 * Answers the out-of-band datagrams of a CoD1 or UO server. A datagram enters at the hook, which
 * extracts its word, and the dispatcher then picks the info replies, the rcon path, or the
 * engine's getchallenge and connect. Those last two see the server through a door object, which
 * forwards their questions to the helpers below and fills a slot once a connect is accepted. The
 * state is split over two tables with one index: `server.slots` holds the host's client records,
 * `server.engine.clients` the connection records, and a zombie is still `in_use` in the second.
 * Replies are put on the outgoing queue, not sent from here.
 */
#include "hosts/cod1/connectionless.h"

#include "hosts/cod1/console_cmds.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "base/command_text.h"
#include "base/internal_error.h"
#include "base/log.h"
#include "base/text.h"
#include "cod1/archives.h"
#include "engine/bans.h"
#include "engine/challenges.h"
#include "engine/connect.h"
#include "engine/game.h"
#include "engine/game_traits.h"
#include "engine/oob.h"
#include "engine/rcon.h"
#include "hosts/cod1/configstring_sync.h"
#include "hosts/cod1/console_output.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/slots.h"
#include "hosts/cod1/snapshots.h"
#include "platform/lan.h"

namespace brov::hosts::cod1 {
namespace {

constexpr std::size_t OOB_LINE_LIMIT = engine::GameTraits<GameKind::Cod1>::OOB_LINE_LIMIT;
// Compared in whole seconds by `whole_seconds_within`, so the fraction of a second is dropped
// before the test.
constexpr auto RECONNECT_HOLD = std::chrono::seconds(3);

// The datagram's text after the marker as the out-of-band words read it.
std::string oob_line(std::span<const std::uint8_t> datagram) {
    // Index 4 is the first byte after the marker. A datagram of four bytes or fewer never enters
    // the loop and yields an empty line, which callers then see as having no words.
    std::string line;
    for (std::size_t i = 4; i < datagram.size() && line.size() < OOB_LINE_LIMIT; ++i) {
        const std::uint8_t b = datagram[i];
        if (b == 0 || b == '\n') break;
        // Each byte yields exactly one character, so the limit on the line's length is also a
        // limit on the bytes read. The sign test is made on the unsigned byte, before the cast to
        // `char`, where values from 0x80 up could turn negative.
        line.push_back(b == '%' || b >= 0x80 ? '.' : static_cast<char>(b));
    }
    return line;
}

// The gap is truncated to whole seconds before the comparison: with a hold of 3, a gap of 2.999 s
// counts as 2 and is within, while 3.000 s is not.
bool whole_seconds_within(platform::Instant earlier, platform::Instant later, std::chrono::seconds hold) {
    // An instant that lies before the earlier one counts as within the hold, so a negative gap
    // never has to be truncated.
    if (later < earlier) return true;
    return std::chrono::duration_cast<std::chrono::seconds>(later - earlier) < hold;
}

// Addresses exempt from the limit on clients per IP, judged from the leading bytes in network
// order. For IPv4 these are 10/8, 127/8, 169.254/16, 172.16/12 and 192.168/16; for IPv6, the
// loopback address and link-local fe80::/10.
bool private_or_local(const platform::SocketAddress& a) {
    const std::uint8_t* ip = a.ip.data();
    if (a.family == platform::SocketAddress::Family::V6) {
        static constexpr std::array<std::uint8_t, 16> LOOPBACK6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        return a.ip == LOOPBACK6 || (ip[0] == 0xFE && (ip[1] & 0xC0) == 0x80);
    }
    // The mask on the second byte keeps its upper four bits: 172.31 gives 0x1F & 0xF0 = 16 and
    // matches, 172.32 gives 0x20 = 32 and does not.
    return ip[0] == 10 || ip[0] == 127 || (ip[0] == 169 && ip[1] == 254) || (ip[0] == 172 && (ip[1] & 0xF0) == 16) ||
           (ip[0] == 192 && ip[1] == 168);
}

void reply(ServerStateCod1& server, const platform::SocketAddress& to, std::string_view text) {
    push_outgoing_oob_cod1(server, to, text);
}

// A line for the console capture of a running rcon command and the log.
void console_line(ServerStateCod1& server, const std::string& line) { console_print_cod1(server, line); }

// The CoD1 record as the engine's getchallenge and connect ask it.
class ServerDoorCod1 final : public engine::Cod1Door {
public:
    // Holds a reference and no state of its own, so a door costs nothing to build for a single
    // word and must not outlive the server record.
    explicit ServerDoorCod1(ServerStateCod1& server) : server_(server) {}

    engine::EngineState& engine() override { return server_.engine; }
    std::int32_t protocol() const override { return server_.protocol.number; }
    std::string_view patch() const override { return server_.protocol.patch; }
    std::int32_t server_time() const override { return server_time_cod1(server_); }
    std::int32_t game_time() const override { return game_time_cod1(server_); }
    std::string cvar(std::string_view name, std::string_view fallback) const override {
        return cvar_string_or(server_, name, fallback);
    }
    void reply(const platform::SocketAddress& to, std::string_view text) override {
        push_outgoing_oob_cod1(server_, to, text);
    }
    void console_line(std::string_view line) override { console_print_cod1(server_, std::string(line)); }
    // Tests `in_use` without looking at the connection state, so a zombie from the same IP counts
    // here too. Ports are ignored, unlike in the two client searches below.
    bool ip_has_client(const platform::SocketAddress& from) const override {
        const std::vector<engine::ClientConn>& clients = server_.engine.clients;
        return std::any_of(clients.begin(), clients.end(), [&](const engine::ClientConn& c) {
            return c.in_use && !c.bot && c.remote.same_ip(from);
        });
    }
    bool reconnect_too_soon(const platform::SocketAddress& from, std::uint16_t qport,
                            platform::Instant arrival) const override {
        return reconnect_too_soon_cod1(server_.engine.clients, from, qport, arrival);
    }
    std::optional<std::size_t> live_client(const platform::SocketAddress& from, std::uint16_t qport) const override {
        return find_client_by_address_cod1(server_.engine.clients, false, from, qport);
    }
    std::optional<std::size_t> zombie_client(const platform::SocketAddress& from,
                                             std::uint16_t qport) const override {
        return find_client_by_address_cod1(server_.engine.clients, true, from, qport);
    }
    // `live` is called only for its check that the slot is occupied; the challenge itself sits in
    // the engine's record under the same index.
    std::int32_t live_challenge(std::size_t slot) const override {
        (void)live(slot);
        return server_.engine.clients[slot].challenge;
    }
    platform::Instant live_last_packet(std::size_t slot) const override { return live(slot).last_packet_instant; }
    bool address_over_limit(const platform::SocketAddress& from, bool getchallenge) const override {
        return address_over_client_limit(server_, from, getchallenge);
    }
    // The engine passes in the matches it found earlier, so the slot choice does not search the
    // table for the address again.
    std::optional<std::size_t> choose_slot(std::optional<std::size_t> live, std::optional<std::size_t> zombie,
                                           std::string_view userinfo) const override {
        return choose_slot_cod1(live, zombie, server_, userinfo);
    }
    bool game_password_ok(std::string_view userinfo) const override {
        return check_game_password_cod1(server_, userinfo, false);
    }
    void take_slot(std::size_t slot, bool reconnect, const platform::SocketAddress& from, std::uint16_t qport,
                   std::int32_t challenge, std::string userinfo, std::string_view name,
                   platform::Instant arrival) override;
    std::size_t slots_in_use() const override { return slots_in_use_cod1(server_); }
    std::size_t slot_count() const override { return server_.slots.size(); }

private:
    // The bound is tested before the element is read, as the second half of the condition indexes
    // the vector. The caller must have obtained `slot` from a live match.
    const ClientSlotCod1& live(std::size_t slot) const {
        if (slot >= server_.slots.size() || !server_.slots[slot]) internal_error("a free slot asked as a live client");
        return *server_.slots[slot];
    }

    ServerStateCod1& server_;
};

// Puts an accepted client in the slot. What the previous occupant leaves is cleared first, then
// the new record is built from the engine's connection, stored, and the bookkeeping derived from
// the slots is updated. The game hears of the client last, when the slot is already complete.
void ServerDoorCod1::take_slot(std::size_t slot, bool reconnect, const platform::SocketAddress& from,
                               std::uint16_t qport, std::int32_t challenge, std::string userinfo,
                               std::string_view name, platform::Instant arrival) {
    ServerStateCod1& server = server_;
    if (reconnect) {
        // CoD 1.1 takes the slot over without the game's disconnect.
        if (server.protocol.number != 1) {
            // The record is emptied before the game's disconnect runs, so anything that call
            // reaches finds no host record in this slot.
            server.slots[slot].reset();
            (void)client_disconnect_game_cod1(server, slot);
        }
    } else {
        // A fresh connect may land on a slot whose last client is still a zombie, and that
        // remainder must go before the connection record is filled again.
        free_zombie_cod1(server, slot);
    }
    engine::ClientConn& conn = client_conn_cod1(server, slot);
    ClientSlotCod1 record = init_client_slot_cod1(conn, client_net_cod1(server, slot), from, qport, challenge,
                                                  std::move(userinfo), arrival);
    // Kept in server time, next to the arrival instant handed to the record above. Setting it here
    // makes the connect count as the client's first packet.
    conn.last_packet_time = server_time_cod1(server);
    // Logged before the record is moved into the table, because `record.name` can't be relied on
    // after the move.
    log::info(CONNECTIONLESS_TARGET, "client {} {} connected from {}", slot, record.name, from.text());
    server.slots.at(slot) = std::move(record);
    // The occupant has changed, so the slot keys held on the server no longer describe the table
    // and are marked for renewal.
    server.slot_keys.stale = true;
    // The remainder keeps the shift below 64, beyond which it would be undefined in C++. Slot 5
    // sets bit 5, the value 32.
    server.slot_counts.used_mask |= std::uint64_t{1} << (slot % 64);
    // Without a loaded level the connect isn't queued. The same test guards the other use of
    // `slot_game` in `client_score_cod1`; keep it ahead of any dereference.
    if (level_loaded_cod1(server)) server.slot_game->queue_connect(server, name, slot);
}

// Runs one remote console request. The gate gives a verdict, then the refusal text or the
// command's output is collected in the console capture and returned to the sender, so both kinds
// of answer share one way out.
void rcon(ServerStateCod1& server, const platform::SocketAddress& from, std::span<const std::uint8_t> datagram,
          platform::Instant arrival) {
    const std::vector<std::string> words = tokenize_command_text(oob_line(datagram));
    const engine::RconVerdict verdict = engine::rcon_gate(server.engine.rcon, server.info.rcon_password, words, from, arrival);
    // Leaves before anything is logged or captured, so an ignored request produces neither a log
    // line nor a reply.
    if (verdict.outcome == engine::RconOutcome::Ignored) return;
    const std::string third = words.size() > 2 ? words[2] : std::string();
    // `TooLong` goes the way of `Command`: it is logged as a normal rcon and reaches the dispatch
    // below.
    const bool command = verdict.outcome == engine::RconOutcome::Command || verdict.outcome == engine::RconOutcome::TooLong;
    if (command) {
        log::info(CONNECTIONLESS_TARGET, "Rcon from {}:\n{}", from.text(), third);
    } else {
        log::info(CONNECTIONLESS_TARGET, "Bad rcon from {}:\n{}", from.text(), third);
    }
    // From here until the reset below, console prints are collected for the reply. `emplace` also
    // discards whatever an earlier capture held, so the reply starts empty.
    server.console.capture.emplace();
    if (verdict.outcome == engine::RconOutcome::NoPassword) {
        console_line(server, "No rconpassword set on the server.\n");
    } else if (verdict.outcome == engine::RconOutcome::BadPassword) {
        console_line(server, "Bad rconpassword.\n");
    } else {
        std::string line;
        // The command starts at word 2, after the rcon word and the password. Words are rejoined
        // with single spaces, so the spacing of the request isn't kept: "rcon pw map   x"
        // dispatches "map x". With no third word an empty line is dispatched.
        for (std::size_t i = 2; i < words.size(); ++i) {
            if (i > 2) line += ' ';
            line += words[i];
        }
        cod1_console_dispatch(server, line);
    }
    std::optional<engine::ConsoleCapture> capture = std::move(server.console.capture);
    // A moved-from `std::optional` still counts as holding a value, so without this reset later
    // console prints would go on being captured.
    server.console.capture.reset();
    // The dispatched command may have begun to quit the server, killed the console or cleared the
    // capture itself. In each case there is no output to return.
    if (server.quitting || server.console.killed || !capture) return;
    // Output can span several datagrams, each queued separately and in order.
    for (const std::string& text : engine::oob_print_packet(*capture)) reply(server, from, text);
}

// Sets one pair; a CoD 1.1 pair that does not fit ends the reply.
struct InfoBuilder {
    net::InfoString info;
    // When false, a pair that doesn't fit is left out and later, shorter pairs are still tried.
    // When true, the first such pair spoils the whole reply.
    bool strict = false;
    // Latched: once set, further calls do nothing, so builders can add all their pairs and test
    // this once at the end.
    bool failed = false;

    void set(std::string_view key, std::string_view value) {
        if (failed) return;
        // `info.set` stands first in the condition so that the pair is written in both modes;
        // `strict` only decides whether a failure matters.
        if (!info.set(key, value) && strict) failed = true;
    }
    void set(std::string_view key, std::int64_t value) { set(key, std::to_string(value)); }
};

// The fallback is text and passes through the same parse as a cvar's own value.
std::int32_t lenient(const ServerStateCod1& server, std::string_view name, std::string_view fallback) {
    return parse_int_lenient(cvar_string_or(server, name, fallback));
}

// 1 when the server runs a mod: `fs_game` set, not pure, or a referenced
// archive that is not stock.
bool mod_flag(const ServerStateCod1& server) {
    if (!cvar_string_or(server, "fs_game", "").empty() || !server.info.paks.pure) return true;
    // Whether an archive is stock depends on the profile of the protocol this server speaks. One
    // unknown name is enough to raise the flag.
    return std::any_of(server.info.paks.referenced_paks.begin(), server.info.paks.referenced_paks.end(),
                       [&](const PakEntry& p) { return !brov::cod1::find_pak_name(p.name, *server.protocol.profile); });
}

// With a level loaded, a non-empty `g_gametype` wins. Otherwise the configured gametype is
// reported, so the field has a source before the first level too.
std::string gametype_of(const ServerStateCod1& server) {
    if (level_loaded_cod1(server)) {
        std::string level = cvar_string_or(server, "g_gametype", "");
        if (!level.empty()) return level;
    }
    return server.settings.gametype;
}

}  // namespace

void cod1_hook_connectionless(ServerStateCod1& server, std::span<const std::uint8_t> datagram,
                              const platform::SocketAddress& from, platform::Instant arrival) {
    std::optional<engine::ConnectionlessWord> word = engine::parse_connectionless(datagram);
    if (!word) return;
    cod1_connectionless(server, from, word->word, datagram, arrival);
}

void cod1_connectionless(ServerStateCod1& server, const platform::SocketAddress& from, std::string_view word,
                         std::span<const std::uint8_t> datagram, platform::Instant arrival) {
    // Stored ahead of the rate limit, so even a query that is then dropped updates it. For
    // "getstatus abc" the stored text is "abc".
    if (word != "connect") server.last_command_arg = oob_argument(datagram, 1);
    if (word == "getinfo" || word == "getstatus" || word == "getchallenge") {
        // The word is passed along with the sender. This check covers the three query words;
        // "connect" and "rcon" are handed the arrival time and are checked further on.
        if (engine::query_rate_limited(server.engine.limiter, word, from, arrival)) {
            log::debug(CONNECTIONLESS_TARGET, "{}: {} rate limited", from.text(), word);
            return;
        }
        if (word == "getchallenge") {
            ServerDoorCod1 door(server);
            engine::getchallenge_cod1(door, from);
        } else {
            // The word after the query is the sender's challenge, which the reply carries back so
            // that the asker can match the two.
            answer_info_query_cod1(server, from, word == "getinfo" ? InfoQueryMode::Info : InfoQueryMode::Status,
                                   oob_argument(datagram, 1));
        }
    } else if (word == "connect") {
        ServerDoorCod1 door(server);
        // Gets the whole datagram, not the cleaned line: `oob_line` stops at a NUL or newline and
        // replaces high bytes, which would ruin a compressed payload.
        engine::connect_cod1(door, from, datagram, arrival);
    } else if (word == "rcon") {
        rcon(server, from, datagram, arrival);
    } else if (word != "disconnect") {
        // "disconnect" is kept out of this branch because it is a known word that needs no action
        // here, and so it passes without a log line.
        log::debug(CONNECTIONLESS_TARGET, "{}: unhandled oob {}", from.text(), word);
    }
}

std::string oob_argument(std::span<const std::uint8_t> datagram, std::size_t n) {
    std::vector<std::string> words = tokenize_command_text(oob_line(datagram));
    return n < words.size() ? std::move(words[n]) : std::string();
}

std::optional<std::int32_t> userinfo_int(std::string_view userinfo, std::string_view key) {
    std::optional<std::string_view> value = net::info_value_for_key(userinfo, key);
    if (!value) return std::nullopt;
    return parse_i32_strict(*value);
}

std::int32_t guid_of_address_cod1(const platform::SocketAddress& address) { return engine::cod1_guid(address); }

std::optional<std::size_t> find_client_by_address_cod1(std::span<const engine::ClientConn> clients,
                                                       bool zombie, const platform::SocketAddress& address,
                                                       std::uint16_t qport) {
    for (std::size_t i = 0; i < clients.size(); ++i) {
        const engine::ClientConn& c = clients[i];
        // A zombie keeps `in_use`, so the state has to be compared as well. With `zombie` false a
        // `Dropped` record is skipped; with `zombie` true everything except a `Dropped` record is.
        if (!c.in_use || (c.state == engine::ConnState::Dropped) != zombie) continue;
        if (!c.bot && engine::same_client(c, address, qport)) return i;
    }
    return std::nullopt;
}

bool count_address_slots_cod1(std::int32_t limit, const platform::SocketAddress& address,
                              bool for_getchallenge, std::span<const engine::ClientConn> clients) {
    if (limit < 1 || private_or_local(address)) return false;
    std::int32_t count = 0;
    for (const engine::ClientConn& c : clients) {
        if (!c.in_use || c.state == engine::ConnState::Dropped || c.bot || !c.remote.same_ip(address))
            continue;
        // Returns at once, whatever has been counted so far, so a client that already holds a slot
        // can ask for a challenge again even when its address is at the limit.
        if (for_getchallenge && c.remote.port == address.port) return false;
        ++count;
    }
    // The count covers slots already held, not the one being asked for: with a limit of 4, three
    // clients let a fourth in and four turn the next away.
    return count >= limit;
}

bool address_over_client_limit(const ServerStateCod1& server, const platform::SocketAddress& address,
                               bool for_getchallenge) {
    // The cvar is read on each call, so a changed limit applies from the next request.
    return count_address_slots_cod1(parse_int_lenient(cvar_string_or(server, "br_maxClientsPerIP", "4")),
                                    address, for_getchallenge, server.engine.clients);
}

bool reconnect_too_soon_cod1(std::span<const engine::ClientConn> clients,
                             const platform::SocketAddress& address, std::uint16_t qport,
                             platform::Instant arrival) {
    for (const engine::ClientConn& c : clients) {
        // The state isn't tested, so dropping the connection and coming straight back still has to
        // wait out the hold.
        if (!c.in_use || c.bot || !engine::same_client(c, address, qport)) continue;
        if (whole_seconds_within(c.connect_arrival, arrival, RECONNECT_HOLD)) return true;
    }
    return false;
}

std::optional<std::size_t> choose_slot_cod1(std::optional<std::size_t> live_match,
                                            std::optional<std::size_t> zombie_match, const ServerStateCod1& server,
                                            std::string_view userinfo) {
    // An existing match outranks the reserved slots: a client that already has a slot or a zombie
    // keeps that index without its password being looked at.
    if (live_match) return live_match;
    if (zombie_match) return zombie_match;
    const std::string_view password = net::info_value_for_key(userinfo, "password").value_or("");
    // With `sv_privateClients` at 2, a connect that doesn't match the private password starts its
    // search at slot 2, leaving 0 and 1 reserved. A negative setting is raised to 0 before the
    // cast, which would otherwise turn it into a huge index.
    const std::size_t start = password == cvar_string_or(server, "sv_privatePassword", "")
                                  ? 0
                                  : static_cast<std::size_t>(std::max(lenient(server, "sv_privateClients", "0"), 0));
    for (std::size_t i = start; i < server.slots.size(); ++i) {
        // A zombie's record is still `in_use`, so its slot isn't offered to a different client.
        if (!client_conn_cod1(server, i).in_use) return i;
    }
    return std::nullopt;
}

bool check_game_password_cod1(const ServerStateCod1& server, std::string_view userinfo, bool bypass) {
    if (bypass) return true;
    const std::string password = cvar_string_or(server, "g_password", "");
    if (password.empty() || fold_name(password) == "none") return true;
    // Compares optionals, so a userinfo with no "password" key never equals the required one.
    return net::info_value_for_key(userinfo, "password") == std::optional<std::string_view>(password);
}

std::int32_t client_score_cod1(ServerStateCod1& server, std::size_t slot) {
    if (!level_loaded_cod1(server)) return 0;
    std::optional<std::string> text = server.slot_game->score_text(server, slot);
    // A score that is missing and one that isn't a whole number both come out as 0, which keeps
    // the first column of a player line numeric.
    return text ? parse_i32_strict(*text).value_or(0) : 0;
}

// The first pairs are common to all protocols, then the two branches differ in more than their
// keys. Protocol 1 writes most fields even when they are zero and gives up if one doesn't fit; the
// later protocols leave most zero or empty fields out and skip what doesn't fit.
std::optional<std::string> build_info_response_cod1(const ServerStateCod1& server, std::string_view challenge) {
    const std::size_t count = server.slots.size();
    const std::int32_t private_clients = lenient(server, "sv_privateClients", "0");
    const std::string password = cvar_string_or(server, "g_password", "");
    InfoBuilder b;
    b.strict = server.protocol.number == 1;
    b.set("challenge", challenge);
    b.set("protocol", server.protocol.number);
    b.set("hostname", cvar_string_or(server, "sv_hostname", server.settings.host_name));
    b.set("mapname", server.settings.map_name);
    const std::int32_t min_ping = lenient(server, "sv_minPing", "0");
    const std::int32_t max_ping = lenient(server, "sv_maxPing", "0");
    const std::string fs_game = cvar_string_or(server, "fs_game", "");
    const std::int32_t anonymous = lenient(server, "sv_allowAnonymous", "0");
    if (server.protocol.number == 1) {
        std::int64_t clients = 0;
        const std::size_t from = private_clients < 1 ? 0 : static_cast<std::size_t>(private_clients);
        // Counts occupied public slots only. With 20 slots and 2 private ones it looks at 2 to 19,
        // matching the `sv_maxclients` of 18 written next. If the private count reaches the slot
        // count the loop doesn't run.
        for (std::size_t i = from; i < count; ++i) clients += server.slots[i].has_value() ? 1 : 0;
        b.set("clients", clients);
        b.set("sv_maxclients", static_cast<std::int64_t>(count) - private_clients);
        b.set("gametype", gametype_of(server));
        b.set("pure", server.info.paks.pure ? 1 : 0);
        if (min_ping != 0) b.set("minPing", min_ping);
        if (max_ping != 0) b.set("maxPing", max_ping);
        b.set("game", fs_game);
        b.set("sv_allowAnonymous", anonymous);
        b.set("pswrd", password.empty() ? 0 : 1);
    } else {
        const std::int64_t p = std::max(private_clients, 0);
        const std::int64_t used = static_cast<std::int64_t>(slots_in_use_cod1(server));
        std::int64_t used_private = 0;
        // The bound is the smaller of the two counts because `sv_privateClients` may exceed the
        // number of slots.
        for (std::size_t i = 0; i < std::min<std::size_t>(static_cast<std::size_t>(p), count); ++i) {
            used_private += server.slots[i].has_value() ? 1 : 0;
        }
        if (used != 0) b.set("clients", used);
        // `used` includes clients in private slots, so each occupied private slot is added back to
        // the maximum. With 20 slots, 2 private and one of those taken, this gives 20 - 2 + 1 =
        // 19.
        const std::int64_t max_clients = static_cast<std::int64_t>(count) - p + used_private;
        if (max_clients > 0) b.set("sv_maxclients", max_clients);
        b.set("gametype", gametype_of(server));
        if (server.info.paks.pure) b.set("pure", 1);
        if (min_ping != 0) b.set("minPing", min_ping);
        if (max_ping != 0) b.set("maxPing", max_ping);
        if (!fs_game.empty()) b.set("game", fs_game);
        if (anonymous != 0) b.set("sv_allowAnonymous", anonymous);
        if (!password.empty()) b.set("pswrd", 1);
        struct Flag {
            std::string_view key, cvar;
            bool uo_only;
        };
        // Pairs each browser key with the cvar it reports. The last member limits a row to
        // protocol 22.
        static constexpr Flag FLAGS[] = {{"ff", "scr_friendlyfire", false},
                                         {"kc", "scr_killcam", false},
                                         {"timeoutsAllowed", "g_timeoutsallowed", false},
                                         {"jps", "scr_allow_jeeps", true},
                                         {"tnk", "scr_allow_tanks", true}};
        for (const Flag& f : FLAGS) {
            if (f.uo_only && server.protocol.number != 22) continue;
            const std::string text = cvar_string_or(server, f.cvar, "0");
            // The number only decides whether the flag is sent; the value written is the cvar's
            // own text.
            if (parse_int_lenient(text) != 0) b.set(f.key, text);
        }
        b.set("hw", 1);
        b.set("pb", lenient(server, "sv_punkbuster", "0"));
        b.set("mod", mod_flag(server) ? 1 : 0);
    }
    if (b.failed) return std::nullopt;
    return "infoResponse\n" + net::format_info_string(b.info);
}

std::optional<std::string> build_status_response_cod1(ServerStateCod1& server, std::string_view challenge) {
    // Starts from the complete serverinfo instead of an empty string, so the pairs added below
    // compete with it for space. Under protocol 1 one that doesn't fit means no reply at all.
    InfoBuilder b{build_serverinfo_cod1(server), server.protocol.number == 1, false};
    b.set("challenge", challenge);
    if (server.protocol.number != 1) {
        const std::int32_t disabled = lenient(server, "sv_disableClientConsole", "0");
        if (disabled != 0) b.set("con_disabled", disabled);
    }
    b.set("pswrd", cvar_string_or(server, "g_password", "").empty() ? 0 : 1);
    if (server.protocol.number != 1) b.set("mod", mod_flag(server) ? 1 : 0);
    if (b.failed) return std::nullopt;
    // The player lines follow the info string as plain text and so don't count against its size.
    return fmt::format("statusResponse\n{}\n{}", net::format_info_string(b.info), player_lines_cod1(server));
}

std::string player_lines_cod1(ServerStateCod1& server) {
    std::string out;
    for (std::size_t i = 0; i < server.slots.size(); ++i) {
        const std::optional<ClientSlotCod1>& slot = server.slots[i];
        if (!slot) continue;
        // The score comes from the game, the ping from the engine's record and the name from the
        // host's slot, all under one index. The two tables must therefore stay aligned.
        out += fmt::format("{} {} \"{}\"\n", client_score_cod1(server, i), server.engine.clients[i].ping,
                           slot->name);
    }
    return out;
}

void answer_info_query_cod1(ServerStateCod1& server, const platform::SocketAddress& to, InfoQueryMode mode,
                            std::string_view challenge) {
    std::optional<std::string> text = mode == InfoQueryMode::Info ? build_info_response_cod1(server, challenge)
                                                                  : build_status_response_cod1(server, challenge);
    if (text) reply(server, to, *text);
}

void push_outgoing_oob_cod1(ServerStateCod1& server, const platform::SocketAddress& to, std::string_view text) {
    server.outgoing.push_back(engine::OutgoingPacket{to, engine::make_oob_packet_cod2(text)});
}

void cod1_console_dispatch(ServerStateCod1& server, std::string_view command) {
    if (server.console.dispatch) server.console.dispatch(server, command);
}

const brov::cod1::Cod1Protocol& layout_for_protocol_text(std::string_view text) {
    std::optional<std::int32_t> number = parse_i32_strict(text);
    // The checks run in a needed order. A negative number is refused before the cast, since -1
    // would become 4294967295, and `front()` is reached only for non-empty text. A leading "+" is
    // refused separately from the parse.
    const brov::cod1::Cod1Protocol* found =
        number && *number >= 0 && (text.empty() || text.front() != '+')
            ? brov::cod1::cs_layout_for_protocol(static_cast<std::uint32_t>(*number))
            : nullptr;
    // The lookup may find no layout for a well-formed number, so an unknown protocol ends in the
    // same default as unreadable text and callers always get a valid reference.
    return found ? *found : brov::cod1::cod1_protocol_1_1();
}

const game::RulesProfile& level_profile_for_protocol(const CvarStore& cvars) {
    const Cvar* protocol = cvar_find(cvars, "protocol");
    // Goes through the layout and not the raw cvar number, so the rules profile is chosen for a
    // protocol that has a layout.
    return game::rules_profile_cod1(layout_for_protocol_text(protocol ? protocol->value : "").number);
}

std::int32_t game_time_cod1(const ServerStateCod1& server) { return server.server_time; }

}  // namespace brov::hosts::cod1
