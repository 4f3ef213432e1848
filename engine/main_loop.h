#pragma once
// The main loop: one routine for the three games, instantiated over each
// game's server record, a `LoopServer` (engine/host.h). One tick takes up to 256 waiting
// datagrams, runs the console and the command step, the frames that are due,
// ends the process on a fatal error, sends what was queued and waits for the
// next frame time while answering datagrams as they arrive. Replies to a
// datagram leave as soon as it has been handled.
//
// The loop is written over a network object so that tests can drive it with
// their own clock and queue: `now()`, `try_take(packet)`,
// `take_until(deadline, packet)`, `send(to, bytes)` and
// `exit_process(status)`; `LoopNetwork` is the real one. The two takes write
// the next datagram over the loop's one packet record, which hands its old
// bytes back, so a datagram's storage is reused rather than made anew.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "base/error.h"
#include "base/game_kind.h"
#include "base/log.h"
#include "base/text.h"
#include "engine/contain.h"
#include "engine/game.h"
#include "engine/host.h"
#include "platform/ctrl_c.h"
#include "platform/receive.h"
#include "platform/stdin_console.h"
#include "platform/tick_profile.h"
#include "platform/tick_trace.h"

namespace brov::engine {

inline constexpr std::string_view LOOP_TARGET = "brov_server";
inline constexpr std::uint32_t DATAGRAMS_PER_TICK = 256;
inline constexpr auto FRAME_50MS = std::chrono::milliseconds(50);
inline constexpr auto RESYNC_AFTER = std::chrono::seconds(5);
inline constexpr std::uint32_t TRACE_REPORT_FRAMES = 20;

// What the loop takes from the environment and the command line.
struct LoopSettings {
    bool trace = false;                                    // --trace
    std::optional<std::filesystem::path> tick_trace_path;  // BROV_TICK_TRACE
    std::optional<std::string> profile_ms;                 // BROV_TICK_PROFILE_MS, when valid text

    static LoopSettings from_environment(bool trace);
};

// 1000 / "sv_fps" and the remainder; a missing cvar reads as 0, and a rate
// outside 10 to 1000 counts as 20.
std::pair<std::int32_t, std::int32_t> frame_msec_and_remainder_cod4(const CvarStore& cvars);

// The frames due when the schedule stands at `next_frame` and the clock
// reads `reading`: more than 5 s behind, one frame and a schedule restarted
// at `reading`; otherwise floor(behind ms / frame ms) + 1.
struct FramesDue {
    std::uint32_t frames = 1;
    platform::Instant next_frame;
};
FramesDue frames_due(platform::Instant next_frame, platform::Instant reading, std::chrono::milliseconds frame_length);

// Milliseconds of a duration as a float: (seconds + nanoseconds / 1e9) × 1000.
float duration_ms_f32(platform::Clock::duration d);
double duration_ms_f64(platform::Clock::duration d);

// The out-of-band words of one tick's packets step, so that the slow-tick
// report can name what a flood is made of. A fixed table: the first
// OOB_TALLY_WORDS distinct words of a tick have an entry each and the rest
// share one; nothing is allocated per datagram.
class OobWordTally {
public:
    static constexpr std::size_t OOB_TALLY_WORDS = 8;
    // Longer words are kept by their first bytes, cut at a character.
    static constexpr std::size_t OOB_TALLY_WORD_BYTES = 32;

