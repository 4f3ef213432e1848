#pragma once
// Views whose objective blocks make the objective choice answer a given
// kind at a given point, for the tests of the cover use and the objective
// actions: 2 a bomb zone entered (box 20 units around the point), 3 a rally
// point (radius 96), 6 a radio held (radius 100, height 80, second point
// 50 units along x), 8 a stand point, 10 a carrier tracked, 11 a marker
// returned to.

#include <cstdint>

#include "bots/record.h"
#include "math/vec3.h"

namespace brov::bots::testing {

inline BotView view_choosing(std::int32_t kind, const math::Vec3& point, const math::Vec3& origin = {}) {
    BotView view;
    view.self.origin = origin;
    view.self.clip_ammo = 30;
    switch (kind) {
        case 2:
            view.sd_objective.tag = SD_INPUTS;
            view.sd_objective.bomb_zones = {ObjectiveZone{{point[0] - 20, point[1] - 20, point[2] - 10},
                                                          {point[0] + 20, point[1] + 20, point[2] + 60},
                                                          point}};
            break;
        case 3:
            view.sd_objective.tag = SD_INPUTS;
            view.sd_objective.rally_point = point;
            break;
        case 6:
            view.gametype_objective = HqObjectiveView{
                std::nullopt, 0, point, 100.0f, 80.0f, {point[0] + 50, point[1], point[2]}, RADIO_NOT_OURS};
            break;
        case 8:
            view.sd_objective.tag = SD_INPUTS;
            view.sd_objective.bomb_target = BombTarget{1, point, 0};
            break;
        case 10: {
            RetrievalEntry e;
            e.carrier_point = point;
            view.retrieval_objective = RetrievalObjectiveView{{e}, 0, false, false, true};
            break;
        }
        case 11: {
            RetrievalEntry e;
            e.held = true;
            e.marker_point = point;
            e.walk_point = {point[0] + 500, point[1], point[2]};
            view.retrieval_objective = RetrievalObjectiveView{{e}, 0, true, false, false};
            break;
        }
        default: break;
    }
    return view;
}

}  // namespace brov::bots::testing
