#include "platform/receive.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <future>
#include <thread>

#include "base/log.h"
#include "testing/log_capture.h"

namespace brov::platform {
namespace {

using brov::testing::LogCapture;

using namespace std::chrono_literals;

UdpSocket loopback_socket() {
    auto s = UdpSocket::bind({0x7f000001, 0});
    EXPECT_TRUE(s.has_value());
    return std::move(s).value();
}

SocketAddress address_of(const UdpSocket& s) { return SocketAddress::from(*s.local_endpoint()); }

// Ends a test's receive thread however the test ends. Declared after the
// thread's future, it runs first: on an early return (a failed assertion)
// the future would otherwise wait for a thread that waits for its next
// datagram with the queue still taken from.
struct EndsReceiveThread {
    BoundedReceiver<InboundPacket>& rx;
    const UdpSocket& client;
    SocketAddress server;
    ~EndsReceiveThread() {
        { auto gone = std::move(rx); }
        const std::uint8_t one[1] = {1};
        send_datagram(client, server, one);
    }
};

// Waits until the process-wide counter reaches `target`.
bool counter_reaches(std::uint64_t target) {
    auto deadline = Clock::now() + 5s;
    while (received_packet_count() < target) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(100us);
    }
    return true;
}


TEST(Receive, QueuesWholeDatagramsAndDropsOversizeOnes) {
    LogCapture capture("receive_log.txt", "brov_server=debug");
    auto receiver = start_receiver(loopback_socket());
    ASSERT_TRUE(receiver.has_value());
    SocketAddress server = address_of(receiver->socket);
    UdpSocket client = loopback_socket();
    SocketAddress client_address = address_of(client);

    std::vector<std::uint8_t> largest(MAX_DATAGRAM);
    for (std::size_t i = 0; i < largest.size(); ++i) largest[i] = static_cast<std::uint8_t>(i * 7);
    std::vector<std::uint8_t> oversize(MAX_DATAGRAM + 1, 0x55);

    std::uint64_t before = received_packet_count();
    send_datagram(client, server, largest);
    send_datagram(client, server, oversize);
    send_datagram(client, server, {});
    auto first = receiver->inbound.pop_for(5s);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->bytes, largest);
    EXPECT_EQ(first->sender, client_address);
    auto second = receiver->inbound.pop_for(5s);
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(second->bytes.empty());
    EXPECT_GE(second->arrival, first->arrival);
    EXPECT_EQ(received_packet_count(), before + 2);
    EXPECT_FALSE(receiver->inbound.try_pop().has_value());
    EXPECT_NE(capture.text().find("oversize packet from " + client_address.text()), std::string::npos)
        << capture.text();
}

TEST(Receive, DatagramsWaitingTogetherComeInTheirOrderWithTheirSenders) {
    // Sent before the thread starts, so that they wait together in the
    // system's buffer: sizes from empty to a full packet, from two senders,
    // with an oversize one among them that alone is dropped. Together they
    // stay well inside the system's default receive buffer.
    UdpSocket socket = loopback_socket();
    SocketAddress server = address_of(socket);
    UdpSocket first = loopback_socket();
    UdpSocket second = loopback_socket();
    struct Sent {
        SocketAddress from;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Sent> expected;
    const std::size_t sizes[] = {0, 1, 13, 600, 1400};
    for (std::uint32_t i = 0; i < 40; ++i) {
        const UdpSocket& from = i % 3 == 0 ? second : first;
        std::vector<std::uint8_t> bytes(sizes[i % std::size(sizes)]);
        for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<std::uint8_t>(i * 31 + k);
        send_datagram(from, server, bytes);
        expected.push_back({address_of(from), std::move(bytes)});
        if (i == 20) send_datagram(first, server, std::vector<std::uint8_t>(MAX_DATAGRAM + 1, 7));
    }
    std::uint64_t before = received_packet_count();
    auto receiver = start_receiver(std::move(socket));
    ASSERT_TRUE(receiver.has_value());
    std::optional<Instant> last;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        auto p = receiver->inbound.pop_for(5s);
        ASSERT_TRUE(p.has_value()) << i;
        EXPECT_EQ(p->sender, expected[i].from) << i;
        EXPECT_EQ(p->bytes, expected[i].bytes) << i;
        if (last) {
            EXPECT_GE(p->arrival, *last) << i;
        }
        last = p->arrival;
    }
    EXPECT_EQ(received_packet_count(), before + expected.size());
    EXPECT_FALSE(receiver->inbound.try_pop().has_value());
}

