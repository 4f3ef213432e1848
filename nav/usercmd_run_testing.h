#pragma once
// Test support: the table of the usercmd run, run against one game's
// instance, so each instance is held to the same cases.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/internal_error.h"

namespace brov::nav::testing {

// Runs every case through `run` (the instance, called as
// run(base, count, first, last, command, out)) from `sample` at base 1000,
// appending to a list that already holds one command: the times are base
// plus the case's offsets, every other field is the sample's
// (`same_but_time`), and a count of 0 is the internal error.
template <typename Command, auto TimeField, typename Run, typename SameButTime>
void expect_usercmd_run_table(Run run, const Command& sample, SameButTime same_but_time) {
    struct Case {
        std::int32_t count, first, last;
        std::vector<std::int32_t> offsets;
    };
    const Case cases[] = {
        {1, 1, 1, {50}},
        {3, 1, 3, {16, 33, 50}},
        {6, 1, 6, {8, 16, 25, 33, 41, 50}},
        {3, 2, 1, {}},
        {-3, 1, 2, {-16, -33}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.count << " " << c.first << ".." << c.last);
        std::vector<Command> out(1, Command{});
        run(1000, c.count, c.first, c.last, sample, out);
        ASSERT_EQ(out.size(), 1 + c.offsets.size());
        for (std::size_t i = 0; i < c.offsets.size(); ++i) {
            EXPECT_EQ(out[i + 1].*TimeField, 1000 + c.offsets[i]);
            EXPECT_TRUE(same_but_time(out[i + 1], sample));
        }
    }
    std::vector<Command> out;
    EXPECT_THROW(run(1000, 0, 1, 1, sample, out), InternalError);
    EXPECT_TRUE(out.empty());
}

}  // namespace brov::nav::testing
