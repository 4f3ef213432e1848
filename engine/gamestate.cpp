/*
 * Builds and sends the gamestate for both games. Either send function first has gamestate_record
 * check the slot, then writes the pending reliable commands and the body into one buffer, resets
 * the client record and hands the buffer to the game's rate step. The CoD2 body is written here
 * field by field, while the CoD4 one is first assembled as a record and then passed to its own
 * writer. The reset has to come before the rate step, because it notes the outgoing sequence that
 * this message is about to use.
 */
#include "engine/gamestate.h"

#include <charconv>

#include "base/internal_error.h"
#include "base/log.h"
#include "base/text.h"
#include "cod4/net/constant_cs.h"
#include "net/codec.h"

namespace brov::engine {

namespace {

// Succeeds only when the number fills the whole word: "-8" gives -8, while "7x", "+7", an empty
// word and 2147483648 (too large for 32 bits) all give nullopt.
std::optional<std::int32_t> whole_i32(std::string_view word) {
    std::int32_t value = 0;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc{} || end != word.data() + word.size()) return std::nullopt;
    return value;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

void write_gamestate_cod2(net::MsgBuf& msg, const GamestateCod2& gamestate) {
    net::msg_write_byte(msg, 1);
    net::msg_write_long(msg, static_cast<std::uint32_t>(gamestate.reliable_sequence));
    // The map yields ascending indexes, so the same contents give the same bytes.
    for (const auto& [index, text] : gamestate.configstrings) {
        net::msg_write_byte(msg, 2);
        net::msg_write_short(msg, index);
        net::msg_write_string(msg, text);
    }
    static const std::array<std::uint32_t, cod2::ENTITY_WORDS> zero{};
    for (const auto& [number, words] : gamestate.baselines) {
        net::msg_write_byte(msg, 3);
        // Ten bits hold entity numbers up to 1023.
        net::msg_write_bits(msg, number, 10);
        net::write_state_delta(msg, cod2::ENTITY_FIELDS, net::Words(zero), net::Words(words));
    }
    net::msg_write_byte(msg, 7);
    net::msg_write_long(msg, static_cast<std::uint32_t>(gamestate.client_number));
    net::msg_write_long(msg, static_cast<std::uint32_t>(gamestate.checksum_feed));
}

namespace {

// The record's side of a gamestate, the same in both games.
void reset_after_gamestate(ClientConn& conn, ClientNet& net, std::size_t slot) {
    // Read before the send, which moves the sequence on: with 9 here the gamestate is message 9
    // and the channel then stands at 10.
    net.gamestate_message = net.chan.outgoing_sequence;
    net.delta_message = -1;
    conn.state = ConnState::Primed;
    net.pure_state = PureState::Pending;
    log::info(CONN_TARGET, "client {} gamestate, message {}", slot, net.gamestate_message);
}

// Gives references into the host's and the table's own records, so what the callers change through
// the pair stays changed. Both lookups use the same slot, since a client's state is split between
// the two lists.
std::pair<ClientConn&, ClientNet&> gamestate_record(ServerHost& host, ClientTable& table, std::size_t slot) {
    ClientConn& conn = brov::at(host.engine.clients, slot);
    ClientNet& net = brov::at(table.slots, slot);
    if (!conn.in_use) internal_error("a gamestate for a free client record");
    return {conn, net};
}

}  // namespace

void send_gamestate_cod2(ServerHost& host, ClientTable& table, std::size_t slot, const GamestateSource& source) {
    auto [conn, net] = gamestate_record(host, table, slot);
    GamestateCod2 gamestate;
    const std::vector<std::string>& cs = host.configstrings.table;
    // The upper bound keeps the cast below lossless; index 65536 would otherwise wrap to 0.
    for (std::size_t i = 0; i < cs.size() && i <= UINT16_MAX; ++i) {
        if (!cs[i].empty()) gamestate.configstrings.emplace(static_cast<std::uint16_t>(i), cs[i]);
    }
    gamestate.baselines = source.baselines;
    gamestate.checksum_feed = source.checksum_feed;
    gamestate.client_number = static_cast<std::int32_t>(slot);
    net::MsgBuf msg;
    write_reliable_commands(msg, net.ring);
    // The body names the newest command in the ring, the last one written just above: with 3
    // acknowledged out of 5, commands 4 and 5 go out and the body says 5.
    gamestate.reliable_sequence = net.ring.sequence;
    write_gamestate_cod2(msg, gamestate);
    reset_after_gamestate(conn, net, slot);
    apply_client_rate_cod2(host, table, slot, msg);
}

std::vector<std::pair<std::uint16_t, std::string>> gamestate_configstrings_cod4(const std::vector<std::string>& table) {
    std::vector<std::pair<std::uint16_t, std::string>> out;
    const std::size_t count = std::min(table.size(), COD4_GAMESTATE_INDEXES);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& text = table[i];
        auto index = static_cast<std::uint16_t>(i);
        std::optional<std::string_view> constant = cod4::constant_configstring(index);
        // An index with a constant is never tested for emptiness, so a text cleared to "" still
        // goes out when its default is not empty.
        if (constant) {
            bool same = i < COD4_CASELESS_FROM ? text == *constant : equal_folded(text, *constant);
            if (same) continue;
        } else if (text.empty()) {
            continue;
        }
        out.emplace_back(index, text);
    }
    return out;
}

std::array<std::int32_t, 3> configstring12_numbers_cod4(
    const std::vector<std::pair<std::uint16_t, std::string>>& included) {
    // An index 12 absent from the list normally means that the table's text equals the default, so
    // the default is what gets parsed.
    std::string_view text = cod4::constant_configstring(12).value_or("");
    for (const auto& [index, t] : included) {
        if (index == 12) text = t;
    }
    std::array<std::int32_t, 3> numbers{};
    std::size_t at = 0;
    for (std::size_t n = 0; n < 3; ++n) {
        while (at < text.size() && is_blank(text[at])) ++at;
        std::size_t end = at;
        while (end < text.size() && !is_blank(text[end])) ++end;
        std::optional<std::int32_t> value = whole_i32(text.substr(at, end - at));
        // "  7\t-8 x 9" gives 7, -8, 0: the loop stops at "x" and never reaches 9. Running out of
        // text stops it too, through an empty word.
        if (!value) break;
        numbers[n] = *value;
        at = end;
    }
    return numbers;
}

GamestateRecordCod4 build_gamestate_cod4(std::int32_t reliable_sequence, const std::vector<std::string>& configstrings,
                                         const cod4::EntityMapCod4& baselines, std::size_t slot,
                                         std::int32_t checksum_feed) {
    GamestateRecordCod4 record;
    // The block and the three numbers come from this one selection, so they cannot disagree.
    const std::vector<std::pair<std::uint16_t, std::string>> included = gamestate_configstrings_cod4(configstrings);
    record.configstring12 = configstring12_numbers_cod4(included);
    cod4::ConfigstringBlockCod4 block;
    block.strings.reserve(included.size());
    for (const auto& [index, text] : included) block.strings.push_back(cod4::ConfigstringCod4{index, encode_latin1(text)});
    record.wire.reliable_sequence = static_cast<std::uint32_t>(reliable_sequence);
    // The block goes in ahead of the baselines, which follow in the map's order.
    record.wire.items.emplace_back(std::move(block));
    static const cod4::EntityStateCod4 zero{};
    for (const auto& [number, state] : baselines) {
        record.wire.items.emplace_back(cod4::BaselineItemCod4{number, cod4::plan_entity_cod4(zero, state)});
    }
    record.wire.trailer[0] = static_cast<std::uint32_t>(slot);
    // A negative feed keeps its bit pattern: -2 becomes 0xFFFFFFFE.
    record.wire.trailer[1] = static_cast<std::uint32_t>(checksum_feed);
    return record;
}

void send_gamestate_cod4(ServerHost& host, ClientTable& table, std::size_t slot, const GamestateSource& source) {
    auto [conn, net] = gamestate_record(host, table, slot);
    net::MsgBuf msg;
    // The CoD4 command entry has the same bytes as the CoD2 one.
    write_reliable_commands(msg, net.ring);
    const GamestateRecordCod4 gamestate = build_gamestate_cod4(net.ring.sequence, host.configstrings.table,
                                                               source.baselines_cod4, slot, source.checksum_feed);
    cod4::write_gamestate_cod4(msg, gamestate.wire, source.baselines_cod4);
    reset_after_gamestate(conn, net, slot);
    apply_client_rate_cod4(host, table, slot, msg);
}

}  // namespace brov::engine
