/*
 * Builds and sends what one CoD4 client receives in a frame. send_client_messages_cod4 reads the
 * settings, takes the game's player state or a placeholder, and writes reliable commands, snapshot
 * and download blocks into one buffer in that order. It then opens a ping sample and hands the
 * buffer to the rate control. The position words and the command time that client moves leave in
 * the slot decide how the snapshot carries the origin. The other functions are the pieces of that
 * path and small services for the rest of the host.
 */
#include "hosts/cod4/client_msg.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdlib>

#include "base/internal_error.h"
#include "engine/cvars.h"
#include "engine/frame.h"
#include "engine/game_traits.h"
#include "engine/reliable.h"
#include "game/cod4/pmove_wire.h"
#include "game/host/level_state.h"
#include "hosts/cod4/host.h"
#include "net/connectionless.h"

namespace brov::hosts::cod4 {

namespace {

constexpr std::size_t CONFIGSTRING_12_COD4 = 12;
// The square of 0.1 units, so that the distance check needs no square root.
constexpr float ARCHIVE_DISTANCE_SQUARED_COD4 = 0.0099999998f;
constexpr std::int32_t DOWNLOAD_BLOCK_BYTES_COD4 = 2048;

std::int32_t cvar_int_of(Cod4Host& host, std::string_view name) {
    return parse_int_lenient(cvar_string_cod4(host, name));
}

// One float of "standard float syntax" at the head of `word`, none when the
// word is no number.
std::optional<float> float_word_cod4(std::string_view word) {
    float value = 0.0f;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word has to be consumed: "1.5x" parses as 1.5 but stops before the x and counts as
    // no number. A value outside the range of a float is refused too.
    if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return value;
}

}  // namespace

// Returns a copy, so the text stays valid when the cvar changes later.
std::string cvar_string_cod4(Cod4Host& host, std::string_view name) {
    const Cvar* cvar = cvar_find(host.cvars_in_use(), name);
    return cvar ? cvar->value : std::string();
}

void write_server_command_cod4(net::MsgBuf& msg, std::int32_t sequence, std::string_view text) {
    engine::write_server_command_entry(msg, sequence, text);
}

std::vector<std::vector<std::uint8_t>> send_server_message_cod4(Cod4Host& host, std::size_t slot,
                                                                 const net::MsgBuf& message) {
    if (slot >= host.engine.clients.size() || !host.engine.clients[slot].in_use) {
        internal_error("a message to a free CoD4 slot");
    }
    using Traits = engine::GameTraits<GameKind::Cod4>;
    const Traits::HuffmanCode* code = engine::message_code<GameKind::Cod4>(host.engine.huffman);
    // The code is dereferenced right below, so this relies on internal_error not returning.
    if (!code) internal_error(Traits::NO_CODE);
    return Traits::finish_message(host.table.slots[slot].chan,
                                  static_cast<std::uint32_t>(host.slots[slot].last_client_command), message.bytes,
                                  *code);
}

std::array<float, 3> configstring_12_floats_cod4(std::span<const std::string> configstrings) {
    if (configstrings.size() <= CONFIGSTRING_12_COD4) internal_error("a CoD4 configstring table of under 13 strings");
    // Starts as zeros, so components that are not reached stay 0: "1 2 x 4" gives 1, 2, 0.
    std::array<float, 3> out{};
    std::string_view text = configstrings[CONFIGSTRING_12_COD4];
    std::size_t filled = 0;
    while (filled < out.size()) {
        const std::size_t start = text.find_first_not_of(" \t\n\r\f\v");
        if (start == std::string_view::npos) break;
        text.remove_prefix(start);
        // For the last word the search finds no blank and returns npos; the minimum turns that
        // into the text's length, which keeps remove_prefix within bounds.
        const std::size_t stop = std::min(text.find_first_of(" \t\n\r\f\v"), text.size());
        const std::optional<float> value = float_word_cod4(text.substr(0, stop));
        if (!value) break;
        out[filled++] = *value;
        text.remove_prefix(stop);
    }
    return out;
}

std::int32_t download_blocks_per_message_cod4(std::int32_t rate, std::int32_t max_rate, std::int32_t interval) {
    // 64-bit, because rate times interval can exceed 32 bits.
    std::int64_t limited = rate;
    // A limit below 1000 counts as 1000, negative values included; only 0 switches the limit off.
    if (max_rate != 0) limited = std::min<std::int64_t>(limited, std::max(1000, max_rate));
    // Whole blocks in the interval's bytes plus one. Rate 100000 at 50 ms is 5000 bytes, and (5000
    // + 2048) / 2048 gives 3; rate 25000 is 1250 bytes and gives 1.
    const std::int64_t blocks = (limited * interval / 1000 + DOWNLOAD_BLOCK_BYTES_COD4) / DOWNLOAD_BLOCK_BYTES_COD4;
    // At least one block is allowed, so a download advances even at rate 0.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(blocks, 1, INT32_MAX));
}

brov::cod4::PlayerStateWireCod4 placeholder_player_state_cod4(const Cod4Host& host, std::size_t slot,
                                                              std::int32_t interval) {
    using brov::game::cod4::ps_slot_cod4;
    brov::cod4::PlayerStateWireCod4 player = brov::cod4::new_player_state_cod4();
    brov::cod4::PlayerStateSlots& ps = player.ps;
    // Subtracted in 64 bits so that an early server time cannot wrap. With server time 1000,
    // interval 50 and a last usercmd at 980, commandTime becomes 980 and not 950.
    const std::int64_t since = std::int64_t{host.server_time} - interval;
    const std::int64_t last_run = brov::at(host.slots, slot).last_usercmd_time;
    ps[ps_slot_cod4("commandTime")] = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::max(since, last_run)));
    // The view angles and the delta angles both hold the fixed view.
    const brov::game::cod4::SpawnPointCod4& view = host.intermission_view;
    constexpr std::array<std::size_t, 3> ORIGIN{ps_slot_cod4("origin[0]"), ps_slot_cod4("origin[1]"),
                                                ps_slot_cod4("origin[2]")};
    constexpr std::array<std::size_t, 3> VIEW{ps_slot_cod4("viewangles[0]"), ps_slot_cod4("viewangles[1]"),
                                              ps_slot_cod4("viewangles[2]")};
    constexpr std::array<std::size_t, 3> DELTA{ps_slot_cod4("delta_angles[0]"), ps_slot_cod4("delta_angles[1]"),
                                               ps_slot_cod4("delta_angles[2]")};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        // The slots are raw 32-bit words: floats are stored as their bit pattern, integers as they
        // are. A plain conversion would put a wrong value on the wire.
        ps[ORIGIN[axis]] = std::bit_cast<std::uint32_t>(view.origin[axis]);
        ps[VIEW[axis]] = std::bit_cast<std::uint32_t>(view.angles[axis]);
        ps[DELTA[axis]] = std::bit_cast<std::uint32_t>(view.angles[axis]);
    }
    ps[ps_slot_cod4("eFlags")] = 2;
    ps[ps_slot_cod4("moveSpeedScaleMultiplier")] = std::bit_cast<std::uint32_t>(1.0f);
    ps[ps_slot_cod4("throwBackGrenadeOwner")] = 1023;
    ps[ps_slot_cod4("viewlocked_entNum")] = 1023;
    ps[ps_slot_cod4("gravity")] = 800;
    ps[ps_slot_cod4("dofNearBlur")] = std::bit_cast<std::uint32_t>(6.0f);
    ps[ps_slot_cod4("dofFarBlur")] = std::bit_cast<std::uint32_t>(1.8f);
    // The snapshot code reads this number back to leave the client's own entity out.
    ps[ps_slot_cod4("clientNum")] = static_cast<std::uint32_t>(slot);
    ps[ps_slot_cod4("pm_type")] = 4;
    // Works on the angles in the slots, so it has to run after they are filled.
    brov::cod4::quantize_ps_angles_cod4(ps);
    return player;
}

