/*
 * Records at the end of a frame where players stood and what state they were in, and answers
 * lookups into that past. `poses_and_history_cod4` gathers the posed players and appends one frame
 * of origins to a deque in time order, which `archived_position_at` searches and interpolates.
 * `archive_frame_cod4` stores a client's record as a shared base snapshot plus a sorted list of
 * changed words, and `archived_client_state_cod4` and `archived_ps_word_cod4` read it back. Both
 * halves keep their state in the host's `end_frame` and drop old frames by limits worked out from
 * `fps`. Since bases are shared between frames, a snapshot may be written over only while the
 * client archive is its sole holder.
 */
#include "game/cod4/poses_archive.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/internal_error.h"
#include "game/cod4/antilag.h"
#include "game/cod4/hit_boxes_pose.h"
#include "game/cod4/host_state.h"
#include "game/cod4/pmove_wire.h"
#include "game/host/client_fields.h"
#include "game/host/level_state.h"
#include "gsc/vm/throwaway_ctx.h"

namespace brov::game::cod4 {
namespace {

using brov::cod4::PlayerStateSlots;

constexpr std::size_t PA_PM_TYPE = ps_slot_cod4("pm_type");
constexpr std::size_t PA_PM_FLAGS = ps_slot_cod4("pm_flags");
constexpr std::size_t PA_OTHER_FLAGS = ps_slot_cod4("otherFlags");
constexpr std::size_t PA_E_FLAGS = ps_slot_cod4("eFlags");
constexpr std::size_t PA_LEGS_ANIM = ps_slot_cod4("legsAnim");
constexpr std::size_t PA_TORSO_ANIM = ps_slot_cod4("torsoAnim");
constexpr std::uint32_t EF_ADS_POSE = 0x40000u;
constexpr std::uint32_t PMF_ADS = 0x10u;
constexpr std::size_t FOLLOW_STAT_COD4 = 3;
// Frames the antilag looks past either end of the history.
constexpr std::int32_t HISTORY_SLACK_FRAMES = 10;

// Gates both the pose jobs and the position history, so a player with another `pm_type` shows up
// in neither.
bool posable_pm_type(std::uint32_t pm_type) { return pm_type == 0 || pm_type == 1 || pm_type == 6; }

// The cap keeps loops over clients inside the arrays of `END_FRAME_CLIENTS_COD4` entries, even
// when the host has more records than that.
std::size_t clients_of(const HostState& cod4) {
    return std::min(cod4.client_records.size(), END_FRAME_CLIENTS_COD4);
}

}  // namespace

void apply_level_pose_requests_cod4(script::Level& level) {
    LevelHitBoxHostCod4 host(level, level_hit_posing_cod4(level));
    apply_pose_requests_cod4(host);
}

// Ready means that the entity has a model name to read; the scratch context exists only for that
// one read.
bool level_pose_assets_ready_cod4(script::Level& level, std::uint32_t client) {
    gsc::vm::ThrowawayCtx scratch(level.vm);
    return host::entity_model_name(*level.state, scratch.ctx, client).has_value();
}

namespace {

class LevelPoseServicesCod4 final : public PoseServicesCod4 {
public:
  void apply_pose_requests(script::Level& level) override { apply_level_pose_requests_cod4(level); }
  bool pose_assets_ready(script::Level& level, std::uint32_t client) override {
      return level_pose_assets_ready_cod4(level, client);
  }
    // A posed player is the job's inputs: its origin, anims, flags and
    // times, which the history and the archives keep.
    PosedPlayerCod4 pose(const PosedPlayerCod4& job) override { return job; }
    // The frame lends this phase no worker pool: its jobs run on the main
    // thread, in client order.
    ParallelSectionCod4& section() override { return sequential_section_cod4(); }
};

}  // namespace

// One instance, built on the first call, serves every level: it holds no data, and the level comes
// in with the calls that need it.
PoseServicesCod4& default_pose_services_cod4() {
    static LevelPoseServicesCod4 services;
    return services;
}

// Whole frames in one second, counted with the frame time rounded down to whole milliseconds: 20
// fps gives 1000 / 50 = 20 frames, 600 fps gives 1000 / 1 = 1000. The clamp keeps both divisions
// off zero, since an `fps` of 0 would break the inner one and one above 1000 the outer.
std::size_t position_history_limit_cod4(std::int32_t fps) {
    return static_cast<std::size_t>(1000 / (1000 / std::clamp(fps, 1, 1000)));
}

// The same sum over ten seconds: 20 fps gives 10000 / 50 = 200 frames, and 30 fps gives 10000 / 33
// = 303, as the frame time is cut to 33 ms.
std::size_t frame_archive_limit_cod4(std::int32_t fps) {
    return static_cast<std::size_t>(10000 / (1000 / std::clamp(fps, 1, 1000)));
}

// Stricter than the filter for pose jobs: the session has to be `Playing`, where a job only needs
// a session outside four excluded states. The `player` test must come first, because the flags are
// read through it.
bool client_in_position_history_cod4(script::Level& level, std::uint32_t client) {
    level::LevelState& state = *level.state;
    const ClientRecordCod4& record = brov::at(cod4_host_state(state).client_records, client);
    if (!record.player || !host::live_client_handle(state, client)) return false;
    const PlayerStateSlots& ps = record.player->ps;
    if (!posable_pm_type(ps[PA_PM_TYPE]) || (ps[PA_OTHER_FLAGS] & OTHER_FLAG_PLAYER_COD4) == 0) return false;
    gsc::vm::ThrowawayCtx scratch(level.vm);
    return host::read_client_session_state(state, scratch.ctx, client).state == entity::SessionState::Playing;
}

void poses_and_history_cod4(script::Level& level, PoseServicesCod4& services) {
    level::LevelState& state = *level.state;
    HostState& cod4 = cod4_host_state(state);
    // Requests are applied before any job is gathered, so that the jobs and the asset checks see
    // the level with them already in effect.
    services.apply_pose_requests(level);

    std::vector<PosedPlayerCod4> jobs;
    gsc::vm::ThrowawayCtx scratch(level.vm);
    const std::size_t count = clients_of(cod4);
    for (std::uint32_t client = 0; client < count; ++client) {
        const ClientRecordCod4& record = cod4.client_records[client];
        if (!record.player) continue;
        const PlayerStateSlots& ps = record.player->ps;
        if (!posable_pm_type(ps[PA_PM_TYPE]) || (ps[PA_OTHER_FLAGS] & OTHER_FLAG_PLAYER_COD4) == 0) continue;
        const entity::SessionState session = host::read_client_session_state(state, scratch.ctx, client).state;
        if (session == entity::SessionState::Dead || session == entity::SessionState::Spectator ||
            session == entity::SessionState::Intermission || session == entity::SessionState::None) {
            continue;
        }
        if (!services.pose_assets_ready(level, client)) continue;
        // The aiming bit is worked out afresh from `pm_flags`, whatever `eFlags` held: 0x40002
        // with `PMF_ADS` clear becomes 0x2, and 0x2 with it set becomes 0x40002. Only the job gets
        // this value; the player state keeps its own.
        const std::uint32_t e_flags =
            (ps[PA_E_FLAGS] & ~EF_ADS_POSE) | ((ps[PA_PM_FLAGS] & PMF_ADS) != 0 ? EF_ADS_POSE : 0u);
        jobs.push_back(PosedPlayerCod4{client, player_state_origin_cod4(ps), ps[PA_LEGS_ANIM], ps[PA_TORSO_ANIM], e_flags,
                                       state.level_clock.time, state.level_clock.time - cod4.previous_level_time});
    }
    // `compute` refers to `jobs` by reference and by index, so the list has to stay as it is from
    // here until the poses are collected.
    const std::function<PosedPlayerCod4(std::size_t)> compute = [&](std::size_t i) { return services.pose(jobs[i]); };
    cod4.end_frame.posed_players = compute_player_poses_parallel_cod4(jobs.size(), compute, services.section());

    // A client that is not recorded keeps a null pointer here and false in `recorded`; the two
    // arrays have to agree slot by slot.
    std::array<const PlayerStateSlots*, END_FRAME_CLIENTS_COD4> players{};
    std::array<bool, END_FRAME_CLIENTS_COD4> recorded{};
    for (std::uint32_t client = 0; client < count; ++client) {
        recorded[client] = client_in_position_history_cod4(level, client);
        if (recorded[client]) players[client] = &cod4.client_records[client].player->ps;
    }
    std::vector<PositionRecordCod4> samples;
    samples.reserve(count);
    sample_client_origins_cod4(players, recorded, 0, count, samples);
    PositionFrameCod4 frame;
    frame.time = state.level_clock.time;
    // Sample i lands in record i, while `archived_position_at` looks records up by client number.
    // The samples therefore have to come one for each client in slot order, absent clients
    // included.
    std::copy(samples.begin(), samples.end(), frame.records.begin());
    // Oldest frame at the front, newest at the back. The binary search in `archived_position_at`
    // relies on this order, so frames may only be added at the back and dropped from the front.
    std::deque<PositionFrameCod4>& history = cod4.end_frame.position_history;
    history.push_back(frame);
    const std::size_t limit = position_history_limit_cod4(cod4.fps);
    while (history.size() > limit) history.pop_front();

    // The 6-bit value after the three 16-bit ones reads 63 for every client
    // that follows nobody; the slot vector always holds every slot.
    for (std::uint32_t client = 0; client < count; ++client) {
        std::optional<brov::cod4::PlayerStateWireCod4>& wire = cod4.client_records[client].player;
        if (!wire) continue;
        if ((wire->ps[PA_OTHER_FLAGS] & OTHER_FLAG_FOLLOWING_COD4) == 0) wire->stats[FOLLOW_STAT_COD4] = 63;
    }
}

// Sets or clears the bit on every present player, so a withdrawn vote also disappears. A client
// with no entry in the level's own records counts as not having voted.
void mirror_voted_flags_cod4(script::Level& level) {
    level::LevelState& state = *level.state;
    HostState& cod4 = cod4_host_state(state);
    for (std::size_t client = 0; client < cod4.client_records.size(); ++client) {
        ClientRecordCod4& record = cod4.client_records[client];
        if (!record.player) continue;
        const bool voted = client < state.clients.records.size() && state.clients.records[client].voted;
        std::uint32_t& e_flags = record.player->ps[PA_E_FLAGS];
        e_flags = voted ? (e_flags | EF_VOTED_COD4) : (e_flags & ~EF_VOTED_COD4);
    }
}

namespace {

using brov::cod4::PlayerStateWireCod4;

// Places of a client record's fields in one flat run of words, which `diff_client` writes and
// `set_archive_word` reads back. The player state starts at place 0 and each block starts where
// the one before it ends: with 553 player state words, `movement` is place 553 and the stats begin
// at 554. Moving a block here means moving it in both functions.
constexpr std::size_t AW_MOVEMENT = brov::cod4::PLAYER_STATE_WORDS_COD4;
constexpr std::size_t AW_STATS = AW_MOVEMENT + 1;
constexpr std::size_t AW_ARRAY_A = AW_STATS + brov::cod4::STATS_WORDS_COD4;
constexpr std::size_t AW_ARRAY_B = AW_ARRAY_A + brov::cod4::PS_ARRAY_A_WORDS_COD4;
constexpr std::size_t AW_OBJECTIVES = AW_ARRAY_B + brov::cod4::PS_ARRAY_B_WORDS_COD4;
constexpr std::size_t AW_HUD_CURRENT = AW_OBJECTIVES + brov::cod4::OBJECTIVES_COD4 * brov::cod4::OBJECTIVE_WORDS_COD4;
constexpr std::size_t AW_HUD_ARCHIVAL = AW_HUD_CURRENT + brov::cod4::HUD_ELEMS_COD4 * brov::cod4::HUD_ELEM_WORDS_COD4;
// Each byte of this last block takes a whole word place of its own, so places count elements and
// not memory.
constexpr std::size_t AW_BYTES = AW_HUD_ARCHIVAL + brov::cod4::HUD_ELEMS_COD4 * brov::cod4::HUD_ELEM_WORDS_COD4;
static_assert(AW_BYTES + brov::cod4::PS_BYTES_COD4 == ARCHIVE_WORDS_COD4);
// The highest place is one below the count, so a count of 0x10000 still fits: its last place is
// 0xFFFF.
static_assert(ARCHIVE_WORDS_COD4 <= 0x10000, "archive word places are 16 bits");

// The blocks the client archive's snapshots live in, kept for the next
// frame's snapshots once their last holder lets go. Every moving client
// takes a new snapshot each frame and frees the one before, about 850 kB a
// frame at 64 clients; through the heap, those blocks went back to the
// system at each free and every new one was faulted in page by page. At
// most `KEPT` blocks wait here; the pool lives as long as any snapshot
// from it. Snapshots may be let go on any thread.
class SnapshotBlocks {
public:
    // Room for `KEPT` pointers is taken up front, so `give` never has to allocate while it is
    // freeing a block.
    SnapshotBlocks() { free_.reserve(KEPT); }
    SnapshotBlocks(const SnapshotBlocks&) = delete;
    SnapshotBlocks& operator=(const SnapshotBlocks&) = delete;
    ~SnapshotBlocks() {
        for (void* block : free_) ::operator delete(block);
    }

