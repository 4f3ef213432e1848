// A CoD4 tag lookup on a posed player (skeleton search, pose bookkeeping and
// the twelve extended-precision values) against the same lookup on a script
// model (model map search and the single-precision composition), per call,
// as a ratio measured in the same run. The player's bones come posed from
// the host, so the ratio is the tag code's own cost, not the animation's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>

#include "cod4/net/delta.h"
#include "game/cod4/anim.h"
#include "game/cod4/frame_routines.h"
#include "game/cod4/pmove_wire.h"
#include "game/cod4/tags.h"

namespace {

using namespace brov::game;
using brov::cod4::PlayerStateSlots;

// Stands in for the game behind the tag code. It answers with fixed data: one player, a skeleton
// of eight bones and poses worked out in advance. The traces hit nothing and the animation steps
// do nothing, so little but the lookup itself is timed.
class BenchPoseHost final : public cod4::HitBoxHostCod4 {
  public:
    BenchPoseHost() {
        auto skeleton = std::make_shared<brov::world::Skeleton>();
        const char* names[] = {"tag_origin",    "pelvis",     "torso_stabilizer", "j_spine4",
                               "j_shoulder_ri", "j_elbow_ri", "j_wrist_ri",       "tag_weapon_right"};
        for (const char* n : names) {
            brov::world::SkeletonBone b;
            b.name = n;
            skeleton->bones.push_back(b);
        }
        model = skeleton;
        // The poses run parallel to the skeleton's bones, so entry i must belong to bone i. Bone
        // 7, tag_weapon_right, gets the position (7, 0.5, 47).
        bones.resize(skeleton->bones.size());
        for (std::size_t i = 0; i < bones.size(); ++i) {
            bones[i].t = {static_cast<float>(i), 0.5f, 40.0f + static_cast<float>(i)};
            // A unit quaternion, as a rotation needs: 0.01 + 0.04 + 0.09 + 0.86 = 1.
            bones[i].q = {0.1f, 0.2f, 0.3f, 0.927362f};
        }
        // The slots start at zero. Only the x origin and the yaw are set, so the player's place
        // and turn aren't both trivial in the lookup.
        cod4::set_slot_float(player, cod4::ps_slot_cod4("origin[0]"), 100.0f);
        cod4::set_slot_float(player, cod4::ps_slot_cod4("viewangles[1]"), 33.0f);
    }
    cod4::HitPosesCod4& hit_poses() override { return poses; }
    std::int32_t level_time() override { return time; }
    // Follows `time`, so the previous frame stays 50 ms behind however far the benchmark moves the
    // clock.
    std::int32_t previous_level_time() override { return time - 50; }
    std::uint32_t client_count() override { return 64; }
    // Only client 0 has a state. Other numbers get null, although client_count reports 64.
    const PlayerStateSlots* player_state(std::uint32_t client) override {
        return client == 0 ? &player : nullptr;
    }
    bool playing(std::uint32_t) override { return true; }
    std::optional<std::string> entity_model(std::uint32_t) override { return std::string("body_mp_usmc"); }
    std::optional<cod4::CollisionHitCod4> walkable_world_trace(const brov::math::Vec3&,
                                                               const brov::math::Vec3&,
                                                               std::uint32_t) override {
        return std::nullopt;
    }
    std::optional<cod4::CollisionHitCod4> world_trace(const brov::math::Vec3&, const brov::math::Vec3&,
                                                      std::uint32_t) override {
        return std::nullopt;
    }
    std::optional<cod4::CollisionHitCod4> static_model_trace(const brov::math::Vec3&, const brov::math::Vec3&,
                                                             std::uint32_t) override {
        return std::nullopt;
    }
    // Succeeds with an empty animation set, so a caller sees a loaded set rather than an error.
    brov::Result<std::shared_ptr<const cod4::PlayerAnimSetCod4>> load_player_anims() override {
        return std::shared_ptr<const cod4::PlayerAnimSetCod4>(std::make_shared<cod4::PlayerAnimSetCod4>());
    }
    brov::Result<std::shared_ptr<const brov::world::Skeleton>> build_hitbox_model(std::string_view) override {
        return model;
    }
    bool has_anim_tree() override { return false; }
    void advance_anim_clock(std::uint32_t, std::int32_t, std::int32_t, float) override {}
    void advance_pose(std::uint32_t, const cod4::HitPoseInputsCod4&, cod4::HitPoseRecordCod4&) override {}
    std::vector<brov::world::BoneWorld> posed_bones(std::uint32_t, const brov::world::Skeleton&,
                                                    const brov::math::Vec3&) override {
        // Returns a copy of the vector, as the signature demands, so one small allocation and copy
        // per call belongs to the player's time.
        return bones;
    }

    cod4::HitPosesCod4 poses;
    PlayerStateSlots player{};
    std::int32_t time = 1000;
    std::shared_ptr<const brov::world::Skeleton> model;
    std::vector<brov::world::BoneWorld> bones;
};

void BM_Cod4TagOnPlayerOverModel(benchmark::State& state) {
    BenchPoseHost host;
    const std::unique_ptr<cod4::HostState> cod4 = cod4::new_cod4_host_state();
    cod4::ModelTags crate;
    // The crate takes over the skeleton's bone names in the same order, so both sides hold the
    // same eight names, with the wanted tag last.
    for (const brov::world::SkeletonBone& b : host.model->bones) crate.tag_names.push_back(b.name);
    // One pose per name, since names and poses are matched by index. The tags share one rotation
    // and offset, so it makes no difference to the later arithmetic which one is found.
    crate.tag_poses = std::vector<cod4::TagPose>(crate.tag_names.size(),
                                                 cod4::TagPose{{0.1f, 0.2f, 0.3f, 0.927362f}, {10, 0, 0}});
    cod4->models["com_crate"] = crate;
    double player_seconds = 0;
    double model_seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // Moving the clock by 1 ms and dropping the pending poses keeps an iteration from starting
        // with what the one before left behind. Both steps lie inside the timed span and count
        // toward the player's side.
        ++host.time;
        host.poses.pending.clear();
        benchmark::DoNotOptimize(cod4::player_tag_transform(host, *cod4, 0, "TAG_WEAPON_RIGHT"));
        player_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        const std::optional<cod4::TagPose> tag =
            cod4::model_tag_pose(cod4->models, "com_crate", "TAG_WEAPON_RIGHT");
        // The dereference needs the lookup to have found the tag. The crate lists it in lower case
        // and the request is in upper case, so the match has to ignore case.
        benchmark::DoNotOptimize(cod4::compose_entity_tag({1, 2, 3}, {10, 90, 5}, *tag));
        model_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // The clock reads sit on both sides alike, but with calls this short they pull the ratio
    // toward 1.
    state.counters["player_over_model"] = model_seconds > 0 ? player_seconds / model_seconds : 0;
}
BENCHMARK(BM_Cod4TagOnPlayerOverModel);

}  // namespace
