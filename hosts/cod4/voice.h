#pragma once
// The CoD4 side of the voice relay: the facts of a slot on which the shared
// hearing rules decide (play state and team from the player's script
// fields, its perks, its view from its player state), and the step that
// sends a listener its queued voice after its snapshot. Main thread only.

#include <cstddef>
#include <optional>

#include "engine/voice.h"

namespace brov::hosts::cod4 {

struct Cod4Host;

// The relay's view of the running level: none for a slot without a
// game-side player.
class Cod4VoiceGame final : public engine::VoiceGame {
  public:
    explicit Cod4VoiceGame(Cod4Host& host) : host_(host) {}
    std::optional<engine::VoiceInfo> voice_facts(std::size_t slot) const override;
    // Sets the talking flag of the slot's CoD4 client record with the level
    // time; nothing without a running level or for a slot past the records.
    void mark_talking(std::size_t slot) override;
    // The running level's store.
    const CvarStore* cvars() const override;

  private:
    Cod4Host& host_;
};

// After `slot`'s snapshot: an active human gets its queued voice in one "v"
// datagram and its queue is emptied; anyone else keeps the queue.
void send_queued_voice_cod4(Cod4Host& host, std::size_t slot);

}  // namespace brov::hosts::cod4
