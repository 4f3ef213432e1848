/*
 * Keeps the table of challenges given to connecting addresses and limits how often an address is
 * answered. issue_challenge fills an entry, find_challenge_entry later matches address and number
 * and marks the entry connected, and the forget functions reset entries. Rate limiting is
 * separate: a bucket for each IP, plus one shared bucket for replies, both worked by bucket_step.
 * connect_gate joins the two parts by consulting the table before it charges a bucket.
 */
#include "engine/challenges.h"

#include <chrono>

#include "base/internal_error.h"

namespace brov::engine {

IpKey ip_key(const platform::SocketAddress& address) {
    IpKey key{};
    // The family comes first so that an IPv4 key differs from an IPv6 key with the same leading
    // bytes. The port is left out, so all ports of one IP share a key, and the unused bytes of an
    // IPv4 key stay zero.
    key[0] = static_cast<std::uint8_t>(address.family);
    std::size_t size = address.family == platform::SocketAddress::Family::V4 ? 4 : 16;
    for (std::size_t i = 0; i < size; ++i) key[i + 1] = address.ip[i];
    return key;
}

std::uint32_t random_below(math::GameRandom& random, std::uint32_t n) {
    // Checked first because a remainder by zero is undefined. Otherwise the result lies between 0
    // and n - 1.
    if (n == 0) internal_error("random_below of 0");
    return game_random(random) % n;
}

namespace {

std::uint32_t address_mix(const ChallengeTable& table, const platform::SocketAddress& from, std::uint32_t value) {
    // family, 16 address bytes, port (little-endian), value (little-endian)
    std::array<std::uint8_t, 23> bytes{};
    IpKey key = ip_key(from);
    for (std::size_t i = 0; i < key.size(); ++i) bytes[i] = key[i];
    bytes[17] = static_cast<std::uint8_t>(from.port);
    bytes[18] = static_cast<std::uint8_t>(from.port >> 8);
    // Shifting the bytes out one by one gives the same input on every byte order. The layout fills
    // the array exactly: 17 key bytes, 2 for the port and 4 for the value make 23.
    for (int i = 0; i < 4; ++i) bytes[19 + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return static_cast<std::uint32_t>(siphash13(table.hash_key, bytes.data(), bytes.size()));
}

}  // namespace

std::int32_t issue_challenge(ChallengeTable& table, const platform::SocketAddress& from, std::int32_t now,
                             std::int32_t mix_time, RandomSource& random) {
    std::size_t oldest = 0;
    for (std::size_t i = 0; i < table.entries.size(); ++i) {
        ChallengeEntry& entry = table.entries[i];
        if (!entry.connected && entry.address == from) {
            // A repeated request gets the same number and restarts the ping measurement, but
            // first_time stays, so asking again does not save the entry from being replaced.
            entry.last_time = now;
            return entry.challenge;
        }
        // The strict comparison keeps the lowest index among equal times. Connected entries are
        // candidates too.
        if (entry.first_time < table.entries[oldest].first_time) oldest = i;
    }
    // The two draws are separate statements so that their order is fixed. With draws 1 and 2 and a
    // mix_time of 4, the value is 65536 ^ 2 ^ 4 = 65542 before the address is mixed in.
    std::uint32_t r1 = random.next_value();
    std::uint32_t r2 = random.next_value();
    std::uint32_t value = (r1 << 16) ^ r2 ^ static_cast<std::uint32_t>(mix_time);
    value ^= address_mix(table, from, value);
    auto challenge = static_cast<std::int32_t>(value);
    table.entries[oldest] = ChallengeEntry{{}, from, challenge, now, now, 0, false};
    return challenge;
}

std::int32_t challenge_for_cod1(ChallengeTable& table, const platform::SocketAddress& from, std::int32_t now,
                                std::int32_t mix_time, math::GameRandom& random) {
    // Adapts GameRandom to the interface issue_challenge draws from, so a new challenge advances
    // the caller's generator twice and a repeated one leaves it alone.
    GameRandomSource source(random);
    return issue_challenge(table, from, now, mix_time, source);
}

std::int32_t challenge_for_cod2(ChallengeTable& table, const platform::SocketAddress& from, std::int32_t now,
                                std::int32_t mix_time, RandomSource& random) {
    return issue_challenge(table, from, now, mix_time, random);
}

std::int32_t challenge_for_cod4(ChallengeTable& table, const platform::SocketAddress& from, std::int32_t now,
                                std::int32_t mix_time, RandomSource& random) {
    return issue_challenge(table, from, now, mix_time, random);
}

std::optional<ChallengeMatch> find_challenge_entry(ChallengeTable& table, const platform::SocketAddress& from,
                                                   std::int32_t challenge, std::int32_t now) {
    for (std::size_t i = 0; i < table.entries.size(); ++i) {
        ChallengeEntry& entry = table.entries[i];
        if (entry.address != from || entry.challenge != challenge) continue;
        // A ping of 0 means not measured yet. A challenge last requested at 1000 and matched at
        // 1050 gives 50, and later matches keep that value. The unsigned subtraction wraps where a
        // signed one could overflow.
        if (entry.ping == 0) {
            entry.ping = static_cast<std::int32_t>(static_cast<std::uint32_t>(now) -
                                                   static_cast<std::uint32_t>(entry.last_time));
        }
        // From here on issue_challenge no longer reuses this entry, and forget_challenge passes it
        // over.
        entry.connected = true;
        return ChallengeMatch{i, entry.ping};
    }
    return std::nullopt;
}

bool challenge_held(const ChallengeTable& table, const platform::SocketAddress& from) {
    for (const ChallengeEntry& entry : table.entries) {
        if (entry.address == from) return true;
    }
    return false;
}

void forget_challenge(ChallengeTable& table, const platform::SocketAddress& address) {
    for (ChallengeEntry& entry : table.entries) {
        if (!entry.connected && entry.address == address) {
            entry = ChallengeEntry{};
            return;
        }
    }
}

void forget_challenges_of_ip(ChallengeTable& table, const platform::SocketAddress& address) {
    for (ChallengeEntry& entry : table.entries) {
        // Unlike forget_challenge, this goes on through the whole table and clears connected
        // entries as well.
        if (entry.address && entry.address->same_ip(address)) entry = ChallengeEntry{};
    }
}

namespace {

// One bucket step with the given period; true when refused.
bool bucket_step(RateBucket& bucket, platform::Instant now, platform::Clock::duration period) {
    platform::Clock::duration elapsed = now - bucket.base;
    // A time before the bucket's base counts as no time passed, so the conversion to unsigned
    // below cannot turn it into a huge number.
    if (elapsed < platform::Clock::duration::zero()) elapsed = platform::Clock::duration::zero();
    auto periods = static_cast<std::uint64_t>(elapsed / period);
    // More periods than counted calls means the bucket has drained, so it starts anew. The test
    // also keeps the subtraction below from going under zero.
    if (periods > bucket.count) {
        bucket.base = now;
        bucket.count = 0;
    } else {
        bucket.count -= static_cast<std::uint32_t>(periods);
        // The base moves by whole periods only, so the remainder is kept: after 2.5 s with a 1 s
        // period, a count of 3 drops to 1 and half a second carries over.
        bucket.base += period * static_cast<platform::Clock::rep>(periods);
        // Ten calls at one instant pass and the eleventh is refused. A refused call is not
        // counted, so it does not lengthen the wait.
        if (bucket.count > 9) return true;
    }
    bucket.count += 1;
    return false;
}

}  // namespace

bool rate_limit_address(RateLimiter& limiter, const platform::SocketAddress& from, platform::Instant now) {
    IpKey key = ip_key(from);
    auto found = limiter.buckets.find(key);
    if (found == limiter.buckets.end()) {
        if (limiter.buckets.size() >= RATE_LIMIT_ADDRESSES) {
            // A full map gives up the bucket with the earliest base before the new one goes in,
            // which keeps its size within the limit. The address removed starts from an empty
            // bucket if it returns.
            auto earliest = limiter.buckets.begin();
            for (auto it = limiter.buckets.begin(); it != limiter.buckets.end(); ++it) {
                if (it->second.base < earliest->second.base) earliest = it;
            }
            limiter.buckets.erase(earliest);
        }
        found = limiter.buckets.emplace(key, RateBucket{now, 0}).first;
    }
    return bucket_step(found->second, now, std::chrono::seconds(1));
}

bool reply_rate_limited(RateLimiter& limiter, const platform::SocketAddress& from, platform::Instant now) {
    // The address is tested first, so calls refused here take nothing from the bucket shared by
    // everyone.
    if (rate_limit_address(limiter, from, now)) return true;
    if (!limiter.global) limiter.global = RateBucket{now, 0};
    return bucket_step(*limiter.global, now, std::chrono::milliseconds(100));
}

bool query_rate_limited(RateLimiter& limiter, std::string_view word, const platform::SocketAddress& from, platform::Instant now) {
    if (word == "getchallenge") return rate_limit_address(limiter, from, now);
    // Other words return before any bucket is touched, so they cost their sender nothing.
    if (word != "getstatus" && word != "getinfo") return false;
    return reply_rate_limited(limiter, from, now);
}

ConnectGate connect_gate(const ChallengeTable& table, RateLimiter& limiter, const platform::SocketAddress& from,
                         bool ip_has_client, platform::Instant now) {
    // Decided before the limiter is asked, so this answer charges no bucket.
    if (ip_has_client || challenge_held(table, from)) return ConnectGate::Full;
    return reply_rate_limited(limiter, from, now) ? ConnectGate::Dropped : ConnectGate::BadChallenge;
}

}  // namespace brov::engine
