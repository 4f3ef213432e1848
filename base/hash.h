#pragma once
// Hashes of the project's own hash maps.
//
// Two families:
// - `word_hash` and its pair and single-word forms: a fast multiply-rotate
//   mix for keys that outside parties cannot choose (atoms, object ids,
//   entity numbers). The text form can start from a seed, so that maps keyed
//   by texts that clients supply are not open to chosen collisions.
// - SipHash-1-3 with per-process random keys, for maps that hold outside data
//   (error reports, loader source caches, challenge mixing). The process draws
//   one random key pair from the kernel on first use; every keyed map takes the
//   next key (the first word counts up), so no two maps share a key.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brov {

inline constexpr std::uint64_t WORD_HASH_K = 0x517cc1b727220a95ULL;

constexpr std::uint64_t rotl64(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

// One step of the word mix: h = (rotl(h, 5) ^ w) * K, wrapping.
constexpr std::uint64_t word_mix(std::uint64_t h, std::uint64_t w) { return (rotl64(h, 5) ^ w) * WORD_HASH_K; }

// The text form: every whole 8-byte little-endian word, then the 1 to 7 left
// bytes in a zeroed word, then the word 0xFF. `seed` is xored into the start
// value (0 gives the unseeded hash). Any bytes, any length.
std::uint64_t word_hash(std::string_view text, std::uint64_t seed = 0);

// The SplitMix64 output for the generator state `state`: the state advanced
// by the golden-ratio increment, then the finaliser's two multiply-xorshift
// rounds and its last xorshift. A cheap, well-spread mix of a 64-bit word.
constexpr std::uint64_t splitmix64(std::uint64_t state) {
    std::uint64_t z = state + 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// A single 32-bit key: key * K.
constexpr std::uint64_t word_hash_u32(std::uint32_t key) { return std::uint64_t{key} * WORD_HASH_K; }

// A pair of 32-bit keys: (rotl(a * K, 5) ^ b) * K.
constexpr std::uint64_t word_hash_pair(std::uint32_t a, std::uint32_t b) {
    return (rotl64(std::uint64_t{a} * WORD_HASH_K, 5) ^ b) * WORD_HASH_K;
}

// A per-process random 64-bit seed for the seeded text maps; the same value
// for the whole process.
std::uint64_t process_text_seed();

// A SipHash key pair.
struct SipKeys {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
};

// The next per-process key pair: the process pair with k0 advanced by one per
// call. The process pair comes from getrandom(2); if the kernel cannot give
// random bytes, the clock and addresses stand in (logged once as a warning).
SipKeys next_sip_keys();

// SipHash-1-3 of `size` bytes at `data` (any bytes; `data` may be null when
// `size` is 0).
std::uint64_t siphash13(const SipKeys& keys, const void* data, std::size_t size);

// SipHash-1-3 fed in pieces: `finish` gives what `siphash13` gives over all
// the bytes handed to `update`, in order. For inputs too large to hold whole.
class SipHash13Stream {
public:
    explicit SipHash13Stream(const SipKeys& keys);
    void update(const void* data, std::size_t size);
    std::uint64_t finish() const;

private:
    void compress(std::uint64_t word);

    std::uint64_t v0_, v1_, v2_, v3_;
    // The bytes of the word not yet complete, and their count.
    std::uint64_t tail_ = 0;
    std::size_t tail_len_ = 0;
    std::uint64_t total_ = 0;
};

// The hash a level keeps of a text it derives data from (the map's entity
// string beside its placed static props): SipHash-1-3 under zero keys of the
// bytes followed by one 0xFF byte. Fixed keys, so it is the same in every
// process.
std::uint64_t hash_str_default(std::string_view text);

// SipHash with `c_rounds` compression and `d_rounds` finalisation rounds;
// `siphash13` is (1, 3). Exposed so the rounds can be checked against the
// published SipHash-2-4 vectors.
std::uint64_t siphash_rounds(const SipKeys& keys, const void* data, std::size_t size, int c_rounds, int d_rounds);

// Hash functor for maps keyed by texts with SipHash-1-3; each default-made
// functor takes the next process key. Transparent: probes with a
// `std::string_view` need no copy.
struct SipTextHash {
    using is_transparent = void;
    SipKeys keys = next_sip_keys();
    std::size_t operator()(std::string_view text) const {
        return static_cast<std::size_t>(siphash13(keys, text.data(), text.size()));
    }
    std::size_t operator()(const std::string& text) const { return (*this)(std::string_view(text)); }
    std::size_t operator()(const char* text) const { return (*this)(std::string_view(text)); }
};

// Hash functor for texts with the seeded word hash. Transparent.
struct SeededTextHash {
    using is_transparent = void;
    std::uint64_t seed = process_text_seed();
    std::size_t operator()(std::string_view text) const { return static_cast<std::size_t>(word_hash(text, seed)); }
    std::size_t operator()(const std::string& text) const { return (*this)(std::string_view(text)); }
    std::size_t operator()(const char* text) const { return (*this)(std::string_view(text)); }
};

}  // namespace brov
