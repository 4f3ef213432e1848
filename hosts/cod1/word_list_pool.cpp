#include "hosts/cod1/word_list_pool.h"

#include <algorithm>

namespace brov::hosts::cod1 {
namespace {

// Far past what a minute of archived frames holds; beyond it lists are made
// and freed as they come.
constexpr std::size_t MOST_LISTS = std::size_t{1} << 20;

}  // namespace

void WordListPool::begin_frame(std::size_t held_frames) {
    looks_left_ = LOOKS_PER_FRAME;
    recent_made_[frames_seen_ % STEADY_FRAMES] = made_;
    ++frames_seen_;
    made_ = 0;
    if (held_frames > 0 && frames_seen_ > STEADY_FRAMES) make_room(held_frames);
}

void WordListPool::make_room(std::size_t held_frames) {
    // Only lists made frame after frame count: a frame that made many once
    // (the first of a level, a burst of events) raises no room. The rate is
    // taken high, past the run's middle, so that a rate that swings is
    // covered too.
    std::array<std::size_t, STEADY_FRAMES> made = recent_made_;
    std::sort(made.begin(), made.end());
    if (made[STEADY_FRAMES / 2] == 0) return;
    const std::size_t rate = made[STEADY_FRAMES * 3 / 4];
    const std::size_t held = lists_.size() + room_.size();
    const std::size_t wanted = std::min(rate * held_frames, MOST_LISTS - std::min(held, MOST_LISTS));
    // The frames that counted are paid for now.
    recent_made_.fill(0);
    room_.reserve(room_.size() + wanted);
    lists_.reserve(lists_.size() + room_.size() + wanted);
    for (std::size_t k = 0; k < wanted; ++k) {
        auto list = std::make_shared<std::vector<std::uint32_t>>();
        list->reserve(most_words_);
        room_.push_back(std::move(list));
    }
}

WordListPool::Shared WordListPool::take(std::span<const std::uint32_t> words) {
    most_words_ = std::max(most_words_, words.size());
    // Room made ahead first: it is there because the held lists are not
    // coming free yet, so a walk would look in vain.
    if (!room_.empty()) {
        std::shared_ptr<std::vector<std::uint32_t>> list = std::move(room_.back());
        room_.pop_back();
        list->assign(words.begin(), words.end());
        lists_.push_back(list);
        return list;
    }
    while (looks_left_ > 0 && !lists_.empty()) {
        --looks_left_;
        if (next_ >= lists_.size()) next_ = 0;
        std::shared_ptr<std::vector<std::uint32_t>>& list = lists_[next_++];
        // Only the pool holds it: no reader is left to see it change.
        if (list.use_count() != 1) continue;
        list->assign(words.begin(), words.end());
        return list;
    }
    ++made_;
    auto made = std::make_shared<std::vector<std::uint32_t>>(words.begin(), words.end());
    if (lists_.size() < MOST_LISTS) lists_.push_back(made);
    return made;
}

}  // namespace brov::hosts::cod1
