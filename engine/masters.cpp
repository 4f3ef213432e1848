/*
 * Keeps the master names and addresses and decides which packets are owed to them. A heartbeat
 * step first copies the cvars into the `MasterList`, then `send_heartbeats` resolves changed names
 * and builds packets; for CoD2 `send_status_to_master` follows and relies on the addresses that
 * sweep has resolved. The sweeps share the list's gate, so the earlier one in a step wins and the
 * later one must cope with a refusal. A failed resolve clears the name and resets `read_revision`,
 * which makes the next step take the name from the cvars again.
 */
#include "engine/masters.h"

#include <charconv>
#include <limits>

#include "base/internal_error.h"
#include "base/log.h"
#include "engine/oob.h"
#include "engine/records.h"
#include "net/connectionless.h"
#include "platform/udp_socket.h"

namespace brov::engine {

MasterResolver platform_master_resolver() {
    return [](std::string_view host) -> std::optional<platform::SocketAddress> {
        std::optional<platform::Ipv4Endpoint> endpoint = platform::resolve_ipv4_host(host);
        if (!endpoint) return std::nullopt;
        return platform::SocketAddress::from(*endpoint);
    };
}

// The changed flags start out true in `MasterList`, so the name written here directly, without
// `set_master_name`, is still resolved by the first sweep that sends.
MasterList default_master_list(std::string_view default_host) {
    MasterList list;
    list.names[0] = std::string(default_host);
    return list;
}

void set_master_name(MasterList& list, std::size_t index, std::string_view text) {
    if (index >= MASTER_SLOTS) internal_error("master slot out of range");
    // An equal name must leave the flag alone: `read_master_cvars` passes all the names on each
    // read, and a flag set every time would repeat the blocking resolve at the next heartbeat.
    if (list.names[index] == text) return;
    list.names[index] = std::string(text);
    list.changed[index] = true;
    list.read_revision = 0;
}

void read_master_cvars(MasterList& list, std::string_view default_host, const CvarStore& cvars) {
    static constexpr std::array<std::string_view, MASTER_SLOTS> NAMES = {"sv_master1", "sv_master2", "sv_master3",
                                                                         "sv_master4", "sv_master5"};
    for (std::size_t i = 0; i < MASTER_SLOTS; ++i) {
        const Cvar* cvar = cvar_find(cvars, NAMES[i]);
        std::string_view value = cvar ? std::string_view(cvar->value) : std::string_view();
        // Only slot 0 has a fallback; an empty value elsewhere empties the slot's name, and the
        // sweeps then pass it over although the old address is still stored.
        if (i == 0 && value.empty()) value = default_host;
        set_master_name(list, i, value);
    }
}

// Maps each key to the time of its last allowed packet. With 100 stored, 1099 is refused and 1100
// allowed. A refusal leaves the stored time as it was, so repeated tries do not extend the wait.
bool master_send_gate(MasterGate& gate, const platform::SocketAddress& ip, std::uint64_t now) {
    IpKey key = ip_key(ip);
    auto found = gate.find(key);
    if (found != gate.end()) {
        // Adding 1000 to a time near the 64-bit maximum would wrap to a small number and open the
        // gate at once, so the sum stops at the maximum.
        std::uint64_t until = found->second > std::numeric_limits<std::uint64_t>::max() - 1000
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : found->second + 1000;
        if (now < until) return false;
        found->second = now;
        return true;
    }
    gate.emplace(key, now);
    return true;
}

namespace {

// Summed in 64 bits, since signed 32-bit overflow is undefined: 2147483000 + 180000 gives
// 2147483647. Only the upper bound is checked because the callers add positive intervals.
std::int32_t saturating_add(std::int32_t time, std::int32_t step) {
    std::int64_t sum = std::int64_t{time} + step;
    return sum > std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                          : static_cast<std::int32_t>(sum);
}

// A negative time cast straight to unsigned would be a huge value, and once stored in the gate it
// would refuse later packets; it counts as 0 instead.
std::uint64_t gate_time(std::int32_t time) { return time < 0 ? 0 : static_cast<std::uint64_t>(time); }

// Resolves a changed slot; false when the slot was emptied.
template <typename Note>
bool resolve_slot(MasterList& list, std::size_t i, const MasterResolver& resolver, Note&& note) {
    if (!list.changed[i]) return true;
    // Cleared before the lookup, so the outcome, good or bad, stands until a name is set again.
    list.changed[i] = false;
    note(fmt::format("Resolving {}", list.names[i]));
    std::optional<platform::SocketAddress> address = resolver ? resolver(list.names[i]) : std::nullopt;
    if (!address) {
        note(fmt::format("Couldn't resolve address: {}", list.names[i]));
        list.names[i].clear();
        list.addresses[i].reset();
        // The cleared name is the cvar's again at the next read.
        list.read_revision = 0;
        return false;
    }
    address->port = list.master_port;
    note(fmt::format("{} resolved to {}", list.names[i], address->text()));
    list.addresses[i] = *address;
    return true;
}

}  // namespace

std::vector<OutgoingPacket> send_heartbeats(MasterList& list, std::int32_t dedicated, std::int32_t time,
                                            std::string_view word, const MasterResolver& resolver) {
    std::vector<OutgoingPacket> packets;
    if (dedicated != 2 || time < list.next_heartbeat_time) return packets;
    // Moved before the loop and whatever its outcome: a master that the gate refuses or that fails
    // to resolve waits for the next interval, 180000 ms on.
    list.next_heartbeat_time = saturating_add(time, HEARTBEAT_INTERVAL_MS);
    auto note = [](const std::string& line) { log::info(MASTER_TARGET, "{}", line); };
    for (std::size_t i = 0; i < MASTER_SLOTS; ++i) {
        if (list.names[i].empty()) continue;
        if (!resolve_slot(list, i, resolver, note)) continue;
        if (!list.addresses[i]) continue;
        const platform::SocketAddress& to = *list.addresses[i];
        if (master_send_gate(list.gate, to, gate_time(time))) {
            log::info(MASTER_TARGET, "Sending heartbeat to {}", list.names[i]);
            packets.push_back(OutgoingPacket{to, net::make_oob_packet(fmt::format("heartbeat {}\n", word))});
        } else {
            log::info(MASTER_TARGET, "master {}: held to one packet a second, dropped", to.text());
        }
    }
    return packets;
}

std::vector<platform::SocketAddress> send_status_to_master(MasterList& list, std::int32_t dedicated, std::int32_t time) {
    std::vector<platform::SocketAddress> targets;
    if (dedicated != 2) return targets;
    if (time >= list.next_status_time) {
        list.next_status_time = saturating_add(time, MASTER_STATUS_INTERVAL_MS);
        list.status_due.fill(true);
    }
    for (std::size_t i = 0; i < MASTER_SLOTS; ++i) {
        if (!list.status_due[i]) continue;
        // A slot without a name or address loses its turn until the next 600 s round. The name is
        // tested too, because emptying it through the cvar leaves the old address in place.
        if (!list.addresses[i] || list.names[i].empty()) {
            list.status_due[i] = false;
            continue;
        }
        if (master_send_gate(list.gate, *list.addresses[i], gate_time(time))) {
            log::info(MASTER_TARGET, "Sending status to {}", list.names[i]);
            targets.push_back(*list.addresses[i]);
            list.status_due[i] = false;
        }
    }
    return targets;
}

// No timer guards this sweep, so each call with `dedicated` 2 goes through the named slots.
// Progress lines go into `text` for the caller; only the gate's refusal is logged.
GameCompleteStatus send_game_complete_status(MasterList& list, std::int32_t dedicated, std::int32_t time,
                                             const MasterResolver& resolver) {
    GameCompleteStatus result;
    if (dedicated != 2) return result;
    auto note = [&](const std::string& line) {
        result.text += line;
        result.text += '\n';
    };
    for (std::size_t i = 0; i < MASTER_SLOTS; ++i) {
        if (list.names[i].empty()) continue;
        if (!resolve_slot(list, i, resolver, note)) continue;
        note(fmt::format("Sending gameCompleteStatus to {}", list.names[i]));
        if (!list.addresses[i]) continue;
        if (master_send_gate(list.gate, *list.addresses[i], gate_time(time))) {
            result.targets.push_back(*list.addresses[i]);
        } else {
            log::info(MASTER_TARGET, "master {}: held to one packet a second, dropped", list.addresses[i]->text());
        }
    }
    return result;
}

std::int32_t parse_dedicated_cod2(const CvarStore& cvars) {
    const Cvar* cvar = cvar_find(cvars, "dedicated");
    if (!cvar) return 0;
    return parse_i32_strict(cvar->value).value_or(0);
}

namespace {

// The names and `dedicated` (by `parse_dedicated`) from the cvars, unless
// the list holds them read at the store's present revision.
template <typename ParseDedicated>
std::int32_t read_heartbeat_cvars(MasterList& list, std::string_view default_host, const CvarStore& cvars,
                                  ParseDedicated&& parse_dedicated) {
    const std::uint64_t revision = cvars.revision();
    if (list.read_revision == revision) return list.dedicated;
    list.dedicated = parse_dedicated(cvars);
    read_master_cvars(list, default_host, cvars);
    // Stored last because `set_master_name` zeroes the revision for a name it changes; set
    // earlier, it would be lost and the next step would read the cvars again.
    list.read_revision = revision;
    return list.dedicated;
}

}  // namespace

void master_heartbeat_cod2(ServerHost& host, bool flatline) {
    MasterList& list = host.engine.masters;
    const std::int32_t dedicated = read_heartbeat_cvars(list, DEFAULT_MASTER_COD2, host.cvars, parse_dedicated_cod2);
    // Lies below any server time from -9998 up, so the sweep runs now whatever the timer held; the
    // gate still applies.
    if (flatline) list.next_heartbeat_time = HEARTBEAT_FLATLINE;
    std::string_view word = flatline ? "flatline" : "COD-2";
    for (OutgoingPacket& packet : send_heartbeats(list, dedicated, host.server_time, word, host.engine.resolver)) {
        host.outgoing.push_back(std::move(packet));
    }
    if (flatline) return;
    // Comes after the heartbeats, which take the gate first: when both are due in one step, the
    // status goes out in a later one.
    for (const platform::SocketAddress& to : send_status_to_master(list, dedicated, host.server_time)) {
        oob_info_status_cod2(host, to, true, host.last_command_arg);
    }
}

void heartbeat_cod4(ServerHost& host) {
    MasterList& list = host.engine.masters;
    const std::int32_t dedicated =
        read_heartbeat_cvars(list, DEFAULT_MASTER_COD4, host.cvars, [](const CvarStore& cvars) {
            const Cvar* cvar = cvar_find(cvars, "dedicated");
            return parse_int_lenient(cvar ? std::string_view(cvar->value) : std::string_view());
        });
    for (OutgoingPacket& packet : send_heartbeats(list, dedicated, host.server_time, "COD-4", host.engine.resolver)) {
        host.outgoing.push_back(std::move(packet));
    }
}

}  // namespace brov::engine
