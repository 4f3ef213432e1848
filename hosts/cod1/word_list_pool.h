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
// A pool told how long its lists may be held makes room ahead: while
// the holders fill up (the archive's first minute, or after more states
// start changing every frame), nothing comes free, and every changed state
// would cost a new list. Once most frames of a short run have had to make
// new lists, the pool makes the lists that rate needs over the whole span
// at once, so the frames after take them instead.

#include <array>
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
    // The run of frames whose new lists tell the rate that goes on.
    static constexpr std::size_t STEADY_FRAMES = 20;

    // Gives the frame's takes their looks. `held_frames` is how many frames
    // the lists a frame takes may stay held for; with it, the pool makes
    // room ahead once the frames before have gone on making new lists. 0
    // makes no room.
    void begin_frame(std::size_t held_frames = 0);

    // A list holding exactly `words` that no other holder shares: one of
    // the room made ahead, a free list of the pool, or a new one, kept while
    // the pool holds fewer than its most.
    Shared take(std::span<const std::uint32_t> words);

    // The lists the pool has handed out, free now or not.
    std::size_t size() const { return lists_.size(); }
    // The lists made ahead and not handed out yet.
    std::size_t room() const { return room_.size(); }

  private:
    void make_room(std::size_t held_frames);

    std::vector<std::shared_ptr<std::vector<std::uint32_t>>> lists_;
    // Made ahead, never handed out; taken from the back.
    std::vector<std::shared_ptr<std::vector<std::uint32_t>>> room_;
    // Where the walk goes on from.
    std::size_t next_ = 0;
    std::size_t looks_left_ = LOOKS_PER_FRAME;
    // The new lists the last frames made, round, and this frame's.
    std::array<std::size_t, STEADY_FRAMES> recent_made_{};
    std::size_t frames_seen_ = 0;
    std::size_t made_ = 0;
    // The most words a take has held: the room each list made ahead has.
    std::size_t most_words_ = 0;
};

}  // namespace brov::hosts::cod1