    // Hands out the block returned last, if the size matches. Until the first `give` has set
    // `size_`, every request goes to the heap. The heap call is made outside the lock.
    void* take(std::size_t bytes) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (bytes == size_ && !free_.empty()) {
                void* block = free_.back();
                free_.pop_back();
                return block;
            }
        }
        return ::operator new(bytes);
    }
    void give(void* block, std::size_t bytes) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // The first block to come back fixes the one size the pool keeps for good. Blocks of
            // another size, or beyond `KEPT`, are freed at once.
            if (size_ == 0) size_ = bytes;
            if (bytes == size_ && free_.size() < KEPT) {
                free_.push_back(block);
                return;
            }
        }
        ::operator delete(block);
    }

private:
    // Two frames of every client slot.
    static constexpr std::size_t KEPT = 2 * END_FRAME_CLIENTS_COD4;
    std::mutex mutex_;
    std::size_t size_ = 0;
    std::vector<void*> free_;
};

// Lets `std::allocate_shared` draw from the pool. Each copy owns a share of the pool, and the copy
// stored beside a snapshot's counts keeps the pool alive until that snapshot's block has been
// given back, even if the static pointer is already gone.
template <typename T>
struct SnapshotAllocator {
    using value_type = T;
    explicit SnapshotAllocator(std::shared_ptr<SnapshotBlocks> from) : blocks(std::move(from)) {}
    // `std::allocate_shared` rebinds the allocator to its own type, which holds the record and its
    // counts together. This conversion carries the pool over, and the pool then sees the size of
    // that joint block, not of the record alone.
    template <typename U>
    SnapshotAllocator(const SnapshotAllocator<U>& other) : blocks(other.blocks) {}
    T* allocate(std::size_t n) { return static_cast<T*>(blocks->take(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) { blocks->give(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(const SnapshotAllocator<U>& other) const {
        return blocks == other.blocks;
    }
    std::shared_ptr<SnapshotBlocks> blocks;
};

// The record is made as a non-const object, so that `rewrite_sole_snapshot`
// may write over it.
ClientSnapshotCod4 new_client_snapshot(const PlayerStateWireCod4& state) {
    static const std::shared_ptr<SnapshotBlocks> blocks = std::make_shared<SnapshotBlocks>();
    return std::allocate_shared<PlayerStateWireCod4>(SnapshotAllocator<PlayerStateWireCod4>(blocks), state);
}

// Appends the words of `now` that differ from `then` within one block that
// starts at `first`; false once more than the limit have differed.
// A bit for each of the eight words at `a` and `b` that differ, in SSE2,
// which every build of the server has.
std::uint32_t differing_words8(const std::uint32_t* a, const std::uint32_t* b) {
    // An equal word turns into all ones, and the mask takes one bit from each word: bits 0 to 3
    // from the low half, 4 to 7 from the high. If words 1 and 6 differ, `same` is 0xBD and the
    // result is 0x42. The loads accept unaligned addresses.
    const __m128i low = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
    const __m128i high = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 4)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 4)));
    const auto same = static_cast<std::uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(low)) |
                                                 (_mm_movemask_ps(_mm_castsi128_ps(high)) << 4));
    return ~same & 0xFFu;
}