    // Counts `took` against the datagram's word; a datagram without the
    // out-of-band marker is not counted, one whose word is not UTF-8 goes to
    // the shared entry.
    void add(std::span<const std::uint8_t> datagram, platform::Clock::duration took);
    void clear();
    // "{:?} {:.1} ms (x{})" of the word that took the most time (first
    // counted on a tie), "other words" in place of the quoted word for the
    // shared entry; empty when nothing was counted.
    std::string heaviest() const;

private:
    struct Entry {
        std::array<char, OOB_TALLY_WORD_BYTES> word{};
        std::size_t length = 0;
        platform::Clock::duration total{};
        std::uint32_t count = 0;
    };
    std::array<Entry, OOB_TALLY_WORDS> entries_{};
    std::size_t used_ = 0;
    Entry other_;
};

// The slow-tick report's spans text, followed by "; packets mostly " and
// the heaviest word when the packets step took at least half the tick and
// the tally holds a word.
std::string slow_tick_spans_text(const std::string& spans, platform::Clock::duration packets_step,
                                 platform::Clock::duration tick, const OobWordTally& words);

// The real network: the main thread's socket and the inbound queue, and
// the datagrams the loop took from the socket itself while the receive
// thread held (platform::ReceiveHold), which come before anything queued
// after them.
class LoopNetwork {
public:
    explicit LoopNetwork(platform::Receiver receiver);
    ~LoopNetwork();
    LoopNetwork(const LoopNetwork&) = delete;
    LoopNetwork& operator=(const LoopNetwork&) = delete;
    platform::Instant now() const { return platform::Clock::now(); }
    // The next datagram into `into` (its old value goes back whence the
    // datagram came); false, with `into` untouched, when none is waiting.
    bool try_take(platform::InboundPacket& into) {
        if (held_next_ < held_count_) {
            using std::swap;
            swap(into, held_[held_next_++]);
            return true;
        }
        return receiver_.inbound.try_pop_into(into);
    }
    // The tick's one take of what waits on the socket while the receive
    // thread holds, at most `room` datagrams, for `try_take` to hand out;
    // false when nothing was taken. Hands the socket back to the thread.
    bool take_waiting(std::uint32_t room);
    // The instant of the loop's next tick, until which the receive thread
    // may hold.
    void hold_until(platform::Instant next_tick) {
        if (receiver_.hold) receiver_.hold->hold_until(next_tick);
    }
    // As `try_take`, waiting until `deadline`; false at the deadline. With
    // the receive thread gone, it sleeps to the deadline instead of spinning.
    bool take_until(platform::Instant deadline, platform::InboundPacket& into);
    void send(const platform::SocketAddress& to, std::span<const std::uint8_t> bytes) {
        platform::send_datagram(receiver_.socket, to, bytes);
    }
    // Sends the list in order, together.
    void send_all(std::span<const OutgoingPacket> packets) {
        for (const OutgoingPacket& p : packets) batch_.add(p.to, p.bytes);
        batch_.send(receiver_.socket);
    }
    [[noreturn]] void exit_process(int status) { platform::exit_process(status); }

private:
    platform::Receiver receiver_;
    platform::DatagramBatch batch_;
    // The datagrams of the last `take_waiting`; their byte lists are kept.
    std::vector<platform::InboundPacket> held_;
    std::size_t held_next_ = 0;
    std::size_t held_count_ = 0;
};

// The tick's take of the datagrams waiting on the socket, where the network
// has one.
template <typename Network>
bool take_waiting(Network& network, std::uint32_t room) {
    if constexpr (requires { network.take_waiting(room); }) {
        return network.take_waiting(room);
    } else {
        return false;
    }
}

template <typename Network>
void announce_next_tick(Network& network, platform::Instant next_tick) {
    if constexpr (requires { network.hold_until(next_tick); }) network.hold_until(next_tick);
}

// The most sent byte lists kept in `spare_bytes`: a frame's snapshots for a
// full server, with room for its fragments and replies. A list with more
// room than a fragment's few times over (a large reply) is let go.
inline constexpr std::size_t SPARE_BYTE_LISTS = 256;
inline constexpr std::size_t SPARE_BYTES_ROOM = 4096;

// Sends the whole `outgoing` list in order and leaves it empty, together
// when the network can (`send_all`), else one `send` at a time. The list
// keeps its room, and the sent datagrams' byte lists go to `spare_bytes`.
template <PacketServer Server, typename Network>
void send_outgoing(Server& server, Network& network) {
    std::vector<engine::OutgoingPacket> sending;
    sending.swap(server.outgoing);
    if constexpr (requires { network.send_all(std::span<const engine::OutgoingPacket>(sending)); }) {
        if (!sending.empty()) network.send_all(sending);
    } else {
        for (const engine::OutgoingPacket& p : sending) network.send(p.to, p.bytes);
    }
    for (engine::OutgoingPacket& p : sending) {
        const std::size_t room = p.bytes.capacity();
        if (server.spare_bytes.size() < SPARE_BYTE_LISTS && room != 0 && room <= SPARE_BYTES_ROOM) {
            p.bytes.clear();
            server.spare_bytes.push_back(std::move(p.bytes));
        }
    }
    sending.clear();
    if (server.outgoing.empty()) sending.swap(server.outgoing);
}

// What handling one datagram took, and the reading that ended it when the
// datagram left no reply to send: then nothing but the take of the next
// datagram comes between that reading and the next datagram's handling,
// which may count from it rather than from a reading of its own. (Most
// datagrams are a client's moves, which answer nothing at once, and a
// clock reading is a good part of what their way through the loop costs.)
struct DatagramHandled {
    platform::Clock::duration took{};
    std::optional<platform::Instant> quiet_end;
};

// Handles one datagram and sends its replies. The packet clock becomes the
// later of itself and the arrival, plus the handling time counted from the
// reading `started` (taken just before).
template <PacketServer Server, typename Network>
DatagramHandled handle_datagram_timed(Server& server, const platform::InboundPacket& packet, platform::Instant now,
                                      platform::Instant started, platform::Instant& packet_clock,
                                      Network& network) {
    platform::Instant clock = std::max(packet_clock, packet.arrival);
    engine::packet_entry(server, packet.sender, packet.bytes, engine::PacketTimes{now, packet.arrival, clock});
    platform::Instant t1 = network.now();
    const platform::Clock::duration took = t1 > started ? t1 - started : platform::Clock::duration::zero();
    packet_clock = clock + took;
    if (server.outgoing.empty()) return DatagramHandled{took, t1};
    send_outgoing(server, network);
    return DatagramHandled{took, std::nullopt};
}

// As above, returning the handling time only.
template <PacketServer Server, typename Network>
platform::Clock::duration handle_datagram(Server& server, const platform::InboundPacket& packet,
                                          platform::Instant now, platform::Instant started,
                                          platform::Instant& packet_clock, Network& network) {
    return handle_datagram_timed(server, packet, now, started, packet_clock, network).took;
}

// As above, the handling time counted from a reading taken here.
template <PacketServer Server, typename Network>
platform::Clock::duration handle_datagram(Server& server, const platform::InboundPacket& packet,
                                          platform::Instant now, platform::Instant& packet_clock,
                                          Network& network) {
    return handle_datagram(server, packet, now, network.now(), packet_clock, network);
}

// The game's frame driver for `frames` frames inside containment.
template <LoopServer Server>
void run_frames_contained(Server& server, platform::Instant now, std::uint32_t frames) {
    if (auto message = engine::contain(engine::CONTEXT_LOUD, [&] { server.frame(now, frames); })) {
        engine::contain_panic(server, "the frame", *message, now);
    }
}

// The CoD4 command step: the command queue inside the span "console".
template <LoopServer Server>
void console_step_cod4(Server& server) {
    platform::ProfileScope span("console");
    server.command_step();
}

template <LoopServer Server>
void run_command_step_contained(Server& server, platform::Instant now) {
    auto work = [&] {
        if constexpr (Server::GAME == GameKind::Cod4) {
            console_step_cod4(server);
        } else {
            server.command_step();
        }
    };
    if (auto message = engine::contain(engine::CONTEXT_LOUD, work)) {
        engine::contain_panic(server, "the console", *message, now);
    }
}

template <LoopServer Server>
std::chrono::milliseconds frame_length_of(const Server& server) {
    if constexpr (Server::GAME == GameKind::Cod4) {
        // The store in use: the level's while a level runs, where a host has one.
        if constexpr (requires { server.cvars_in_use(); }) {
            return std::chrono::milliseconds(
                std::max<std::int32_t>(1, frame_msec_and_remainder_cod4(server.cvars_in_use()).first));
        } else {
            return std::chrono::milliseconds(
                std::max<std::int32_t>(1, frame_msec_and_remainder_cod4(server.cvars).first));
        }
    } else {
        return FRAME_50MS;
    }
}

template <LoopServer Server, typename Network>
class MainLoop {
public:
    MainLoop(Server& server, Network& network, platform::ConsoleReceiver* console, LoopSettings settings,
             platform::SharedFlag quit_requested, platform::SharedFlag loop_running)
        : server_(server),
          network_(network),
          console_(console),
          settings_(std::move(settings)),
          quit_requested_(std::move(quit_requested)),
          loop_running_(std::move(loop_running)) {}

