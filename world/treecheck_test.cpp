/*
 * Feeds check_tree small literal trees and straight chains. Failing cases compare the whole error
 * text, so the wording and the order of its numbers are pinned along with the verdict.
 */
#include "world/treecheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brov::world {
namespace {

// A tree given as each node's child list.
Status check_lists(const std::vector<std::vector<std::int64_t>>& kids) {
    // Captures kids by reference, which holds because check_tree calls the lambda only before it
    // returns.
    return check_tree(kids.size(), [&](std::size_t i, std::vector<std::int64_t>& out) {
        out.insert(out.end(), kids[i].begin(), kids[i].end());
    });
}

std::vector<std::vector<std::int64_t>> chain(std::size_t nodes) {
    std::vector<std::vector<std::int64_t>> kids(nodes);
    // Written as i + 1 < nodes because nodes - 1 would wrap for zero nodes. The last node stays
    // childless: chain(3) gives {1}, {2}, {}.
    for (std::size_t i = 0; i + 1 < nodes; ++i) kids[i] = {static_cast<std::int64_t>(i + 1)};
    return kids;
}

TEST(CheckTree, AcceptsForestsAndRefusesBadShapes) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::int64_t>> kids;
        const char* error;  // nullptr: passes
    };
    const std::vector<Case> cases = {
        {"two trees", {{1, 2}, {}, {}, {4}, {}}, nullptr},
        {"empty", {}, nullptr},
        {"child before parent", {{}, {}, {1}}, "node 2: child 1 of 3 is not past it"},
        {"child is the node", {{0}}, "node 0: child 0 of 1 is not past it"},
        {"child past the end", {{5}, {}, {}}, "node 0: child 5 of 3 is not past it"},
        {"negative child", {{-1}, {}}, "node 0: child -1 of 2 is not past it"},
        {"two parents", {{2}, {2}, {}}, "node 2 has two parents"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Status s = check_lists(c.kids);
        if (c.error == nullptr) {
            // The streamed text is evaluated only on failure, so error() isn't called on a status
            // that holds a value.
            EXPECT_TRUE(s.has_value()) << s.error().joined();
        } else {
            ASSERT_FALSE(s.has_value());
            EXPECT_EQ(s.error().joined(), c.error);
        }
    }
}

TEST(CheckTree, DepthLimitIs255BelowTheRoot) {
    EXPECT_TRUE(check_lists(chain(256)).has_value());  // the last node lies 255 deep
    // One node more puts node 256 at depth 256, the first depth refused.
    const Status deep = check_lists(chain(257));
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error().joined(), "node 256 lies 256 deep");
}

}  // namespace
}  // namespace brov::world
