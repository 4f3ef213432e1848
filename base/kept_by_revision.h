#pragma once
// A value worked out from a store that seldom changes, read many times a
// frame: two equal revisions are the same store unchanged, so the value
// worked out at that revision still holds. One kept value per thread and per
// call site (each `read` lambda is its own type).

#include <cstdint>

namespace brov {

template <typename Store, typename Read>
const auto& kept_by_revision(const Store& store, Read read) {
    struct Kept {
        std::uint64_t revision = 0;
        decltype(read(store)) value;
    };
    thread_local Kept kept;
    const std::uint64_t revision = store.revision();
    if (kept.revision != revision) {
        kept.value = read(store);
        kept.revision = revision;
    }
    return kept.value;
}

}  // namespace brov
