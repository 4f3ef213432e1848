#pragma once
// Test support: a brain adapter for doubles of the bots' host that reach no
// fight step: every bot lands nothing.

#include <cstdint>
#include <optional>
#include <vector>

#include "bots/cod2/driver.h"

namespace brov::bots::cod2::testing {

class Cod2BotAdapterTesting : public Cod2BotAdapter {
  public:
    std::optional<std::vector<brov::cod2::Cod2UserCmd>> bot_adapter_cod2(std::uint64_t, const bots::BotUsercmd&,
                                                                         bots::BotRecord&, bots::BotView&) override {
        return std::nullopt;
    }
};

}  // namespace brov::bots::cod2::testing
