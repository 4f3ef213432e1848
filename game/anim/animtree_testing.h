#pragma once
// Test helpers over anim trees and the anim fixture files.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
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

// The text of the fixture file `name` under game/anim/testdata; a test
// failure and what could be read when it cannot be opened.
inline std::string fixture_text(const char* name) {
    std::ifstream in(std::string(BROV_SOURCE_DIR) + "/game/anim/testdata/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace brov::game::anim::testing
