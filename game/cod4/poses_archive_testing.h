#pragma once
// Test support: pose services for test doubles that answer only what a test
// looks at: the running level's requests and asset check, the job's inputs
// kept as the pose and the jobs run in order on the calling thread.

#include "game/cod4/poses_archive.h"

namespace brov::game::cod4::testing {

class PoseServicesCod4Testing : public PoseServicesCod4 {
public:
  void apply_pose_requests(script::Level& level) override { apply_level_pose_requests_cod4(level); }
  bool pose_assets_ready(script::Level& level, std::uint32_t client) override {
      return level_pose_assets_ready_cod4(level, client);
  }
    ParallelSectionCod4& section() override { return sequential_section_cod4(); }
    PosedPlayerCod4 pose(const PosedPlayerCod4& job) override { return job; }
};

}  // namespace brov::game::cod4::testing