// Appends the words of `now` that differ, at place `first` plus their index and in rising order.
// `out` is shared by all blocks of a record, so the limit applies to the record as a whole:
// exactly `ARCHIVE_CHANGE_LIMIT_COD4` words still fit, and one more returns false with `out`
// partly filled.
template <typename Block>
bool diff_block(const Block& then, const Block& now, std::size_t first, std::vector<ArchivedWordCod4>& out) {
    if (then == now) return true;
    if constexpr (std::is_same_v<typename Block::value_type, std::uint32_t>) {
        // A moving player changes a few dozen of its player state's 553
        // words: eight are compared at once, and only the differing ones
        // visited.
        const std::size_t size = now.size();
        std::size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            // Each round takes the lowest set bit and then clears it. With `i` at 8 and a mask of
            // 0x42, it visits word 9, then word 14, and stops.
            for (std::uint32_t differ = differing_words8(&then[i], &now[i]); differ != 0; differ &= differ - 1) {
                const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(differ));
                if (out.size() == ARCHIVE_CHANGE_LIMIT_COD4) return false;
                out.push_back(ArchivedWordCod4{static_cast<std::uint16_t>(first + at), now[at]});
            }
        }
        // The words left over when the size is no multiple of eight: of 553 words, 69 groups cover
        // 552 and word 552 is compared here.
        for (; i < size; ++i) {
            if (then[i] == now[i]) continue;
            if (out.size() == ARCHIVE_CHANGE_LIMIT_COD4) return false;
            out.push_back(ArchivedWordCod4{static_cast<std::uint16_t>(first + i), now[i]});
        }
        return true;
    } else {
        for (std::size_t i = 0; i < now.size(); ++i) {
            if (then[i] == now[i]) continue;
            if (out.size() == ARCHIVE_CHANGE_LIMIT_COD4) return false;
            out.push_back(ArchivedWordCod4{static_cast<std::uint16_t>(first + i), static_cast<std::uint32_t>(now[i])});
        }
        return true;
    }
}

