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
#include <span>
#include <utility>
#include <vector>

#include "base/error.h"
#include "platform/bounded_queue.h"
#include "platform/socket_address.h"
#include "platform/udp_socket.h"

namespace brov::platform {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

// The largest datagram that is queued; one that fills the receive buffer
// (one byte more) is dropped as oversize.
inline constexpr std::size_t MAX_DATAGRAM = 32768;
inline constexpr std::size_t RECEIVE_BUFFER = MAX_DATAGRAM + 1;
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

// The thread body: receives on `socket` until a push finds the receiving side
// gone. Each call takes every datagram waiting, up to a few dozen,
// blocking only for the first; each one is stamped with the instant that
// call returned and counted, and the batch is queued in order, waiting while
// the queue is full. A datagram that fills its buffer is dropped alone, with
// "oversize packet from {}". Each datagram's bytes are written over the byte
// list its queue slot last held, so a main loop that takes with `pop_into`
// and hands the lists back allocates nothing per datagram. Receive errors
// are logged at debug level ("recv: {}") and ignored.
void receive_loop(UdpSocket socket, InboundSender sender);

struct Receiver {
    UdpSocket socket;        // the main thread's handle, for sending
    InboundReceiver inbound;  // the main loop's side of the queue
};

// Clones the socket for the thread (context "cloning the socket"; the socket
// is closed on that error), makes the queue and starts the thread.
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
