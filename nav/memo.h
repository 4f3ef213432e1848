#pragma once
// The probe memo of a CoD1/UO graph build: every walk test, spot probe and
// flag probe of the build is kept with its inputs (a 40-byte key), its
// answer and the box of the world it traced. The next build of the same
// level under the same movement rules takes an answer from that table
// instead of simulating again, unless its box, grown by 2 units, meets a
// solid that changed between the two builds; so a rebuild over moved script
// brushes reruns only what the change reaches.
//
// A memo is shared by the threads of one build through the thread's memo
// slot (memo_backends.h); appends go to 64 independently locked shards, and
// the previous build's table is a sorted array read without a lock. A kept
// table never leaves the process.

#include <array>
#include <atomic>
#include <compare>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "nav/memo_backends.h"
#include "nav/probe_params.h"
#include "world/collision/fingerprint.h"
#include "world/collision/world.h"

namespace brov::nav {

inline constexpr std::string_view NAV_MEMO_LOG_TARGET = "brov_server::nav::memo";
inline constexpr std::uint16_t SPOT_PROBE_KEY_FLAGS = 0x1000;
inline constexpr std::uint16_t FLAG_PROBE_KEY_FLAGS = 0x2000;
inline constexpr std::size_t NAV_MEMO_SHARDS = 64;
// The most entries one kept table holds (576,000,000 bytes of entries).
inline constexpr std::size_t NAV_MEMO_KEEP_CAP = 8'000'000;

// Ten words: floats by their raw bits, ordered word by word as unsigned.
struct ProbeKey {
    std::array<std::uint32_t, 10> words{};
    auto operator<=>(const ProbeKey&) const = default;
};

// The walk's key under the thread's two probe flags.
ProbeKey walk_probe_key(const WalkRequest& request, bool stall_jump, bool free_jump);
ProbeKey spot_probe_key(const math::Vec3& point, float yaw_degrees, std::uint16_t flags = SPOT_PROBE_KEY_FLAGS);
ProbeKey flag_probe_key(const math::Vec3& point, std::uint16_t flags = FLAG_PROBE_KEY_FLAGS);
// The key of a request as asked on the calling thread.
ProbeKey probe_key_of(const ProbeRequest& request);

// A traced box as six i16 (min x, y, z, max x, y, z); 0x7FFF reads back as
// +infinity and -32768 as -infinity.
struct DependencyBox {
    std::array<std::int16_t, 6> v{};
    bool operator==(const DependencyBox&) const = default;

    // Empty on an axis: stored min 0x7FFF, max -32768. A NaN: unbounded.
    // Else floor of the mins and ceiling of the maxs, clamped to i16.
    static DependencyBox from_traced(const TracedBox& box);
    bool empty() const;
    TracedBox read_back() const;
};

using MemoAnswer = decltype(ProbeAnswer::answer);

struct MemoEntry {
    MemoAnswer answer;
    ProbeKey key;
    DependencyBox box;
};

// The frozen table of a finished build, sorted by key with one entry per key.
struct KeptMemo {
    std::vector<MemoEntry> entries;
    FallHeights fall_heights;
    world::CollisionFingerprint world;
    std::uint8_t move_variant = 0;
};

// The boxes of the solids that differ between two fingerprints: an old
// entry's box when it is gone or changed, a new entry's when it is new or
// changed, the empty ones dropped, in key order.
std::vector<TracedBox> changed_boxes(const world::CollisionFingerprint& old_world,
                                     const world::CollisionFingerprint& new_world);

// Stale when the box is non-empty and, grown by 2 units on every side, meets
// a non-empty changed box.
bool memo_entry_stale(const DependencyBox& box, std::span<const TracedBox> changed);

const MemoEntry* find_memo_entry(std::span<const MemoEntry> entries, const ProbeKey& key);

// The shard of a key: the words folded by rotate-left-5 and xor, times
// 0x9E3779B1, top 6 bits.
std::size_t memo_shard_of(const ProbeKey& key);

// The live memo of one build.
class NavMemo final : public ProbeMemo {
public:
    NavMemo() = default;
    NavMemo(std::shared_ptr<const KeptMemo> previous, std::vector<TracedBox> changed);

