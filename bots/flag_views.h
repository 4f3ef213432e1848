#pragma once
// The capture-the-flag and headquarters views the objective deal gives a
// bot. Each game reads its flags and radios from its own scripts in its own
// shape; what a bot is told from them is the same in every game, so the
// deals hand their readings over in these forms.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "bots/gametype_objectives.h"
#include "bots/objective_views.h"
#include "math/vec3.h"

namespace brov::bots {

// One team's flag, its boxes already given their stand points.
struct CtfFlagSide {
    std::optional<std::uint64_t> carrier;  // the client carrying it
    bool at_home = false;
    ObjectiveZone home_zone;
    bool dropped = false;
    ObjectiveZone dropped_zone;
    // Where the flag is brought when captured.
    ObjectiveZone goal_zone;
};

// The view of the bot in `slot` whose team owns `own`; `alone` when it is
// the only client of its team. A teammate carrying the enemy flag is placed
// by `client_origin`, when given. The spread is the caller's.
CtfObjectiveView ctf_objective_view(
    const CtfFlagSide& own, const CtfFlagSide& enemy, std::uint64_t slot, bool alone,
    const std::function<std::optional<math::Vec3>(std::uint64_t)>& client_origin);

// The first radio as a bot of `team` sees it; no radio gives the "none"
// state. The fallback and the spread are the caller's.
HqObjectiveView hq_objective_view(std::span<const Radio> radios, std::uint32_t team);

}  // namespace brov::bots