// Whether two blocks of words hold the same words: one memcmp over an
// array of elements, where the elements' own comparisons would be one call
// each.
template <typename Block>
bool same_words(const Block& a, const Block& b) {
    // Holds only for types without padding and with one bit pattern per value; otherwise equal
    // blocks could compare as different.
    static_assert(std::has_unique_object_representations_v<Block>);
    return std::memcmp(&a, &b, sizeof(Block)) == 0;
}

// `a == b` of two client records, block by block.
bool same_client(const PlayerStateWireCod4& a, const PlayerStateWireCod4& b) {
    return same_words(a.ps, b.ps) && a.movement == b.movement && same_words(a.stats, b.stats) &&
           same_words(a.ps_array_a, b.ps_array_a) && same_words(a.ps_array_b, b.ps_array_b) &&
           same_words(a.objectives, b.objectives) && same_words(a.hud_current, b.hud_current) &&
           same_words(a.hud_archival, b.hud_archival) && same_words(a.bytes, b.bytes);
}

template <typename Block>
void copy_if_changed(Block& to, const Block& from) {
    if (!same_words(to, from)) to = from;
}

// Gives a snapshot made by `new_client_snapshot` that nothing but the
// client archive holds the words of `now`, copying only the blocks that
// changed: no one can tell it from a fresh snapshot, and a moving client
// then costs its player state's words a frame, not its whole record.
void rewrite_sole_snapshot(const ClientSnapshotCod4& latest, const PlayerStateWireCod4& now) {
    auto& to = const_cast<PlayerStateWireCod4&>(*latest);
    copy_if_changed(to.ps, now.ps);
    to.movement = now.movement;
    copy_if_changed(to.stats, now.stats);
    copy_if_changed(to.ps_array_a, now.ps_array_a);
    copy_if_changed(to.ps_array_b, now.ps_array_b);
    copy_if_changed(to.objectives, now.objectives);
    copy_if_changed(to.hud_current, now.hud_current);
    copy_if_changed(to.hud_archival, now.hud_archival);
    copy_if_changed(to.bytes, now.bytes);
}