// Waits until the receive thread holds the socket for the loop.
bool thread_holds(const ReceiveHold& hold) {
    auto deadline = Clock::now() + 5s;
    while (!hold.holding()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(100us);
    }
    return true;
}

TEST(Receive, AHoldingThreadLeavesWhatComesForTheLoopToTakeInOneCall) {
    auto receiver = start_receiver(loopback_socket());
    ASSERT_TRUE(receiver.has_value());
    ReceiveHold& hold = *receiver->hold;
    SocketAddress server = address_of(receiver->socket);
    UdpSocket first_client = loopback_socket();
    UdpSocket second_client = loopback_socket();
    hold.hold_until(Clock::now() + 60s);
    send_datagram(first_client, server, std::vector<std::uint8_t>{1});
    auto first = receiver->inbound.pop_for(5s);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->bytes, std::vector<std::uint8_t>{1});
    ASSERT_TRUE(thread_holds(hold));

    const Instant held = Clock::now();
    const std::uint64_t before = received_packet_count();
    std::vector<SocketAddress> senders;
    for (std::uint8_t i = 0; i < 5; ++i) {
        const UdpSocket& from = i % 2 == 0 ? second_client : first_client;
        send_datagram(from, server, std::vector<std::uint8_t>(i + 2u, static_cast<std::uint8_t>(10 + i)));
        senders.push_back(address_of(from));
    }
    // Loopback hands each datagram to the socket before its send returns;
    // the holding thread leaves them there.
    EXPECT_FALSE(receiver->inbound.try_pop().has_value());
    EXPECT_EQ(received_packet_count(), before);

    std::vector<InboundPacket> into(8);
    into[0].bytes.assign(5000, 0);  // a large old list is let go
    ASSERT_EQ(hold.take_waiting(receiver->socket, into), 5u);
    const Instant taken = Clock::now();
    EXPECT_FALSE(hold.holding());
    EXPECT_EQ(received_packet_count(), before + 5);
    Instant last = held;
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(into[i].sender, senders[i]);
        EXPECT_EQ(into[i].bytes, std::vector<std::uint8_t>(i + 2, static_cast<std::uint8_t>(10 + i)));
        // Stamped when it came, not when it was taken.
        EXPECT_GE(into[i].arrival, last);
        EXPECT_LE(into[i].arrival, taken);
        last = into[i].arrival;
    }
    EXPECT_LE(into[0].bytes.capacity(), KEPT_DATAGRAM_ROOM);

    // The socket is the thread's again, and a second take finds it so.
    send_datagram(first_client, server, std::vector<std::uint8_t>{9});
    auto again = receiver->inbound.pop_for(5s);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->bytes, std::vector<std::uint8_t>{9});
    hold.hold_until(std::nullopt);
    hold.release();
    EXPECT_EQ(hold.take_waiting(receiver->socket, into), 0u);
}

TEST(Receive, WithoutALaterTickTheThreadNeverHolds) {
    for (const bool announced : {false, true}) {
        SCOPED_TRACE(announced);
        auto receiver = start_receiver(loopback_socket());
        ASSERT_TRUE(receiver.has_value());
        if (announced) receiver->hold->hold_until(Clock::now() - 1s);
        SocketAddress server = address_of(receiver->socket);
        UdpSocket client = loopback_socket();
        for (std::uint8_t i = 0; i < 3; ++i) {
            send_datagram(client, server, std::vector<std::uint8_t>{i});
            auto p = receiver->inbound.pop_for(5s);
            ASSERT_TRUE(p.has_value()) << int{i};
            EXPECT_EQ(p->bytes, std::vector<std::uint8_t>{i});
            EXPECT_FALSE(receiver->hold->holding());
        }
    }
}

