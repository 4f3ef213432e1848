#include "platform/receive.h"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <ctime>
#include <system_error>
#include <thread>

#include "base/internal_error.h"
#include "base/log.h"

namespace brov::platform {
namespace {

constexpr std::string_view RECEIVE_LOG_TARGET = "brov_server";

std::atomic<std::uint64_t> received_count{0};

std::string os_text(int err) { return std::system_category().message(err); }

std::int64_t steady_ns(Instant t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

std::int64_t realtime_ns() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return std::int64_t{t.tv_sec} * 1'000'000'000 + std::int64_t{t.tv_nsec};
}

// The steady clock's now and the realtime clock's at the same instant. Two
// reads one after the other are apart by whatever preempted the thread
// between them, which would move every arrival stamp by as much; the
// realtime reads that bracket the steady one say how far apart they were,
// and the tightest of a few brackets is kept.
struct ClockPair {
    Instant steady;
    std::int64_t real_ns = 0;
};

ClockPair clocks_now() {
    ClockPair best;
    std::int64_t best_window = std::numeric_limits<std::int64_t>::max();
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::int64_t before = realtime_ns();
        const Instant steady = Clock::now();
        const std::int64_t after = realtime_ns();
        const std::int64_t window = after - before;
        if (window >= 0 && window < best_window) {
            best_window = window;
            best = {steady, before + window / 2};
        }
        if (best_window < 2'000) break;
    }
    if (best_window == std::numeric_limits<std::int64_t>::max()) best = {Clock::now(), realtime_ns()};
    return best;
}

// Room for the one control message asked for: the arrival stamp.
constexpr std::size_t STAMP_CONTROL = CMSG_SPACE(sizeof(timespec));

// The slot's bytes come back from the main loop with their room; a large
// room is let go rather than kept round the ring, and a room that must grow
// takes a whole common datagram's at once, so that slightly longer
// datagrams do not each grow it again. A datagram longer than its receive
// head continues in its tail.
void fill_packet(InboundPacket& slot, Instant arrival, const SocketAddress& sender, const std::uint8_t* head,
                 const std::uint8_t* tail, std::size_t length) {
    slot.arrival = arrival;
    slot.sender = sender;
    if (slot.bytes.capacity() > KEPT_DATAGRAM_ROOM && length <= KEPT_DATAGRAM_ROOM) {
        std::vector<std::uint8_t>().swap(slot.bytes);
    }
    if (slot.bytes.capacity() < length) {
        slot.bytes.clear();
        slot.bytes.reserve(std::max(length, COMMON_DATAGRAM_ROOM));
    }
    const std::size_t in_head = std::min(length, RECEIVE_HEAD_ROOM);
    slot.bytes.assign(head, head + in_head);
    if (length > in_head) slot.bytes.insert(slot.bytes.end(), tail, tail + (length - in_head));
}

}  // namespace

struct ReceiveBatch;

namespace {
// How long the thread does not hold after a connectionless datagram.
constexpr std::chrono::seconds UNHELD_AFTER_CONNECTIONLESS{1};
}  // namespace

struct ReceiveBatch {
    // Each datagram is received into a head of its own in one small block,
    // and only what does not fit there goes on into its tail, in a large
    // block of its own: a batch of client packets fills a few pages of
    // heads, rather than a page for each datagram. The headers point at
    // their buffers once for all; a call changes only the address and
    // control lengths of the entries it fills, which are put back before
    // the next call.
    ReceiveBatch()
        : heads(RECEIVE_BATCH * RECEIVE_HEAD_ROOM, 0), tails(RECEIVE_BATCH * RECEIVE_TAIL_ROOM, 0) {
        for (std::size_t i = 0; i < RECEIVE_BATCH; ++i) {
            pieces[i][0] = iovec{heads.data() + i * RECEIVE_HEAD_ROOM, RECEIVE_HEAD_ROOM};
            pieces[i][1] = iovec{tails.data() + i * RECEIVE_TAIL_ROOM, RECEIVE_TAIL_ROOM};
            msghdr& h = headers[i].msg_hdr;
            h = msghdr{};
            h.msg_name = &from[i];
            h.msg_iov = pieces[i].data();
            h.msg_iovlen = pieces[i].size();
            h.msg_control = control[i].data();
        }
        restore(RECEIVE_BATCH);
    }

    struct Accepted {
        const std::uint8_t* head;
        const std::uint8_t* tail;  // the bytes past the head's room
        std::size_t length;
        SocketAddress sender;
        std::optional<timespec> stamp;  // the system's, on the realtime clock
    };

    // One receive call for at most `count` datagrams; the number taken, or
    // -1 with errno.
    int take(int fd, std::size_t count, int flags) {
        count = std::min(count, RECEIVE_BATCH);
        restore(changed_);
        const int got = ::recvmmsg(fd, headers.data(), static_cast<unsigned>(count), flags, nullptr);
        // The entries filled, and the one the call stopped at; after a
        // failure, every entry offered.
        changed_ = got < 0 ? count : std::min(count, static_cast<std::size_t>(got) + 1);
        return got;
    }

