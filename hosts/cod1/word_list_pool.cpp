#include "hosts/cod1/word_list_pool.h"

namespace brov::hosts::cod1 {
namespace {

// Far past what a minute of archived frames holds; beyond it lists are made
// and freed as they come.
constexpr std::size_t MOST_LISTS = std::size_t{1} << 20;

}  // namespace

WordListPool::Shared WordListPool::take(std::span<const std::uint32_t> words) {
    while (looks_left_ > 0 && !lists_.empty()) {
        --looks_left_;
        if (next_ >= lists_.size()) next_ = 0;
        std::shared_ptr<std::vector<std::uint32_t>>& list = lists_[next_++];
        // Only the pool holds it: no reader is left to see it change.
        if (list.use_count() != 1) continue;
        list->assign(words.begin(), words.end());
        return list;
    }
    auto made = std::make_shared<std::vector<std::uint32_t>>(words.begin(), words.end());
    if (lists_.size() < MOST_LISTS) lists_.push_back(made);
    return made;
}

}  // namespace brov::hosts::cod1