TEST(Receive, NoHoldFollowsAConnectionlessDatagram) {
    auto receiver = start_receiver(loopback_socket());
    ASSERT_TRUE(receiver.has_value());
    SocketAddress server = address_of(receiver->socket);
    UdpSocket client = loopback_socket();
    receiver->hold->hold_until(Clock::now() + 60s);
    const std::vector<std::uint8_t> query{0xFF, 0xFF, 0xFF, 0xFF, 'g', 'e', 't', 'i', 'n', 'f', 'o'};
    send_datagram(client, server, query);
    ASSERT_TRUE(receiver->inbound.pop_for(5s).has_value());
    // The next datagram, connected or not, comes through the queue at once.
    send_datagram(client, server, std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6});
    auto next = receiver->inbound.pop_for(5s);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->bytes, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_FALSE(receiver->hold->holding());
}

TEST(Receive, AHoldingThreadTakesTheSocketBackWhenTheLoopIsLate) {
    auto receiver = start_receiver(loopback_socket());
    ASSERT_TRUE(receiver.has_value());
    SocketAddress server = address_of(receiver->socket);
    UdpSocket client = loopback_socket();
    const Instant tick = Clock::now() + 200ms;
    receiver->hold->hold_until(tick);
    send_datagram(client, server, std::vector<std::uint8_t>{1});
    ASSERT_TRUE(receiver->inbound.pop_for(5s).has_value());
    // The thread holds from the first datagram on, so the second comes
    // through the queue only once the tick is the grace past.
    send_datagram(client, server, std::vector<std::uint8_t>{2});
    auto second = receiver->inbound.pop_for(5s);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->bytes, std::vector<std::uint8_t>{2});
    EXPECT_GE(second->arrival, tick + HOLD_GRACE);
}

TEST(Receive, AFullQueueHoldsTheNextDatagramInTheThread) {
    auto receiver = start_receiver(loopback_socket());
    ASSERT_TRUE(receiver.has_value());
    SocketAddress server = address_of(receiver->socket);
    UdpSocket client = loopback_socket();
    const std::uint32_t total = INBOUND_QUEUE_CAPACITY + 2;
    std::uint64_t base = received_packet_count();
    for (std::uint32_t i = 0; i < total; ++i) {
        std::uint8_t b[4] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8), 0, 0};
        send_datagram(client, server, b);
        // The thread counts a datagram before it queues it; the one after the
        // 1025th stays in the system's buffer, since the thread is waiting.
        if (i <= INBOUND_QUEUE_CAPACITY) {
            ASSERT_TRUE(counter_reaches(base + i + 1)) << i;
        }
    }
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(receiver->inbound.size(), INBOUND_QUEUE_CAPACITY);
    EXPECT_EQ(received_packet_count(), base + INBOUND_QUEUE_CAPACITY + 1);
    for (std::uint32_t i = 0; i < total; ++i) {
        auto p = receiver->inbound.pop_for(5s);
        ASSERT_TRUE(p.has_value()) << i;
        ASSERT_EQ(p->bytes.size(), 4u);
        EXPECT_EQ(p->bytes[0] | (p->bytes[1] << 8), static_cast<int>(i & 0xFFFF));
    }
}

TEST(Receive, DatagramsTakenTogetherAreStampedWhenTheyWereTaken) {
    // Waiting together before the thread starts, so that one call takes
    // them: each is stamped after the thread started, before it is taken
    // from the queue, and the stamps never go back.
    UdpSocket socket = loopback_socket();
    SocketAddress server = address_of(socket);
    UdpSocket client = loopback_socket();
    for (std::uint8_t i = 0; i < 10; ++i) {
        const std::uint8_t b[1] = {i};
        send_datagram(client, server, b);
    }
    const Instant started = Clock::now();
    auto receiver = start_receiver(std::move(socket));
    ASSERT_TRUE(receiver.has_value());
    Instant last = started;
    for (std::uint8_t i = 0; i < 10; ++i) {
        auto p = receiver->inbound.pop_for(5s);
        const Instant taken = Clock::now();
        ASSERT_TRUE(p.has_value()) << int(i);
        EXPECT_EQ(p->bytes, std::vector<std::uint8_t>{i});
        EXPECT_GE(p->arrival, last) << int(i);
        EXPECT_LE(p->arrival, taken) << int(i);
        last = p->arrival;
    }
}

