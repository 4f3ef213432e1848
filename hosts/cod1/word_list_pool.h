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

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace brov::hosts::cod1 {

class WordListPool {
  public:
    using Shared = std::shared_ptr<const std::vector<std::uint32_t>>;

    // How many lists one frame's takes look at, at most.
    static constexpr std::size_t LOOKS_PER_FRAME = 8192;

    // Gives the frame's takes their looks.
    void begin_frame() { looks_left_ = LOOKS_PER_FRAME; }

    // A list holding exactly `words` that no other holder shares: a free
    // list of the pool, or a new one, kept while the pool holds fewer than
    // its most.
    Shared take(std::span<const std::uint32_t> words);

    // The lists the pool holds, free or not.
    std::size_t size() const { return lists_.size(); }

  private:
    std::vector<std::shared_ptr<std::vector<std::uint32_t>>> lists_;
    // Where the walk goes on from.
    std::size_t next_ = 0;
    std::size_t looks_left_ = LOOKS_PER_FRAME;
};

}  // namespace brov::hosts::cod1
