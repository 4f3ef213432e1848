/*
 * Joins the shared server engine to the CoD4 level and client code: the engine calls the host for
 * each packet and each step of a tick, and most methods pass the call on with the host's client
 * table and slots. Level state exists only while `running_level` is set, so several steps choose
 * between it and the host's own state. What the level's scripts produce is collected into an
 * outbox and flushed to clients, the game log and the server's console. Hooks that hold the host's
 * address are bound after construction and again after every move.
 */
#include "hosts/cod4/host.h"
#include "hosts/cod4/snapshots.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "engine/cvars.h"
#include "engine/frame.h"
#include "engine/main_loop.h"
#include "engine/masters.h"
#include "game/cod4/level.h"
#include "game/host/level_state.h"
#include "hosts/cod4/bots/admin.h"
#include "hosts/cod4/client_msg.h"
#include "hosts/cod4/configstrings.h"
#include "hosts/cod4/cycle/level_load.h"
#include "hosts/cod4/oob.h"
#include "hosts/cod4/par_section_host.h"
#include "hosts/frame_steps.h"
#include "hosts/server_host.h"

namespace brov::hosts::cod4 {

// The client table and `slots` take their sizes from the engine's client list, because one slot
// number indexes all three. Without a level side handed in, the host makes its own
// `Cod4CycleLevel`. Binding comes last, when the members the hooks reach are in place.
Cod4Host::Cod4Host(engine::ServerHost server, brov::cod4::Cod4Install install_record,
                   std::unique_ptr<Cod4LevelSide> level_side)
    : engine::ServerHost(std::move(server)) {
    install = std::move(install_record);
    level = level_side ? std::move(level_side) : std::make_unique<Cod4CycleLevel>();
    map_name = engine::cvar_string_or(cvars, "mapname", "");
    gametype = engine::cvar_string_or(cvars, "g_gametype", "");
    host_name = engine::cvar_string_or(cvars, "sv_hostname", "");
    // The id byte counts level loads in its high nibble from the first one.
    engine.server_id = 0;
    table = engine::new_client_table(engine.clients.size(), net::NETCHAN_COD4);
    slots.resize(engine.clients.size());
    install_game_side_cod4(*this);
    bind_to_self();
}

// Each cast hands over only one base part of `other`, so the second move still finds its fields
// whole. The moved hooks would still point at `other`, hence the new binding.
Cod4Host::Cod4Host(Cod4Host&& other) noexcept
    : engine::ServerHost(std::move(static_cast<engine::ServerHost&>(other))),
      Cod4HostFields(std::move(static_cast<Cod4HostFields&>(other))) {
    bind_to_self();
}

// Has the same need as the move constructor: the hooks taken from `other` hold its address and
// must be replaced before anything calls them.
Cod4Host& Cod4Host::operator=(Cod4Host&& other) noexcept {
    static_cast<engine::ServerHost&>(*this) = std::move(static_cast<engine::ServerHost&>(other));
    static_cast<Cod4HostFields&>(*this) = std::move(static_cast<Cod4HostFields&>(other));
    bind_to_self();
    return *this;
}

// Call this whenever the object gets a new address. The drop hook captures a bare `this`, which
// does not follow a move.
void Cod4Host::bind_to_self() {
    bind_game_side_cod4(*this);
    table.hooks.drop = [this](std::size_t slot, std::string_view reason) {
        // `drop_side()` is built at the moment of the drop, so it reflects whether a level is
        // running then and not when the hook was bound.
        drop_client_cod4(*this, table, drop_side(), slot, reason);
    };
}

std::optional<std::string_view> Cod4Host::serverinfo() const { return configstring_serverinfo(*this); }

void Cod4Host::connectionless(const platform::SocketAddress& from, std::span<const std::uint8_t> bytes,
                              const engine::PacketTimes& times) {
    oob_forward_cod4(*this, from, bytes, times);
}

void Cod4Host::client_packet(const platform::SocketAddress& from, std::span<const std::uint8_t> bytes,
                             const engine::PacketTimes& times) {
    client_command_forward_cod4(*this, from, bytes, times);
}

void ServedPacketHandlersCod4::out_of_band(Cod4Host& host, const platform::SocketAddress& from,
                                           std::span<const std::uint8_t> payload,
                                           const engine::PacketTimes& times) {
    handle_oob_cod4(host, from, payload, times.arrival);
}

void oob_forward_cod4(Cod4Host& host, const platform::SocketAddress& from, std::span<const std::uint8_t> bytes,
                      const engine::PacketTimes& times) {
    if (host.killed) return;
    // The packet entry only hands over datagrams that carry the marker.
    host.handlers->out_of_band(host, from, bytes.subspan(4), times);
}

void client_command_forward_cod4(Cod4Host& host, const platform::SocketAddress& from,
                                 std::span<const std::uint8_t> bytes, const engine::PacketTimes& times) {
    if (host.killed) return;
    // Unlike the out-of-band path, the datagram is passed on whole.
    host.handlers->client_packet(host, from, bytes, times);
}

void Cod4Host::drop_sending_client(const platform::SocketAddress& from, std::span<const std::uint8_t> bytes) {
    drop_client_by_packet_cod4(*this, table, drop_side(), from, bytes, "server error");
}

void Cod4Host::command_step() {
    engine::run_console_lines_cod4(*this);
    // Comes after the console lines, since one of them may be what sets `quitting`; the log is
    // then closed within the same step.
    if (quitting) close_game_log_cod4(*this);
}

// With a level running, its unwritten lines go out first and the closing time is the level
// clock's. Without one there are no lines and the server's time is used.
void close_game_log_cod4(Cod4Host& host) {
    std::vector<engine::PendingLogLine> lines;
    std::int32_t time = host.server_time;
    if (host.running_level) {
        brov::game::level::LevelState& state = *host.running_level->state;
        lines = std::move(state.outgoing.game_log);
        // A moved-from vector may hold anything, so it is cleared to keep the lines from being
        // written a second time.
        state.outgoing.game_log.clear();
        time = state.level_clock.time;
    }
    engine::gamelog_shutdown(host.game_log, lines, time, "ShutdownGame:");
}

void Cod4Host::frame(platform::Instant, std::uint32_t frames) { engine::server_frame(*this, frames); }

// The answer changes when a level starts or ends, so callers should ask again and not hold the
// reference across a level change.
CvarStore& Cod4Host::cvars_in_use() { return running_level ? running_level->state->cvars() : cvars; }

const CvarStore& Cod4Host::cvars_in_use() const { return running_level ? running_level->state->cvars() : cvars; }

DropHostCod4 Cod4Host::drop_side() {
    DropHostCod4 side;
    // A value fixed at this moment, while the callback below looks at `running_level` again when
    // it runs, as the level may have gone by then.
    side.game_loaded = running_level != nullptr;
    side.free_client_slot = [this](std::size_t slot) {
        if (running_level) brov::game::cod4::free_client_slot_cod4(*running_level, static_cast<std::uint32_t>(slot));
    };
    side.flush_game_commands = [this] { flush_game_commands_cod4(); };
    return side;
}

void Cod4Host::sync_info_configstrings() {
    // Stale info is refreshed before the sync, so that the sync compares and sends the current
    // strings.
    refresh_stale_info_cod4(*this);
    engine::sync_info_configstrings_cod4(*this, table, sent_configstrings);
}

void Cod4Host::run_bots_frame() { run_bot_admin_cod4(*this); }

void Cod4Host::calc_pings() { engine::calc_pings_cod4(*this, table); }

bool Cod4Host::run_game_frame() {
    run_game_frame_cod4(*this);
    return true;
}

void Cod4Host::check_timeouts() { check_timeouts_cod4(*this); }

bool Cod4Host::client_due(std::size_t slot) const { return engine::client_due_cod2_cod4(*this, table, slot); }

std::optional<engine::OutgoingPacket> Cod4Host::next_fragment(std::size_t slot) {
    return engine::next_fragment_cod4(*this, table, slot);
}

void Cod4Host::send_client_snapshot(std::size_t slot, SnapshotWorldCod4& world) {
    snapshot_world_cod4(*this, slot, world);
}

void Cod4Host::master_heartbeat() { engine::heartbeat_cod4(*this); }

std::int32_t Cod4Host::frame_msec() const {
    // At least 1, so a rate that works out to 0 ms still gives a usable frame length. The
    // remainder, second in the pair, is dropped here.
    return std::max<std::int32_t>(1, engine::frame_msec_and_remainder_cod4(cvars_in_use()).first);
}

// The level frame itself moves the level clock on.
void Cod4Host::set_level_rate(std::int32_t fps, std::int32_t frame_length, std::int32_t) {
    brov::game::cod4::HostState& state = brov::game::cod4::cod4_host_state(*running_level->state);
    state.fps = fps;
    state.frame_msec = frame_length;
}

void Cod4Host::run_level_frame_cod4(std::int32_t server_time) {
    // The section lasts for the whole level frame and ends by its destructor, also when the frame
    // is left by an exception.
    const brov::game::cod4::ScopedFrameSectionCod4 section(par_section_host_cod4());
    brov::game::cod4::run_level_frame_cod4(*running_level, server_time, *level_frame_steps);
}

// The outbox only points into the level's state, the host's log and the caller's `console`, so it
// must be used up before any of them goes away. Without a level it is returned as made, with
// nothing attached.
engine::GameOutbox level_outbox_cod4(Cod4Host& host, std::vector<std::string>& console) {
    engine::GameOutbox outbox;
    if (!host.running_level) return outbox;
    brov::game::level::LevelState& state = *host.running_level->state;
    outbox.configstrings = &state.own.configstrings;
    outbox.commands = &state.outgoing.commands;
    outbox.game_log_lines = &state.outgoing.game_log;
    outbox.game_log = &host.game_log;
    // The scripts' level ends and restarts, their kicks and `exec`s and a
    // passed vote reach the server's command queue, which runs them at the
    // next tick.
    platform::CommandQueue& lines = state.console_commands();
    if (!lines.empty()) {
        // Lines are added after whatever `console` already holds, in queue order. The queue is
        // cleared next, because moving the strings out leaves their emptied entries behind.
        std::move(lines.begin(), lines.end(), std::back_inserter(console));
        lines.clear();
    }
    outbox.console = &console;
    return outbox;
}

void Cod4Host::flush_game_commands_cod4() {
    if (!running_level) return;
    // Declared here so that it outlives the outbox, which keeps its address during the flush.
    std::vector<std::string> console;
    engine::flush_game_commands_cod4(*this, table, sent_configstrings, level_outbox_cod4(*this, console));
}

// Resets the three records that share a slot number together. Leaving one out would let the slot's
// next client start with the state of the last one.
void free_connection_cod4(Cod4Host& host, std::size_t slot) {
    brov::at(host.engine.clients, slot) = engine::ClientConn{};
    brov::at(host.table.slots, slot) = engine::ClientNet(net::NETCHAN_COD4);
    brov::at(host.slots, slot) = Cod4Slot{};
}

void install_sender_cod4(Cod4Host& host, platform::SendDatagramFn sender) {
    host.sender.emplace(std::move(sender));
}

void set_script_dir_cod4(Cod4Host& host, std::filesystem::path dir) { host.script_dir = std::move(dir); }

Status start_level_cod4_setup(Cod4Host& host, const brov::cod4::Cod4Install& install) {
    // The level side may have a cvar store of its own for the game; a null answer means the host's
    // store is used.
    CvarStore* game = host.level->game_cvars(host);
    CvarStore& store = game ? *game : host.cvars;
    const Cvar* fs_game = cvar_find(store, "fs_game");
    // The folded value is a copy, so it stays valid while `set_cvar` changes the store that
    // `fs_game` points into. A missing cvar counts as an empty name, and is then written as one.
    std::string lowered = fs_game ? fold_name(fs_game->value) : std::string();
    engine::set_cvar(store, "fs_game", lowered);
    // Works on a copy, since `install` is const and may be the host's own record, which is
    // replaced below.
    brov::cod4::Cod4Install with_mod = install;
    brov::cod4::fs_game_mod_name(lowered, with_mod);
    host.install = std::move(with_mod);
    // Runs last, so the load sees the folded `fs_game` and the install with its mod. If it fails,
    // both changes stay in place and the error goes to the caller.
    return host.level->level_load_cod4(host);
}

}  // namespace brov::hosts::cod4