TEST(Receive, DatagramsTakenTogetherWaitInTheThreadForAFullQueueWithNoneLost) {
    // More datagrams waiting than the queue holds: the thread takes them,
    // fills the queue and holds the rest until entries are taken.
    UdpSocket socket = loopback_socket();
    SocketAddress server = address_of(socket);
    UdpSocket client = loopback_socket();
    constexpr std::uint8_t TOTAL = 40;
    for (std::uint8_t i = 0; i < TOTAL; ++i) {
        const std::uint8_t b[2] = {i, 0x5A};
        send_datagram(client, server, b);
    }
    const std::uint64_t before = received_packet_count();
    auto [tx, rx] = bounded_queue<InboundPacket>(5);
    auto done = std::async(std::launch::async, [s = std::move(socket), tx = std::move(tx)]() mutable {
        receive_loop(std::move(s), std::move(tx));
    });
    EndsReceiveThread ends{rx, client, server};
    while (rx.size() < 5) std::this_thread::yield();
    EXPECT_EQ(done.wait_for(20ms), std::future_status::timeout);
    EXPECT_EQ(rx.size(), 5u);
    for (std::uint8_t i = 0; i < TOTAL; ++i) {
        auto p = rx.pop_for(5s);
        ASSERT_TRUE(p.has_value()) << int(i);
        EXPECT_EQ(p->bytes, (std::vector<std::uint8_t>{i, 0x5A}));
        EXPECT_EQ(p->sender, address_of(client));
    }
    EXPECT_EQ(received_packet_count(), before + TOTAL);
    { auto gone = std::move(rx); }
    const std::uint8_t one[1] = {1};
    send_datagram(client, server, one);
    EXPECT_EQ(done.wait_for(5s), std::future_status::ready);
}

TEST(Receive, DatagramsGrowingAndShrinkingRoundTheRingAreEachDeliveredWhole) {
    // Seeded sizes from empty to the largest, in runs that grow and shrink,
    // through a short queue whose slots and the taker's byte list swap rooms
    // round and round: each datagram comes whole, and one that fits the kept
    // room never comes in a larger one.
    UdpSocket socket = loopback_socket();
    SocketAddress server = address_of(socket);
    UdpSocket client = loopback_socket();
    auto [tx, rx] = bounded_queue<InboundPacket>(7);
    auto done = std::async(std::launch::async, [s = std::move(socket), tx = std::move(tx)]() mutable {
        receive_loop(std::move(s), std::move(tx));
    });
    EndsReceiveThread ends{rx, client, server};
    std::mt19937 random(1246);
    auto next_size = [&](std::size_t last) -> std::size_t {
        switch (random() % 8) {
            case 0: return random() % 64;
            case 1: return COMMON_DATAGRAM_ROOM - 2 + random() % 5;
            case 2: return std::min<std::size_t>(last + 1 + random() % 40, MAX_DATAGRAM);
            case 3: return last - std::min<std::size_t>(last, 1 + random() % 40);
            case 4: return KEPT_DATAGRAM_ROOM - 2 + random() % 5;
            case 5: return random() % 20 == 0 ? MAX_DATAGRAM - random() % 2 : 5000 + random() % 3000;
            default: return 100 + random() % 1400;
        }
    };
    InboundPacket taken;
    std::size_t size = 0;
    std::size_t delivered = 0;
    std::uint32_t serial = 0;
    while (delivered < 1500) {
        // A group stays well inside the system's receive buffer while the
        // thread waits on the full queue.
        std::vector<std::vector<std::uint8_t>> group;
        std::size_t group_bytes = 0;
        while (group.size() < 12 && group_bytes < 40000) {
            size = next_size(size);
            std::vector<std::uint8_t> bytes(size);
            for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<std::uint8_t>(serial * 13 + k * 7);
            ++serial;
            group_bytes += bytes.size();
            send_datagram(client, server, bytes);
            group.push_back(std::move(bytes));
        }
        for (const std::vector<std::uint8_t>& bytes : group) {
            ASSERT_TRUE(rx.pop_into_until(taken, Clock::now() + 5s)) << delivered;
            ASSERT_EQ(taken.bytes, bytes) << delivered;
            EXPECT_EQ(taken.sender, address_of(client));
            if (bytes.size() <= KEPT_DATAGRAM_ROOM) {
                EXPECT_LE(taken.bytes.capacity(), KEPT_DATAGRAM_ROOM) << delivered;
            }
            ++delivered;
        }
    }
    EXPECT_FALSE(rx.try_pop_into(taken));
    { auto gone = std::move(rx); }
    const std::uint8_t one[1] = {1};
    send_datagram(client, server, one);
    EXPECT_EQ(done.wait_for(5s), std::future_status::ready);
}

