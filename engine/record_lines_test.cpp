/*
 * Checks the overflow line at its edge: counts equal to the lines kept, 0 and 2, add nothing,
 * while 5 against 2 reports 3.
 */
#include "engine/record_lines.h"

#include <gtest/gtest.h>

namespace brov::engine {
namespace {

TEST(CappedRecordLines, AddsTheOverflowLineOnlyPastTheCap) {
    const std::vector<std::string> kept{"a::f:3: bad", "b::g:7: worse"};
    EXPECT_TRUE(capped_record_lines({}, 0).empty());
    EXPECT_EQ(capped_record_lines(kept, 2), kept);
    EXPECT_EQ(capped_record_lines(kept, 5),
              (std::vector<std::string>{"a::f:3: bad", "b::g:7: worse", "... and 3 more, past the record cap"}));
}


}  // namespace
}  // namespace brov::engine
