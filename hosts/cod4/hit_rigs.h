#pragma once
// The hit rigs of a CoD4 level: each player model's hit-box model built by
// the shared player-pose code from the model's bone list as the level setup
// read it from the zones, and posed from a player's pose record with the
// player anim set's clips and the level's anim tables. `install_hit_rigs_cod4`
// binds them as the level's rig hooks; the rigs are built at the first
// model asked for and live with the level. Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cod4/skel.h"
#include "cod4/xanimcalc.h"
#include "game/cod2/hitrig.h"
#include "game/cod4/anim.h"
#include "game/cod4/host_state.h"
#include "world/skeleton.h"

namespace brov::hosts::cod4 {

// A built rig with the base poses its torso chain falls back on.
struct HitRigCod4 {
    std::shared_ptr<const game::cod2::Cod2HitRig> rig;
    std::vector<brov::cod4::BasePoseCod4> base_poses;
};

struct HitRigsCod4 {
    game::cod2::HitPoseAnims anims;
    // The decoded tracks of each of `anims`' clips, by the clip: what the
    // pose's blend samples.
    std::map<const world::XAnimV14*, std::shared_ptr<const brov::cod4::XAnimTracksCod4>> tracks;
    game::cod2::HitRigModelCache models;
    // By the skeleton the hit tests are handed.
    std::map<const world::Skeleton*, HitRigCod4> rigs;
};

// The rigs over a player anim set and its anim tables: the set's clips and
// bone lists (`hitbox_xmodel_cod4`) as the models' and anims' source.
std::shared_ptr<HitRigsCod4> hit_rigs_cod4(const game::cod4::PlayerAnimSetCod4& set,
                                           std::shared_ptr<const game::anim::PlayerAnimScript> tables);

// The hit-box model of `model`, kept in `rigs`; the rig build's error.
Result<std::shared_ptr<const world::Skeleton>> build_hit_rig_cod4(HitRigsCod4& rigs, std::string_view model);

// The bones of a model `build_hit_rig_cod4` gave, posed from the record at
// `time` by the CoD4 torso chain: the record's anims blended by the CoD4
// tree evaluation over every bone, each leaf sampled from its clip's
// decoded tracks (a bone no anim drives keeps its base pose), its spine aim
// turning the spine bones in tag_origin's space and placing tag_origin;
// none for another skeleton or when an anim does not load.
std::optional<std::vector<world::BoneWorld>> posed_hit_bones_cod4(const HitRigsCod4& rigs,
                                                                  const world::Skeleton& model,
                                                                  const game::cod4::HitPoseRecordCod4& record,
                                                                  std::int32_t time);

// The level's rig hooks over its player anim set (kept by
// `keep_player_anim_source_cod4`); a level without a set or tables builds
// no model.
void install_hit_rigs_cod4(game::cod4::HostState& cod4);

}  // namespace brov::hosts::cod4
