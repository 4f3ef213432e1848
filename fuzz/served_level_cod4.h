#pragma once
// A CoD4 playing level that the CoD4 game fuzz targets build once per
// process and serve on between inputs: building one (archive, scripts,
// clients) cost far more than the input it was built for, so the targets ran
// at a few dozen inputs a second. Each input starts with the clients' player
// states as the build left them; the rest of the level (entities, logs,
// clock) goes on from the input before. The level is built again when its
// clock passes a day, so that a long campaign never runs the clock towards
// its range, and when a client of it has no player state any more. What a
// kept level allocates is not checked for leaks after each input
// (fuzz/kept_state.h).

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/log.h"
#include "fuzz/kept_state.h"
#include "game/cod4/playing_level_testing.h"

namespace brov::fuzz {

class ServedLevelCod4 {
  public:
    using Build = std::function<Result<std::unique_ptr<game::cod4::testing::PlayingLevelCod4>>()>;

    // Levels of `clients` clients made by `build`; the logs go quiet.
    ServedLevelCod4(std::uint32_t clients, Build build) : clients_(clients), build_(std::move(build)) {
        log::init("off", "never");
    }

    // The level for the next input; null when it cannot be built.
    game::cod4::testing::PlayingLevelCod4* next() {
        if (level_ && (level_->level->state->level_clock.time > LEVEL_TIME_LIMIT || !restore())) level_.reset();
        if (level_) return level_.get();
        Result<std::unique_ptr<game::cod4::testing::PlayingLevelCod4>> made = build_();
        if (!made) return nullptr;
        level_ = std::move(made).value();
        start_.clear();
        for (std::uint32_t c = 0; c < clients_; ++c) {
            const brov::cod4::PlayerStateSlots* ps = game::cod4::used_player_slots_cod4(*level_->level, c);
            if (ps == nullptr) {
                level_.reset();
                return nullptr;
            }
            start_.push_back(*ps);
        }
        return level_.get();
    }

  private:
    static constexpr std::int32_t LEVEL_TIME_LIMIT = 24 * 3600 * 1000;

    // Puts back the player states of the build; false when a client has none.
    bool restore() {
        for (std::uint32_t c = 0; c < clients_; ++c) {
            brov::cod4::PlayerStateSlots* ps = game::cod4::used_player_slots_cod4(*level_->level, c);
            if (ps == nullptr) return false;
            *ps = start_[c];
        }
        return true;
    }

    std::uint32_t clients_;
    Build build_;
    std::unique_ptr<game::cod4::testing::PlayingLevelCod4> level_;
    std::vector<brov::cod4::PlayerStateSlots> start_;
};

}  // namespace brov::fuzz
