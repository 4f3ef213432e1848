/*
 * Runs challenge issue, lookup and removal, the rate limit steps and the bounded random draw
 * against hand-picked times and addresses. Two tests go through `dispatch` on a test server and
 * read the replies it queued; the others call the functions directly on a local table, limiter or
 * generator. Times are passed in as numbers, so the results do not depend on a real clock. Where a
 * test needs known draws or a known hash, it sets the source or the table's key itself.
 */
#include "engine/challenges.h"

#include <gtest/gtest.h>

#include "base/internal_error.h"
#include "engine/front_door_testing.h"

namespace brov::engine {
namespace {

using namespace testing;

// A fixed source: 1, 2, 3, ...
class CountingSource final : public RandomSource {
public:
    // Counts up before returning, so a fresh source gives r1 = 1 and r2 = 2 to the first
    // challenge.
    std::uint32_t next_value() override { return ++n; }
    std::uint32_t n = 0;
};

TEST(Challenges, GetchallengeRepliesWithTheKeyedValue) {
    testing::TestServer server = make_server(GameKind::Cod2);
    // A new table draws its own key; without this fixed one the literal at the end of the test
    // could not hold.
    server.host.engine.challenges.hash_key = SipKeys{0x0706050403020100ull, 0x0F0E0D0C0B0A0908ull};
    *server.host.engine.random = math::GameRandom::xorshift(12345);
    server.host.server_time = 5000;
    dispatch(server.host, ip4(1, 2, 3, 4, 28960), "getchallenge", at_ms(0));
    std::vector<std::string> sent = take_sent(server.host);
    ASSERT_EQ(sent.size(), 1u);
    // (r1 << 16) ^ r2 ^ mix time, then the low word of the keyed hash over
    // the family byte, the 16 address bytes, the port and the value.
    math::GameRandom copy = math::GameRandom::xorshift(12345);
    std::uint32_t r1 = copy.next_int();
    std::uint32_t r2 = copy.next_int();
    std::uint32_t value = (r1 << 16) ^ r2 ^ 5000u;
    std::uint8_t input[23] = {0, 1, 2, 3, 4};
    // 28960 is 0x7120, so byte 17 is 0x20 and byte 18 is 0x71. Bytes 5 to 16 stay zero because an
    // IPv4 address fills just four.
    input[17] = 28960 & 0xFF;
    input[18] = 28960 >> 8;
    for (int i = 0; i < 4; ++i) input[19 + i] = static_cast<std::uint8_t>(value >> (8 * i));
    value ^= static_cast<std::uint32_t>(siphash13(server.host.engine.challenges.hash_key, input, sizeof input));
    EXPECT_EQ(sent[0], oob_text("challengeResponse " + std::to_string(static_cast<std::int32_t>(value))));
    // The literal also catches a change that alters the recomputed value above and the reply in
    // the same way.
    EXPECT_EQ(sent[0], oob_text("challengeResponse -273982400"));
}

TEST(Challenges, SameAddressSameChallengeOtherPortNewOne) {
    testing::TestServer server = make_server(GameKind::Cod2);
    for (int i = 0; i < 2; ++i) dispatch(server.host, ip4(1, 2, 3, 4, 28960), "getchallenge", at_ms(i));
    dispatch(server.host, ip4(1, 2, 3, 4, 28961), "getchallenge", at_ms(2));
    std::vector<std::string> sent = take_sent(server.host);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], sent[1]);
    EXPECT_NE(sent[0], sent[2]);
}

TEST(Challenges, KeyAndMixTimeBothChangeTheValue) {
    platform::SocketAddress from = ip4(1, 2, 3, 4, 5);
    auto value = [&](SipKeys key, std::int32_t mix) {
        // A fresh table and source per call keep the draws at 1 and 2, so just key and mix time
        // vary: with mix 3 the value before hashing is 0x10000 ^ 2 ^ 3 = 65537.
        ChallengeTable table;
        table.hash_key = key;
        CountingSource source;
        return issue_challenge(table, from, 10, mix, source);
    };
    EXPECT_EQ(value({1, 2}, 3), value({1, 2}, 3));
    EXPECT_NE(value({1, 2}, 3), value({1, 3}, 3));
    EXPECT_NE(value({1, 2}, 3), value({1, 2}, 4));
}

TEST(Challenges, The1025thRequesterTakesEntryZeroByAgeOfIssue) {
    ChallengeTable table;
    CountingSource source;
    for (std::uint32_t i = 0; i < CHALLENGE_ENTRIES; ++i) {
        // Issue times start at 1 because an unused entry has first_time 0 and so is taken before a
        // used one; requester i lands in entry i.
        issue_challenge(table, platform::SocketAddress::v4(0x0A000000 + i, 1), static_cast<std::int32_t>(i + 1), 0, source);
    }
    // Asking again refreshes last_time only: entry 0 stays the oldest issue.
    issue_challenge(table, platform::SocketAddress::v4(0x0A000000, 1), 5000, 0, source);
    EXPECT_EQ(table.entries[0].first_time, 1);
    EXPECT_EQ(table.entries[0].last_time, 5000);
    platform::SocketAddress late = platform::SocketAddress::v4(0x0B000000, 1);
    issue_challenge(table, late, 6000, 0, source);
    EXPECT_EQ(table.entries[0].address, late);
    EXPECT_EQ(table.entries[1].address, platform::SocketAddress::v4(0x0A000001, 1));
}

