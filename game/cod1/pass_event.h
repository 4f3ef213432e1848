#pragma once
// Picking the next event of the client command pass: among the slots'
// front requests and usercmds, the lowest packet first; at one packet a
// request before a usercmd; then the lower slot. The pass asks for the next
// event once per usercmd and request over every slot, so the pick keeps
// its best so far in plain fields rather than building a candidate per
// slot. Main thread only.

#include <cstddef>
#include <cstdint>
#include <optional>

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

}  // namespace brov::game::cod1