// `words` has to be the length of one element, so that places do not overlap: with 10 words an
// element and `first` at 600, element 2 starts at 620.
template <typename Elems>
bool diff_elems(const Elems& then, const Elems& now, std::size_t first, std::size_t words,
                std::vector<ArchivedWordCod4>& out) {
    if (same_words(then, now)) return true;
    for (std::size_t e = 0; e < now.size(); ++e) {
        if (!diff_block(then[e], now[e], first + e * words, out)) return false;
    }
    return true;
}

// The words of `now` that differ from `then`, or none when there are more
// than the limit.
std::optional<std::vector<ArchivedWordCod4>> diff_client(const PlayerStateWireCod4& then,
                                                         const PlayerStateWireCod4& now) {
    // Gathered in a buffer kept for the thread, so that the frame's copy is
    // the one allocation of its exact size.
    thread_local std::vector<ArchivedWordCod4> out;
    out.clear();
    bool fits = diff_block(then.ps, now.ps, 0, out);
    if (fits && then.movement != now.movement) {
        if (out.size() == ARCHIVE_CHANGE_LIMIT_COD4) return std::nullopt;
        out.push_back(ArchivedWordCod4{static_cast<std::uint16_t>(AW_MOVEMENT), now.movement ? 1u : 0u});
    }
    // The chain stops at the first block that overflows the limit; what was gathered by then is
    // dropped by the `clear` of the next call.
    fits = fits && diff_block(then.stats, now.stats, AW_STATS, out) &&
           diff_block(then.ps_array_a, now.ps_array_a, AW_ARRAY_A, out) &&
           diff_block(then.ps_array_b, now.ps_array_b, AW_ARRAY_B, out) &&
           diff_elems(then.objectives, now.objectives, AW_OBJECTIVES, brov::cod4::OBJECTIVE_WORDS_COD4, out) &&
           diff_elems(then.hud_current, now.hud_current, AW_HUD_CURRENT, brov::cod4::HUD_ELEM_WORDS_COD4, out) &&
           diff_elems(then.hud_archival, now.hud_archival, AW_HUD_ARCHIVAL, brov::cod4::HUD_ELEM_WORDS_COD4, out) &&
           diff_block(then.bytes, now.bytes, AW_BYTES, out);
    if (!fits) return std::nullopt;
    return std::vector<ArchivedWordCod4>(out.begin(), out.end());
}

