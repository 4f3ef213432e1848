#pragma once
// The receive thread and the datagram senders. A thread of its own blocks on
// the server socket, stamps each datagram with its arrival and hands it to
// the main loop through a bounded queue of 1024 entries, waiting while the
// queue is full. It is never joined: once the main loop has dropped its side
// of the queue, the thread ends with its next accepted datagram.

#include <sys/socket.h>
#include <sys/uio.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/error.h"
#include "platform/bounded_queue.h"
#include "platform/socket_address.h"
#include "platform/udp_socket.h"
#include "platform/wake_word.h"

namespace brov::platform {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

// The largest datagram that is queued; one that fills the receive buffer
// (one byte more) is dropped as oversize.
inline constexpr std::size_t MAX_DATAGRAM = 32768;
inline constexpr std::size_t RECEIVE_BUFFER = MAX_DATAGRAM + 1;
// How much of each datagram a receive call writes into a small block of
// heads, one beside the next; the rest of a longer one goes into a tail of
// its own (`RECEIVE_TAIL_ROOM`). A client packet of a game in play most
// often fits a head.
inline constexpr std::size_t RECEIVE_HEAD_ROOM = 512;
inline constexpr std::size_t RECEIVE_TAIL_ROOM = RECEIVE_BUFFER - RECEIVE_HEAD_ROOM;
inline constexpr std::size_t INBOUND_QUEUE_CAPACITY = 1024;
// The most room a datagram's byte list keeps when it goes round the queue
// again for a smaller datagram: a full packet's few times over.
inline constexpr std::size_t KEPT_DATAGRAM_ROOM = 4096;
// The room a datagram's byte list takes when it must grow: the largest UDP
// payload an Ethernet frame carries whole, which every client packet fits.
inline constexpr std::size_t COMMON_DATAGRAM_ROOM = 1472;

struct InboundPacket {
    Instant arrival;
    SocketAddress sender;
    std::vector<std::uint8_t> bytes;  // exactly the datagram, 0 to 32,768 bytes
};

using InboundSender = BoundedSender<InboundPacket>;
using InboundReceiver = BoundedReceiver<InboundPacket>;

// Datagrams the receive thread has accepted since the process started
// (oversize ones and receive errors not counted). Only grows.
std::uint64_t received_packet_count();

// The most datagrams one receive call takes.
inline constexpr std::size_t RECEIVE_BATCH = 64;
// How long past the loop's announced tick a holding receive thread waits
// for the loop before it takes the socket back itself: a whole 50 ms frame,
// so that a loop woken late on a busy machine still finds its datagrams;
// a loop later than that is busy elsewhere (a long frame, a level restart),
// and datagrams must keep flowing into the queue and the received count.
inline constexpr std::chrono::milliseconds HOLD_GRACE{50};

// The buffers of one receive call: a whole batch of receive buffers with
// their senders and their system arrival stamps, allocated once. Used by
// whichever side reads the socket at the time.
struct ReceiveBatch;

// How the receive thread and the main loop share the reading of the socket
// so that a busy server is woken once per batch, not once per datagram.
// Once the thread has queued a batch that emptied the socket, it leaves the
// socket alone until the loop's next tick, as announced by `hold_until`;
// the datagrams that come meanwhile wait in the system's socket buffer,
// which stamps each with its arrival, and the loop takes them all with one
// call at the start of its tick (`take_waiting`), before any frame runs.
// The first datagram after each tick still wakes the loop at once, so a
// quiet server answers as soon as asked. Without an announced tick in the
// future (before the loop runs, after it ends) the thread never holds.
class ReceiveHold {
  public:
    ReceiveHold();
    ~ReceiveHold();
    ReceiveHold(const ReceiveHold&) = delete;
    ReceiveHold& operator=(const ReceiveHold&) = delete;

    // The loop's side. The instant its next tick starts; none: it will not
    // take the socket's datagrams, and the thread receives them itself.
    void hold_until(std::optional<Instant> next_tick);
    // While the thread holds: takes what waits on `socket`, at most
    // `into.size()` datagrams, in arrival order, writing each over an entry
    // of `into` (whose byte lists are reused), counts them as received and
    // hands the socket back to the thread. The number written; 0 at once
    // when the thread is not holding. A datagram's arrival is the instant
    // the system stamped it with on its way in, on the steady clock.
    std::size_t take_waiting(const UdpSocket& socket, std::span<InboundPacket> into);
    // Hands the socket back to a holding thread without taking anything.
    void release();
    // Whether the thread holds now.
    bool holding() const { return state_.load(std::memory_order_acquire) == HELD; }

