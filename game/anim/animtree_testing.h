#pragma once
// Test helpers over anim trees.

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "game/anim/animtree.h"

namespace brov::game::anim::testing {

// The index of the first node named `name`; a test failure and 0 when none.
inline std::uint32_t node_named(const AnimTree& tree, std::string_view name) {
    for (std::uint32_t i = 0; i < tree.nodes.size(); ++i) {
        if (tree.nodes[i].name == name) return i;
    }
    ADD_FAILURE() << "no node " << name;
    return 0;
}

}  // namespace brov::game::anim::testing