// The inverse of the places given out by `diff_client`. The ranges are tested from low to high, so
// each branch needs only its upper bound.
void set_archive_word(PlayerStateWireCod4& s, std::size_t at, std::uint32_t value) {
    const auto in_elems = [&](auto& elems, std::size_t first, std::size_t words) {
        // With 10 words an element, offset 23 is word 3 of element 2.
        const std::size_t i = at - first;
        elems[i / words][i % words] = value;
    };
    if (at < AW_MOVEMENT) {
        s.ps[at] = value;
    } else if (at == AW_MOVEMENT) {
        s.movement = value != 0;
    } else if (at < AW_ARRAY_A) {
        s.stats[at - AW_STATS] = value;
    } else if (at < AW_ARRAY_B) {
        s.ps_array_a[at - AW_ARRAY_A] = value;
    } else if (at < AW_OBJECTIVES) {
        s.ps_array_b[at - AW_ARRAY_B] = value;
    } else if (at < AW_HUD_CURRENT) {
        in_elems(s.objectives, AW_OBJECTIVES, brov::cod4::OBJECTIVE_WORDS_COD4);
    } else if (at < AW_HUD_ARCHIVAL) {
        in_elems(s.hud_current, AW_HUD_CURRENT, brov::cod4::HUD_ELEM_WORDS_COD4);
    } else if (at < AW_BYTES) {
        in_elems(s.hud_archival, AW_HUD_ARCHIVAL, brov::cod4::HUD_ELEM_WORDS_COD4);
    } else if (at < ARCHIVE_WORDS_COD4) {
        s.bytes[at - AW_BYTES] = static_cast<std::uint8_t>(value);
    } else {
        internal_error("an archived word past the client record");
    }
}

}  // namespace

