#pragma once
// Challenges and the query rate limiter of the front door.
//
// `ChallengeTable`: 1024 entries of issued challenges, walked linearly by
// every getchallenge and connect. A challenge mixes two random draws, the
// caller's mix time and a SipHash-1-3 of the requester's address under a
// per-table random key, so it cannot be predicted from address and time.
//
// `RateLimiter`: per IP address (port ignored) a bucket that lets 10 queries
// pass in a burst and then one a second, at most 1024 addresses (the one with
// the earliest bucket evicted), and one global bucket for "getinfo" and
// "getstatus" that lets 10 pass in a burst and then one each 100 ms.
// Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/hash.h"
#include "math/game_random.h"
#include "platform/receive.h"
#include "platform/socket_address.h"

namespace brov::engine {

// An IP address without its port, as a hash key: the family byte, then the
// 16 address bytes.
using IpKey = std::array<std::uint8_t, 17>;
IpKey ip_key(const platform::SocketAddress& address);

// A keyed hash for maps that hold addresses of outside senders.
struct IpKeyHash {
    SipKeys keys = next_sip_keys();
    std::size_t operator()(const IpKey& key) const {
        return static_cast<std::size_t>(siphash13(keys, key.data(), key.size()));
    }
};

struct ChallengeEntry {
    std::string guid;  // CoD4 only, at most 32 characters
    std::optional<platform::SocketAddress> address;
    std::int32_t challenge = 0;
    std::int32_t first_time = 0;
    std::int32_t last_time = 0;
    std::int32_t ping = 0;  // 0: not measured
    bool connected = false;
};

inline constexpr std::size_t CHALLENGE_ENTRIES = 1024;

struct ChallengeTable {
    std::array<ChallengeEntry, CHALLENGE_ENTRIES> entries{};
    SipKeys hash_key = next_sip_keys();
};

// A source of 31-bit random values.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual std::uint32_t next_value() = 0;
};

// The server record's own generator (`game_random`).
class GameRandomSource final : public RandomSource {
public:
    explicit GameRandomSource(math::GameRandom& random) : random_(random) {}
    std::uint32_t next_value() override { return math::game_random(random_); }

private:
    math::GameRandom& random_;
};

// A running level's lagged generator (one `random_next_lagged` step).
class LevelRandomSource final : public RandomSource {
public:
    explicit LevelRandomSource(math::LaggedState& state) : state_(state) {}
    std::uint32_t next_value() override { return math::random_next_lagged(state_); }

private:
    math::LaggedState& state_;
};

// A draw modulo n from the server's generator; n = 0 is an internal error.
std::uint32_t random_below(math::GameRandom& random, std::uint32_t n);

// Issues a challenge for `from`, or gives the same one again to an address
// that asked before and has not connected (its `last_time` becomes `now`).
// A new challenge overwrites the entry with the smallest `first_time`
// (lowest index among equals); it draws r1 then r2 and is
// v = (r1 << 16) ^ r2 ^ mix_time, then v ^ the low 32 bits of the table's
// SipHash-1-3 over 23 bytes: the family byte (0 IPv4, 1 IPv6), the 16 address
// bytes (IPv4 in the first four), the port and v, both little-endian.
std::int32_t issue_challenge(ChallengeTable& table, const platform::SocketAddress& from, std::int32_t now,
                             std::int32_t mix_time, RandomSource& random);

// The games' names for it; they differ only in the source the caller picks
// (CoD1 the server's generator; CoD2 the level's while one runs, else the
// server's; CoD4 as its host chooses).
std::int32_t challenge_for_cod1(ChallengeTable& table, const platform::SocketAddress& from, std::int32_t now,
                                std::int32_t mix_time, math::GameRandom& random);
std::int32_t challenge_for_cod2(ChallengeTable& table, const platform::SocketAddress& from, std::int32_t now,
                                std::int32_t mix_time, RandomSource& random);
std::int32_t challenge_for_cod4(ChallengeTable& table, const platform::SocketAddress& from, std::int32_t now,
                                std::int32_t mix_time, RandomSource& random);

struct ChallengeMatch {
    std::size_t index = 0;
    std::int32_t ping = 0;
};

// The first entry of `from` (exact address) holding `challenge`, connected
// or not; it is marked connected and its ping measured (now - last_time)
// when it has none. None when no entry matches.
std::optional<ChallengeMatch> find_challenge_entry(ChallengeTable& table, const platform::SocketAddress& from,
                                                   std::int32_t challenge, std::int32_t now);

// Whether some entry, connected or not, holds exactly this address (IP and
// port): a connect from any other address cannot find its challenge.
bool challenge_held(const ChallengeTable& table, const platform::SocketAddress& from);

// Resets the first unconnected entry of the exact address; nothing when none.
void forget_challenge(ChallengeTable& table, const platform::SocketAddress& address);

// Resets every entry, connected or not, whose address has the IP of
// `address` (any port): a banned or kicked address keeps no challenge to
// come back with.
void forget_challenges_of_ip(ChallengeTable& table, const platform::SocketAddress& address);

struct RateBucket {
    platform::Instant base{};
    std::uint32_t count = 0;
};

inline constexpr std::size_t RATE_LIMIT_ADDRESSES = 1024;

struct RateLimiter {
    std::unordered_map<IpKey, RateBucket, IpKeyHash> buckets;
    std::optional<RateBucket> global;
};

// One per-address step; true when refused.
bool rate_limit_address(RateLimiter& limiter, const platform::SocketAddress& from, platform::Instant now);

// The per-address step and, when it passes, the global one: the steps of
// "getinfo" and "getstatus"; true when refused.
bool reply_rate_limited(RateLimiter& limiter, const platform::SocketAddress& from, platform::Instant now);

// Whether a query must be dropped: "getchallenge" takes the per-address step
// only; "getinfo" and "getstatus" the per-address step and, when it passes,
// the global one; any other word is never limited. `word` is lower case.
bool query_rate_limited(RateLimiter& limiter, std::string_view word, const platform::SocketAddress& from, platform::Instant now);

// What a connect meets before its userinfo is read.
enum class ConnectGate : std::uint8_t {
    Full,          // the connect's own steps decide
    BadChallenge,  // "error\nEXE_BAD_CHALLENGE", as its steps would end
    Dropped,       // no reply: the limiter refused it
};

// A sender that holds a challenge (`challenge_held`), or whose IP a client
// record has (`ip_has_client`: a reconnect may be refused in silence before
// the challenge is looked up), gets Full. Any other sender's connect can only
// end at the bad-challenge refusal, so it need not be read: it gets
// BadChallenge, unless the reply steps of getinfo (`reply_rate_limited`)
// refuse it, when it is Dropped. Only such senders spend the limiter's budget.
ConnectGate connect_gate(const ChallengeTable& table, RateLimiter& limiter, const platform::SocketAddress& from,
                         bool ip_has_client, platform::Instant now);

}  // namespace brov::engine
