#include "platform/receive.h"

#include <sys/socket.h>

#include <algorithm>
#include <array>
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

// The most datagrams taken from the system in one call.
constexpr std::size_t RECEIVE_BATCH = 32;

std::string os_text(int err) { return std::system_category().message(err); }

}  // namespace

std::uint64_t received_packet_count() { return received_count.load(std::memory_order_relaxed); }

void receive_loop(UdpSocket socket, InboundSender sender) {
    // One receive buffer per datagram of a batch, allocated once. The
    // kernel fills as many as are waiting in one call, blocking only until
    // the first has come.
    std::vector<std::uint8_t> buffers(RECEIVE_BATCH * RECEIVE_BUFFER, 0);
    std::array<sockaddr_storage, RECEIVE_BATCH> from{};
    std::array<iovec, RECEIVE_BATCH> pieces{};
    std::array<mmsghdr, RECEIVE_BATCH> headers{};
    struct Accepted {
        const std::uint8_t* bytes;
        std::size_t length;
        SocketAddress sender;
    };
    std::array<Accepted, RECEIVE_BATCH> accepted{};
    for (std::size_t i = 0; i < RECEIVE_BATCH; ++i) {
        pieces[i] = iovec{buffers.data() + i * RECEIVE_BUFFER, RECEIVE_BUFFER};
    }
    for (;;) {
        for (std::size_t i = 0; i < RECEIVE_BATCH; ++i) {
            msghdr& h = headers[i].msg_hdr;
            h = msghdr{};
            h.msg_name = &from[i];
            h.msg_namelen = sizeof from[i];
            h.msg_iov = &pieces[i];
            h.msg_iovlen = 1;
            headers[i].msg_len = 0;
        }
        const int got = ::recvmmsg(socket.fd(), headers.data(), static_cast<unsigned>(RECEIVE_BATCH),
                                   MSG_WAITFORONE, nullptr);
        if (got < 0) {
            int err = errno;
            if (err != EINTR) log::debug(RECEIVE_LOG_TARGET, "recv: {}", os_text(err));
            continue;
        }
        // Every datagram of the batch was taken by this one call.
        const Instant arrival = Clock::now();
        std::size_t count = 0;
        for (std::size_t i = 0; i < static_cast<std::size_t>(got); ++i) {
            std::optional<SocketAddress> sender_address =
                SocketAddress::from_sockaddr(from[i], headers[i].msg_hdr.msg_namelen);
            if (!sender_address) continue;
            const std::size_t len = headers[i].msg_len;
            if (len > MAX_DATAGRAM) {
                log::debug(RECEIVE_LOG_TARGET, "oversize packet from {}", sender_address->text());
                continue;
            }
            accepted[count++] =
                Accepted{static_cast<const std::uint8_t*>(pieces[i].iov_base), len, *sender_address};
        }
        if (count == 0) continue;
        received_count.fetch_add(count, std::memory_order_relaxed);
        const bool queued = sender.push_many_with(count, [&](std::size_t k, InboundPacket& slot) {
            const Accepted& a = accepted[k];
            slot.arrival = arrival;
            slot.sender = a.sender;
            // The slot's bytes come back from the main loop with their room;
            // a large room is let go rather than kept round the ring, and a
            // room that must grow takes a whole common datagram's at once, so
            // that slightly longer datagrams do not each grow it again.
            if (slot.bytes.capacity() > KEPT_DATAGRAM_ROOM && a.length <= KEPT_DATAGRAM_ROOM) {
                std::vector<std::uint8_t>().swap(slot.bytes);
            }
            if (slot.bytes.capacity() < a.length) {
                slot.bytes.clear();
                slot.bytes.reserve(std::max(a.length, COMMON_DATAGRAM_ROOM));
            }
            slot.bytes.assign(a.bytes, a.bytes + a.length);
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
