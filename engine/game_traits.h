#pragma once
// What the connection engine does differently for each game, one traits
// struct per game. The routines the games share (`connect<G>`,
// `build_server<G>`, `write_client_message<G>` …) are written once over the
// game and read these instead of testing the game at run time; a process
// serves one game, so nothing of the others is reached. CoD1's traits hold
// what its connections share with the engine (channel, command ring and
// text limits; its states are the engine's `ConnState`); its snapshots and
// messages are its host's own, so they name no message writer.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "base/game_kind.h"
#include "cod2/net/delta.h"
#include "cod4/net/huffman.h"
#include "cod4/net/wire.h"
#include "engine/configstrings.h"
#include "engine/cvars.h"
#include "engine/masters.h"
#include "engine/reliable.h"
#include "engine/stock_cvars.h"
#include "net/huffman.h"
#include "net/msg.h"
#include "net/netchan.h"

namespace brov::engine {

// What the snapshot writers need besides the frames.
struct SnapshotWriterCod2 {
    const cod2::Baselines* baselines = nullptr;
    std::size_t padding = 0;
};
struct SnapshotWriterCod4 {
    const cod4::EntityMapCod4* baselines = nullptr;
    bool full_origin = false;
};

template <GameKind G>
struct GameTraits;

template <>
struct GameTraits<GameKind::Cod1> {
    static constexpr GameKind GAME = GameKind::Cod1;
    static constexpr std::string_view NAME = "cod1";
    static constexpr const net::NetchanConfig& NETCHAN = net::NETCHAN_COD1;
    // The reliable commands a client may have unacknowledged.
    static constexpr std::int32_t RING_SIZE = RING_SIZE_COD1;
    // The bytes of an out-of-band line that are read, of a server command
    // that are sent, and of a client name.
    static constexpr std::size_t OOB_LINE_LIMIT = 1023;
    static constexpr std::size_t SERVER_COMMAND_LIMIT = 1023;
    static constexpr std::size_t NAME_BYTES = 32;
};

template <>
struct GameTraits<GameKind::Cod2> {
    static constexpr GameKind GAME = GameKind::Cod2;
    // The word that starts the game's server lines.
    static constexpr std::string_view NAME = "cod2";
    // The "protocol" a connect must carry, and the version the refusal names.
    static constexpr std::int32_t PROTOCOL = 118;
    static constexpr std::string_view VERSION = "1.3";
    static constexpr std::string_view DEFAULT_MASTER = DEFAULT_MASTER_COD2;
    static constexpr std::uint16_t MASTER_PORT = 20710;
    static constexpr const net::NetchanConfig& NETCHAN = net::NETCHAN_COD2;
    // CoD2 keeps `sv_privateClients` slots for `sv_privatePassword`, and
    // reads a `g_password` of "none" (any case) as no password.
    static constexpr bool PRIVATE_SLOTS = true;
    static constexpr bool PASSWORD_NONE_IS_OPEN = true;

    using HuffmanCode = net::HuffmanCode;
    using Frame = cod2::SnapshotFrame;
    using SnapshotWriter = SnapshotWriterCod2;
    static constexpr std::string_view NO_CODE = "a client message without the message code";

    static const ConfigStringLayout& layout() { return cs_layout_cod2(); }
    static void apply_stock_cvars(CvarStore& cvars) { apply_cod2_stock_cvars(cvars); }
    // An out-of-band datagram: FF FF FF FF and `text` as Latin-1 ("." above U+00FF).
    static std::vector<std::uint8_t> oob_packet(std::string_view text);
    static std::shared_ptr<const HuffmanCode> shared_code();
    // The message finished with op 7, Huffman-coded and cut into datagrams.
    static std::vector<std::vector<std::uint8_t>> finish_message(net::Netchan& chan, std::uint32_t ack,
                                                                 std::span<const std::uint8_t> message,
                                                                 const HuffmanCode& code) {
        return net::finish_server_message(chan, ack, message, 7, code);
    }
    // The same into `out`, as `net::finish_server_message_into` fills it;
    // the count of datagrams.
    static std::size_t finish_message_into(net::Netchan& chan, std::uint32_t ack,
                                           std::span<const std::uint8_t> message, const HuffmanCode& code,
                                           std::vector<std::vector<std::uint8_t>>& out) {
        return net::finish_server_message_into(chan, ack, message, 7, code, out);
    }
    static void write_snapshot(net::MsgBuf& msg, const Frame* base, std::uint8_t delta_count, std::uint8_t flags,
                               const Frame& snapshot, const SnapshotWriter& writer) {
        static const cod2::Baselines none;
        cod2::write_snapshot_cod2(msg, base, delta_count, flags, snapshot, writer.baselines ? *writer.baselines : none,
                                  writer.padding);
    }
};

template <>
struct GameTraits<GameKind::Cod4> {
    static constexpr GameKind GAME = GameKind::Cod4;
    static constexpr std::string_view NAME = "cod4";
    static constexpr std::int32_t PROTOCOL = 6;
    static constexpr std::string_view VERSION = "1.7";
    static constexpr std::string_view DEFAULT_MASTER = DEFAULT_MASTER_COD4;
    static constexpr std::uint16_t MASTER_PORT = 20810;
    static constexpr const net::NetchanConfig& NETCHAN = net::NETCHAN_COD4;
    static constexpr bool PRIVATE_SLOTS = false;
    static constexpr bool PASSWORD_NONE_IS_OPEN = false;

    using HuffmanCode = cod4::Cod4HuffmanCode;
    using Frame = cod4::SnapshotFrameCod4;
    using SnapshotWriter = SnapshotWriterCod4;
    static constexpr std::string_view NO_CODE = "a CoD4 client message without the CoD4 message code";

    static const ConfigStringLayout& layout() { return cs_layout_cod4(); }
    static void apply_stock_cvars(CvarStore& cvars) { apply_cod4_stock_cvars(cvars); }
    // An out-of-band datagram: FF FF FF FF and the bytes of `text` unchanged.
    static std::vector<std::uint8_t> oob_packet(std::string_view text);
    static std::shared_ptr<const HuffmanCode> shared_code();
    static std::vector<std::vector<std::uint8_t>> finish_message(net::Netchan& chan, std::uint32_t ack,
                                                                 std::span<const std::uint8_t> message,
                                                                 const HuffmanCode& code) {
        return net::finish_server_message_with(chan, ack, message, 7, [&](std::span<const std::uint8_t> plain) {
            return cod4::huffman_encode_cod4(code, plain);
        });
    }
    static void write_snapshot(net::MsgBuf& msg, const Frame* base, std::uint8_t delta_count, std::uint8_t flags,
                               const Frame& snapshot, const SnapshotWriter& writer) {
        static const cod4::EntityMapCod4 none;
        cod4::write_snapshot_cod4(writer.full_origin, msg, base, snapshot, flags, delta_count,
                                  writer.baselines ? *writer.baselines : none);
    }
};

// The message code a record holds: its game's, shared by every record of
// that game (none in a record built without a game).
using MessageCode =
    std::variant<std::shared_ptr<const net::HuffmanCode>, std::shared_ptr<const cod4::Cod4HuffmanCode>>;

// The code of game `G` in `code`; null when `code` holds none or another
// game's.
template <GameKind G>
const typename GameTraits<G>::HuffmanCode* message_code(const MessageCode& code) {
    const auto* held = std::get_if<std::shared_ptr<const typename GameTraits<G>::HuffmanCode>>(&code);
    return held ? held->get() : nullptr;
}

}  // namespace brov::engine