    // The steps before the first tick; an error when the trace cannot open.
    Status start() {
        loop_running_->store(true);
        if (settings_.tick_trace_path) {
            BROV_TRY_CONTEXT(platform::open_tick_trace(*settings_.tick_trace_path), "opening BROV_TICK_TRACE");
        }
        if (settings_.profile_ms) {
            if (std::optional<float> threshold = platform::parse_profile_threshold(*settings_.profile_ms)) {
                profiling_ = true;
                threshold_ms_ = *threshold;
                platform::tick_profile_begin();
            }
        }
        engine::enable_containment();
        next_frame_ = network_.now();
        packet_clock_ = next_frame_;
        frame_length_ = FRAME_50MS;
        return ok();
    }

    // One tick; the loop's result once "quit" ended it, else none.
    std::optional<Status> tick() {
        platform::Instant now = network_.now();
        std::optional<platform::ThreadStats> start_stats;
        if (profiling_) start_stats = platform::read_thread_stats();
        platform::Clock::duration lateness = now > next_frame_ ? now - next_frame_ : platform::Clock::duration::zero();
        // From here on the receive thread may leave what comes on the
        // socket to the next tick: datagrams that come while this one runs
        // are taken then, in one call, rather than one call and one wake
        // each. The frames due are known later, and so is the exact tick.
        announce_next_tick(network_, next_frame_ + frame_length_);

        platform::Clock::duration packets_step{};
        {
            platform::ProfileScope span("packets");
            // What waited on the socket since the last tick comes after
            // what was queued, and is taken once the queue is empty.
            bool took_waiting = false;
            std::optional<platform::Instant> quiet_end;
            for (std::uint32_t i = 0; i < DATAGRAMS_PER_TICK; ++i) {
                if (!network_.try_take(packet_)) {
                    if (took_waiting) break;
                    took_waiting = true;
                    // The socket's take lies between the last reading and
                    // the next datagram: the datagram counts from a fresh one.
                    quiet_end.reset();
                    if (!take_waiting(network_, DATAGRAMS_PER_TICK - i) || !network_.try_take(packet_)) break;
                }
                const platform::Instant started = quiet_end ? *quiet_end : network_.now();
                const DatagramHandled handled =
                    handle_datagram_timed(server_, packet_, now, started, packet_clock_, network_);
                quiet_end = handled.quiet_end;
                if (profiling_) {
                    words_.add(packet_.bytes, handled.took);
                    packets_step += handled.took;
                }
            }
        }
        if (console_) drain_console(*console_, server_.command_queue);
        if (quit_requested_->load() && !quit_queued_) {
            platform::queue_command_line(server_.command_queue, "quit");
            quit_queued_ = true;
        }
        run_command_step_contained(server_, now);
        frame_length_ = frame_length_of(server_);

        FramesDue due = frames_due(next_frame_, network_.now(), frame_length_);
        next_frame_ = due.next_frame;
        last_frames_ = due.frames;
        announce_next_tick(network_, next_frame_ + frame_length_ * due.frames);
        run_frames_contained(server_, now, due.frames);

        if (profiling_) {
            const platform::Clock::duration tick_time = network_.now() - now;
            float elapsed = duration_ms_f32(tick_time);
            platform::SpanTotals spans = platform::tick_profile_take();
            if (elapsed > threshold_ms_ && log::enabled(LOOP_TARGET, log::Level::Warn)) {
                log::warn(LOOP_TARGET, "tick {:.1f} ms, {} frames ({}): {}", elapsed, due.frames,
                          format_thread_stats(start_stats, elapsed),
                          slow_tick_spans_text(format_spans(spans, 1.0f), packets_step, tick_time, words_));
            }
            words_.clear();
        }
        if (settings_.trace) {
            platform::Clock::duration d = network_.now() - now;
            trace_ticks_ += 1;
            trace_frames_ += due.frames;
            trace_total_ += d;
            trace_longest_ = std::max(trace_longest_, d);
            trace_late_ = std::max(trace_late_, lateness);
        }

        check_fatal();

        send_outgoing(server_, network_);
        server_.after_send(network_.now());
        platform::tick_trace_flush();

        if (server_.quitting) {
            Status closed = platform::close_tick_trace();
            if (!closed) return std::move(closed).context("writing BROV_TICK_TRACE");
            return ok();
        }

        next_frame_ += frame_length_ * due.frames;

        if (settings_.trace && trace_frames_ >= TRACE_REPORT_FRAMES) {
            log::info(LOOP_TARGET, "tick: {} ticks {} frames mean {:.2f} ms max {:.2f} ms late {:.2f} ms",
                      trace_ticks_, trace_frames_, duration_ms_f64(trace_total_) / trace_ticks_,
                      duration_ms_f64(trace_longest_), duration_ms_f64(trace_late_));
            trace_ticks_ = 0;
            trace_frames_ = 0;
            trace_total_ = trace_longest_ = trace_late_ = platform::Clock::duration::zero();
        }
        return std::nullopt;
    }

