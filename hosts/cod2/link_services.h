#pragma once
// What a served CoD2 level lends the shared game code besides the defaults:
// the trace of a zero box through the level's clip map, which the sight and
// physics traces of the scripts and the blasts' sight test stop at. The
// level load installs it before the level's scripts run, and the level's
// rules keep it as long as the level lives. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "game/link_services.h"
#include "math/vec3.h"
#include "world/collision/clip_world.h"

namespace brov::hosts::cod2 {

class LinkServicesCod2 final : public game::LinkServices {
  public:
    // `clip_map` may be null: a level without one traces through nothing.
    explicit LinkServicesCod2(std::shared_ptr<const world::ClipWorld> clip_map) : clip_map_(std::move(clip_map)) {}

    // The fraction of the clip map's trace under `mask`; none without a clip
    // map.
    std::optional<float> cod2_clip_trace(const math::Vec3& start, const math::Vec3& end, std::uint32_t mask) override;

  private:
    std::shared_ptr<const world::ClipWorld> clip_map_;
};

}  // namespace brov::hosts::cod2
