#include "hosts/cod1/word_list_pool.h"

#include <utility>

namespace brov::hosts::cod1 {
namespace {

// Far past what a minute of archived frames holds; beyond it lists are made
// and freed as they come.
constexpr std::size_t MOST_LISTS = std::size_t{1} << 20;

}  // namespace

void WordListPool::begin_frame(const void* batch) {
    looks_left_ = LOOKS_PER_FRAME;
    ++frames_;
    candidates_.clear();
    first_ = 0;
    batch_ = batches_.size();
    if (batch == nullptr) return;
    std::size_t oldest = 0;
    for (std::size_t k = 0; k < batches_.size(); ++k) {
        if (batches_[k].key == batch) {
            batch_ = k;
            break;
        }
        if (batches_[k].frame < batches_[oldest].frame) oldest = k;
    }
    if (batch_ == batches_.size()) {
        if (batches_.size() < MOST_BATCHES) {
            batches_.emplace_back();
        } else {
            // Its takes are left to the walk.
            batch_ = oldest;
            batches_[batch_].taken.clear();
        }
        batches_[batch_].key = batch;
    }
    Batch& current = batches_[batch_];
    current.frame = frames_;
    // The last takes become this frame's first looks, and the batch's list
    // keeps this frame's takes in the room the candidates had.
    candidates_.swap(current.taken);
}

WordListPool::Shared WordListPool::fill(std::size_t at, std::span<const std::uint32_t> words) {
    List& list = lists_[at];
    list->assign(words.begin(), words.end());
    if (batch_ < batches_.size()) batches_[batch_].taken.push_back(static_cast<std::uint32_t>(at));
    return list;
}

WordListPool::Shared WordListPool::take(std::span<const std::uint32_t> words) {
    while (first_ < candidates_.size()) {
        const std::uint32_t at = candidates_[first_++];
        ++looks_;
        // Only the pool holds it: no reader is left to see it change.
        if (at < lists_.size() && lists_[at].use_count() == 1) return fill(at, words);
    }
    // Each list once at most: a second look at a list held a moment ago
    // would find it held still.
    for (std::size_t n = 0, count = lists_.size(); n < count && looks_left_ > 0; ++n) {
        --looks_left_;
        ++looks_;
        if (next_ >= lists_.size()) next_ = 0;
        const std::size_t at = next_++;
        if (lists_[at].use_count() == 1) return fill(at, words);
    }
    auto made = std::make_shared<std::vector<std::uint32_t>>(words.begin(), words.end());
    if (lists_.size() < MOST_LISTS) {
        lists_.push_back(made);
        if (batch_ < batches_.size())
            batches_[batch_].taken.push_back(static_cast<std::uint32_t>(lists_.size() - 1));
    }
    return made;
}

}  // namespace brov::hosts::cod1
