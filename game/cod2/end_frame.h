#pragma once
// The per-client pieces of the end of a CoD2 frame: the cvars read once per
// frame, pm_type from the session state and the cheats, the damage feedback
// the client's view shows, the objectives a client may see, the push that
// separates overlapping players, and the events mirrored from the player
// state to the client's entity. Main thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"
#include "game/cod2/host_state.h"
#include "game/cod2/records.h"
#include "game/objective/objective_records.h"
#include "game/level/shared_random.h"
#include "game/script/client_cells.h"

namespace brov::game::cod2 {

// The cvars the end frames read: each the cvar's leading number truncated
// toward zero (NaN 0, saturated), the default when the cvar is missing or
// empty.
struct EndFrameCvars {
    std::int32_t speed = 190;
    std::int32_t gravity = 800;
    std::int32_t eject_speed = 25;
};
std::int32_t end_frame_cvar_int(const CvarStore& cvars, std::string_view name, std::int32_t fallback);
EndFrameCvars read_end_frame_cvars(const CvarStore& cvars);
// `read_end_frame_cvars(cvars)`, read again only when the store's revision
// has moved since the thread's last read: every frame asks, a cvar seldom
// changes. Main thread only, as the revision is.
EndFrameCvars kept_end_frame_cvars(const CvarStore& cvars);

// The level's objectives a client of `team` sees: a slot is kept when its
// state is not 0 and its team is 0 or `team`; the others have state 0.
objective::ObjectiveSlots copy_client_objectives(
    std::span<const objective::Objective, objective::OBJECTIVE_COUNT> objectives, std::uint32_t team);

// pm_type from the cheats (noclip 2, else ufo 3) or, without them, from the
// session state: "playing" brings noclip, ufo and the dead back to normal
// (linked stays linked), "dead" makes the player dead (linked stays linked).
void apply_cheat_pm_type(brov::cod2::Cod2PlayerState& ps, const Cod2ClientEntry& entry,
                         std::optional<std::string_view> session);

// Turns this frame's damage into the view's feedback, for a player whose
// pm_type is 5 or less (the dead keep theirs, and the damage accumulates).
// Nothing happens with maxhealth 0 or no damage but damageCount becoming 0;
// the damage is kept then for a later frame. The product damage x 100 is
// taken in 64 bits, so a saturated damage sum does not overflow.
void apply_damage_feedback(Cod2ClientRecord& record, std::int32_t maxhealth, std::int32_t kick_time);

// Steps 3 to 5 of a client's end frame for the session state `session`: the
// spectator defaults, pm_type, the in-play flags, speed and gravity, the
// damage feedback and the contents. True when the client is spectating.
bool end_frame_session_state(Cod2ClientRecord& record, const Cod2ClientEntry& entry,
                             std::optional<std::string_view> session, const EndFrameCvars& cvars,
                             std::int32_t maxhealth, std::int32_t kick_time);

// The hit-test record of a player: valid while pm_type is 3 or less, the eye
// at the view height moved by the lean.
Cod2ClientEntry::HitTest hit_test_record(const brov::cod2::Cod2PlayerState& ps);

// Where a client that stops following goes on: the followed player's origin,
// yaw and eFlags.
struct FollowView {
    std::array<float, 3> origin{};
    float yaw = 0.0f;
    std::int32_t eflags = 0;
};
FollowView follow_view_of(const brov::cod2::Cod2PlayerState& followed);
// The view of a frame state held of the followed player: its origin,
// viewangles[1] and eFlags netfields.
FollowView follow_view_of(const Cod2FrameStateBytes& followed);

// Resets the record of a client that stopped following to a fresh life at
// `view` (dead when the session is "dead", else normal), its time `t`, and
// bumps the entry's spawn counter. The caller runs the initial move and moves
// the entity, which takes the client's weapons.
void reset_after_following(Cod2ClientRecord& record, Cod2ClientEntry& entry, std::size_t slot, const FollowView& view,
                           std::optional<std::string_view> session, std::int32_t t);

// Events the player state keeps to itself: the forced stances, the step
// view and the bullet hits on clients.
bool mirrors_event(std::uint32_t event);

// Copies the player state's events since the last mirror into the record's
// ring, skipping those kept to the player state.
void mirror_player_events(Cod2ClientRecord& record);

// Whether a slot takes part in the collision eject: an empty slot has
// nothing else to read; a playing one is in play with the session "playing".
enum class CollisionSlotState : std::uint8_t { Out = 0, Playing = 1, Empty = 2 };

// One client slot as the collision eject sees it.
struct PlayerCollisionEntry {
    CollisionSlotState state = CollisionSlotState::Empty;
    std::int32_t health = 0;
    std::uint32_t contents = 0;
    std::array<float, 3> origin{};
    std::array<float, 3> mins{};
    std::array<float, 2> maxs{};
    float top = 0.0f;
    std::array<float, 2> velocity{};
    float speed = 0.0f;
    bool operator==(const PlayerCollisionEntry&) const = default;
};

// The entry of a record (none: an empty slot) with its health and session.
PlayerCollisionEntry player_collision_entry(const Cod2ClientRecord* record, std::int32_t health,
                                            std::optional<std::string_view> session);

struct CollisionEject {
    std::size_t other = 0;
    std::array<float, 2> mine{};
    std::array<float, 2> theirs{};
};

// The first other player in play that overlaps `me`, and the horizontal
// velocities that push the two apart at `speed` (two draws of `random`).
std::optional<CollisionEject> player_collision_eject(std::size_t me, std::span<const PlayerCollisionEntry> entries,
                                                     float speed, script::SharedRandomCod2& random);

// An entry's box as the eject's overlap test reads it, each bound summed as
// the test sums it (origin, then the extent, then the one-unit margin), and
// whether the entry may be another player's partner (playing, alive and
// solid). Made with its entry, so that a turn compares the others' boxes
// without adding every other slot's bounds up again.
struct PlayerCollisionBox {
    float low_x = 0.0f;
    float high_x = 0.0f;
    float low_y = 0.0f;
    float high_y = 0.0f;
    float low_z = 0.0f;
    float high_z = 0.0f;
    bool partner = false;
    bool operator==(const PlayerCollisionBox&) const = default;
};
PlayerCollisionBox player_collision_box(const PlayerCollisionEntry& entry);

// The entries' boxes of the eject's overlap test again, bound by bound side
// by side, four slots to a block, so that a turn tests four others' boxes
// at once. A slot that may be no partner, and a slot past the count, keeps
// not a number as its low x bound, which no overlap test passes.
class PlayerCollisionRows {
public:
    static constexpr std::size_t BLOCK = 4;
    // `count` slots, none a partner.
    void reset(std::size_t count);
    // `slot` below the count.
    void set(std::size_t slot, const PlayerCollisionBox& box);
    std::size_t size() const { return count_; }
    std::size_t blocks() const { return rows_[0].size() / BLOCK; }
    // The slots that may be partners and whose boxes overlap `mine` as the
    // eject's test has it: bit k of word w stands for slot 64 w + k. `out`
    // holds `(blocks() + 15) / 16` words.
    void overlapping_into(const PlayerCollisionBox& mine, std::span<std::uint64_t> out) const;

private:
    std::size_t count_ = 0;
    // Low x, high x, low y, high y, low z, high z.
    std::array<std::vector<float>, 6> rows_;
};

// `player_collision_eject` with the entries' boxes made beforehand:
// `boxes[i]` is `player_collision_box(entries[i])`, `rows` holds the same
// boxes slot for slot, and all three are of one length (else none).
std::optional<CollisionEject> player_collision_eject(std::size_t me, std::span<const PlayerCollisionEntry> entries,
                                                     std::span<const PlayerCollisionBox> boxes,
                                                     const PlayerCollisionRows& rows, float speed,
                                                     script::SharedRandomCod2& random);

// Applies an eject to the two records: velocities, pm_time 300, the held
// velocity flag, and the ejected contents for `me`.
void apply_collision_eject(Cod2ClientRecord& me, Cod2ClientRecord* other, const CollisionEject& eject);

// The collision entries of one end frame, for the players' turns in slot
// order. Every player's turn reads every slot's entry as its record stands
// then, and a record changes only at its own turn or when an eject pushes
// it, so the entries are made once for the frame and a slot's entry is made
// again after each of those: each turn sees the entries that making all of
// them at that turn would give, without 64 entries made per player.
// `entry_of(slot)` makes the entry of a slot as its record stands now.
template <typename EntryOf>
class FrameCollisionEntries {
public:
    // Makes the entries of slots 0 to `count` - 1 in `room` and their boxes
    // in `boxes` and `rows`, whose storage serves again.
    FrameCollisionEntries(std::vector<PlayerCollisionEntry>& room, std::vector<PlayerCollisionBox>& boxes,
                          PlayerCollisionRows& rows, std::size_t count, EntryOf entry_of)
        : room_(room), boxes_(boxes), rows_(rows), entry_of_(std::move(entry_of)) {
        room_.resize(count);
        boxes_.resize(count);
        rows_.reset(count);
        for (std::size_t slot = 0; slot < count; ++slot) make(slot);
    }
    // The record of `slot` may have changed: called at every player's turn
    // (before its eject, whether it gets one or not) and by `pushed`.
    void changed(std::size_t slot) {
        if (slot < room_.size()) make(slot);
    }
    // The first overlap of `slot`'s turn.
    std::optional<CollisionEject> eject(std::size_t slot, float speed, script::SharedRandomCod2& random) const {
        return player_collision_eject(slot, room_, boxes_, rows_, speed, random);
    }
    // After an eject of `slot` was applied to the two records.
    void pushed(std::size_t slot, const CollisionEject& eject) {
        changed(slot);
        changed(eject.other);
    }
    std::span<const PlayerCollisionEntry> entries() const { return room_; }
    std::span<const PlayerCollisionBox> boxes() const { return boxes_; }

private:
    void make(std::size_t slot) {
        room_[slot] = entry_of_(slot);
        boxes_[slot] = player_collision_box(room_[slot]);
        rows_.set(slot, boxes_[slot]);
    }

    std::vector<PlayerCollisionEntry>& room_;
    std::vector<PlayerCollisionBox>& boxes_;
    PlayerCollisionRows& rows_;
    EntryOf entry_of_;
};

}  // namespace brov::game::cod2