bool client_archive_flag_cod4(bool client_archive, const std::array<std::uint32_t, 4>& reported,
                              const brov::cod4::PlayerStateSlots& ps) {
    using brov::game::cod4::ps_slot_cod4;
    if (!client_archive) return true;
    float distance = 0.0f;
    constexpr std::array<std::size_t, 3> ORIGIN{ps_slot_cod4("origin[0]"), ps_slot_cod4("origin[1]"),
                                                ps_slot_cod4("origin[2]")};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        // The first three reported words are the bits of the client's position, the fourth is its
        // command time.
        const float d = std::bit_cast<float>(reported[axis]) - game::cod4::slot_float(ps, ORIGIN[axis]);
        distance += d * d;
    }
    const bool same_time = reported[3] == ps[ps_slot_cod4("commandTime")];
    // Being off by 0.05 on each axis gives 0.0075 and passes; 0.06 gives 0.0108 and asks for the
    // whole position. Written as a negated "within", so a NaN among the client's words also ends
    // in true.
    return !(distance <= ARCHIVE_DISTANCE_SQUARED_COD4 && same_time);
}

void send_client_messages_cod4(Cod4Host& host, std::size_t slot, std::span<const brov::cod4::ClientStateCod4> clients,
                               const brov::cod4::EntityMapCod4& visible) {
    // An empty hidden list makes the shared version send all given entities except the viewer's
    // own.
    send_client_messages_cod4(host, slot, clients, visible, {});
}

