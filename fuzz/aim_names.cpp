// Reads any text as an anim name for both direction kinds, then as an anim
// tree, and picks the aim child of every node by a pitch and a yaw taken
// from the text: the pick always lands on a node of the tree.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "game/anim/player_hit_pose.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_aim_names {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brov::game::anim;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const int kind : {0, 1}) (void)direction_of_name(text, kind);
    auto tree = build_animtree(text);
    if (!tree) return 0;
    float angles[2] = {30.0f, -10.0f};
    if (size >= sizeof(angles)) std::memcpy(angles, data, sizeof(angles));
    PlayerAnimScript script;
    script.tree = std::move(*tree);
    for (std::uint32_t i = 0; i < script.tree.nodes.size(); ++i) {
        script.numbering.order.push_back(i);
        for (const int kind : {0, 1}) (void)direction_of_name(script.tree.nodes[i].name, kind);
        if (pick_aim_child(script, i, angles[0], angles[1]) >= script.tree.nodes.size()) __builtin_trap();
    }
    for (std::uint32_t i = 0; i < script.numbering.order.size(); ++i) {
        (void)aim_anim_node(script, static_cast<std::int32_t>(i), angles[0], angles[1]);
    }
    return 0;
}

}  // namespace brov_fuzz_aim_names
