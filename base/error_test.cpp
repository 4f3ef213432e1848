/*
 * Sends errors through a small call chain: `parse_positive` makes one, `doubled` adds a context,
 * and `checked` passes it on as a `Status`. The tests then compare the rendered text, which shows
 * both the order of the contexts and that none was lost on the way.
 */
#include "base/error.h"

#include <gtest/gtest.h>

namespace brov {
namespace {

Result<int> parse_positive(int v) {
    if (v <= 0) return make_error("{} is not positive", v);
    return v;
}

Result<int> doubled(int v) {
    int x = BROV_TRY_CONTEXT(parse_positive(v), "doubling");
    return x * 2;
}

Status checked(int v) {
    // The value is dropped; on failure the macro returns the bare `Error`, which converts to a
    // `Status`.
    BROV_TRY(doubled(v));
    return ok();
}

TEST(Error, ReportShowsOutermostThenCauses) {
    Error e("root");
    e.context("middle").context("outer");
    EXPECT_EQ(e.message(), "outer");
    EXPECT_EQ(e.report(), "Error: outer\n\nCaused by:\n    middle\n    root");
    EXPECT_EQ(fmt::format("{:#}", e), "outer: middle: root");
    EXPECT_EQ(fmt::format("{}", e), "outer");
}

TEST(Error, PlainErrorHasNoCauseSection) {
    EXPECT_EQ(Error("alone").report(), "Error: alone");
    EXPECT_TRUE(Error("alone").causes().empty());
}

TEST(Error, TryPropagatesWithContext) {
    auto good = doubled(4);
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, 8);
    auto bad = checked(-1);
    ASSERT_FALSE(bad);
    EXPECT_EQ(fmt::format("{:#}", bad.error()), "doubling: -1 is not positive");
}

TEST(Error, StatusesKeepTheirErrorThroughCopiesAndMoves) {
    const Status fine = ok();
    EXPECT_TRUE(fine);
    EXPECT_EQ(fine.error().message(), "");
    Status failed = checked(-3);
    // The copy is taken before the move, so both must hold the whole chain on their own.
    Status copy = failed;
    Status moved = std::move(failed);
    for (const Status* s : {&copy, &moved}) {
        ASSERT_FALSE(*s);
        EXPECT_EQ(fmt::format("{:#}", s->error()), "doubling: -3 is not positive");
    }
    Status with_context = std::move(copy).context("starting");
    EXPECT_EQ(fmt::format("{:#}", with_context.error()), "starting: doubling: -3 is not positive");
    // A context on a success changes nothing.
    Status still_fine = ok().context("unused");
    EXPECT_TRUE(still_fine);
    // On a non-const status this call creates the empty message inside the object, yet the status
    // still counts as a success.
    EXPECT_EQ(still_fine.error().message(), "");
}

}  // namespace
}  // namespace brov
