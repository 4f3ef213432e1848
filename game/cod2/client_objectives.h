#pragma once
// The objectives each CoD2 client may see, by slot, as the end of a frame
// leaves them for the frame states. A client's copies depend on its team
// alone, so the clients of one team share one set: the frame writes a set
// per team it meets rather than one per client, and the frame states of a
// team's clients read the same few lines. Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "game/objective/objective_records.h"

namespace brov::game::cod2 {

// The copies the clients of each slot see: a slot keeps what it was last
// given (a slot a frame passes by keeps its copies as they were) until it
// is given anew; the slots up to the highest ever given that were never
// given any have empty copies, and those above are past `size()`.
class ClientObjectiveCopies {
public:
    // Starts a frame in which the team sets are made again. The sets are
    // kept in two generations, a frame's new sets written over those of the
    // frame before last: a slot still sharing one of those (given nothing
    // since) takes its copies as its own first, so that it keeps them.
    void begin_frame();

    // Gives `slot` the copies a client of `team` sees of `objectives`
    // (`copy_client_objectives`); the set of a team 0 to 3 is made once a
    // frame and shared.
    void give(std::size_t slot, std::span<const objective::Objective, objective::OBJECTIVE_COUNT> objectives,
              std::uint32_t team);

    std::size_t size() const { return kind_.size(); }
    // The copies of a slot below `size()`.
    const objective::ObjectiveSlots& operator[](std::size_t slot) const {
        const std::uint8_t kind = kind_[slot];
        return kind < OWN ? teams_[kind] : own_[slot];
    }

private:
    static constexpr std::size_t TEAMS = 4;
    static constexpr std::uint8_t OWN = 2 * TEAMS;

    void keep_own(std::size_t slot);

    // Two generations of the team sets, `current_`'s the frame's.
    std::array<objective::ObjectiveSlots, 2 * TEAMS> teams_{};
    std::array<bool, TEAMS> made_{};
    std::uint8_t current_ = 0;
    // By slot: the team set it shares (generation times `TEAMS` plus the
    // team), or `OWN`.
    std::vector<std::uint8_t> kind_;
    // By slot, the copies of a slot of kind `OWN`.
    std::vector<objective::ObjectiveSlots> own_;
};

// The objectives each client may see by slot, for the frame states: one
// set per slot, or the copies the end of a frame left. A slot past `size()`
// has none.
class ClientObjectivesView {
public:
    // Holds `per_slot`'s data (the list outlives the view).
    ClientObjectivesView(const std::vector<objective::ObjectiveSlots>& per_slot) : per_slot_(per_slot) {}
    ClientObjectivesView(const ClientObjectiveCopies& copies) : copies_(&copies) {}

    std::size_t size() const { return copies_ != nullptr ? copies_->size() : per_slot_.size(); }
    // The copies of a slot below `size()`.
    const objective::ObjectiveSlots& operator[](std::size_t slot) const {
        return copies_ != nullptr ? (*copies_)[slot] : per_slot_[slot];
    }

private:
    std::span<const objective::ObjectiveSlots> per_slot_;
    const ClientObjectiveCopies* copies_ = nullptr;
};

}  // namespace brov::game::cod2
