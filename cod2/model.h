#pragma once
// The CoD2 member of the model loader's formats: a version 20 descriptor,
// its parts file and its LODs' surfaces files joined into the shared
// `XModelV14` record. The bones get model-space poses composed from their
// parents; a model whose LOD 0 name ends in "2" or "4" has its bone
// positions rebuilt from LOD 0's skinning; surfaces go through
// `convert_surface_cod2`, and collision triangles are moved from their
// bone's space into model space.
//
// The format holds no data; `register_model_format_cod2` adds it to the
// process-wide registry once (a second call leaves the first).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/error.h"
#include "cod2/model_surface.h"
#include "cod2/xmodel.h"
#include "fs/asset_source.h"
#include "world/xmodel.h"
#include "world/xmodel_load.h"

namespace brov::cod2 {

// A bone's model-space pose: rotation (not normalised), translation and the
// factor 2 / |rotation|² (2 for a zero rotation).
using Cod2BonePose = Cod2RestPose;

void register_model_format_cod2();

std::uint16_t xmodel_version_cod2();

// The six bounds from byte 3 of data of at least 27 bytes starting with
// version 20; otherwise none.
std::optional<world::ModelBounds> read_xmodel_header_cod2(std::span<const std::uint8_t> bytes);

// The bone list alone: no surfaces file is read and no rebuild runs.
Result<std::vector<world::ModelBone>> parse_model_cod2(const fs::AssetSource& source,
                                                       std::span<const std::uint8_t> bytes);

// The whole model. Errors besides the files' own: "LOD {}: {} surfaces for
// {} materials", "collision surface on bone {} out of range", and "bone {}
// past {} bones" under "LOD {}". Dropped degenerate collision triangles are
// logged at debug level.
fs::XModelResult load_model_by_name_cod2(const fs::AssetSource& source, std::span<const std::uint8_t> bytes);

// One pose per bone in bone order; the parts parser guarantees that a
// parent precedes its child (otherwise an internal error).
std::vector<Cod2BonePose> compose_bone_poses_cod2(std::span<const Cod2PartsBone> bones);

// Rewrites the translations of bones reached from the offsets that LOD 0's
// blended vertices imply between their bones; rotations stay. Vertices and
// blends naming bones past the poses are skipped.
void fix_bone_translations_cod2(std::vector<Cod2BonePose>& poses, std::span<const Cod2SurfsSurface> lod0);

// As many bones as the shortest of the three lists.
std::vector<world::ModelBone> build_model_bones_cod2(std::span<const Cod2PartsBone> bones,
                                                     std::span<const Cod2BonePose> poses,
                                                     std::span<const Cod2BoneHitBox> hit_boxes);

// Error: "bone {} past {} bones" for the first vertex naming a bone past
// the poses.
Result<std::vector<world::ModelSurface>> convert_lod_surfaces_cod2(const Cod2XModelSurfs& surfs,
                                                                   std::span<const Cod2BonePose> poses);

// q / |q| with |q|² summed as (w² + y²) + (x² + z²); (0, 0, 0, 1) for zero.
math::Quat normalize_quat_cod2(const math::Quat& q);

}  // namespace brov::cod2
