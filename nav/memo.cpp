/*
 * Carries probe answers from one graph build to the next, so that a rebuild can skip probes the
 * world change did not touch. Opening a memo turns the old and new world fingerprints into a list
 * of changed boxes; a probe found in the previous table is reused unless its dependency box meets
 * one of them. Answers, reused or run, go into separately locked shards, which are finally
 * drained, sorted and stripped of duplicates to form the next table. The lookup relies on that
 * sorted order.
 */
#include "nav/memo.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <type_traits>

#include "world/collision/statics.h"

namespace brov::nav {

static_assert(sizeof(MemoEntry) == 72, "a kept table is counted at 72 bytes an entry");

namespace {

// Keys compare bit patterns, not float values: 0.0 and -0.0 are different keys, and a NaN matches
// a NaN with the same bits.
std::uint32_t memo_bits(float v) { return std::bit_cast<std::uint32_t>(v); }

void memo_put_point(ProbeKey& key, std::size_t at, const math::Vec3& p) {
    for (std::size_t k = 0; k < 3; ++k) key.words[at + k] = memo_bits(p[k]);
}

std::int16_t memo_clamp_i16(float v) {
    return static_cast<std::int16_t>(std::clamp(v, -32768.0f, 32767.0f));
}

// The two extremes of the type stand for no limit. A max of 40000 is stored as 32767 and comes
// back as infinity, so it still reaches past the real value.
float memo_read_i16(std::int16_t v) {
    const float inf = std::numeric_limits<float>::infinity();
    if (v == std::numeric_limits<std::int16_t>::max()) return inf;
    if (v == std::numeric_limits<std::int16_t>::min()) return -inf;
    return static_cast<float>(v);
}

bool memo_box_empty(const TracedBox& box) {
    for (std::size_t k = 0; k < 3; ++k) {
        if (box.mins[k] > box.maxs[k]) return true;
    }
    return false;
}

bool memo_box_ordered(const TracedBox& box) {
    for (std::size_t k = 0; k < 3; ++k) {
        if (!(box.mins[k] <= box.maxs[k])) return false;
    }
    return true;
}

bool memo_fingerprint_entry_same(const world::FingerprintEntry& a, const world::FingerprintEntry& b) {
    // Float equality on the box, so a NaN counts as a change.
    if (a.words != b.words) return false;
    for (std::size_t k = 0; k < 3; ++k) {
        if (!(a.mins[k] == b.mins[k]) || !(a.maxs[k] == b.maxs[k])) return false;
    }
    return true;
}

bool memo_points_differ(const std::vector<math::Vec3>& a, const std::vector<math::Vec3>& b) {
    if (a.size() != b.size()) return true;
    for (std::size_t n = 0; n < a.size(); ++n) {
        for (std::size_t k = 0; k < 3; ++k) {
            if (memo_bits(a[n][k]) != memo_bits(b[n][k])) return true;
        }
    }
    return false;
}

}  // namespace

// Words 0 to 2 hold the start, 3 to 5 the initial motion, 6 to 8 the target and 9 the flags. Bits
// 8 and 9 record whether motion and target height are present, so a motion of zero differs from
// none. The style has to fit in the low eight bits: style 1 with both present and no jump flags
// gives 1 + 256 + 512 = 769.
ProbeKey walk_probe_key(const WalkRequest& request, bool stall_jump, bool free_jump) {
    ProbeKey key;
    memo_put_point(key, 0, request.start);
    if (request.initial_motion) memo_put_point(key, 3, *request.initial_motion);
    key.words[6] = memo_bits(request.target_x);
    key.words[7] = memo_bits(request.target_y);
    const bool has_z = request.arrival_mode != 0;
    if (has_z) key.words[8] = memo_bits(request.target_z);
    key.words[9] = static_cast<std::uint32_t>(request.style) | (request.initial_motion ? 1u << 8 : 0u) |
                   (has_z ? 1u << 9 : 0u) | (stall_jump ? 1u << 10 : 0u) | (free_jump ? 1u << 11 : 0u);
    return key;
}

ProbeKey spot_probe_key(const math::Vec3& point, float yaw_degrees, std::uint16_t flags) {
    ProbeKey key;
    memo_put_point(key, 0, point);
    key.words[3] = memo_bits(yaw_degrees);
    key.words[9] = flags;
    return key;
}

ProbeKey flag_probe_key(const math::Vec3& point, std::uint16_t flags) {
    ProbeKey key;
    memo_put_point(key, 0, point);
    key.words[9] = flags;
    return key;
}

ProbeKey probe_key_of(const ProbeRequest& request) {
    return std::visit(
        [](const auto& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, WalkRequest>) {
                // The jump settings are not part of the request, so they are read here; an answer
                // found under one setting must not serve the other.
                return walk_probe_key(r, probe_stall_jump(), probe_free_jump());
            } else if constexpr (std::is_same_v<R, SpotRequest>) {
                return spot_probe_key(r.point, r.yaw_degrees);
            } else {
                return flag_probe_key(r.point);
            }
        },
        request);
}

