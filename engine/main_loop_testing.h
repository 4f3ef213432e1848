/*
 * Puts a test in charge of the time, the datagrams and the end of the process while the loop runs.
 * The clock moves by per_read at a reading, jumps to the deadline when the loop waits on an empty
 * queue, or is set by the test. A datagram handler records first, then queues its reply, then runs
 * the test's hook, so a hook sees the finished record and the reply still waiting in outgoing.
 */
#pragma once
// A game host and a network for driving the main loop and the packet entry
// in tests: an injected clock and queue, handlers that record what they saw
// and can be told to raise internal errors.

#include <deque>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/internal_error.h"
#include "engine/game.h"
#include "engine/main_loop.h"

namespace brov::engine::testing {

// Thrown in place of ending the process, so a test can catch it and check the status.
struct Exited {
    int status;
};

struct FakeNetwork {
    // An hour past the clock's zero leaves room for arrivals stamped earlier than the present.
    platform::Instant clock = platform::Instant{} + std::chrono::hours(1);
    platform::Clock::duration per_read{};  // how far each reading moves the clock
    std::size_t reads = 0;                 // readings taken so far
    std::deque<platform::InboundPacket> queue;
    struct Sent {
        platform::SocketAddress to;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Sent> sent;

    platform::Instant now() {
        // The value from before the step is returned: with per_read at 1 ms, two readings give t
        // and t + 1 ms.
        platform::Instant t = clock;
        clock += per_read;
        ++reads;
        return t;
    }
    bool try_take(platform::InboundPacket& into) {
        if (queue.empty()) return false;
        into = std::move(queue.front());
        queue.pop_front();
        return true;
    }
    bool take_until(platform::Instant deadline, platform::InboundPacket& into) {
        // A queued datagram is handed out even past the deadline. On an empty queue the clock
        // jumps instead of sleeping, and a deadline already passed does not turn it back.
        if (!queue.empty()) return try_take(into);
        if (clock < deadline) clock = deadline;
        return false;
    }
    void send(const platform::SocketAddress& to, std::span<const std::uint8_t> bytes) {
        // Copied, because the sender may empty and reuse its list after the call.
        sent.push_back({to, std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
    }
    [[noreturn]] void exit_process(int status) { throw Exited{status}; }
};

struct TestSlot {
    bool occupied = false;
    platform::SocketAddress remote;
    std::uint16_t qport = 0;
};

// What a CoD2 or CoD4 test host keeps beside its loop fields.
struct NoGamePart {};

template <GameKind G>
struct TestHost : engine::LoopFields, std::conditional_t<G == GameKind::Cod1, engine::Cod1LoopPart, NoGamePart> {
    static constexpr GameKind GAME = G;
    CvarStore cvars;
    std::optional<std::string> info;
    std::vector<TestSlot> slots;

    std::size_t handled = 0;
    std::optional<std::size_t> handled_at_command_step;
    std::vector<engine::PacketTimes> times;
    std::vector<std::size_t> sent_before_packet;  // filled through `sent_count`
    std::function<std::size_t()> sent_count;
    std::vector<std::uint32_t> frame_calls;
    std::vector<std::optional<std::int32_t>> late_seen;
    std::vector<std::string> paths;  // "oob", "client", "drop <slot>"
    bool reply = true;

    std::function<void()> on_command_step;
    std::function<void(std::uint32_t)> on_frame;
    std::function<void()> on_oob;
    std::function<void()> on_client;
    std::function<void()> on_drop;

    std::optional<std::string_view> serverinfo() const {
        if (!info) return std::nullopt;
        // The view points into info, so it holds until a test changes that string.
        return std::string_view(*info);
    }
    void record(const engine::PacketTimes& t) {
        ++handled;
        times.push_back(t);
        if (sent_count) sent_before_packet.push_back(sent_count());
        // The field exists in the CoD1 base alone, hence the compile-time branch; this-> is needed
        // because that base depends on G.
        if constexpr (G == GameKind::Cod1) late_seen.push_back(this->late_packet_time);
    }
    void connectionless(const platform::SocketAddress& from, std::span<const std::uint8_t>, const engine::PacketTimes& t) {
        record(t);
        paths.push_back("oob");
        if (reply) this->outgoing.push_back({from, {0xFF, 0xFF, 0xFF, 0xFF, 'r'}});
        if (on_oob) on_oob();
    }
    void client_packet(const platform::SocketAddress& from, std::span<const std::uint8_t>, const engine::PacketTimes& t) {
        record(t);
        paths.push_back("client");
        if (reply) this->outgoing.push_back({from, {1, 2, 3}});
        if (on_client) on_client();
    }
    void drop_sending_client(const platform::SocketAddress& from, std::span<const std::uint8_t> bytes) {
        // A free slot gives no key, so its leftover address cannot match a sender.
        auto key = [](const TestSlot& s) -> std::optional<engine::ClientKey> {
            if (!s.occupied) return std::nullopt;
            return engine::ClientKey{s.remote, s.qport};
        };
        std::optional<std::size_t> slot = engine::match_sending_client(slots, key, from, bytes);
        // Runs whether or not a slot matched; a path is added for a match alone.
        if (on_drop) on_drop();
        if (slot) paths.push_back("drop " + std::to_string(*slot));
    }
    void command_step() {
        // The count is noted before the hook, and quit is looked for after it, so a hook can still
        // add or clear command lines for this tick.
        handled_at_command_step = handled;
        if (on_command_step) on_command_step();
        run_quit_only(*this);
    }
    void frame(platform::Instant, std::uint32_t frames) {
        frame_calls.push_back(frames);
        if (on_frame) on_frame(frames);
    }
    // Notes when the send step ended; a CoD1 host keeps its snapshot times
    // here too (hosts/).
    void after_send(platform::Instant sent) {
        if constexpr (G == GameKind::Cod1) this->last_send_instant = sent;
    }
};

// Checked here for the three games, so a host that no longer fits the loop fails at this line and
// not deep inside a template.
static_assert(LoopServer<TestHost<GameKind::Cod1>>);
static_assert(LoopServer<TestHost<GameKind::Cod2>>);
static_assert(LoopServer<TestHost<GameKind::Cod4>>);

// The arrival is given apart from the network's clock, so a test can stamp datagrams late or out
// of order.
inline platform::InboundPacket packet(std::vector<std::uint8_t> bytes, platform::Instant arrival,
                            platform::SocketAddress from = platform::SocketAddress::v4(0x7f000001, 5000)) {
    return platform::InboundPacket{arrival, from, std::move(bytes)};
}

}  // namespace brov::engine::testing