TEST(Challenges, ConnectFindsUsedChallengesAndMeasuresPingOnce) {
    ChallengeTable table;
    CountingSource source;
    platform::SocketAddress from = ip4(1, 2, 3, 4, 5);
    std::int32_t challenge = issue_challenge(table, from, 1000, 0, source);
    // A wrong number and a wrong port both fail without touching the entry, so the match at 1120
    // still measures 1120 - 1000 = 120.
    EXPECT_FALSE(find_challenge_entry(table, from, challenge + 1, 1100));
    EXPECT_FALSE(find_challenge_entry(table, ip4(1, 2, 3, 4, 6), challenge, 1100));
    auto first = find_challenge_entry(table, from, challenge, 1120);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->ping, 120);
    auto again = find_challenge_entry(table, from, challenge, 1500);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->ping, 120);
    // Zero means not measured, so clearing it makes the next match measure afresh: 1600 - 1000 =
    // 600.
    table.entries[again->index].ping = 0;
    EXPECT_EQ(find_challenge_entry(table, from, challenge, 1600)->ping, 600);
    // A connected entry is not given out again: a new getchallenge makes a new one.
    EXPECT_TRUE(table.entries[first->index].connected);
    issue_challenge(table, from, 1700, 0, source);
    EXPECT_EQ(table.entries[first->index].challenge, challenge);
}

TEST(Challenges, ForgetLeavesConnectedEntriesButForgetAllOfAnIpDoesNot) {
    ChallengeTable table;
    CountingSource source;
    platform::SocketAddress a = ip4(1, 2, 3, 4, 5);
    platform::SocketAddress b = ip4(1, 2, 3, 4, 6);
    std::int32_t ca = issue_challenge(table, a, 10, 0, source);
    issue_challenge(table, b, 20, 0, source);
    ASSERT_TRUE(find_challenge_entry(table, a, ca, 30));
    forget_challenge(table, a);
    EXPECT_TRUE(find_challenge_entry(table, a, ca, 40));
    // No challenge was issued to port 9, yet both entries go, the connected one included, since
    // just the IP is compared.
    forget_challenges_of_ip(table, ip4(1, 2, 3, 4, 9));
    EXPECT_FALSE(find_challenge_entry(table, a, ca, 50));
    for (const ChallengeEntry& entry : table.entries) EXPECT_FALSE(entry.address.has_value());
}

TEST(RateLimiter, The1025thAddressEvictsTheEarliestBucket) {
    RateLimiter limiter;
    for (std::uint32_t i = 0; i < RATE_LIMIT_ADDRESSES; ++i) {
        // Bases run from 1000 to 2023 ms, one address each, which fills the map exactly to its
        // limit.
        rate_limit_address(limiter, platform::SocketAddress::v4(0x0A000000 + i, 1), at_ms(1000 + i));
    }
    // Address 0's bucket gets a later base by a reset after 2 s; address 1 is
    // now the earliest.
    rate_limit_address(limiter, platform::SocketAddress::v4(0x0A000000, 1), at_ms(5000));
    rate_limit_address(limiter, platform::SocketAddress::v4(0x0B000000, 1), at_ms(5001));
    EXPECT_EQ(limiter.buckets.size(), RATE_LIMIT_ADDRESSES);
    EXPECT_EQ(limiter.buckets.count(ip_key(platform::SocketAddress::v4(0x0A000001, 1))), 0u);
    EXPECT_EQ(limiter.buckets.count(ip_key(platform::SocketAddress::v4(0x0A000000, 1))), 1u);
}

TEST(RateLimiter, PortsShareOneBucketAndOtherWordsAreFree) {
    RateLimiter limiter;
    for (int i = 0; i < 10; ++i) {
        EXPECT_FALSE(query_rate_limited(limiter, "getchallenge", ip4(1, 1, 1, 1, i), at_ms(i)));
    }
    // Ten different ports have spent the burst of one IP, so this eleventh query is refused at the
    // per-address step and the global bucket is not even created.
    EXPECT_TRUE(query_rate_limited(limiter, "getinfo", ip4(1, 1, 1, 1, 99), at_ms(20)));
    EXPECT_FALSE(limiter.global.has_value());
    EXPECT_FALSE(query_rate_limited(limiter, "rcon", ip4(1, 1, 1, 1, 99), at_ms(21)));
}

TEST(RandomBelow, ZeroIsAnInternalError) {
    math::GameRandom random;
    EXPECT_THROW(random_below(random, 0), InternalError);
    EXPECT_LT(random_below(random, 7), 7u);
}

}  // namespace
}  // namespace brov::engine
