#include "hosts/cod4/hit_rigs.h"

#include <cmath>
#include <string>
#include <utility>

#include "cod4/sources.h"
#include "game/cod4/hit_boxes_pose.h"
#include "game/cod4/player_anim_tables.h"

namespace brov::hosts::cod4 {

namespace {

math::Quat unit_or_identity(const std::array<float, 4>& q) {
    const double n2 = static_cast<double>(q[0]) * q[0] + static_cast<double>(q[1]) * q[1] +
                      static_cast<double>(q[2]) * q[2] + static_cast<double>(q[3]) * q[3];
    if (!(n2 > 0.0)) return math::IDENTITY_QUAT;
    const double inv = 1.0 / std::sqrt(n2);
    return {static_cast<float>(q[0] * inv), static_cast<float>(q[1] * inv), static_cast<float>(q[2] * inv),
            static_cast<float>(q[3] * inv)};
}

}  // namespace

std::shared_ptr<HitRigsCod4> hit_rigs_cod4(const game::cod4::PlayerAnimSetCod4& set,
                                           std::shared_ptr<const game::anim::PlayerAnimScript> tables) {
    auto rigs = std::make_shared<HitRigsCod4>();
    brov::cod4::Cod4ZoneSource::RawFileMap raw(set.raw_files.begin(), set.raw_files.end());
    HashedNameMap<std::shared_ptr<const world::XAnimV14>> clips;
    for (const auto& [name, clip] : set.clips) clips.insert_or_assign(name, clip);
    HashedNameMap<std::shared_ptr<const world::XModelV14>> models;
    for (const auto& [name, bones] : set.models) {
        models.insert_or_assign(name,
                                std::make_shared<const world::XModelV14>(game::cod4::hitbox_xmodel_cod4(name, bones)));
    }
    rigs->anims.script = std::move(tables);
    rigs->anims.xanims = std::make_shared<world::XAnimCache>();
    rigs->anims.source =
        std::make_shared<const brov::cod4::Cod4ZoneSource>(std::move(raw), std::move(clips), std::move(models));
    return rigs;
}

Result<std::shared_ptr<const world::Skeleton>> build_hit_rig_cod4(HitRigsCod4& rigs, std::string_view model) {
    if (!rigs.anims.source) return make_error("no player anim set");
    game::cod2::Cod2HitRig built =
        BROV_TRY(game::cod2::cod2_player_hit_pose(*rigs.anims.source, rigs.models, {std::string(model), {}, 0}, false));
    auto rig = std::make_shared<const game::cod2::Cod2HitRig>(std::move(built));
    std::shared_ptr<const world::Skeleton> skeleton(rig, &rig->skeleton);
    rigs.rigs.insert_or_assign(skeleton.get(), std::move(rig));
    return skeleton;
}

std::optional<std::vector<world::BoneWorld>> posed_hit_bones_cod4(const HitRigsCod4& rigs,
                                                                  const world::Skeleton& model,
                                                                  const game::cod4::HitPoseRecordCod4& record,
                                                                  std::int32_t time) {
    const auto rig = rigs.rigs.find(&model);
    if (rig == rigs.rigs.end()) return std::nullopt;
    game::cod2::PlayerPoseState state;
    state.legs = record.anim.legs;
    state.torso = record.anim.torso;
    const world::SpineAim aim = record.aim.value_or(world::SpineAim{});
    state.origin = aim.origin;
    state.angles = aim.angles[0];
    for (std::size_t i = 0; i < state.controllers.size(); ++i) state.controllers[i] = aim.angles[i + 1];
    std::optional<std::vector<world::DObjPose>> poses =
        game::cod2::cod2_hit_bone_boxes(state, *rig->second, rigs.anims, time, true);
    if (!poses) return std::nullopt;
    std::vector<world::BoneWorld> bones;
    bones.reserve(poses->size());
    for (const world::DObjPose& p : *poses) bones.push_back(world::BoneWorld{p.t, unit_or_identity(p.q)});
    return bones;
}

void install_hit_rigs_cod4(game::cod4::HostState& cod4) {
    // Built at the first model asked for: most levels' shots come after
    // their tables are needed by the moves anyway.
    auto rigs = std::make_shared<std::shared_ptr<HitRigsCod4>>();
    game::cod4::HostState* state = &cod4;
    game::cod4::HitRigHooksCod4 hooks;
    hooks.build = [rigs, state](std::string_view model) -> Result<std::shared_ptr<const world::Skeleton>> {
        if (!*rigs) {
            const auto set =
                std::dynamic_pointer_cast<const game::cod4::PlayerAnimSetCod4>(state->motion.player_anim_source);
            if (!set) return make_error("the level found no player anim set");
            if (game::cod4::ensure_player_anims_cod4(*state) == nullptr) {
                return make_error("the level's player anim tables did not build");
            }
            *rigs = hit_rigs_cod4(*set, state->motion.player_anims);
        }
        return build_hit_rig_cod4(**rigs, model);
    };
    hooks.pose = [rigs](const world::Skeleton& model, const game::cod4::HitPoseRecordCod4& record,
                        std::int32_t time) -> std::optional<std::vector<world::BoneWorld>> {
        if (!*rigs) return std::nullopt;
        return posed_hit_bones_cod4(**rigs, model, record, time);
    };
    cod4.hit_poses.rig_hooks = std::move(hooks);
}

}  // namespace brov::hosts::cod4
