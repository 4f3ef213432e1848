#pragma once
// What the level keeps for the UO vehicles' script callbacks: the arguments
// of the damage callbacks still to run, which the script host roots until
// they do. The level holds one `CallbackRecords` (`host.vehicle_callbacks`).
// Main thread only.

#include <vector>

#include "gsc/value.h"

namespace brov::game::vehicle {

struct CallbackRecords {
    std::vector<std::vector<gsc::Value>> damage_args;
};

}  // namespace brov::game::vehicle
