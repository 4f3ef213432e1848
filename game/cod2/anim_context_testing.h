#pragma once
// Test support: an animation context with no game rules behind it: no item
// matches, nothing plays and there is no random source, so a move with it
// plays what a move without one plays.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "game/cod2/pmove.h"

namespace brov::game::cod2::testing {

class AnimContextTesting : public Cod2AnimContext {
  public:
    void play_anim_event(std::string_view, bool) override {}
    const anim::ScriptClause* find_anim_script_item(const Cod2PlayerState&, std::uint32_t,
                                                    const std::vector<anim::ScriptClause>&) override {
        return nullptr;
    }
    std::int32_t play_anim_script_item(Cod2PlayerState&, const anim::ScriptClause&, std::int32_t,
                                       std::uint32_t) override {
        return 0;
    }
    std::optional<std::int32_t> random_below(std::int32_t) override { return std::nullopt; }
};

}  // namespace brov::game::cod2::testing
