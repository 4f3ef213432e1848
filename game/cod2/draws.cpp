#include "game/cod2/draws.h"

#include "math/game_random.h"

namespace brov::game::cod2 {

namespace {

constexpr double TWO_TO_MINUS_31 = 1.0 / 2147483648.0;

}  // namespace

std::uint32_t next_game_random(SharedRandomCod2& random) { return random.draw(); }

double random_fraction_cod2(SharedRandomCod2& random) {
    return static_cast<double>(next_game_random(random)) * TWO_TO_MINUS_31;
}

std::uint32_t random_below_cod2(SharedRandomCod2& random, std::uint32_t n) { return next_game_random(random) % n; }

std::array<float, 3> cod2_crandom(SharedRandomCod2& random, std::deque<double>& presets) {
    auto draw = [&] {
        // The step is taken even when a preset stands in for it, so the
        // generator's place does not depend on the presets.
        const std::uint32_t d = next_game_random(random);
        if (!presets.empty()) {
            const double c = presets.front();
            presets.pop_front();
            return c;
        }
        return static_cast<double>(d) * TWO_TO_MINUS_31 * 2.0 - 1.0;
    };
    const double c1 = draw();
    const double c2 = draw();
    const double c3 = draw();
    return {static_cast<float>(50.0 * c3), static_cast<float>(40.0 * c2), static_cast<float>(60.0 * c1)};
}

}  // namespace brov::game::cod2
