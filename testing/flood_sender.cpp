/*
 * Sends a plan's datagrams over loopback at a steady rate. run_flood opens a socket per source
 * through flood_socket, then in each slice works out how many datagrams are due since the start,
 * sends the shortfall in batches and sleeps to the slice's end. Sent and refused datagrams both
 * count against what is due, so a full buffer costs datagrams but does not stall the run.
 */
#include "testing/flood_sender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <thread>

#include <fmt/format.h>

#include "base/unique_fd.h"

namespace brov::testing {
namespace {

constexpr auto FLOOD_SLICE = std::chrono::milliseconds(10);
constexpr std::size_t FLOOD_BATCH = 32;

// A non-blocking socket bound to `source`, held by `held` from the start so
// that a failed bind closes it.
Status flood_socket(const std::string& source, std::deque<UniqueFd>& held) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    if (inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1 ||
        (ntohl(from.sin_addr.s_addr) >> 24) != 127) {
        return make_error("flood source {} is not a loopback address", source);
    }
    UniqueFd& fd = held.emplace_back(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) return make_error("flood socket: {}", std::strerror(errno));
    // A large buffer so that a slice's batch is taken whole; the loopback
    // hands each datagram to the receiver at once anyway.
    int size = 4 << 20;
    // The result is ignored: with a smaller buffer the flood still runs, perhaps with more
    // refusals.
    setsockopt(fd.get(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) {
        return make_error("binding the flood socket to {}: {}", source, std::strerror(errno));
    }
    return ok();
}

}  // namespace

std::vector<std::string> loopback_sources(int first, int last) {
    std::vector<std::string> out;
    for (int i = first; i <= last; ++i) out.push_back(fmt::format("127.0.0.{}", i));
    return out;
}

Result<FloodOutcome> run_flood(const FloodPlan& plan) {
    if (plan.datagrams.empty() || plan.sources.empty()) return Error("a flood needs datagrams and sources");
    for (const std::vector<std::uint8_t>& d : plan.datagrams) {
        if (d.empty()) return Error("a flood datagram is empty");
    }
    std::deque<UniqueFd> sockets;
    for (const std::string& source : plan.sources) BROV_TRY(flood_socket(source, sockets));

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(plan.port);

    std::array<iovec, FLOOD_BATCH> iov{};
    std::array<mmsghdr, FLOOD_BATCH> msgs{};
    FloodOutcome out;
    std::size_t next = 0, socket_turn = 0;
    const auto start = std::chrono::steady_clock::now();
    // Integer division drops a part slice: 1005 ms make 100 slices, and less than 10 ms sends
    // nothing.
    const std::uint64_t slices = static_cast<std::uint64_t>(plan.duration / FLOOD_SLICE);
    for (std::uint64_t slice = 0; slice < slices; ++slice) {
        // Whole-run arithmetic, so that rounding never drifts the rate.
        const std::uint64_t due =
            static_cast<std::uint64_t>(plan.per_second) * (slice + 1) * FLOOD_SLICE.count() / 1000;
        // At 250 a second `due` runs 2, 5, 7, 10, so the fractions even out. Each pass adds
        // exactly n, at least 1, to the two counts, so the loop ends.
        while (out.sent + out.refused < due) {
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(FLOOD_BATCH, due - out.sent - out.refused));
            for (std::size_t i = 0; i < n; ++i) {
                const std::vector<std::uint8_t>& d = plan.datagrams[next];
                next = (next + 1) % plan.datagrams.size();
                iov[i].iov_base = const_cast<std::uint8_t*>(d.data());
                iov[i].iov_len = d.size();
                // Reset for each batch, since sendmmsg writes msg_len back into the entries it
                // sends.
                msgs[i] = mmsghdr{};
                msgs[i].msg_hdr.msg_name = &to;
                msgs[i].msg_hdr.msg_namelen = sizeof to;
                msgs[i].msg_hdr.msg_iov = &iov[i];
                msgs[i].msg_hdr.msg_iovlen = 1;
            }
            // The turn moves on per batch, so up to 32 datagrams in a row leave from one source.
            const int fd = sockets[socket_turn].get();
            socket_turn = (socket_turn + 1) % sockets.size();
            const int sent = sendmmsg(fd, msgs.data(), static_cast<unsigned>(n), 0);
            // An error, -1, counts as none taken; with 20 of 32 taken, 12 are refused.
            const std::size_t taken = sent > 0 ? static_cast<std::size_t>(sent) : 0;
            out.sent += taken;
            // The rest of a batch the kernel did not take is lost, not resent:
            // the rate is the property, not the count.
            out.refused += n - taken;
        }
        // An absolute deadline, so a late slice does not push back the later ones.
        std::this_thread::sleep_until(start + FLOOD_SLICE * (slice + 1));
    }
    out.took = std::chrono::steady_clock::now() - start;
    return out;
}

}  // namespace brov::testing
