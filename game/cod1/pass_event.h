#pragma once
// Picking the next event of the client command pass: among the slots'
// front requests and usercmds, the lowest packet first; at one packet a
// request before a usercmd; then the lower slot. The pick keeps its best so
// far in plain fields rather than building a candidate per slot, and the
// pass keeps its slots' front events in a queue from one event to the next
// rather than asking every slot again. Main thread only.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "game/cod1/player_slot.h"

namespace brov::game::cod1 {

// The next event of the pass: the slot, whether it is a request, and its
// packet number.
struct PassEventCod1 {
    std::size_t slot = 0;
    bool command = false;
    std::uint64_t packet = 0;
};

// The earliest event among the slots offered, which come in index order.
class PassEventPickCod1 {
  public:
    // Takes slot `i`'s front request or usercmd when it comes before the
    // best so far; a slot holding neither changes nothing.
    void offer(const PlayerSlotCod1& slot, std::size_t i) {
        std::uint64_t packet = 0;
        bool command = false;
        if (!slot.requests.empty()) {
            packet = slot.requests.front().packet_count;
            command = true;
            if (!slot.usercmds.empty() && slot.usercmds.front().packet_count < packet) {
                packet = slot.usercmds.front().packet_count;
                command = false;
            }
        } else if (!slot.usercmds.empty()) {
            packet = slot.usercmds.front().packet_count;
        } else {
            return;
        }
        // A later slot wins only with a lower packet, or with a request
        // against a usercmd at the same packet.
        if (found_ && (packet > best_.packet || (packet == best_.packet && (!command || best_.command))))
            return;
        best_ = PassEventCod1{i, command, packet};
        found_ = true;
    }

    std::optional<PassEventCod1> best() const {
        if (!found_) return std::nullopt;
        return best_;
    }

  private:
    PassEventCod1 best_;
    bool found_ = false;
};

// The pick kept from one event of the pass to the next, so that an event
// costs a heap step rather than a walk over every slot. Each slot offered
// holds one entry, its front event when it was offered; `next` hands out
// the earliest entry that still is its slot's front event, so it picks as
// `PassEventPickCod1` over every slot would, provided that each slot's
// requests and usercmds are queued in packet order, and that between two
// calls only the slot last handed out gains or changes events (it is
// offered again) while any other slot only loses its oldest ones or leaves.
// That is the pass: datagrams queue events in packet order, and the pass
// only takes each slot's own.
class PassEventQueueCod1 {
  public:
    PassEventQueueCod1() = default;
    // Starts empty in the room of `room`, which it takes.
    explicit PassEventQueueCod1(std::vector<PassEventCod1>&& room) : heap_(std::move(room)) { heap_.clear(); }

    // Slot `i`'s front event, when it has one, joins the queue.
    void offer(const PlayerSlotCod1& slot, std::size_t i) {
        PassEventPickCod1 pick;
        pick.offer(slot, i);
        if (const std::optional<PassEventCod1> front = pick.best()) {
            heap_.push_back(*front);
            std::push_heap(heap_.begin(), heap_.end(), later);
        }
    }

    // The earliest front event, taken out of the queue; none when no slot
    // has one. `slot_at(i)` is slot `i` as it stands, or null when it is
    // out of the pass; an entry that is no longer its slot's front event is
    // replaced by the slot's front event as it stands.
    template <class SlotAt>
    std::optional<PassEventCod1> next(SlotAt&& slot_at) {
        while (!heap_.empty()) {
            std::pop_heap(heap_.begin(), heap_.end(), later);
            const PassEventCod1 entry = heap_.back();
            heap_.pop_back();
            const PlayerSlotCod1* slot = slot_at(entry.slot);
            if (slot == nullptr) continue;
            PassEventPickCod1 pick;
            pick.offer(*slot, entry.slot);
            const std::optional<PassEventCod1> front = pick.best();
            if (!front) continue;
            if (front->command == entry.command && front->packet == entry.packet) return entry;
            heap_.push_back(*front);
            std::push_heap(heap_.begin(), heap_.end(), later);
        }
        return std::nullopt;
    }

    // The room, for the next queue.
    std::vector<PassEventCod1> take_room() { return std::move(heap_); }

  private:
    // The pick's order: the lower packet, at one packet a request, then the
    // lower slot; `std::push_heap` keeps the latest at the bottom.
    static bool later(const PassEventCod1& a, const PassEventCod1& b) {
        if (a.packet != b.packet) return a.packet > b.packet;
        if (a.command != b.command) return b.command;
        return a.slot > b.slot;
    }

    std::vector<PassEventCod1> heap_;
};

}  // namespace brov::game::cod1
