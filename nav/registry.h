#pragma once
// The process-wide navigation registry: one record behind one lock that
// keeps the graphs finished recently, the inputs being loaded or built right
// now (so that equal jobs never work twice at once) and the walk memos of
// earlier builds (so that a rebuild of the same map re-runs only the walk
// tests its changes reach). The lock is held only to read or change these
// lists, never during a load, a build or a save.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "nav/graph.h"
#include "nav/job_input.h"
#include "nav/memo.h"

namespace brov::nav {

// The finished graphs kept, the newest.
inline constexpr std::size_t NAV_REGISTRY_GRAPHS_KEPT = 24;
// The memos' total size, each memo entry counted as 72 bytes.
inline constexpr std::uint64_t NAV_REGISTRY_MEMO_BYTES = 268435456;
inline constexpr std::uint64_t NAV_MEMO_ENTRY_BYTES = 72;

struct NavRegistry {
    std::mutex lock;
    std::condition_variable changed;
    // Oldest first.
    std::deque<std::pair<NavJobInput, std::shared_ptr<const NavGraph>>> finished;
    std::vector<NavJobInput> in_progress;
    // Oldest first, keyed by the memo key of the job that left them.
    std::vector<KeptMemoRecord> memos;
    // The memo store's size limit; a registry of its own in a test may
    // lower it.
    std::uint64_t memo_bytes_cap = NAV_REGISTRY_MEMO_BYTES;
};

// The one registry of the process, empty at first.
NavRegistry& nav_registry();

// The identity a memo record is filed under: the fields of a memo key.
MemoWorldIdentity memo_world_identity(const NavJobInput& memo_key);

// The size a memo counts for in the store.
std::uint64_t kept_memo_bytes(const KeptMemo& memo);

// Called with the registry's lock held: the finished graph of an input
// equal to `input`, or none.
std::shared_ptr<const NavGraph> find_finished_graph(const NavRegistry& registry, const NavJobInput& input);

// Called with the lock held: the memo filed under `identity`, or none.
std::shared_ptr<const KeptMemo> find_kept_memo(const NavRegistry& registry, const MemoWorldIdentity& identity);

// Called with the lock held: files `memo` under `identity` in place of any
// memo filed there, then drops the oldest while more than one is held and
// their total size passes the registry's cap.
void keep_memo(NavRegistry& registry, MemoWorldIdentity identity, std::shared_ptr<const KeptMemo> memo);

// Called with the lock held: appends the graph, pushing out the oldest when
// the list is full.
void keep_finished_graph(NavRegistry& registry, NavJobInput input, std::shared_ptr<const NavGraph> graph);

}  // namespace brov::nav
