/*
 * Shares one set of objective copies per team and generation among the slots that hold an index to
 * it. `begin_frame` has to come before a frame's first `give`, which overwrites the older
 * generation's sets.
 */
#include "game/cod2/client_objectives.h"

#include "game/cod2/end_frame.h"

namespace brov::game::cod2 {

void ClientObjectiveCopies::give(std::size_t slot,
                                 std::span<const objective::Objective, objective::OBJECTIVE_COUNT> objectives,
                                 std::uint32_t team) {
    if (slot >= kind_.size()) {
        // The slots between get no copies, as a list grown to this slot
        // holds them.
        kind_.resize(slot + 1, OWN);
        own_.resize(slot + 1);
    }
    if (team < TEAMS) {
        const std::size_t set = current_ * TEAMS + team;
        // Later calls for this team ignore `objectives`, so it must stay unchanged until the next
        // frame.
        if (!made_[team]) {
            teams_[set] = copy_client_objectives(objectives, team);
            made_[team] = true;
        }
        kind_[slot] = static_cast<std::uint8_t>(set);
        return;
    }
    own_[slot] = copy_client_objectives(objectives, team);
    kind_[slot] = OWN;
}

void ClientObjectiveCopies::begin_frame() {
    current_ ^= 1;
    made_.fill(false);
    for (std::size_t slot = 0; slot < kind_.size(); ++slot) {
        // With `current_` now 1, kind 6 (team 2) matches: 6 / 4 is 1.
        if (kind_[slot] < OWN && kind_[slot] / TEAMS == current_) keep_own(slot);
    }
}

void ClientObjectiveCopies::keep_own(std::size_t slot) {
    own_[slot] = teams_[kind_[slot]];
    kind_[slot] = OWN;
}

}  // namespace brov::game::cod2
