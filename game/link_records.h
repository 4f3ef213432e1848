#pragma once
// What the level keeps for links and turrets: every linked child's link,
// every turret's record, the turret uses the use key asked for, and the
// entities `enablelinkto` opened to links. The level holds one
// `LinkRecords` (`host.linking`). Main thread only.

#include <cstdint>
#include <set>
#include <vector>

#include "game/host_types/host_records.h"
#include "game/link.h"
#include "game/turret.h"

namespace brov::game {

struct LinkRecords {
    LinkMap links;
    TurretMap turrets;
    // Turret uses of the use key, for the game frame.
    std::vector<host::TurretUseRequest> turret_use_requests;
    // Entities for which `enablelinkto` succeeded, by packed handle: their
    // triggers fire on every touch and never re-arm.
    std::set<std::uint64_t> linkto_enabled;
};

}  // namespace brov::game
