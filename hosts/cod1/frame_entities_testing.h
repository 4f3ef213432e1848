#pragma once
// A base for test doubles of the frame's entity sources: the answers a
// double that stands in for other sources takes.

#include <vector>

#include "hosts/cod1/frame_entities.h"

namespace brov::hosts::cod1::testing {

class FrameEntitySourcesCod1Testing : public FrameEntitySourcesCod1 {
public:
    std::vector<EntityNetRecord> net_records(ServerStateCod1&) const override { return {}; }
};

}  // namespace brov::hosts::cod1::testing