TEST(Receive, DatagramsPastTheirHeadsComeWholeFromEitherTake) {
    // Lengths about the head's room, several of them longer than it in one
    // call, so that each tail must be the datagram's own: taken by the
    // thread from a batch waiting before it starts, then twice by the loop
    // from a holding thread, the second time over the entries the first
    // call filled.
    const std::size_t lengths[] = {0, 3, RECEIVE_HEAD_ROOM - 1, RECEIVE_HEAD_ROOM, RECEIVE_HEAD_ROOM + 1,
                                   COMMON_DATAGRAM_ROOM, 5000, MAX_DATAGRAM};
    std::uint32_t serial = 0;
    auto group = [&] {
        std::vector<std::vector<std::uint8_t>> out;
        for (const std::size_t length : lengths) {
            std::vector<std::uint8_t> bytes(length);
            for (std::size_t k = 0; k < length; ++k) bytes[k] = static_cast<std::uint8_t>(serial * 29 + k * 11 + k / 251);
            ++serial;
            out.push_back(std::move(bytes));
        }
        return out;
    };
    UdpSocket socket = loopback_socket();
    SocketAddress server = address_of(socket);
    UdpSocket client = loopback_socket();
    const std::vector<std::vector<std::uint8_t>> first = group();
    for (const std::vector<std::uint8_t>& bytes : first) send_datagram(client, server, bytes);
    auto receiver = start_receiver(std::move(socket));
    ASSERT_TRUE(receiver.has_value());
    ReceiveHold& hold = *receiver->hold;
    hold.hold_until(Clock::now() + 60s);
    for (std::size_t i = 0; i < first.size(); ++i) {
        auto p = receiver->inbound.pop_for(5s);
        ASSERT_TRUE(p.has_value()) << i;
        EXPECT_EQ(p->bytes, first[i]) << "thread's take, length " << first[i].size();
    }
    std::vector<InboundPacket> into(std::size(lengths) + 2);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // A thread that does not hold yet (it took the first batch before
        // the tick was announced, or the socket is its own again) waits on
        // the socket: one datagram ends its wait and is queued, and the
        // thread then holds, leaving the rest for the loop.
        for (int tries = 0; tries < 50 && !hold.holding(); ++tries) std::this_thread::sleep_for(1ms);
        if (!hold.holding()) {
            send_datagram(client, server, std::vector<std::uint8_t>{0xEE});
            auto opener = receiver->inbound.pop_for(5s);
            ASSERT_TRUE(opener.has_value());
            EXPECT_EQ(opener->bytes, std::vector<std::uint8_t>{0xEE});
        }
        ASSERT_TRUE(thread_holds(hold));
        const std::vector<std::vector<std::uint8_t>> waiting = group();
        for (const std::vector<std::uint8_t>& bytes : waiting) send_datagram(client, server, bytes);
        ASSERT_EQ(hold.take_waiting(receiver->socket, into), waiting.size());
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            EXPECT_EQ(into[i].bytes, waiting[i]) << "loop's take, length " << waiting[i].size();
            EXPECT_EQ(into[i].sender, address_of(client)) << i;
        }
    }
    hold.hold_until(std::nullopt);
    hold.release();
}

