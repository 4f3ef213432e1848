#include "platform/receive.h"

#include <sys/socket.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "base/internal_error.h"
#include "base/log.h"

namespace brov::platform {
namespace {

constexpr std::string_view RECEIVE_LOG_TARGET = "brov_server";

std::atomic<std::uint64_t> received_count{0};

std::string os_text(int err) { return std::system_category().message(err); }

}  // namespace

std::uint64_t received_packet_count() { return received_count.load(std::memory_order_relaxed); }

void receive_loop(UdpSocket socket, InboundSender sender) {
    std::vector<std::uint8_t> buffer(RECEIVE_BUFFER, 0);
    for (;;) {
        sockaddr_storage from{};
        socklen_t from_len = sizeof from;
        ssize_t n = ::recvfrom(socket.fd(), buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                               &from_len);
        if (n < 0) {
            int err = errno;
            if (err != EINTR) log::debug(RECEIVE_LOG_TARGET, "recv: {}", os_text(err));
            continue;
        }
        std::optional<SocketAddress> sender_address = SocketAddress::from_sockaddr(from, from_len);
        if (!sender_address) continue;
        auto len = static_cast<std::size_t>(n);
        if (len > MAX_DATAGRAM) {
            log::debug(RECEIVE_LOG_TARGET, "oversize packet from {}", sender_address->text());
            continue;
        }
        received_count.fetch_add(1, std::memory_order_relaxed);
        InboundPacket packet{Clock::now(), *sender_address,
                             std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(len))};
        if (!sender.push(std::move(packet))) return;
    }
}

Result<Receiver> start_receiver(UdpSocket socket) {
    auto [tx, rx] = bounded_queue<InboundPacket>(INBOUND_QUEUE_CAPACITY);
    UdpSocket thread_socket = BROV_TRY_CONTEXT(socket.try_clone(), "cloning the socket");
    try {
        std::thread([s = std::move(thread_socket), tx = std::move(tx)]() mutable {
            try {
                receive_loop(std::move(s), std::move(tx));
            } catch (const InternalError&) {
                // Reported by the hook; the thread ends.
            }
        }).detach();
    } catch (const std::system_error&) {
        internal_error("starting the receive thread failed");
    }
    return Receiver{std::move(socket), std::move(rx)};
}

void send_datagram(const UdpSocket& socket, const SocketAddress& to, std::span<const std::uint8_t> bytes) {
    sockaddr_storage sa;
    socklen_t len = to.to_sockaddr(sa);
    ssize_t n = ::sendto(socket.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sa),
                         len);
    if (n < 0) {
        int err = errno;
        log::debug(RECEIVE_LOG_TARGET, "send to {}: {}", to.text(), os_text(err));
    }
}

void PacketWaitFn::operator()(std::chrono::nanoseconds timeout) const {
    std::uint64_t start = received_packet_count();
    Instant deadline = Clock::now() + timeout;
    for (;;) {
        if (Clock::now() >= deadline) return;
        if (received_packet_count() != start) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace brov::platform
