#pragma once
// Test support: pose services for test doubles that answer only what a test
// looks at: the running level's requests and asset check, the job's inputs
// kept as the pose and the jobs run in order on the calling thread.

#include "game/cod4/poses_archive.h"

namespace brov::game::cod4::testing {

class PoseServicesCod4Testing : public PoseServicesCod4 {
public:
    ParallelSectionCod4& section() override { return sequential_section_cod4(); }
    PosedPlayerCod4 pose(const PosedPlayerCod4& job) override { return job; }
};

}  // namespace brov::game::cod4::testing
