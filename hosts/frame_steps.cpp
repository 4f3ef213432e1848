#include "hosts/frame_steps.h"

namespace brov::hosts {
namespace {
thread_local std::uint8_t game_version = 0;
}

std::uint8_t thread_game_version() { return game_version; }

std::uint8_t set_thread_game_version(std::uint8_t version) {
    std::uint8_t previous = game_version;
    game_version = version;
    return previous;
}

}  // namespace brov::hosts