    // Waits for the next frame time, handling datagrams as they arrive. A
    // datagram already waiting is handled at the reading that found the
    // schedule not yet due, which the handling time counts from too; one
    // that ends a sleep, at a reading taken when it came.
    // The reading that ended a datagram's handling serves as the next
    // reading when the datagram sent nothing (`DatagramHandled`).
    void wait() {
        std::optional<platform::Instant> quiet_end;
        for (;;) {
            platform::Instant reading = quiet_end ? *quiet_end : network_.now();
            if (reading > next_frame_) return;
            if (!network_.try_take(packet_)) {
                if (!network_.take_until(next_frame_, packet_)) return;
                reading = network_.now();
            }
            quiet_end = handle_datagram_timed(server_, packet_, reading, reading, packet_clock_, network_).quiet_end;
        }
    }

    Status run() {
        BROV_TRY(start());
        for (;;) {
            if (std::optional<Status> end = tick()) return std::move(*end);
            wait();
        }
    }

    platform::Instant next_frame() const { return next_frame_; }
    platform::Instant packet_clock() const { return packet_clock_; }
    std::uint32_t last_frames() const { return last_frames_; }
    std::chrono::milliseconds frame_length() const { return frame_length_; }

private:
    // A fatal text or a failed level change ends the process with status 1.
    void check_fatal() {
        std::optional<Error> fatal;
        if (server_.contain_log.fatal_text) {
            fatal = Error(std::move(*server_.contain_log.fatal_text));
            server_.contain_log.fatal_text.reset();
        } else if (server_.fatal_error) {
            fatal = std::move(*server_.fatal_error);
            server_.fatal_error.reset();
        }
        if (!fatal) return;
        log::error(LOOP_TARGET, "{}", fatal->joined());
        platform::tick_trace_flush();
        network_.exit_process(1);
    }