    // The thread's side: after queuing a batch taken at `taken` that left
    // nothing waiting, waits until the loop has taken the socket's
    // datagrams and handed it back, or until the announced tick is
    // `HOLD_GRACE` past. Returns at once without an announced tick after
    // `taken`.
    void hold(Instant taken);
    // No hold for a second from `from`: connectionless traffic wants its
    // answers at once, and comes in exchanges that a held socket slows.
    void stay_unheld(Instant from);
    ReceiveBatch& batch() { return *batch_; }

  private:
    enum : std::uint32_t { RECEIVING = 0, HELD = 1, TAKING = 2 };
    std::atomic<std::int64_t> next_tick_ns_{0};  // on the steady clock; 0: none
    std::atomic<std::uint32_t> state_{RECEIVING};
    std::atomic<std::int64_t> unheld_until_ns_{0};
    WakeWord wake_;
    // The instant the thread last found the socket empty, written before it
    // hands over: no datagram the loop takes came before it.
    Instant emptied_{};
    // Whoever reads the socket owns the batch: the thread while RECEIVING,
    // the loop while TAKING.
    std::unique_ptr<ReceiveBatch> batch_;
};

// The thread body: receives on `socket` until a push finds the receiving side
// gone. Each call takes every datagram waiting, up to `RECEIVE_BATCH`,
// blocking only for the first; each one is stamped with the instant that
// call returned and counted, and the batch is queued in order, waiting while
// the queue is full. A datagram that fills its buffer is dropped alone, with
// "oversize packet from {}". Each datagram's bytes are written over the byte
// list its queue slot last held, so a main loop that takes with `pop_into`
// and hands the lists back allocates nothing per datagram. Receive errors
// are logged at debug level ("recv: {}") and ignored. With a `hold`, a batch
// that emptied the socket is followed by `hold.hold`.
void receive_loop(UdpSocket socket, InboundSender sender, std::shared_ptr<ReceiveHold> hold = nullptr);

struct Receiver {
    UdpSocket socket;        // the main thread's handle, for sending
    InboundReceiver inbound;  // the main loop's side of the queue
    std::shared_ptr<ReceiveHold> hold;  // shared with the thread
};

// Clones the socket for the thread (context "cloning the socket"; the socket
// is closed on that error), asks the system to stamp each datagram's
// arrival, makes the queue and starts the thread.
Result<Receiver> start_receiver(UdpSocket socket);

// Sends one datagram; a failure is logged at debug level as "send to {}: {}"
// and forgotten.
void send_datagram(const UdpSocket& socket, const SocketAddress& to, std::span<const std::uint8_t> bytes);

// Datagrams sent together: added in order, then handed to the system in as
// few calls as it takes (one `sendmmsg` for a whole frame's snapshots). What
// reaches the wire is what one `send_datagram` per datagram in the same
// order would send. The lists of headers and addresses are kept from one
// batch to the next.
class DatagramBatch {
  public:
    // Adds one datagram; `bytes` must stay valid until `send` returns.
    void add(const SocketAddress& to, std::span<const std::uint8_t> bytes);
    // Sends every added datagram in order and empties the batch. A failure
    // is logged at debug level as "send to {}: {}" for the datagram that
    // failed, and the datagrams after it are still sent.
    void send(const UdpSocket& socket);
    std::size_t size() const { return to_.size(); }

  private:
    std::vector<SocketAddress> to_;
    std::vector<sockaddr_storage> addresses_;
    std::vector<iovec> pieces_;
    std::vector<mmsghdr> headers_;
};

// A sender on a copy of the server socket of its own.
class SendDatagramFn {
public:
    explicit SendDatagramFn(UdpSocket socket) : socket_(std::move(socket)) {}
    void operator()(const SocketAddress& to, std::span<const std::uint8_t> bytes) const {
        send_datagram(socket_, to, bytes);
    }
    // Sends, then closes the handle.
    void send_and_close(const SocketAddress& to, std::span<const std::uint8_t> bytes) && {
        UdpSocket gone = std::move(socket_);
        send_datagram(gone, to, bytes);
    }

private:
    UdpSocket socket_;
};

// Waits until a datagram has been received since the call began, or until
// `timeout` has passed; polls the counter every millisecond so that it never
// takes a datagram the main loop must see.
struct PacketWaitFn {
    void operator()(std::chrono::nanoseconds timeout) const;
};

}  // namespace brov::platform