TEST(Receive, TheLoopEndsAtItsNextDatagramOnceTheReceiverIsGone) {
    UdpSocket socket = loopback_socket();
    SocketAddress server = address_of(socket);
    UdpSocket client = loopback_socket();
    auto [tx, rx] = bounded_queue<InboundPacket>(INBOUND_QUEUE_CAPACITY);
    auto done = std::async(std::launch::async, [s = std::move(socket), tx = std::move(tx)]() mutable {
        receive_loop(std::move(s), std::move(tx));
    });
    EndsReceiveThread ends{rx, client, server};
    std::uint8_t one[1] = {1};
    send_datagram(client, server, one);
    auto p = rx.pop_for(5s);
    ASSERT_TRUE(p.has_value());
    { auto gone = std::move(rx); }
    EXPECT_EQ(done.wait_for(30ms), std::future_status::timeout);
    send_datagram(client, server, one);
    EXPECT_EQ(done.wait_for(5s), std::future_status::ready);
}

TEST(Receive, PacketWaitReturnsAtOnceWithZeroAndIgnoresOversizeDatagrams) {
    auto start = Clock::now();
    PacketWaitFn{}(0ns);
    EXPECT_LT(Clock::now() - start, 50ms);

    auto receiver = start_receiver(loopback_socket());
    ASSERT_TRUE(receiver.has_value());
    SocketAddress server = address_of(receiver->socket);
    UdpSocket client = loopback_socket();
    std::vector<std::uint8_t> oversize(MAX_DATAGRAM + 1, 1);
    std::thread sender([&] {
        std::this_thread::sleep_for(10ms);
        send_datagram(client, server, oversize);
    });
    start = Clock::now();
    PacketWaitFn{}(120ms);
    EXPECT_GE(Clock::now() - start, 120ms);
    sender.join();

    std::thread small([&] {
        std::this_thread::sleep_for(10ms);
        std::uint8_t b[1] = {2};
        send_datagram(client, server, b);
    });
    start = Clock::now();
    PacketWaitFn{}(5s);
    EXPECT_LT(Clock::now() - start, 4s);
    small.join();
    EXPECT_TRUE(receiver->inbound.pop_for(1s).has_value());
}

TEST(Receive, AFailedSendIsLoggedAtDebugLevel) {
    LogCapture capture("receive_log.txt", "brov_server=debug");
    UdpSocket client = loopback_socket();
    std::vector<std::uint8_t> too_long(70000, 0);
    SocketAddress to = SocketAddress::v4(0x7f000001, 9);
    SendDatagramFn send(std::move(client));
    send(to, too_long);
    std::move(send).send_and_close(to, too_long);
    std::string text = capture.text();
    EXPECT_NE(text.find("send to 127.0.0.1:9: Message too long"), std::string::npos) << text;
}

