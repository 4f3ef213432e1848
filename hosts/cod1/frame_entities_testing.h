#pragma once
// A base for test doubles of the frame's entity sources: every source
// answers that there is nothing (no corpses, missiles, test entities, view
// limit, network records or attachments), so a double overrides only the
// sources its test feeds.

#include <cstdint>
#include <optional>
#include <vector>

#include "hosts/cod1/frame_entities.h"
#include "hosts/cod1/game_rules_testing.h"

namespace brov::hosts::cod1::testing {

class FrameEntitySourcesCod1Testing : public FrameEntitySourcesCod1 {
public:
    std::vector<game::wire::EntityStateRecord> body_states(ServerStateCod1&) const override { return {}; }
    std::vector<game::wire::EntityStateRecord> missile_states(ServerStateCod1&) const override { return {}; }
    std::vector<game::wire::EntityStateRecord> test_entity_states(ServerStateCod1&) const override { return {}; }
    std::optional<float> cull_distance_squared(ServerStateCod1&) const override { return std::nullopt; }
    std::vector<EntityNetRecord> net_records(ServerStateCod1&) const override { return {}; }
    std::vector<game::entity::Attachment> client_attachments(ServerStateCod1&, std::uint32_t) const override {
        return {};
    }
};

// Sources with no part of the game behind them.
inline const FrameEntitySourcesCod1& no_frame_entity_sources_cod1() {
    static const FrameEntitySourcesCod1Testing sources;
    return sources;
}

}  // namespace brov::hosts::cod1::testing