    ProbeAnswer answer(const world::CollisionWorld& world, const ProbeRequest& request) override;

    void insert(MemoEntry entry);
    // Every shard's entries, shard 0 first, each left empty.
    std::vector<MemoEntry> drain();

    std::uint64_t reused() const { return reused_.load(); }
    std::uint64_t run() const { return run_.load(); }

private:
    struct Shard {
        std::mutex lock;
        std::vector<MemoEntry> entries;
    };
    std::array<Shard, NAV_MEMO_SHARDS> shards_;
    std::shared_ptr<const KeptMemo> previous_;
    std::vector<TracedBox> changed_;
    std::atomic<std::uint64_t> reused_{0};
    std::atomic<std::uint64_t> run_{0};
};

void insert_memo_entry(NavMemo& memo, MemoEntry entry);

// n entries of 72 bytes in whole MiB.
std::uint64_t nav_memo_megabytes(std::uint64_t entries);

// Drains `memo`, sorts by key keeping the first of each run of equal keys,
// logs the statistics line, and keeps the list with the thread's fall
// heights, `world` and `move_variant` unless it holds more than `cap`.
std::shared_ptr<const KeptMemo> keep_drained_memo(NavMemo& memo, world::CollisionFingerprint world,
                                                  std::uint8_t move_variant, std::size_t cap = NAV_MEMO_KEEP_CAP);

// The memo for a build on `world`: the previous table is used only when it
// was made under the thread's fall heights and the same movement variant.
std::shared_ptr<NavMemo> open_nav_memo(std::shared_ptr<const KeptMemo> previous,
                                       const world::CollisionFingerprint& world, std::uint8_t move_variant);

// What the navigation job keys a kept memo by: its input under the map's
// identity. Floats compare by their bits.
struct MemoWorldIdentity {
    std::string name;
    std::uint64_t flavour = 0;
    std::optional<std::string> hook_identity;
    std::array<std::uint64_t, 4> sizes{};
    std::array<std::vector<math::Vec3>, 3> points;
    std::vector<std::uint8_t> entity_flags;
    std::vector<std::int32_t> dynamic_words;
};

// True as soon as one field differs, in field order.
bool world_identity_differs(const MemoWorldIdentity& a, const MemoWorldIdentity& b);

// One record of the job's table of kept memos.
struct KeptMemoRecord {
    MemoWorldIdentity identity;
    std::shared_ptr<const KeptMemo> memo;
};

// Releases one record's identity and memo.
void drop_kept_memo_record(KeptMemoRecord record);
// Removes every record (or identity) equal to `identity`, in place, keeping
// the order of the rest.
void drop_kept_memos_of(std::vector<KeptMemoRecord>& table, const MemoWorldIdentity& identity);
void remove_world_identity(std::vector<MemoWorldIdentity>& identities, const MemoWorldIdentity& identity);

template <typename Graph>
struct MemoBuild {
    Graph graph;
    std::shared_ptr<const KeptMemo> kept;
};

// Runs one graph build under a fresh memo (none with `no_memo`: the slot is
// left as it is and nothing is kept) with the thread's game version byte set
// to `move_variant`; the slot is emptied again however the build ends.
template <typename Build>
auto log_nav_memo_stats(std::shared_ptr<const KeptMemo> previous, const world::CollisionWorld& world,
                        std::uint8_t move_variant, bool no_memo, Build&& build)
    -> MemoBuild<decltype(std::forward<Build>(build)())> {
    using Graph = decltype(std::forward<Build>(build)());
    const ScopedGameVersion version(move_variant);
    if (no_memo) {
        previous.reset();
        return {std::forward<Build>(build)(), nullptr};
    }
    world::CollisionFingerprint fingerprint = world::collision_fingerprint(world);
    std::shared_ptr<NavMemo> memo = open_nav_memo(std::move(previous), fingerprint, move_variant);
    std::optional<Graph> graph;
    {
        const ScopedProbeMemo installed(memo);
        graph.emplace(std::forward<Build>(build)());
    }
    return {std::move(*graph), keep_drained_memo(*memo, std::move(fingerprint), move_variant)};
}

}  // namespace brov::nav
