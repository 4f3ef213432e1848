/*
 * Instantiates the run template for two local record shapes and checks both through one typed
 * suite. Spreading and copying go through the shared table of the testing header, while the
 * wrapping product and the refused counts are tested here directly. `run_sample` and
 * `same_but_time` are overloaded by record, so each typed test picks its pair from the type
 * parameter.
 */
#include "nav/usercmd_run.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "base/internal_error.h"
#include "nav/usercmd_run_testing.h"

namespace brov::nav {
namespace {

// The 24-byte shapes of the CoD2 and CoD4 records: the template copies
// whatever follows the time field, so each shape gets its own table.
struct RunCmdFourWords {
    std::int32_t server_time = 0;
    std::array<std::int32_t, 4> words{};
    std::array<std::uint8_t, 4> bytes{};
};
struct RunCmdHalfWords {
    std::int32_t server_time = 0;
    std::array<std::int32_t, 2> words{};
    std::array<std::int16_t, 3> halves{};
    std::array<std::uint8_t, 5> bytes{};
};
static_assert(sizeof(RunCmdFourWords) == 24);

// The time of -7 matches none of the times the table expects, so a copy left unstamped shows up.
RunCmdFourWords run_sample(RunCmdFourWords) { return {-7, {1, -2, 3, 4}, {5, 6, 7, 8}}; }
RunCmdHalfWords run_sample(RunCmdHalfWords) { return {-7, {1, -2}, {3, -4, 5}, {6, 7, 8, 9, 10}}; }

bool same_but_time(const RunCmdFourWords& a, const RunCmdFourWords& b) {
    return a.words == b.words && a.bytes == b.bytes;
}
// The members take 23 bytes and the record is padded to 24, so the comparison goes member by
// member, not over raw memory.
bool same_but_time(const RunCmdHalfWords& a, const RunCmdHalfWords& b) {
    return a.words == b.words && a.halves == b.halves && a.bytes == b.bytes;
}

template <typename Command>
void run_instance(std::int32_t base, std::int32_t count, std::int32_t first, std::int32_t last,
                  const Command& c, std::vector<Command>& out) {
    usercmd_run<Command, &Command::server_time>(base, count, first, last, c, out);
}

template <typename Command>
class UsercmdRun : public ::testing::Test {};
using RunRecords = ::testing::Types<RunCmdFourWords, RunCmdHalfWords>;
TYPED_TEST_SUITE(UsercmdRun, RunRecords);

TYPED_TEST(UsercmdRun, SpreadsTheTimesOverTheFrame) {
    // A function template has no single type to deduce, so `run_instance` is passed inside a
    // generic lambda.
    testing::expect_usercmd_run_table<TypeParam, &TypeParam::server_time>(
        [](auto&&... args) { run_instance(args...); }, run_sample(TypeParam{}),
        [](const TypeParam& a, const TypeParam& b) { return same_but_time(a, b); });
}

TYPED_TEST(UsercmdRun, TheProductWrapsInThirtyTwoBits) {
    std::vector<TypeParam> out;
    // 50 * 50000000 wraps to -1794967296; divided by 1 and added to 0.
    run_instance(0, 1, 50000000, 50000000, run_sample(TypeParam{}), out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].server_time, static_cast<std::int32_t>(2500000000u));
}

TYPED_TEST(UsercmdRun, ACountThatCannotBeDividedByIsAnInternalError) {
    std::vector<TypeParam> out;
    EXPECT_THROW(run_instance(0, 0, 1, 1, run_sample(TypeParam{}), out), InternalError);
    // 2^30 * 50 wraps to the lowest 32-bit value.
    EXPECT_THROW(run_instance(0, -1, 1073741824, 1073741824, run_sample(TypeParam{}), out), InternalError);
    // Both refusals come before the first push_back, so not even one copy is left behind.
    EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace brov::nav
