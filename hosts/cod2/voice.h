#pragma once
// The CoD2 side of the voice relay: the listener record of each slot on
// which the shared hearing rules decide (play state and team from the
// client's script fields, the mute flag for the talker, the voice flag),
// and the step that sends a listener its queued voice after its message.
// Main thread only.

#include <cstddef>
#include <optional>
#include <vector>

#include "engine/voice.h"

namespace brov::hosts::cod2 {

struct Cod2Host;

// One listener record per slot from `first` to `end` - 1: for a slot with a
// game player and a connection the codes of its "sessionstate" and
// "sessionteam", its mute flag for `talker` (at most slot 64) and its voice
// flag; for any other slot the previous slot's fields with voice flag 2,
// which the hearing rules pass over. Positions are always zero.
std::vector<engine::VoiceInfo> cod2_voice_listener_states(const Cod2Host& host, std::size_t talker,
                                                          std::size_t first, std::size_t end);

// The relay's view of the running game: a slot's listener record, none
// for a slot without a game player.
class Cod2VoiceGame final : public engine::VoiceGame {
  public:
    explicit Cod2VoiceGame(const Cod2Host& host) : host_(host) {}
    std::optional<engine::VoiceInfo> voice_facts(std::size_t slot) const override;
    // The game stamps the talker for `istalking`.
    void mark_talking(std::size_t slot) override;
    // None: the relay reads `sv_voice` from the host's store, where the
    // server's settings stand whatever level runs.
    const CvarStore* cvars() const override { return nullptr; }

  private:
    const Cod2Host& host_;
};

// After `slot`'s message: an active client that is not a bot gets all of
// its queued voice in one datagram, in the order queued, and its queue is
// emptied. A packet longer than 255 bytes does not fit its length byte and
// is left out, the others kept. Anyone else keeps the queue.
void cod2_relay_queued_voice(Cod2Host& host, std::size_t slot);

}  // namespace brov::hosts::cod2
