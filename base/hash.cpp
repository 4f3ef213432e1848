/*
 * Turns bytes into 64-bit hashes in two ways: a multiply-rotate mix over 8-byte words, and SipHash
 * with a choice of round counts. The text seed and the SipHash key pair are cut from one 24-byte
 * block drawn on first use, and an atomic counter sets successive key pairs apart. One-shot and
 * streamed SipHash share the same start, compress and finish steps, so they agree on equal bytes
 * as long as both pack the left-over bytes alike.
 */
#include "base/hash.h"

#include <sys/random.h>

#include <atomic>
#include <chrono>

#include "base/byte_cursor.h"
#include "base/log.h"

namespace brov {

std::uint64_t word_hash(std::string_view text, std::uint64_t seed) {
    std::uint64_t h = seed;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size();
    while (n >= 8) {
        const std::uint64_t w = ByteCursor::load_u64(p);
        h = word_mix(h, w);
        p += 8;
        n -= 8;
    }
    if (n > 0) {
        std::uint64_t w = 0;
        // Walks from the last byte to the first, so the first byte ends up lowest, as in a loaded
        // word: "ab" gives 0x62, then 0x6261.
        for (std::size_t i = n; i-- > 0;) w = (w << 8) | p[i];
        h = word_mix(h, w);
    }
    // Without this closing word an empty text would return the seed itself.
    return word_mix(h, 0xFF);
}

namespace {

struct ProcessKeys {
    std::uint64_t seed = 0;
    SipKeys sip;
};

const ProcessKeys& process_keys() {
    // A function-local static is built once, even when several threads arrive together, and its
    // value stays fixed afterwards.
    static const ProcessKeys keys = [] {
        std::uint64_t words[3] = {};
        std::size_t got = 0;
        auto* bytes = reinterpret_cast<unsigned char*>(words);
        // The kernel may hand over fewer bytes than asked, so each pass fills on from `got`.
        while (got < sizeof words) {
            ssize_t r = getrandom(bytes + got, sizeof words - got, 0);
            if (r <= 0) break;
            got += static_cast<std::size_t>(r);
        }
        if (got < sizeof words) {
            // Without kernel randomness the keys are still unpredictable enough
            // to spread honest keys; say so, since chosen collisions get easier.
            log::warn("brov_common::hash", "no random bytes from the kernel; hash keys come from the clock");
            auto t = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
            // Replaces all three words, including those a partial read filled; each later word is
            // chained from the one before.
            words[0] = word_mix(t, reinterpret_cast<std::uintptr_t>(&got));
            words[1] = word_mix(words[0], t);
            words[2] = word_mix(words[1], 0x9e3779b97f4a7c15ULL);
        }
        ProcessKeys k;
        k.seed = words[0];
        k.sip.k0 = words[1];
        k.sip.k1 = words[2];
        return k;
    }();
    return keys;
}

// Relaxed order is enough: callers need distinct counts, and no other data is published through
// the counter.
std::atomic<std::uint64_t> sip_key_counter{0};

inline void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
    v0 += v1;
    v1 = rotl64(v1, 13);
    v1 ^= v0;
    v0 = rotl64(v0, 32);
    v2 += v3;
    v3 = rotl64(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl64(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl64(v1, 17);
    v1 ^= v2;
    v2 = rotl64(v2, 32);
}

}  // namespace

std::uint64_t process_text_seed() { return process_keys().seed; }

SipKeys next_sip_keys() {
    // Works on a copy, so the process pair stays as drawn: the first caller adds 0, the second 1,
    // and k1 is common to all.
    SipKeys k = process_keys().sip;
    k.k0 += sip_key_counter.fetch_add(1, std::memory_order_relaxed);
    return k;
}

namespace {

struct SipState {
    std::uint64_t v0, v1, v2, v3;
};

SipState sip_start(const SipKeys& keys) {
    return {keys.k0 ^ 0x736f6d6570736575ULL, keys.k1 ^ 0x646f72616e646f6dULL, keys.k0 ^ 0x6c7967656e657261ULL,
            keys.k1 ^ 0x7465646279746573ULL};
}

void sip_compress(SipState& s, std::uint64_t m, int c_rounds) {
    s.v3 ^= m;
    for (int i = 0; i < c_rounds; ++i) sip_round(s.v0, s.v1, s.v2, s.v3);
    s.v0 ^= m;
}

// The last word holds the total length's low byte on top of the left bytes.
std::uint64_t sip_finish(SipState s, std::uint64_t last, std::uint64_t total, int c_rounds, int d_rounds) {
    // At most seven tail bytes fill bits 0 to 55, so the length byte cannot overlap them: 77 bytes
    // leave five in the tail and put 0x4D on top.
    sip_compress(s, last | (std::uint64_t{total & 0xFF} << 56), c_rounds);
    s.v2 ^= 0xFF;
    for (int i = 0; i < d_rounds; ++i) sip_round(s.v0, s.v1, s.v2, s.v3);
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace

std::uint64_t siphash_rounds(const SipKeys& keys, const void* data, std::size_t size, int c_rounds, int d_rounds) {
    SipState s = sip_start(keys);
    const auto* p = static_cast<const unsigned char*>(data);
    std::size_t n = size;
    while (n >= 8) {
        sip_compress(s, ByteCursor::load_u64(p), c_rounds);
        p += 8;
        n -= 8;
    }
    std::uint64_t b = 0;
    for (std::size_t i = n; i-- > 0;) b |= std::uint64_t{p[i]} << (8 * i);
    return sip_finish(s, b, size, c_rounds, d_rounds);
}

SipHash13Stream::SipHash13Stream(const SipKeys& keys) {
    const SipState s = sip_start(keys);
    v0_ = s.v0;
    v1_ = s.v1;
    v2_ = s.v2;
    v3_ = s.v3;
}

void SipHash13Stream::compress(std::uint64_t word) {
    SipState s{v0_, v1_, v2_, v3_};
    sip_compress(s, word, 1);
    v0_ = s.v0;
    v1_ = s.v1;
    v2_ = s.v2;
    v3_ = s.v3;
}

void SipHash13Stream::update(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    total_ += size;
    // Completes a word begun by an earlier call. With 3 bytes held and 10 given, 5 fill the word
    // and the other 5 start a new tail. If the input runs out first, the loops below do nothing.
    while (size > 0 && tail_len_ != 0) {
        tail_ |= std::uint64_t{*p++} << (8 * tail_len_);
        --size;
        if (++tail_len_ == 8) {
            compress(tail_);
            tail_ = 0;
            tail_len_ = 0;
        }
    }
    while (size >= 8) {
        compress(ByteCursor::load_u64(p));
        p += 8;
        size -= 8;
    }
    // Reached with input only when the tail is empty and fewer than 8 bytes remain, so the tail
    // never holds a full word between calls.
    for (; size > 0; --size) tail_ |= std::uint64_t{*p++} << (8 * tail_len_++);
}

// Finishes a copy of the state, so the stream can take more bytes afterwards.
std::uint64_t SipHash13Stream::finish() const { return sip_finish({v0_, v1_, v2_, v3_}, tail_, total_, 1, 3); }

std::uint64_t siphash13(const SipKeys& keys, const void* data, std::size_t size) {
    return siphash_rounds(keys, data, size, 1, 3);
}

std::uint64_t hash_str_default(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size() + 1);
    bytes.append(text);
    // The added byte counts towards the hashed length: "a" is hashed as the two bytes 0x61 0xFF.
    bytes.push_back('\xFF');
    return siphash13(SipKeys{}, bytes.data(), bytes.size());
}

}  // namespace brov
