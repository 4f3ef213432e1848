#include "cod1/net/snapshot.h"

#include "base/internal_error.h"

namespace brov::cod1 {

namespace {

using StateMap = std::map<std::uint32_t, std::vector<std::uint32_t>>;

// Calls visit(number, old or nullptr, new or nullptr) for every number of
// either map, in ascending order.
template <typename Visit>
void merge_maps(const StateMap& old_map, const StateMap& new_map, Visit&& visit) {
    auto io = old_map.begin();
    auto in = new_map.begin();
    while (io != old_map.end() || in != new_map.end()) {
        std::uint32_t n;
        if (io == old_map.end()) n = in->first;
        else if (in == new_map.end()) n = io->first;
        else n = std::min(io->first, in->first);
        const bool in_old = io != old_map.end() && io->first == n;
        const bool in_new = in != new_map.end() && in->first == n;
        if (in_old && in_new) {
            visit(n, &io->second, &in->second);
            ++io;
            ++in;
        } else if (in_new) {
            visit(n, nullptr, &in->second);
            ++in;
        } else if (in_old) {
            visit(n, &io->second, nullptr);
            ++io;
        } else {
            internal_error("internal error: entered unreachable code: number came from one of the two maps");
        }
    }
}

}  // namespace

void write_snapshot_cod1(net::MsgBuf& msg, const net::Cod1NetfieldSet& set, const SnapshotFrame* old_frame,
                         const SnapshotFrame& new_frame, const Baselines& baselines) {
    msg_write_byte(msg, SVC_SNAPSHOT_COD1);
    msg_write_long(msg, static_cast<std::uint32_t>(new_frame.server_time));
    msg_write_byte(msg, old_frame ? static_cast<std::uint8_t>(new_frame.message_num - old_frame->message_num) : 0);
    msg_write_byte(msg, new_frame.snap_flags);

    if (old_frame) {
        write_playerstate_delta_cod1(msg, set, old_frame->ps, new_frame.ps);
    } else {
        write_playerstate_delta_cod1(msg, set, net::new_ps_field_values(set), new_frame.ps);
    }

    static const StateMap EMPTY;
    const std::vector<std::uint32_t> zero_entity(set.entity.size(), 0);
    merge_maps(old_frame ? old_frame->entities : EMPTY, new_frame.entities,
               [&](std::uint32_t n, const std::vector<std::uint32_t>* o, const std::vector<std::uint32_t>* w) {
                   if (o && w) {
                       if (*o == *w) return;
                       write_number(msg, n, net::ENTITY_NUMBER_BITS);
                       write_entity_delta_cod1(msg, set, *o, net::Words(*w));
                   } else if (w) {
                       write_number(msg, n, net::ENTITY_NUMBER_BITS);
                       const auto base = baselines.find(n);
                       write_entity_delta_cod1(msg, set, base != baselines.end() ? net::Words(base->second) : net::Words(zero_entity),
                                               net::Words(*w));
                   } else {
                       write_number(msg, n, net::ENTITY_NUMBER_BITS);
                       write_entity_delta_cod1(msg, set, *o, std::nullopt);
                   }
               });
    write_number(msg, net::ENTITY_LIST_END, net::ENTITY_NUMBER_BITS);

    const std::vector<std::uint32_t> zero_client(set.client.size(), 0);
    merge_maps(old_frame ? old_frame->clients : EMPTY, new_frame.clients,
               [&](std::uint32_t n, const std::vector<std::uint32_t>* o, const std::vector<std::uint32_t>* w) {
                   if (o && w && *o == *w) return;
                   msg_write_bit(msg, 1);
                   write_number(msg, n, net::CLIENT_NUMBER_BITS);
                   write_state_delta(msg, set.client, o ? net::Words(*o) : net::Words(zero_client),
                                     w ? std::optional<net::Words>(net::Words(*w)) : std::nullopt);
               });
    msg_write_bit(msg, 0);
}

}  // namespace brov::cod1