// Gives one entry per slot, and an empty slot keeps a null base. A client that joined after the
// keyframe has no base there: its first frame is stored whole and becomes its late base, and its
// next frame holds only the words changed since. The same happens to a client that has drifted
// more than the limit from the keyframe. Without `late_bases`, such clients are stored whole each
// time.
std::vector<ArchivedClientCod4> archive_client_changes(const ClientSnapshotsCod4& clients,
                                                       const ClientSnapshotsCod4& keyframe,
                                                       ClientSnapshotsCod4* late_bases) {
    std::vector<ArchivedClientCod4> out(clients.size());
    for (std::size_t slot = 0; slot < clients.size(); ++slot) {
        const ClientSnapshotCod4& now = clients[slot];
        const ClientSnapshotCod4* then = slot < keyframe.size() ? &keyframe[slot] : nullptr;
        if (!now) continue;
        out[slot].base = now;
        // Against the keyframe, else against the slot's late base.
        if (then != nullptr && *then) {
            // The same snapshot means the same words, so no diff is needed and the change list
            // stays empty.
            if (then->get() == now.get()) {
                out[slot].base = *then;
                continue;
            }
            if (std::optional<std::vector<ArchivedWordCod4>> changes = diff_client(**then, *now)) {
                out[slot].base = *then;
                out[slot].changes = std::move(*changes);
                continue;
            }
        }
        if (late_bases == nullptr || slot >= late_bases->size()) continue;
        ClientSnapshotCod4& late = (*late_bases)[slot];
        if (late) {
            if (late.get() == now.get()) {
                out[slot].base = late;
                continue;
            }
            if (std::optional<std::vector<ArchivedWordCod4>> changes = diff_client(*late, *now)) {
                out[slot].base = late;
                out[slot].changes = std::move(*changes);
                continue;
            }
        }
        // Archived whole; the frames after are built against it.
        late = now;
    }
    return out;
}

brov::cod4::PlayerStateWireCod4 archived_client_state_cod4(const ArchivedClientCod4& entry) {
    if (!entry.base) internal_error("the state of an empty archived slot");
    // The changes go into a copy, because other frames may share the base.
    PlayerStateWireCod4 out = *entry.base;
    for (const ArchivedWordCod4& word : entry.changes) set_archive_word(out, word.at, word.value);
    return out;
}

// Reads one word without rebuilding the record. The player state begins at place 0, so its slot
// number is also its archive place; `slot` must stay within the player state, as higher places
// belong to other blocks.
std::uint32_t archived_ps_word_cod4(const ArchivedClientCod4& entry, std::size_t slot) {
    if (!entry.base) internal_error("the state of an empty archived slot");
    const auto changed = std::lower_bound(entry.changes.begin(), entry.changes.end(), slot,
                                          [](const ArchivedWordCod4& w, std::size_t at) { return w.at < at; });
    if (changed != entry.changes.end() && changed->at == slot) return changed->value;
    return brov::at(entry.base->ps, slot);
}

// A snapshot shared by several holders is counted once, by its address. Lists count by capacity,
// not by size. The shared counts and the blocks waiting in the pool are left out.
std::size_t frame_archive_bytes_cod4(const EndFrameCod4& archive) {
    std::unordered_set<const PlayerStateWireCod4*> seen;
    std::size_t bytes = 0;
    const auto snapshot = [&](const ClientSnapshotCod4& s) {
        if (s && seen.insert(s.get()).second) bytes += sizeof(PlayerStateWireCod4);
    };
    for (const ClientSnapshotCod4& s : archive.client_archive) snapshot(s);
    if (archive.keyframe) {
        for (const ClientSnapshotCod4& s : *archive.keyframe) snapshot(s);
    }
    for (const ClientSnapshotCod4& s : archive.late_bases) snapshot(s);
    for (const ArchivedFrameCod4& frame : archive.frame_archive) {
        bytes += sizeof(ArchivedFrameCod4) + frame.clients.capacity() * sizeof(ArchivedClientCod4);
        for (const ArchivedClientCod4& client : frame.clients) {
            snapshot(client.base);
            bytes += client.changes.capacity() * sizeof(ArchivedWordCod4);
        }
    }
    return bytes;
}