TEST(DatagramBatch, SendsInOrderToEachAddressAndLogsEachFailureAlone) {
    LogCapture capture("receive_log.txt", "brov_server=debug");
    auto first = start_receiver(loopback_socket());
    auto second = start_receiver(loopback_socket());
    ASSERT_TRUE(first.has_value() && second.has_value());
    const SocketAddress to_first = address_of(first->socket);
    const SocketAddress to_second = address_of(second->socket);
    UdpSocket own = loopback_socket();
    const std::vector<std::uint8_t> too_long(70000, 0);
    struct Case {
        const char* name;
        std::vector<int> plan;  // a datagram's mark, 0 for one too long
    };
    const Case cases[] = {
        {"all sent", {1, 2, 3, 4, 5, 6}},
        {"the first fails", {0, 1, 2}},
        {"one in the middle fails", {1, 2, 0, 3, 4}},
        {"two fail together", {1, 0, 0, 2}},
        {"the last fails", {1, 2, 0}},
        {"one alone", {1}},
        {"one alone fails", {0}},
    };
    auto count_failures_logged = [&] {
        const std::string text = capture.text();
        std::size_t logged = 0;
        for (std::size_t at = text.find("Message too long"); at != std::string::npos;
             at = text.find("Message too long", at + 1)) {
            ++logged;
        }
        return logged;
    };
    DatagramBatch batch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t logged_before = count_failures_logged();
        // Even marks go to the second receiver; each datagram is its mark
        // repeated mark times, so sizes differ too.
        std::vector<std::vector<std::uint8_t>> bytes;
        for (int mark : c.plan) {
            bytes.push_back(mark == 0 ? too_long
                                      : std::vector<std::uint8_t>(static_cast<std::size_t>(mark),
                                                                  static_cast<std::uint8_t>(mark)));
        }
        std::size_t failures = 0;
        for (std::size_t i = 0; i < c.plan.size(); ++i) {
            batch.add(c.plan[i] % 2 == 0 ? to_second : to_first, bytes[i]);
            if (c.plan[i] == 0) ++failures;
        }
        EXPECT_EQ(batch.size(), c.plan.size());
        batch.send(own);
        EXPECT_EQ(batch.size(), 0u);
        for (std::size_t i = 0; i < c.plan.size(); ++i) {
            const int mark = c.plan[i];
            if (mark == 0) continue;
            auto got = (mark % 2 == 0 ? second : first)->inbound.pop_for(5s);
            ASSERT_TRUE(got.has_value()) << mark;
            EXPECT_EQ(got->bytes, bytes[i]) << mark;
            EXPECT_EQ(got->sender, address_of(own)) << mark;
        }
        EXPECT_EQ(count_failures_logged() - logged_before, failures) << capture.text();
    }
    EXPECT_NE(capture.text().find("send to " + to_second.text() + ": Message too long"), std::string::npos)
        << capture.text();
    EXPECT_FALSE(first->inbound.try_pop().has_value());
    EXPECT_FALSE(second->inbound.try_pop().has_value());
}

TEST(SocketAddress, TextsAndTheIpMatch) {
    SocketAddress a = SocketAddress::v4(0x7f000001, 28960);
    EXPECT_EQ(a.text(), "127.0.0.1:28960");
    SocketAddress b = SocketAddress::v4(0x7f000001, 1);
    EXPECT_TRUE(a.same_ip(b));
    SocketAddress c = SocketAddress::v4(0x7f000002, 28960);
    EXPECT_FALSE(a.same_ip(c));
    SocketAddress v6;
    v6.family = SocketAddress::Family::V6;
    v6.ip[15] = 1;
    v6.port = 5;
    EXPECT_EQ(v6.text(), "[::1]:5");
    SocketAddress v6_as_v4 = v6;
    v6_as_v4.family = SocketAddress::Family::V4;
    EXPECT_FALSE(v6.same_ip(v6_as_v4));
}

TEST(SocketAddress, TheIpMatchComparesTheBytesOfItsFamilyAlone) {
    // An address whose bytes differ from the base's at `at` (none: equal),
    // in `family`, against the base in the same family.
    struct Case {
        SocketAddress::Family family;
        int at;
        bool same;
    };
    const Case cases[] = {
        {SocketAddress::Family::V4, -1, true},  {SocketAddress::Family::V4, 0, false},
        {SocketAddress::Family::V4, 3, false},  {SocketAddress::Family::V4, 4, true},
        {SocketAddress::Family::V4, 15, true},  {SocketAddress::Family::V6, -1, true},
        {SocketAddress::Family::V6, 0, false},  {SocketAddress::Family::V6, 3, false},
        {SocketAddress::Family::V6, 4, false},  {SocketAddress::Family::V6, 8, false},
        {SocketAddress::Family::V6, 15, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.family == SocketAddress::Family::V4 ? "v4 " : "v6 ") << c.at);
        SocketAddress base;
        base.family = c.family;
        for (std::size_t i = 0; i < base.ip.size(); ++i) base.ip[i] = static_cast<std::uint8_t>(0x20 + i);
        base.port = 1;
        SocketAddress other = base;
        other.port = 2;
        if (c.at >= 0) other.ip[static_cast<std::size_t>(c.at)] ^= 0x80;
        EXPECT_EQ(base.same_ip(other), c.same);
        EXPECT_EQ(other.same_ip(base), c.same);
    }
}

}  // namespace
}  // namespace brov::platform