// Rounds outward to whole units, so the stored box covers the traced one: 10.7 to 20.2 becomes 10
// to 21. An empty box is stored inverted so that it stays empty, and a NaN in a box that is not
// empty gives the widest box, which any well-ordered changed box makes stale.
DependencyBox DependencyBox::from_traced(const TracedBox& box) {
    constexpr std::int16_t hi = std::numeric_limits<std::int16_t>::max();
    constexpr std::int16_t lo = std::numeric_limits<std::int16_t>::min();
    if (memo_box_empty(box)) return {{hi, hi, hi, lo, lo, lo}};
    for (std::size_t k = 0; k < 3; ++k) {
        if (std::isnan(box.mins[k]) || std::isnan(box.maxs[k])) return {{lo, lo, lo, hi, hi, hi}};
    }
    DependencyBox out;
    for (std::size_t k = 0; k < 3; ++k) {
        out.v[k] = memo_clamp_i16(std::floor(box.mins[k]));
        out.v[k + 3] = memo_clamp_i16(std::ceil(box.maxs[k]));
    }
    return out;
}

bool DependencyBox::empty() const {
    for (std::size_t k = 0; k < 3; ++k) {
        if (v[k] > v[k + 3]) return true;
    }
    return false;
}

TracedBox DependencyBox::read_back() const {
    TracedBox box;
    for (std::size_t k = 0; k < 3; ++k) {
        box.mins[k] = memo_read_i16(v[k]);
        box.maxs[k] = memo_read_i16(v[k + 3]);
    }
    return box;
}

std::vector<TracedBox> changed_boxes(const world::CollisionFingerprint& old_world,
                                     const world::CollisionFingerprint& new_world) {
    std::vector<TracedBox> boxes;
    const auto box_of = [](const world::FingerprintEntry& e) { return TracedBox{e.mins, e.maxs}; };
    for (const auto& [key, old_entry] : old_world) {
        const auto found = new_world.find(key);
        if (found == new_world.end()) {
            boxes.push_back(box_of(old_entry));
        } else if (!memo_fingerprint_entry_same(old_entry, found->second)) {
            // A changed entry counts at both places: answers that depended on its old box and
            // answers that its new box now reaches are equally out of date.
            boxes.push_back(box_of(old_entry));
            boxes.push_back(box_of(found->second));
        }
    }
    for (const auto& [key, new_entry] : new_world) {
        if (!old_world.contains(key)) boxes.push_back(box_of(new_entry));
    }
    std::erase_if(boxes, memo_box_empty);
    return boxes;
}

bool memo_entry_stale(const DependencyBox& box, std::span<const TracedBox> changed) {
    // An empty box means the answer rests on no region of the world, so no change can spoil it.
    if (box.empty()) return false;
    const TracedBox b = box.read_back();
    for (const TracedBox& c : changed) {
        // Only a box with every min at or below its max meets anything; a
        // changed box with a NaN is kept by `changed_boxes` yet meets none.
        if (!memo_box_ordered(c)) continue;
        bool meets = true;
        for (std::size_t k = 0; k < 3 && meets; ++k) {
            // The boxes meet when they come within 2 units on all three axes, exactly 2 included.
            // A kept max of 21 meets a changed min of 23, but not one of 24.
            meets = b.mins[k] - 2.0f <= c.maxs[k] && b.maxs[k] >= c.mins[k] - 2.0f;
        }
        if (meets) return true;
    }
    return false;
}

// Needs the entries in ascending key order. The search keeps base on the last entry known not to
// be above the key, or on 0. With five entries and the key at index 3, base goes 0, 2, 3; index 4
// then proves too high, and the final comparison decides.
const MemoEntry* find_memo_entry(std::span<const MemoEntry> entries, const ProbeKey& key) {
    if (entries.empty()) return nullptr;
    std::size_t base = 0;
    std::size_t size = entries.size();
    while (size > 1) {
        const std::size_t half = size / 2;
        const std::size_t mid = base + half;
        if (!(entries[mid].key > key)) base = mid;
        size -= half;
    }
    return entries[base].key == key ? &entries[base] : nullptr;
}

std::size_t memo_shard_of(const ProbeKey& key) {
    std::uint32_t h = key.words[0];
    for (std::size_t k = 1; k < key.words.size(); ++k) h = std::rotl(h, 5) ^ key.words[k];
    // The shift keeps the top 6 of 32 bits, so the shard number runs from 0 to 63.
    return static_cast<std::size_t>((h * 0x9E3779B1u) >> 26);
}

NavMemo::NavMemo(std::shared_ptr<const KeptMemo> previous, std::vector<TracedBox> changed)
    : previous_(std::move(previous)), changed_(std::move(changed)) {}

