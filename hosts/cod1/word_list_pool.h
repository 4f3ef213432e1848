#pragma once
// Word lists handed out shared and read-only, and taken back for the next
// ones once no holder is left. A frame's entity states live on in the
// snapshot frames of every client that was sent them and in the archive,
// while an unchanged state keeps its list for as long as it stays unchanged,
// so the pool cannot tell which lists come free when. It walks its lists
// round and round: a take fills the next one that nothing but the pool
// holds any longer over its old words, keeping its room. Each frame looks
// at a bounded number of lists, so the walk costs little however many lists
// the archive keeps; when a frame's looks are used up, its lists are new
// ones, kept for the frames after. Main thread only.
//
// Most lists do come free in a known place, though: a frame's states are
// built over the record of a frame some frames older, and clearing that
// record lets go of the lists its last build took. So the takes of a frame
// name the record they build (a batch): the lists the record's last build
// took are looked at first, just after the clear touched their counts, and
// only when none of them is free does the walk go on, past lists still held
// whose counts no frame has touched for long.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace brov::hosts::cod1 {

class WordListPool {
  public:
    using Shared = std::shared_ptr<const std::vector<std::uint32_t>>;

    // How many lists one frame's takes look at, at most, on the walk.
    static constexpr std::size_t LOOKS_PER_FRAME = 8192;
    // How many batches' takes are kept: more than the records a frame's
    // states are built over at once; the batch kept longest unseen goes
    // first.
    static constexpr std::size_t MOST_BATCHES = 64;

    // Gives the frame's takes their looks. `batch` names the record the
    // frame's lists go into (any address, compared only); the lists that the
    // last frame of the same batch took are looked at first. Null: a frame
    // of no batch, whose takes are not kept.
    void begin_frame(const void* batch = nullptr);

    // A list holding exactly `words` that no other holder shares: a free
    // list of the frame's batch, a free list of the walk, or a new one, kept
    // while the pool holds fewer than its most.
    Shared take(std::span<const std::uint32_t> words);

    // The lists the pool holds, free or not.
    std::size_t size() const { return lists_.size(); }
    // How many lists the takes have looked at, the batches' and the walk's,
    // ever.
    std::size_t looks() const { return looks_; }

  private:
    using List = std::shared_ptr<std::vector<std::uint32_t>>;
    // The takes of one batch's last frame, by index in `lists_`.
    struct Batch {
        const void* key = nullptr;
        std::vector<std::uint32_t> taken;
        // The frame it was last begun in, to find the one unseen longest.
        std::uint64_t frame = 0;
    };

    // Fills `lists_[at]` with `words` and keeps the take in the frame's
    // batch.
    Shared fill(std::size_t at, std::span<const std::uint32_t> words);

    std::vector<List> lists_;
    // Where the walk goes on from.
    std::size_t next_ = 0;
    std::size_t looks_left_ = LOOKS_PER_FRAME;
    std::size_t looks_ = 0;
    std::vector<Batch> batches_;
    // The frame's batch in `batches_`, or none (`batches_.size()`).
    std::size_t batch_ = 0;
    std::uint64_t frames_ = 0;
    // The lists the frame's batch took last time, looked at from `first_`.
    std::vector<std::uint32_t> candidates_;
    std::size_t first_ = 0;
};

}  // namespace brov::hosts::cod1
