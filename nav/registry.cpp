/*
 * Keeps finished graphs and memos from earlier jobs in one process-wide registry and finds them
 * again by input or world identity. Both stores drop their oldest entry first: graphs by count,
 * memos by total bytes. Lookups return shared pointers, so a result stays alive for its holder
 * after its entry is dropped.
 */
#include "nav/registry.h"

#include <algorithm>

namespace brov::nav {

NavRegistry& nav_registry() {
    // Never destroyed: detached job threads may still reach it while the
    // process ends.
    static NavRegistry* const registry = new NavRegistry();
    return *registry;
}

MemoWorldIdentity memo_world_identity(const NavJobInput& memo_key) {
    MemoWorldIdentity identity;
    identity.name = memo_key.name;
    identity.flavour = memo_key.move_flavour;
    identity.hook_identity = memo_key.hook_identity;
    identity.sizes = memo_key.sizes;
    identity.points = {memo_key.seed_points, memo_key.bound_points, memo_key.fill_points};
    identity.entity_flags = memo_key.entity_flags;
    identity.dynamic_words.reserve(memo_key.world_words.size());
    // The words change type but keep their bits: 0xFFFFFFFF becomes -1.
    for (const std::uint32_t word : memo_key.world_words)
        identity.dynamic_words.push_back(static_cast<std::int32_t>(word));
    return identity;
}

std::uint64_t kept_memo_bytes(const KeptMemo& memo) { return memo.entries.size() * NAV_MEMO_ENTRY_BYTES; }

std::shared_ptr<const NavGraph> find_finished_graph(const NavRegistry& registry, const NavJobInput& input) {
    // A linear scan that needs the whole input to be equal, not just the world.
    for (const auto& [kept, graph] : registry.finished)
        if (kept == input) return graph;
    return nullptr;
}

std::shared_ptr<const KeptMemo> find_kept_memo(const NavRegistry& registry, const MemoWorldIdentity& identity) {
    for (const KeptMemoRecord& record : registry.memos)
        if (!world_identity_differs(record.identity, identity)) return record.memo;
    return nullptr;
}

void keep_memo(NavRegistry& registry, MemoWorldIdentity identity, std::shared_ptr<const KeptMemo> memo) {
    // Drops the records of the same identity first, so the new memo replaces them and goes in as
    // the youngest.
    drop_kept_memos_of(registry.memos, identity);
    registry.memos.push_back({std::move(identity), std::move(memo)});
    const auto total = [&] {
        std::uint64_t bytes = 0;
        for (const KeptMemoRecord& record : registry.memos)
            if (record.memo) bytes += kept_memo_bytes(*record.memo);
        return bytes;
    };
    // The newest memo stays even if it alone exceeds the cap. With a cap of 100 and memos of 60,
    // 30 and 50, the total of 140 drops the 60 and stops at 80.
    while (registry.memos.size() > 1 && total() > registry.memo_bytes_cap) {
        KeptMemoRecord oldest = std::move(registry.memos.front());
        registry.memos.erase(registry.memos.begin());
        drop_kept_memo_record(std::move(oldest));
    }
}

void keep_finished_graph(NavRegistry& registry, NavJobInput input, std::shared_ptr<const NavGraph> graph) {
    // Makes room before adding, so the list does not grow past the limit.
    if (registry.finished.size() >= NAV_REGISTRY_GRAPHS_KEPT) registry.finished.pop_front();
    registry.finished.emplace_back(std::move(input), std::move(graph));
}

}  // namespace brov::nav
