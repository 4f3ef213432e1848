#pragma once
// The handles an entity pass has run, answered as a set of whole handles
// would answer. Each number of the two slabs holds in place the generation
// it was first marked with, so a pass marks without allocating; only a
// second generation of one number in the same pass, or a number beyond the
// slabs, goes to a short side list.

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

#include "game/entity/table.h"

namespace brov::game::entity {

// Every number an entity pass visits: the ordinary slab, then the HUD slab.
inline constexpr std::uint32_t PASS_NUMBER_END = FIRST_HUD + SLAB_SIZE;

class VisitedHandles {
  public:
    // User-provided, so that no form of initialising a set clears the
    // generations: one is read only where its bit is set, and a pass starts
    // without writing the whole record. Not copied for that reason.
    VisitedHandles() {}
    VisitedHandles(const VisitedHandles&) = delete;
    VisitedHandles& operator=(const VisitedHandles&) = delete;

    // Whether `h` was not held yet; it is held afterwards.
    bool insert(EntityHandle h) {
        if (contains(h)) return false;
        if (h.number < PASS_NUMBER_END && !held_[h.number]) {
            held_[h.number] = true;
            generation_[h.number] = h.generation;
        } else {
            others_.push_back(h);
        }
        return true;
    }

    bool contains(EntityHandle h) const {
        if (h.number < PASS_NUMBER_END && held_[h.number]) {
            if (generation_[h.number] == h.generation) return true;
        } else if (h.number < PASS_NUMBER_END) {
            return false;
        }
        for (const EntityHandle& other : others_) {
            if (other.number == h.number && other.generation == h.generation) return true;
        }
        return false;
    }

  private:
    std::array<std::uint32_t, PASS_NUMBER_END> generation_;
    std::bitset<PASS_NUMBER_END> held_;
    std::vector<EntityHandle> others_;
};

}  // namespace brov::game::entity
