#pragma once
// The CoD2 game's shared random record, apart from the level records so that
// the level's holders do not carry it; the CoD2 state owns one and the
// test-client draws of the script cells borrow it. Main thread only.

#include <cstdint>

#include "base/internal_error.h"
#include "math/game_random.h"

namespace brov::game::level {

// The CoD2 game's shared random record: a lagged ring lent to one user at a
// time, counting its draws. A draw while it is lent is the internal error
// "already borrowed".
class SharedRandomCod2 {
  public:
    explicit SharedRandomCod2(math::LaggedState ring = math::seed_crt_random(1)) : ring_(ring) {}

    // The lent record, returned when the guard ends.
    class Borrow {
      public:
        explicit Borrow(SharedRandomCod2& owner);
        ~Borrow() { owner_.borrowed_ = false; }
        Borrow(const Borrow&) = delete;
        Borrow& operator=(const Borrow&) = delete;
        math::LaggedState& ring() { return owner_.ring_; }
        std::uint64_t& uses() { return owner_.uses_; }

      private:
        SharedRandomCod2& owner_;
    };

    Borrow borrow() { return Borrow(*this); }
    // One 31-bit step of the ring, counted, for the game code that draws
    // without its own guard.
    std::uint32_t draw();
    std::uint64_t uses() const { return uses_; }
    bool borrowed() const { return borrowed_; }
    // A level seed starts the ring again; the handles stay the same.
    void reseed(math::LaggedState ring) {
        Borrow lent(*this);
        ring_ = ring;
    }

  private:
    math::LaggedState ring_;
    std::uint64_t uses_ = 0;
    bool borrowed_ = false;
};

inline SharedRandomCod2::Borrow::Borrow(SharedRandomCod2& owner) : owner_(owner) {
    if (owner_.borrowed_) internal_error("already borrowed");
    owner_.borrowed_ = true;
}

inline std::uint32_t SharedRandomCod2::draw() {
    Borrow lent(*this);
    ++lent.uses();
    return math::random_next_lagged(lent.ring());
}

}  // namespace brov::game::level