// The lookup covers the previous table alone, not what this build has added, so a probe repeated
// within a build can run twice. The duplicates are dropped when the memo is kept.
ProbeAnswer NavMemo::answer(const world::CollisionWorld& world, const ProbeRequest& request) {
    const ProbeKey key = probe_key_of(request);
    if (previous_) {
        const MemoEntry* kept = find_memo_entry(previous_->entries, key);
        if (kept != nullptr && !memo_entry_stale(kept->box, changed_)) {
            insert(*kept);
            reused_.fetch_add(1);
            const TracedBox box = kept->box.empty() ? TracedBox{} : kept->box.read_back();
            // A reused answer traces nothing, so the region it depends on is reported here for
            // whoever collects the traced bounds.
            widen_traced_bounds(box);
            return {kept->answer, box};
        }
    }
    ProbeAnswer answer = run_probe_backend(world, request);
    insert({answer.answer, key, DependencyBox::from_traced(answer.box)});
    run_.fetch_add(1);
    return answer;
}

void NavMemo::insert(MemoEntry entry) {
    Shard& shard = shards_[memo_shard_of(entry.key)];
    const std::lock_guard<std::mutex> hold(shard.lock);
    shard.entries.push_back(std::move(entry));
}

// Locks one shard at a time, so an insert made meanwhile can be missed; call it once the probes
// are done. The result is in shard order, not key order.
std::vector<MemoEntry> NavMemo::drain() {
    std::vector<MemoEntry> all;
    for (Shard& shard : shards_) {
        const std::lock_guard<std::mutex> hold(shard.lock);
        all.insert(all.end(), shard.entries.begin(), shard.entries.end());
        shard.entries.clear();
    }
    return all;
}

void insert_memo_entry(NavMemo& memo, MemoEntry entry) { memo.insert(std::move(entry)); }

std::uint64_t nav_memo_megabytes(std::uint64_t entries) { return entries * sizeof(MemoEntry) / 1'048'576; }

std::shared_ptr<const KeptMemo> keep_drained_memo(NavMemo& memo, world::CollisionFingerprint world,
                                                  std::uint8_t move_variant, std::size_t cap) {
    std::vector<MemoEntry> entries = memo.drain();
    // Sorting brings equal keys together for the unique step and gives the order the lookup needs.
    // Being stable, it lets the first drained of each group of equals survive.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const MemoEntry& a, const MemoEntry& b) { return a.key < b.key; });
    const auto last = std::unique(entries.begin(), entries.end(),
                                  [](const MemoEntry& a, const MemoEntry& b) { return a.key == b.key; });
    entries.erase(last, entries.end());
    log::info(NAV_MEMO_LOG_TARGET, "nav memo: {} calls reused, {} run, {} kept in {} MB", memo.reused(), memo.run(),
              entries.size(), nav_memo_megabytes(entries.size()));
    // The counts are logged before this test, so a table over the cap is still reported. A table
    // of exactly cap entries is kept.
    if (entries.size() > cap) return nullptr;
    auto kept = std::make_shared<KeptMemo>();
    kept->entries = std::move(entries);
    kept->fall_heights = thread_fall_heights();
    kept->world = std::move(world);
    kept->move_variant = move_variant;
    return kept;
}

std::shared_ptr<NavMemo> open_nav_memo(std::shared_ptr<const KeptMemo> previous,
                                       const world::CollisionFingerprint& world, std::uint8_t move_variant) {
    const FallHeights falls = thread_fall_heights();
    // Float equality, so a NaN height never matches.
    const bool usable = previous && previous->move_variant == move_variant &&
                        previous->fall_heights.fall_min_height == falls.fall_min_height &&
                        previous->fall_heights.fall_max_height == falls.fall_max_height;
    if (!usable) return std::make_shared<NavMemo>();
    // Has to come before the return, which moves the previous memo away.
    std::vector<TracedBox> changed = changed_boxes(previous->world, world);
    return std::make_shared<NavMemo>(std::move(previous), std::move(changed));
}

bool world_identity_differs(const MemoWorldIdentity& a, const MemoWorldIdentity& b) {
    if (a.name != b.name || a.flavour != b.flavour || a.hook_identity != b.hook_identity || a.sizes != b.sizes) {
        return true;
    }
    for (std::size_t n = 0; n < a.points.size(); ++n) {
        if (memo_points_differ(a.points[n], b.points[n])) return true;
    }
    return a.entity_flags != b.entity_flags || a.dynamic_words != b.dynamic_words;
}

// Takes the record by value, so its hold on the memo ends with this call; a build that still
// shares the memo keeps it alive.
void drop_kept_memo_record(KeptMemoRecord record) { (void)record; }

void drop_kept_memos_of(std::vector<KeptMemoRecord>& table, const MemoWorldIdentity& identity) {
    // Stable, because the order of the records that stay says which is oldest.
    const auto kept = std::stable_partition(table.begin(), table.end(), [&](const KeptMemoRecord& record) {
        return world_identity_differs(record.identity, identity);
    });
    for (auto it = kept; it != table.end(); ++it) drop_kept_memo_record(std::move(*it));
    table.erase(kept, table.end());
}

void remove_world_identity(std::vector<MemoWorldIdentity>& identities, const MemoWorldIdentity& identity) {
    std::erase_if(identities, [&](const MemoWorldIdentity& other) { return !world_identity_differs(other, identity); });
}

}  // namespace brov::nav
