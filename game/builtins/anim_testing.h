#pragma once
// The files of the animation and model query tests, written by the
// project's own xanim and xmodel writers:
//   xanim/walk    11 frames at 20 a second (0.5 s); the root walks 100 units
//                 along x while it turns 90 degrees to the left, both at an
//                 even pace; notetracks "footstep_left" (frame 3) and "END"
//   xanim/still   one frame, no root motion, no notetracks
//   xanim/loop    10 frames and the loop frame, the root walking 5 units a
//                 frame along x
//   xanim/broken  a file cut after its first byte
//   crate         a model of three bones "tag_origin", "j_lid" and
//                 "Tag_Handle", in the game's format (CoD2 version 20, else 14)

#include <string>
#include <utility>
#include <vector>

#include "base/game_kind.h"
#include "tools/fixtures/xanim_writer.h"
#include "tools/fixtures/xmodel_v20_writer.h"
#include "tools/fixtures/xmodel_writer.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::game::builtins::testing {

inline tools::XAnimSpec turning_walk_xanim() {
    tools::XAnimSpec spec = tools::simple_xanim(11, 20, 2, false);
    spec.flags = 2;
    tools::XAnimPartSpec delta;
    delta.simple = true;
    delta.rot = {{0, 0, 0}, {0, 0, 23170}};
    delta.rot_frames = {0, 10};
    delta.trans = {{0.0f, 0.0f, 0.0f}, {100.0f, 0.0f, 0.0f}};
    delta.trans_frames = {0, 10};
    spec.delta = std::move(delta);
    spec.notetracks = {{"footstep_left", 3}, {"END", 10}};
    return spec;
}

inline std::vector<tools::ZipEntry> crate_xmodel_entries(GameKind game) {
    if (game == GameKind::Cod2) {
        tools::XModelV20Fixture m = tools::simple_xmodel_v20("crate", "crate_lod0");
        tools::XModelV20BoneSpec lid;
        lid.name = "j_lid";
        tools::XModelV20BoneSpec handle;
        handle.name = "Tag_Handle";
        handle.parent = 1;
        m.parts.bones.push_back(lid);
        m.parts.bones.push_back(handle);
        m.xmodel.hit_boxes.assign(m.parts.bones.size(), {{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}});
        return tools::xmodel_v20_entries(m);
    }
    tools::XModelFixture m = tools::simple_xmodel("crate", {});
    m.parts.bones = {tools::bone_spec("tag_origin"), tools::bone_spec("j_lid", 0), tools::bone_spec("Tag_Handle", 1)};
    return tools::xmodel_entries(m);
}

inline std::vector<tools::ZipEntry> anim_query_files(GameKind game) {
    std::vector<tools::ZipEntry> out = crate_xmodel_entries(game);
    out.push_back({"xanim/walk", tools::write_xanim(turning_walk_xanim())});
    out.push_back({"xanim/still", tools::write_xanim(tools::simple_xanim(1, 30, 1, false))});
    out.push_back({"xanim/loop", tools::write_xanim(tools::simple_xanim(10, 10, 1, true, 5.0f))});
    out.push_back({"xanim/broken", "\x0e"});
    return out;
}

}  // namespace brov::game::builtins::testing
