#pragma once
// Hand-built hit bodies for the trace tests: a two-bone rig (a root and a
// head bone with a 10-unit box 60 units up), cached under its key so no
// model file is read, and a pose double that counts its calls and answers
// the rig's bind pose.

#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "fs/asset_source_testing.h"
#include "game/hitrig.h"
#include "game/traces/shapes.h"
#include "world/skeleton.h"

namespace brov::game::host::testing {

// The non-finite coordinates the shape and segment tests feed in.
inline constexpr float INF = std::numeric_limits<float>::infinity();
inline constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

inline HitRigKey two_bone_key() { return HitRigKey{"two_bone", {}, 0}; }

inline std::shared_ptr<const HitRig> two_bone_rig() {
    auto rig = std::make_shared<HitRig>();
    world::SkeletonBone root;
    root.name = "tag_origin";
    world::SkeletonBone head;
    head.name = "j_head";
    head.parent = 0;
    head.offset = {0, 0, 60};
    head.mins = {-5, -5, -5};
    head.maxs = {5, 5, 5};
    head.hit_location = 2;
    rig->skeleton.bones = {root, head};
    rig->skeleton.name_index["tag_origin"] = 0;
    rig->skeleton.name_index["j_head"] = 1;
    return rig;
}

// Counts the poses asked for; answers the bind pose in the context's mode.
class RecordingPoser final : public HitBodyPoser {
public:
    world::BonePose pose_hit_body(const HitRig& rig, const HitBody&, std::span<const std::size_t> bones,
                                  const std::optional<math::Vec3>& view_angles) override {
        ++calls;
        last_bone_count = bones.size();
        last_had_angles = view_angles.has_value();
        return world::bind_pose(rig.skeleton, true, mode);
    }
    int calls = 0;
    std::size_t last_bone_count = 0;
    bool last_had_angles = false;
    std::uint8_t mode = 0;
};

// A pose context whose cache holds the two-bone rig.
struct PosedBodies {
    PosedBodies() { rigs.rigs[hit_rig_key_text(two_bone_key())] = two_bone_rig(); }

    PoseContext context(PoseMode mode) {
        poser.mode = static_cast<std::uint8_t>(mode);
        PoseContext c;
        c.rigs = &rigs;
        c.source = &source;
        c.poser = &poser;
        c.mode = mode;
        return c;
    }

    // A standing body of the rig at `origin`, owned by entity `owner`.
    static HitBody body(std::uint32_t owner, const math::Vec3& origin) {
        HitBody b;
        b.owner = entity::EntityHandle{owner, 0};
        b.model = two_bone_key();
        b.origin = origin;
        b.mins = {-15, -15, 0};
        b.maxs = {15, 15, 70};
        return b;
    }

    HitRigCache rigs;
    fs::testing::MemorySource source;
    RecordingPoser poser;
};

}  // namespace brov::game::host::testing
