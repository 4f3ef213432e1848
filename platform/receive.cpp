#include "platform/receive.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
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
        const Instant arrival = Clock::now();
        const bool queued = sender.push_with([&](InboundPacket& slot) {
            slot.arrival = arrival;
            slot.sender = *sender_address;
            // The slot's bytes come back from the main loop with their room;
            // a large room is let go rather than kept round the ring.
            if (slot.bytes.capacity() > KEPT_DATAGRAM_ROOM && len <= KEPT_DATAGRAM_ROOM) {
                std::vector<std::uint8_t>().swap(slot.bytes);
            }
            slot.bytes.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(len));
        });
        if (!queued) return;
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

void DatagramBatch::add(const SocketAddress& to, std::span<const std::uint8_t> bytes) {
    to_.push_back(to);
    pieces_.push_back(iovec{const_cast<std::uint8_t*>(bytes.data()), bytes.size()});
}

void DatagramBatch::send(const UdpSocket& socket) {
    const std::size_t count = to_.size();
    if (count == 1) {
        send_datagram(socket, to_[0],
                      std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(pieces_[0].iov_base),
                                                    pieces_[0].iov_len));
    } else if (count > 1) {
        addresses_.resize(count);
        headers_.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            msghdr& h = headers_[i].msg_hdr;
            h = msghdr{};
            h.msg_namelen = to_[i].to_sockaddr(addresses_[i]);
            h.msg_name = &addresses_[i];
            h.msg_iov = &pieces_[i];
            h.msg_iovlen = 1;
        }
        std::size_t next = 0;
        while (next < count) {
            const auto left = static_cast<unsigned>(std::min<std::size_t>(count - next, UIO_MAXIOV));
            const int sent = ::sendmmsg(socket.fd(), &headers_[next], left, MSG_NOSIGNAL);
            if (sent > 0) {
                next += static_cast<std::size_t>(sent);
            } else if (sent < 0) {
                // The call stops at the first datagram that fails and reports
                // its error only when it is the first of the call: that
                // datagram is logged and skipped, as a send of its own would
                // have been, and the rest go on.
                const int err = errno;
                log::debug(RECEIVE_LOG_TARGET, "send to {}: {}", to_[next].text(), os_text(err));
                ++next;
            } else {
                const iovec& piece = pieces_[next];
                send_datagram(socket, to_[next],
                              std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(piece.iov_base),
                                                            piece.iov_len));
                ++next;
            }
        }
    }
    to_.clear();
    pieces_.clear();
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