    // The datagrams of the last `got` taken that are queued: those with a
    // sender and within the size, in order; the oversize ones are logged.
    std::size_t accept(std::size_t got) {
        std::size_t count = 0;
        for (std::size_t i = 0; i < got; ++i) {
            std::optional<SocketAddress> sender_address =
                SocketAddress::from_sockaddr(from[i], headers[i].msg_hdr.msg_namelen);
            if (!sender_address) continue;
            const std::size_t len = headers[i].msg_len;
            if (len > MAX_DATAGRAM) {
                log::debug(RECEIVE_LOG_TARGET, "oversize packet from {}", sender_address->text());
                continue;
            }
            std::optional<timespec> stamp;
            msghdr& h = headers[i].msg_hdr;
            for (cmsghdr* c = CMSG_FIRSTHDR(&h); c != nullptr; c = CMSG_NXTHDR(&h, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS &&
                    c->cmsg_len >= CMSG_LEN(sizeof(timespec))) {
                    timespec t{};
                    std::memcpy(&t, CMSG_DATA(c), sizeof t);
                    stamp = t;
                }
            }
            accepted[count++] = Accepted{static_cast<const std::uint8_t*>(pieces[i][0].iov_base),
                                         static_cast<const std::uint8_t*>(pieces[i][1].iov_base), len,
                                         *sender_address, stamp};
        }
        return count;
    }

    // The lengths a call writes back, as the first `n` entries offer them.
    void restore(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            headers[i].msg_hdr.msg_namelen = sizeof from[i];
            headers[i].msg_hdr.msg_controllen = control[i].size();
        }
        changed_ = 0;
    }

    std::vector<std::uint8_t> heads;
    std::vector<std::uint8_t> tails;
    std::array<sockaddr_storage, RECEIVE_BATCH> from{};
    std::array<std::array<iovec, 2>, RECEIVE_BATCH> pieces{};
    std::array<mmsghdr, RECEIVE_BATCH> headers{};
    struct alignas(cmsghdr) Control : std::array<char, STAMP_CONTROL> {};
    std::array<Control, RECEIVE_BATCH> control{};
    std::array<Accepted, RECEIVE_BATCH> accepted{};

  private:
    std::size_t changed_ = 0;  // entries the last call may have written
};

namespace {
bool connectionless(const ReceiveBatch::Accepted& a) {
    return a.length >= 4 && a.head[0] == 0xFF && a.head[1] == 0xFF && a.head[2] == 0xFF && a.head[3] == 0xFF;
}
}  // namespace

void ReceiveHold::stay_unheld(Instant from) {
    unheld_until_ns_.store(steady_ns(from + UNHELD_AFTER_CONNECTIONLESS), std::memory_order_release);
}

std::uint64_t received_packet_count() { return received_count.load(std::memory_order_relaxed); }

ReceiveHold::ReceiveHold() : batch_(std::make_unique<ReceiveBatch>()) {}
ReceiveHold::~ReceiveHold() = default;

void ReceiveHold::hold_until(std::optional<Instant> next_tick) {
    next_tick_ns_.store(next_tick ? std::max<std::int64_t>(steady_ns(*next_tick), 1) : 0,
                        std::memory_order_release);
}

void ReceiveHold::hold(Instant taken) {
    const std::int64_t tick = next_tick_ns_.load(std::memory_order_acquire);
    if (tick == 0 || tick <= steady_ns(taken)) return;
    if (steady_ns(taken) < unheld_until_ns_.load(std::memory_order_acquire)) return;
    emptied_ = taken;
    state_.store(HELD, std::memory_order_seq_cst);
    for (;;) {
        const std::uint32_t seen = wake_.read();
        std::uint32_t state = state_.load(std::memory_order_acquire);
        if (state == RECEIVING) return;
        if (state == TAKING) {
            wake_.wait(seen);
            continue;
        }
        // The tick is read anew each time: a loop that came just before the
        // thread held has since announced its next one, and takes the
        // socket's datagrams then.
        const std::int64_t announced = next_tick_ns_.load(std::memory_order_acquire);
        const Instant deadline =
            Instant(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(announced))) + HOLD_GRACE;
        if (announced == 0 || Clock::now() >= deadline) {
            // The loop has not come: the socket is the thread's again,
            // unless the loop took it this very moment.
            if (state_.compare_exchange_strong(state, RECEIVING, std::memory_order_acq_rel)) return;
            continue;
        }
        wake_.wait_until(seen, deadline);
    }
}