void archive_frame_cod4(script::Level& level) {
    level::LevelState& state = *level.state;
    HostState& cod4 = cod4_host_state(state);
    EndFrameCod4& archive = cod4.end_frame;
    // Has to run before the snapshots are taken, so that this frame's votes are in them.
    mirror_voted_flags_cod4(level);

    const std::size_t slots = std::min(archive.client_archive.size(), cod4.client_records.size());
    for (std::size_t slot = 0; slot < slots; ++slot) {
        const ClientRecordCod4& record = cod4.client_records[slot];
        ClientSnapshotCod4& latest = archive.client_archive[slot];
        // A client as it was last frame keeps sharing that snapshot.
        if (!record.player) {
            latest = nullptr;
        } else if (!latest) {
            latest = new_client_snapshot(*record.player);
        } else if (!same_client(*latest, *record.player)) {
            // The frames hold their bases, so last frame's snapshot of a
            // client that moves is most often the archive's alone.
            if (latest.use_count() == 1) {
                rewrite_sole_snapshot(latest, *record.player);
            } else {
                latest = new_client_snapshot(*record.player);
            }
        }
    }

    const std::int32_t counter = archive.frame_counter++;
    ArchivedFrameCod4 frame;
    frame.time = state.level_clock.time;
    // A keyframe stays until more than `fps` frames have gone by: at 20 fps, one made at counter
    // 100 still serves at 120 and is replaced at 121.
    if (!archive.keyframe || cod4.fps < counter - archive.keyframe_counter) {
        archive.keyframe = archive.client_archive;
        archive.keyframe_counter = counter;
        // The new keyframe holds every client present, so the late bases of the old one are no
        // longer needed.
        for (ClientSnapshotCod4& late : archive.late_bases) late = nullptr;
        frame.clients.resize(archive.keyframe->size());
        for (std::size_t slot = 0; slot < frame.clients.size(); ++slot) frame.clients[slot].base = (*archive.keyframe)[slot];
    } else {
        frame.clients = archive_client_changes(archive.client_archive, *archive.keyframe, &archive.late_bases);
    }
    // Newest frame first, the reverse of the position history; old frames leave from the back and
    // release their shares of the bases.
    archive.frame_archive.push_front(std::move(frame));
    const std::size_t limit = frame_archive_limit_cod4(cod4.fps);
    while (archive.frame_archive.size() > limit) archive.frame_archive.pop_back();

    state.clients.ammo_changes.clear();
    archive.radius_points.clear();
}

// Gives a client's origin at `shot_time`, blended between the two frames around it. A shot
// slightly before or after the history gets the origin of the nearest end frame, and one further
// out gets the default result.
ArchivedPositionCod4 archived_position_at(std::int32_t level_time, std::int32_t shot_time, std::int32_t frame_msec,
                                          const std::deque<PositionFrameCod4>& history, std::uint32_t client) {
    (void)level_time;
    if (history.empty() || client >= END_FRAME_CLIENTS_COD4) return {};
    // At 50 ms a frame the slack is 500 ms, so a history from 1000 to 2000 accepts shots from 500
    // to 2500. The 64-bit type keeps the sums below from overflowing.
    const std::int64_t slack = std::int64_t{HISTORY_SLACK_FRAMES} * std::max(frame_msec, 1);
    if (shot_time < history.front().time - slack || shot_time > history.back().time + slack) return {};
    // The first frame after the shot; the one before it is at or before.
    const auto after = std::upper_bound(history.begin(), history.end(), shot_time,
                                        [](std::int32_t t, const PositionFrameCod4& f) { return t < f.time; });
    // Past either end both names refer to the same end frame, which the time test below then
    // catches.
    const PositionFrameCod4& later = after == history.end() ? history.back() : *after;
    const PositionFrameCod4& earlier = after == history.begin() ? history.front() : *std::prev(after);
    const PositionRecordCod4& a = earlier.records[client];
    const PositionRecordCod4& b = later.records[client];
    // The client has to be in both frames: there is no blending from or to a frame it was missing
    // from.
    if (a.present == 0 || b.present == 0) return {ArchivedPositionKind::Absent, {}};
    // Also keeps the division below from a zero time span.
    if (later.time <= earlier.time || shot_time <= earlier.time) return {ArchivedPositionKind::Found, a.origin};
    if (shot_time >= later.time) return {ArchivedPositionKind::Found, b.origin};
    // With frames at 1000 and 1050, a shot at 1020 gives 0.4, so an axis going from 10 to 20 reads
    // 14.
    const float fraction =
        static_cast<float>(shot_time - earlier.time) / static_cast<float>(later.time - earlier.time);
    math::Vec3 origin{};
    for (std::size_t axis = 0; axis < 3; ++axis) origin[axis] = a.origin[axis] + (b.origin[axis] - a.origin[axis]) * fraction;
    return {ArchivedPositionKind::Found, origin};
}

}  // namespace brov::game::cod4
