#pragma once
// SipHash-1-3 over input handed over in pieces.

#include <cstddef>
#include <cstdint>

#include "base/hash.h"

namespace brov {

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

}  // namespace brov
