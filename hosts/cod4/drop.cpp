/*
 * Takes a client out of the game and tells everyone concerned. drop_client_cod4 marks the record
 * as dropped, lets the game release the player, sends the notices to the remaining players and
 * last informs the client itself. Marking comes first because the later steps go by the state.
 * drop_client_by_packet_cod4 finds the slot from a packet's sender and passes it on.
 */
#include "hosts/cod4/drop.h"

#include <fmt/format.h>

#include "base/internal_error.h"
#include "base/log.h"
#include "base/text.h"
#include "engine/oob.h"
#include "net/connectionless.h"

namespace brov::hosts::cod4 {

namespace {

// The first 15 characters of a UTF-8 text.
std::string first_utf8_characters(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < count && at < text.size(); ++n) {
        // Steps over the first byte of a character and then its continuation bytes, so the cut
        // does not split one: for "éa" and a count of 1 the result is the two bytes of "é".
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return std::string(text.substr(0, at));
}

}  // namespace

void drop_client_cod4(engine::ServerHost& host, engine::ClientTable& table, const DropHostCod4& game,
                      std::size_t slot, std::string_view reason) {
    engine::ClientConn& conn = brov::at(host.engine.clients, slot);
    if (!conn.in_use || conn.state == engine::ConnState::Dropped) return;
    // Kept because the state is overwritten next, while the choice of the last message depends on
    // the old one.
    const engine::ConnState old_state = conn.state;
    conn.state = engine::ConnState::Dropped;
    // The zombie lasts `sv_zombietime` from its drop, not from the client's
    // last packet, so `status` shows its row until then.
    conn.last_packet_time = host.server_time;
    const std::string name =
        first_utf8_characters(net::info_value_for_key(conn.userinfo, "name").value_or(""), 15);
    log::info(COD4_TARGET, "{}:{} {}", slot, name, reason);
    // Clears the first challenge entry with the client's address and stops there.
    for (engine::ChallengeEntry& entry : host.engine.challenges.entries) {
        if (entry.address && *entry.address == conn.remote) {
            entry.connected = false;
            break;
        }
    }
    if (game.game_loaded && game.free_client_slot) game.free_client_slot(slot);
    // What the game queued while releasing the player goes out ahead of the notices below.
    if (game.flush_game_commands) game.flush_game_commands();

    // Only the other players see EXE_LEFTGAME; the log and the client itself get the reason as it
    // was passed in.
    std::string shown = equal_folded(reason, "EXE_DISCONNECTED") ? "EXE_LEFTGAME" : std::string(reason);
    std::string prefix;
    if (game.localized_names) {
        if (std::optional<std::vector<std::string>> names = game.localized_names()) {
            for (const std::string& n : *names) {
                // Compared with the replaced text, not the raw reason, so the prefix matches what
                // is shown.
                if (equal_folded(n, shown)) {
                    prefix.assign(1, '\x14');
                    break;
                }
            }
        }
    }
    const std::string notice = fmt::format("e \"\x15{}^7 {}{}\"", name, prefix, shown);
    // The dropped client is already in state Dropped, so it fails this test and gets neither
    // notice.
    auto in_game = [&](std::size_t i) {
        const engine::ClientConn& c = host.engine.clients[i];
        return c.in_use && (c.state == engine::ConnState::Primed || c.state == engine::ConnState::Active);
    };
    for (std::size_t i = 0; i < host.engine.clients.size(); ++i) {
        if (in_game(i)) engine::add_server_command_cod4(host, table, i, notice);
    }
    const std::string gone = fmt::format("K {}", slot);
    for (std::size_t i = 0; i < host.engine.clients.size(); ++i) {
        if (in_game(i)) engine::add_server_command_cod4(host, table, i, gone);
    }
    if (old_state == engine::ConnState::Active) {
        engine::add_server_command_cod4(host, table, slot, fmt::format("w \"{}\"", reason));
    } else {
        host.send(conn.remote, engine::make_oob_packet_cod4(fmt::format("disconnect {}", reason)));
    }
}

void drop_client_by_packet_cod4(engine::ServerHost& host, engine::ClientTable& table,
                                const DropHostCod4& game, const platform::SocketAddress& from,
                                std::span<const std::uint8_t> bytes, std::string_view reason) {
    if (bytes.size() < 6) return;
    std::optional<std::size_t> slot = engine::match_sending_client(
        host.engine.clients,
        [](const engine::ClientConn& c) -> std::optional<engine::ClientKey> {
            if (!c.in_use) return std::nullopt;
            return engine::ClientKey{c.remote, c.qport};
        },
        from, bytes);
    if (slot) drop_client_cod4(host, table, game, *slot, reason);
}

}  // namespace brov::hosts::cod4
