#pragma once
// The frame driver: once per tick, with the number of game frames due, the
// game's head steps, the frames, and the per-tick network work (timeouts,
// each due client's message, the snapshot archive, the master heartbeat).
// One routine for the three games, written against a `FrameHost`
// (engine/host.h); CoD1 and CoD2 run the network work once per tick after
// the frames, CoD4 after every frame. The trace lines keep the retail
// server's step names, which is what a reader of a tick trace compares.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "base/game_kind.h"
#include "engine/clients.h"
#include "engine/cvars.h"
#include "engine/game.h"
#include "engine/host.h"
#include "engine/oob.h"
#include "platform/tick_profile.h"
#include "platform/tick_trace.h"

namespace brov::engine {

// The CoD2 and CoD4 due test: in use, not a bot, and its time has come.
inline bool client_due_cod2_cod4(const ServerHost& host, const ClientTable& table, std::size_t slot) {
    const ClientConn& conn = brov::at(host.engine.clients, slot);
    return conn.in_use && !conn.bot && host.server_time >= brov::at(table.slots, slot).next_snapshot_time;
}

namespace detail {

template <FrameHost Host>
void message_step(Host& host) {
    typename Host::WorkingSet working{};
    if constexpr (Host::GAME == GameKind::Cod1) working = host.prepare_messages();
    const std::size_t count = host.client_slots();
    // CoD4's snapshots wait for every due client's fragments; the list keeps
    // its room from frame to frame (it runs up to 1,000 frames a second).
    thread_local std::vector<std::size_t> deferred;
    deferred.clear();
    for (std::size_t slot = 0; slot < count; ++slot) {
        if (!host.client_due(slot)) continue;
        if (std::optional<OutgoingPacket> fragment = host.next_fragment(slot)) {
            platform::tick_trace("SV_SendClientMessages fragment slot {}", slot);
            host.outgoing.push_back(std::move(*fragment));
            continue;
        }
        if constexpr (Host::GAME == GameKind::Cod4) {
            deferred.push_back(slot);
        } else {
            platform::tick_trace("SV_SendClientSnapshot slot {}", slot);
            host.send_client_snapshot(slot, working);
        }
    }
    if constexpr (Host::GAME == GameKind::Cod4) {
        for (std::size_t slot : deferred) {
            platform::tick_trace("SV_SendClientSnapshot slot {}", slot);
            host.send_client_snapshot(slot, working);
        }
    }
    if constexpr (Host::GAME == GameKind::Cod1) {
        host.archive_client_snapshot(working);
    } else {
        host.finish_messages(working);
    }
}

template <FrameHost Host>
void network_tail(Host& host) {
    platform::tick_trace("SV_CheckTimeouts");
    {
        platform::ProfileScope span("timeouts");
        host.check_timeouts();
    }
    platform::tick_trace("SV_SendClientMessages");
    {
        platform::ProfileScope span("messages");
        message_step(host);
    }
}

template <FrameHost Host>
void bots_step(Host& host) {
    platform::ProfileScope span("head/bots");
    host.run_bots_frame();
}

template <FrameHost Host>
void pings_step(Host& host) {
    platform::tick_trace("SV_CalcPings");
    platform::ProfileScope span("head/pings");
    host.calc_pings();
}

template <FrameHost Host>
void configstrings_step(Host& host) {
    platform::tick_trace("SV_SetConfigstring 0/1/mirror");
    platform::ProfileScope span("head/configstrings");
    host.sync_info_configstrings();
}

template <FrameHost Host>
void heartbeat_step(Host& host) {
    platform::tick_trace("SV_MasterHeartbeat");
    platform::ProfileScope span("heartbeat");
    host.master_heartbeat();
}

}  // namespace detail

// One tick's frames (SV_Frame in the retail server): the head steps, the
// `frames` game frames and the network work, in the game's order.
template <FrameHost Host>
void server_frame(Host& host, std::uint32_t frames) {
    if constexpr (Host::GAME == GameKind::Cod1) {
        platform::tick_trace("SV_Frame frames {} svs {}", frames, host.time_base + host.server_time);
        if (!host.command_buffer_step()) return;
        {
            platform::ProfileScope head("head");
            detail::bots_step(host);
            detail::pings_step(host);
        }
        // A tick always runs at least one game frame: the game's clock and
        // its client thinks must not stall on a tick the loop found early.
        const std::uint32_t due = frames == 0 ? 1 : frames;
        for (std::uint32_t i = 1; i <= due; ++i) {
            host.server_time += host.frame_msec();
            {
                platform::ProfileScope span("cmds");
                host.run_client_commands();
            }
            {
                platform::ProfileScope span("frame");
                if (!host.run_game_frame()) return;
            }
            if (i < due) host.archive_snapshot();
        }
        detail::network_tail(host);
        detail::heartbeat_step(host);
    } else if constexpr (Host::GAME == GameKind::Cod2) {
        platform::tick_trace("SV_Frame frames {} svs {}", frames, host.server_time);
        // A tick with no frame due runs only the network work and the
        // heartbeat.
        if (frames > 0) {
            platform::ProfileScope head("head");
            detail::configstrings_step(host);
            detail::bots_step(host);
            detail::pings_step(host);
        }
        for (std::uint32_t i = 1; i <= frames; ++i) {
            // The server time wraps as the retail 32-bit counter does.
            host.server_time = static_cast<std::int32_t>(static_cast<std::uint32_t>(host.server_time) + 50u);
            {
                platform::ProfileScope span("frame");
                if (!host.run_game_frame()) return;
            }
            if (i < frames) host.archive_snapshot();
            host.flush_game_commands();
        }
        detail::network_tail(host);
        if (frames > 0) {
            platform::ProfileScope span("archive");
            host.archive_snapshot();
        }
        detail::heartbeat_step(host);
    } else {
        platform::tick_trace("SV_Frame frames {} svs {}", frames, host.server_time);
        {
            platform::ProfileScope head("head");
            detail::pings_step(host);
            detail::bots_step(host);
            detail::configstrings_step(host);
        }
        for (std::uint32_t i = 1; i <= frames; ++i) {
            host.server_time += host.frame_msec();
            {
                platform::ProfileScope span("frame");
                if (!host.run_game_frame()) return;
            }
            { platform::ProfileScope span("frame out"); }
            detail::network_tail(host);
            { platform::ProfileScope span("archive"); }
            detail::heartbeat_step(host);
        }
    }
}

// CoD4's frame length: 1000 / `sv_fps`, a value outside 10 to 1000 counting as 20.
std::int32_t frame_msec_cod4(const CvarStore& cvars);

// Logs the captured output of one console command: each out-of-band print
// text without its "print\n" and trailing white space, when something is left.
void log_console_output(const ConsoleCapture& capture);

// CoD2's console-line step: every queued text, split into commands, each run
// through `dispatch(command, capture)` and its output logged. Texts queued
// while it runs wait for the next tick.
template <typename Dispatch>
void run_console_lines_cod2(ServerHost& host, Dispatch&& dispatch) {
    platform::ProfileScope span("console");
    // Most ticks queue nothing; taking the empty queue would still make a
    // new one in its place.
    if (host.command_queue.empty()) return;
    platform::CommandQueue texts = std::move(host.command_queue);
    host.command_queue.clear();
    for (const std::string& text : texts) {
        for (const std::string& command : split_command_text(text)) {
            ConsoleCapture capture;
            dispatch(std::string_view(command), capture);
            log_console_output(capture);
        }
    }
}

// The same, after destroying a level that a map change retired and the host
// still holds (`retired_level`: anything that tests true while it holds one
// and lets go with `reset()`).
template <typename Held, typename Dispatch>
void run_console_lines_cod2(ServerHost& host, Held& retired_level, Dispatch&& dispatch) {
    if (retired_level) {
        platform::ProfileScope span("drop level");
        retired_level.reset();
    }
    run_console_lines_cod2(host, std::forward<Dispatch>(dispatch));
}

}  // namespace brov::engine