void send_client_messages_cod4(Cod4Host& host, std::size_t slot, std::span<const brov::cod4::ClientStateCod4> clients,
                               const brov::cod4::EntityMapCod4& states, std::span<const std::uint32_t> hidden) {
    using brov::game::cod4::ps_slot_cod4;
    const std::int32_t interval = engine::frame_msec_cod4(host.cvars_in_use());
    const bool client_archive = cvar_int_of(host, "sv_clientArchive") != 0;
    const std::int32_t max_rate = cvar_int_of(host, "sv_maxRate");
    const engine::DownloadSettings downloads = engine::download_settings(host.cvars_in_use());
    const std::array<float, 3> floats = configstring_12_floats_cod4(host.configstrings.table);

    // A copy of the record's player state, which may be moved into the frame below without
    // touching the level's own. It stays empty when no level runs or the record has no player.
    std::optional<brov::cod4::PlayerStateWireCod4> game_player;
    if (host.running_level) {
        const brov::game::cod4::HostState& state = brov::game::cod4::cod4_host_state(*host.running_level->state);
        if (slot < state.client_records.size()) game_player = state.client_records[slot].player;
    }
    engine::ClientConn& conn = brov::at(host.engine.clients, slot);
    if (!conn.in_use) return;
    engine::ClientNet& net = brov::at(host.table.slots, slot);
    Cod4Slot& cod4 = brov::at(host.slots, slot);
    net::MsgBuf msg;
    if (conn.state == engine::ConnState::Active || conn.state == engine::ConnState::Dropped) {
        // Each command's wire bytes were made once, when it was queued.
        engine::write_reliable_commands(msg, net.ring);
        brov::cod4::SnapshotFrameCod4 frame;
        frame.server_time = static_cast<std::uint32_t>(host.server_time);
        frame.reference_origin = floats;
        frame.player = game_player ? std::move(*game_player) : placeholder_player_state_cod4(host, slot, interval);
        // Taken from the player state and not from the slot: when that state carries another
        // client's number, it is that client's entity that is left out.
        const std::uint32_t viewer = frame.player.ps[ps_slot_cod4("clientNum")];
        frame.entities.reserve(states.size());
        // Walks the hidden list alongside the states, moving forward only, so both have to be in
        // ascending order. Hidden 3 and 7 against states 2, 3, 5 and 7 leaves 2 and 5.
        auto next_hidden = hidden.begin();
        for (const auto& [number, state] : states) {
            while (next_hidden != hidden.end() && *next_hidden < number) ++next_hidden;
            if (next_hidden != hidden.end() && *next_hidden == number) continue;
            if (number != viewer) frame.entities.push_back(state);
        }
        frame.clients.assign(clients.begin(), clients.end());
        // Has to follow the choice of the player state, since it compares the client's last
        // reported words with exactly the state being sent.
        const bool archive = client_archive_flag_cod4(client_archive, cod4.move_words, frame.player.ps);
        engine::write_client_message<GameKind::Cod4>(msg, conn, net, frame, host.snapshot_flags,
                                                     engine::SnapshotWriterCod4{&host.baselines, archive});
    }
    if (conn.state != engine::ConnState::Dropped && !cod4.download.name.empty()) {
        const std::int32_t blocks = download_blocks_per_message_cod4(net.rate, max_rate, net.snapshot_interval);
        const std::optional<std::string_view> www = net::info_value_for_key(conn.userinfo, "cl_wwwDownload");
        // A missing key or "0" means no; any other value counts as yes.
        const bool client_www = www && *www != "0";
        // Stands in for a host without a download source and finds no file for any name.
        const engine::DownloadFileSource none = [](std::string_view) { return std::optional<fs::DiskFile>(); };
        engine::begin_download_cod4(cod4.download, msg, host.server_time, blocks, downloads, client_www,
                                    host.download_source ? host.download_source : none);
    }
    // Indexed by the number this message goes out under, so it is taken before the transmit. The
    // unsigned cast keeps the index from going negative.
    engine::PingSample& sample = net.ping_samples[static_cast<std::uint32_t>(net.chan.outgoing_sequence) %
                                                  engine::PING_SAMPLES];
    sample.sent = host.server_time;
    // -1 means not acknowledged yet; run_client_moves_cod4 puts the server time here when a move
    // acknowledges this message.
    sample.acknowledged = -1;
    engine::apply_client_rate_cod4(host, host.table, slot, msg, static_cast<std::uint32_t>(cod4.last_client_command));
}

}  // namespace brov::hosts::cod4
