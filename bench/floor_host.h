#pragma once
// The loop record of the floor benches: the server's packet path with no
// game behind it, and the clients' datagram.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/game_kind.h"
#include "engine/host.h"
#include "engine/main_loop.h"
#include "platform/socket_address.h"

namespace served_floor {

using namespace brov;

constexpr std::size_t CLIENTS = 64;

// The loop record with no game: a datagram only adds its sender to the
// list (once), and each frame queues one datagram of `snapshot_bytes` for
// every listed sender, written into the byte lists the loop handed back
// from the last send. A datagram opens with the record's frame count
// (4 bytes, little-endian), which the clients read to count the frames;
// the rest is a fixed pattern.
struct FloorHost : engine::LoopFields {
    static constexpr GameKind GAME = GameKind::Cod2;

    explicit FloorHost(std::size_t bytes) : snapshot_bytes(std::max<std::size_t>(bytes, 4)) {
        senders.reserve(CLIENTS);
    }

    std::size_t snapshot_bytes;
    std::uint32_t frames = 0;
    // `frames`, for a thread other than the loop's to read.
    std::atomic<std::uint32_t> frames_done{0};
    std::vector<platform::SocketAddress> senders;

    std::optional<std::string_view> serverinfo() const { return std::nullopt; }
    void connectionless(const platform::SocketAddress& from, std::span<const std::uint8_t>,
                        const engine::PacketTimes&) {
        note(from);
    }
    void client_packet(const platform::SocketAddress& from, std::span<const std::uint8_t>,
                       const engine::PacketTimes&) {
        note(from);
    }
    void drop_sending_client(const platform::SocketAddress&, std::span<const std::uint8_t>) {}
    void command_step() { engine::run_quit_only(*this); }
    void frame(platform::Instant, std::uint32_t count) {
        frames += count;
        frames_done.store(frames, std::memory_order_relaxed);
        for (const platform::SocketAddress& to : senders) {
            std::vector<std::uint8_t> bytes;
            if (!spare_bytes.empty()) {
                bytes = std::move(spare_bytes.back());
                spare_bytes.pop_back();
            }
            bytes.resize(snapshot_bytes);
            for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(frames >> (8 * i));
            for (std::size_t i = 4; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
            outgoing.push_back({to, std::move(bytes)});
        }
    }
    void after_send(platform::Instant) {}

  private:
    void note(const platform::SocketAddress& from) {
        if (std::find(senders.begin(), senders.end(), from) == senders.end()) senders.push_back(from);
    }
};

static_assert(brov::engine::LoopServer<FloorHost>);

// The client datagram: a sequence number (4 bytes, little-endian), the
// client's number as its 2-byte port, then a fixed pattern; never the
// connectionless marker. Below 6 bytes, the first bytes of that.
inline void write_usercmd(std::vector<std::uint8_t>& out, std::size_t size, std::uint32_t sequence, std::size_t k) {
    out.assign(std::max<std::size_t>(size, 1), 0);
    std::uint8_t head[6] = {static_cast<std::uint8_t>(sequence),
                            static_cast<std::uint8_t>(sequence >> 8),
                            static_cast<std::uint8_t>(sequence >> 16),
                            static_cast<std::uint8_t>(sequence >> 24),
                            static_cast<std::uint8_t>(k),
                            static_cast<std::uint8_t>(k >> 8)};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = i < 6 ? head[i] : static_cast<std::uint8_t>(i * 13);
    if (out[0] == 0xFF) out[0] = 0xFE;
}

}  // namespace served_floor