std::size_t ReceiveHold::take_waiting(const UdpSocket& socket, std::span<InboundPacket> into) {
    std::uint32_t expected = HELD;
    if (!state_.compare_exchange_strong(expected, TAKING, std::memory_order_acq_rel)) return 0;
    std::size_t count = 0;
    if (!into.empty()) {
        ReceiveBatch& b = *batch_;
        const int got = b.take(socket.fd(), into.size(), MSG_DONTWAIT);
        const ClockPair clocks = clocks_now();
        const Instant now = clocks.steady;
        if (got < 0) {
            const int err = errno;
            if (err != EAGAIN && err != EWOULDBLOCK && err != EINTR) {
                log::debug(RECEIVE_LOG_TARGET, "recv: {}", os_text(err));
            }
        } else {
            count = b.accept(static_cast<std::size_t>(got));
            const std::int64_t real_now_ns = clocks.real_ns;
            for (std::size_t k = 0; k < count; ++k) {
                const ReceiveBatch::Accepted& a = b.accepted[k];
                // The stamp on the steady clock: as long before now as it is
                // on the realtime clock; never before the socket was last
                // seen empty, nor after now, whatever that clock did meanwhile.
                Instant arrival = now;
                if (a.stamp) {
                    const std::int64_t stamp_ns =
                        std::int64_t{a.stamp->tv_sec} * 1'000'000'000 + std::int64_t{a.stamp->tv_nsec};
                    const std::int64_t ago = std::max<std::int64_t>(real_now_ns - stamp_ns, 0);
                    arrival = std::clamp(now - std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ago)),
                                         std::min(emptied_, now), now);
                }
                fill_packet(into[k], arrival, a.sender, a.head, a.tail, a.length);
                if (connectionless(a)) unheld_until_ns_.store(steady_ns(now + UNHELD_AFTER_CONNECTIONLESS));
            }
            received_count.fetch_add(count, std::memory_order_relaxed);
        }
    }
    state_.store(RECEIVING, std::memory_order_seq_cst);
    wake_.wake_all();
    return count;
}

void ReceiveHold::release() {
    std::uint32_t expected = HELD;
    if (!state_.compare_exchange_strong(expected, RECEIVING, std::memory_order_acq_rel)) return;
    wake_.wake_all();
}

void receive_loop(UdpSocket socket, InboundSender sender, std::shared_ptr<ReceiveHold> hold) {
    // Without a hold, a batch of buffers of the thread's own.
    std::unique_ptr<ReceiveBatch> own = hold ? nullptr : std::make_unique<ReceiveBatch>();
    for (;;) {
        ReceiveBatch& b = hold ? hold->batch() : *own;
        // The kernel fills as many buffers as datagrams are waiting in one
        // call, blocking only until the first has come.
        const int got = b.take(socket.fd(), RECEIVE_BATCH, MSG_WAITFORONE);
        if (got < 0) {
            int err = errno;
            if (err != EINTR) log::debug(RECEIVE_LOG_TARGET, "recv: {}", os_text(err));
            continue;
        }
        // Every datagram of the batch was taken by this one call.
        const Instant arrival = Clock::now();
        const std::size_t count = b.accept(static_cast<std::size_t>(got));
        if (count > 0) {
            received_count.fetch_add(count, std::memory_order_relaxed);
            const bool queued = sender.push_many_with(count, [&](std::size_t k, InboundPacket& slot) {
                const ReceiveBatch::Accepted& a = b.accepted[k];
                fill_packet(slot, arrival, a.sender, a.head, a.tail, a.length);
            });
            if (!queued) return;
        }
        // A full batch may have left more waiting, which is taken at once.
        // Connectionless traffic (queries, challenges, connects) is answered
        // as it comes, so no hold follows it for a while.
        bool any_connectionless = false;
        for (std::size_t k = 0; k < count; ++k) any_connectionless = any_connectionless || connectionless(b.accepted[k]);
        if (hold && any_connectionless) hold->stay_unheld(arrival);
        if (hold && static_cast<std::size_t>(got) < RECEIVE_BATCH) hold->hold(arrival);
    }
}

Result<Receiver> start_receiver(UdpSocket socket) {
    auto [tx, rx] = bounded_queue<InboundPacket>(INBOUND_QUEUE_CAPACITY);
    UdpSocket thread_socket = BROV_TRY_CONTEXT(socket.try_clone(), "cloning the socket");
    // The system's stamp is the arrival of a datagram that waited in the
    // socket while the thread held; without it such a datagram counts as
    // arriving when taken.
    const int on = 1;
    (void)::setsockopt(socket.fd(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    auto hold = std::make_shared<ReceiveHold>();
    try {
        std::thread([s = std::move(thread_socket), tx = std::move(tx), hold]() mutable {
            try {
                receive_loop(std::move(s), std::move(tx), std::move(hold));
            } catch (const InternalError&) {
                // Reported by the hook; the thread ends.
            }
        }).detach();
    } catch (const std::system_error&) {
        internal_error("starting the receive thread failed");
    }
    return Receiver{std::move(socket), std::move(rx), std::move(hold)};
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
