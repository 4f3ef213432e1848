#include "platform/receive.h"

#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <span>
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

namespace {

// The datagrams one receive call may take: all that wait in the system's
// buffer, up to this many, so that a burst costs one wake-up of this thread
// and of the main loop rather than one per datagram.
constexpr std::size_t RECEIVE_BATCH = 16;

// The receive buffers of one batch and the headers that point into them.
struct ReceiveBatch {
    ReceiveBatch() : buffers(RECEIVE_BATCH * RECEIVE_BUFFER, 0) {
        for (std::size_t i = 0; i < RECEIVE_BATCH; ++i) {
            vectors[i].iov_base = buffers.data() + i * RECEIVE_BUFFER;
            vectors[i].iov_len = RECEIVE_BUFFER;
        }
    }
    // Makes the headers ready for the next call.
    void reset() {
        for (std::size_t i = 0; i < RECEIVE_BATCH; ++i) {
            headers[i] = mmsghdr{};
            headers[i].msg_hdr.msg_name = &senders[i];
            headers[i].msg_hdr.msg_namelen = sizeof senders[i];
            headers[i].msg_hdr.msg_iov = &vectors[i];
            headers[i].msg_hdr.msg_iovlen = 1;
        }
    }
    std::span<const std::uint8_t> bytes(std::size_t i, std::size_t len) const {
        return std::span<const std::uint8_t>(buffers.data() + i * RECEIVE_BUFFER, len);
    }

    std::vector<std::uint8_t> buffers;
    std::array<sockaddr_storage, RECEIVE_BATCH> senders{};
    std::array<iovec, RECEIVE_BATCH> vectors{};
    std::array<mmsghdr, RECEIVE_BATCH> headers{};
};

}  // namespace

void receive_loop(UdpSocket socket, InboundSender sender) {
    ReceiveBatch batch;
    std::vector<InboundPacket> taken;
    taken.reserve(RECEIVE_BATCH);
    for (;;) {
        batch.reset();
        // Waits for one datagram, then takes what else is already there.
        const int got = ::recvmmsg(socket.fd(), batch.headers.data(), RECEIVE_BATCH, MSG_WAITFORONE, nullptr);
        if (got < 0) {
            int err = errno;
            if (err != EINTR) log::debug(RECEIVE_LOG_TARGET, "recv: {}", os_text(err));
            continue;
        }
        taken.clear();
        for (std::size_t i = 0; i < static_cast<std::size_t>(got); ++i) {
            const msghdr& header = batch.headers[i].msg_hdr;
            std::optional<SocketAddress> sender_address =
                SocketAddress::from_sockaddr(batch.senders[i], header.msg_namelen);
            if (!sender_address) continue;
            const std::size_t len = batch.headers[i].msg_len;
            if (len > MAX_DATAGRAM) {
                log::debug(RECEIVE_LOG_TARGET, "oversize packet from {}", sender_address->text());
                continue;
            }
            received_count.fetch_add(1, std::memory_order_relaxed);
            const std::span<const std::uint8_t> bytes = batch.bytes(i, len);
            taken.push_back(InboundPacket{Clock::now(), *sender_address,
                                          std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
        }
        if (!sender.push_all(taken)) return;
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
