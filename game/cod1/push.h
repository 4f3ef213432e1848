#pragma once
// Players stuck inside each other (after a spawn, a teleport or a mover)
// are pushed apart by the client end frames: once a frame, for each player
// in turn, `find_push_apart` looks for the first other player whose box
// overlaps its own and gives both of them a horizontal push velocity. The
// test works on the per-slot summaries the frame builds, so it sees every
// player as the frame left it before any push of this frame was applied.
//
// The random draws break the tie of two players on the exact same spot;
// the symmetric-offset flag (clear only under protocol 1) selects the
// older form of the offset and of the normalisation, and makes a
// non-playing summary before the overlap end the scan. Main thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "game/cod1/player_rules.h"
#include "math/game_random.h"

namespace brov::game::cod1 {

// A push-apart of player p: the other player and both push velocities.
struct PushApartCod1 {
    std::size_t other = 0;
    std::array<float, 2> push{};
    std::array<float, 2> other_push{};
};

// The first player whose box overlaps p's (touching counts) and whose
// origin lies within the two boxes' x extents horizontally, with both
// pushes; none when p is free, not a live player, not solid or corpse, or
// overlaps nobody. Draws two values from `random` only on an overlap.
std::optional<PushApartCod1> find_push_apart(std::size_t p, std::span<const PlayerSummaryCod1> summaries,
                                             math::GameRandom& random, bool symmetric);

// The unit vector of (dx + offset x, dy + offset y); the zero vector as it
// stands.
std::array<float, 2> push_direction(bool symmetric, float dx, float dy, double offset_x, double offset_y);

struct FrameInputsCod1;


// The end frame's stuck-player step for slot `i`, run after its contents are
// settled: a playing player that is not dead and has health is tested
// against the summaries of every slot as they stand now, so pushes given
// earlier in the loop are seen. A stuck pair both take their push as
// horizontal velocity with a 300 ms knockback time; player i becomes a
// corpse-contents body so that the next players' tests still find it. The
// random source is the frame's own, else the level's shared game source
// `level_random`, else the one the frame was lent; without any, nothing is
// pushed. The symmetric form is used unless the protocol is 1.
void push_apart_stuck_player_cod1(const FrameInputsCod1& inputs, math::GameRandom* level_random, std::size_t i);

// One slot as the stuck-player scan walks it: whether the slot is taken,
// and its player (null for a taken slot without one). The scan reads every
// slot for every player, so the end frames read the table once and hand it
// to each player's step; the players' own fields are read live.
struct PushSlotCod1 {
    PlayerCod1* player = nullptr;
    bool taken = false;
};

// `out` becomes one entry per slot of `slots`, in order.
void read_push_slots_cod1(PlayerSlotsCod1 slots, std::vector<PushSlotCod1>& out);

// The step above over `table`, which `read_push_slots_cod1` read from the
// inputs' slots while no slot has been taken, freed or given another
// player since; of another length than the slots, an internal error.
void push_apart_stuck_player_cod1(const FrameInputsCod1& inputs, math::GameRandom* level_random, std::size_t i,
                                  std::span<const PushSlotCod1> table);

// The slots as the stuck-player scans walk them, laid out flat so that a
// scan tests the other players' horizontal distances four at a time: each
// slot's player, whether it plays (a taken slot whose player does not ends
// a scan of the older form), and its origin's x and y. Read at the start of
// the end frames; a slot's entry is read again when its own steps may have
// moved it or changed whether it plays, which no other slot's step does.
// The pushes give velocities only, so no entry changes with them.
class PushScanCod1 {
public:
    // Every entry, from `slots`.
    void read(PlayerSlotsCod1 slots);
    // Slot i's entry again, from the slots `read` was given.
    void refresh(PlayerSlotsCod1 slots, std::size_t i);

    std::size_t size() const { return players_.size(); }
    // Of slots 64 × word to 64 × word + 63, one bit a slot: the playing ones
    // other than `p`, below `limit`, whose squared horizontal distance from
    // (x, y) is not above `reach_squared` (a NaN distance is kept).
    std::uint64_t near_word(std::size_t word, std::size_t p, float x, float y, float reach_squared,
                            std::size_t limit) const;
    // The first taken slot whose player does not play, or the size.
    std::size_t first_stop() const;
    PlayerCod1* player(std::size_t j) const { return players_[j]; }

private:
    void set(std::size_t j, PlayerSlotCod1* slot);

    std::vector<PlayerCod1*> players_;
    std::vector<float> xs_;
    std::vector<float> ys_;
    std::vector<std::uint64_t> playing_;
    std::vector<std::uint64_t> stops_;
};

// The step above over `scan`, whose entries answer as the inputs' slots do
// now (slot i's own is read again here); of another length than the slots,
// an internal error.
void push_apart_stuck_player_cod1(const FrameInputsCod1& inputs, math::GameRandom* level_random, std::size_t i,
                                  PushScanCod1& scan);

}  // namespace brov::game::cod1

namespace brov::game::cod1 {

// What the mover push reads of one move: where the pusher was and is, in
// origin and angles (degrees).
struct PusherMotion {
    math::Vec3 old_origin{};
    math::Vec3 old_angles{};
    math::Vec3 new_origin{};
    math::Vec3 new_angles{};
};

// The change of yaw in 16-bit angle units, (new − old) × 182.04445 in
// single precision, saturating (NaN 0).
std::int32_t pusher_yaw_delta(const PusherMotion& motion);

// Where `point` goes with the pusher: translated by the origin change, then,
// when the angles changed, turned by the change about the new origin. The
// turn is summed in double; arithmetic mode 0 rounds the result once, modes
// 1 and 2 round the turned offset first and add in single precision.
math::Vec3 rotate_pushed_point(const PusherMotion& motion, const math::Vec3& point, std::uint8_t mode);

// The spots tried around `spot` for a player the mover pushed into
// something, in order: 4-unit steps below half the box's x extent, level
// z + 0 first, then each level below before above; within a level x − d
// before x + d, and for each x, y − d before y + d. None for a box of half
// extent 4 or less.
std::vector<math::Vec3> push_search_spots(const math::Vec3& spot, float maxs_x);

}  // namespace brov::game::cod1
