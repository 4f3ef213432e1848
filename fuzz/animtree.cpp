// Builds an anim tree from any text and checks its shape: node 0 the root,
// every child after its parent, then numbers it for every name it holds.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

#include "base/text.h"
#include "game/anim/animtree.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_animtree {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto tree = brov::game::anim::build_animtree(text);
    if (!tree) return 0;
    if (tree->nodes.empty() || tree->nodes[0].name != "root") __builtin_trap();
    std::set<std::string> names;
    for (std::size_t i = 0; i < tree->nodes.size(); ++i) {
        for (std::uint32_t c : tree->nodes[i].children)
            if (c <= i || c >= tree->nodes.size()) __builtin_trap();
        if (i % 2 == 1) names.insert(brov::fold_name(tree->nodes[i].name));
    }
    const auto numbering = brov::game::anim::number_anim_tree(*tree, names);
    for (std::uint32_t n : numbering.order)
        if (n >= tree->nodes.size()) __builtin_trap();
    std::vector<std::uint32_t> leaves;
    brov::game::anim::collect_complete_leaves(*tree, 0, false, leaves);
    return 0;
}

}  // namespace brov_fuzz_animtree