    Server& server_;
    Network& network_;
    platform::ConsoleReceiver* console_;
    LoopSettings settings_;
    platform::SharedFlag quit_requested_;
    platform::SharedFlag loop_running_;

    // The datagram in hand; its bytes go back to the queue with the next take.
    platform::InboundPacket packet_;
    platform::Instant next_frame_{};
    platform::Instant packet_clock_{};
    std::chrono::milliseconds frame_length_ = FRAME_50MS;
    std::uint32_t last_frames_ = 0;
    bool quit_queued_ = false;
    bool profiling_ = false;
    float threshold_ms_ = 0;
    OobWordTally words_;
    platform::Clock::duration trace_total_{}, trace_longest_{}, trace_late_{};
    std::uint32_t trace_ticks_ = 0, trace_frames_ = 0;
};

// Runs the game's loop until "quit" on the real network; a fatal error ends
// the process with status 1 from inside.
template <LoopServer Server>
Status run_loop(Server& server, platform::Receiver network, std::optional<platform::ConsoleReceiver> console, bool trace,
                platform::SharedFlag quit_requested, platform::SharedFlag loop_running) {
    LoopNetwork net(std::move(network));
    MainLoop<Server, LoopNetwork> loop(server, net, console ? &*console : nullptr,
                                       LoopSettings::from_environment(trace), std::move(quit_requested),
                                       std::move(loop_running));
    return loop.run();
}

// Whether a command line is "quit": its first word, ASCII case ignored.
bool is_quit_command(std::string_view line);

// The command step of a record that has no console yet: takes every queued
// line, "quit" sets `quitting`, any other line is dropped.
void run_quit_only(LoopFields& fields);

// The frame driver of a record that has no game yet: writes the driver's
// trace label and advances the server time by `frame_ms` per frame,
// wrapping.
void empty_frames(std::int32_t& server_time, std::uint32_t frames, std::int32_t frame_ms);

}  // namespace brov::engine
