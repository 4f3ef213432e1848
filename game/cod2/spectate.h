#pragma once
// CoD2 spectating: the spectator think that the buttons of a spectator's
// commands drive (cycle through the players, leave the follow view), the
// spectator end frame that picks what a spectator sees once per frame (a
// player live, or from the snapshot archive some time back for the kill
// camera through "spectatorclient", "archivetime" and "psoffsettime"), the
// follow cycle, and leaving the follow view for a chase camera behind the
// followed player's head. The script times are added in 64 bits and
// saturated to 32 bits, since both come from scripts. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "cod2/player_state.h"
#include "game/cod2/game_view.h"
#include "math/vec3.h"
#include "world/collision/world.h"

namespace brov::game::cod2 {

// The snapshot archive as the follow reads it: whether it is on, how many
// frames were archived so far and how many it still holds (the last ones),
// and the archived frame state of one client in one frame. The archive
// itself is the snapshot code's; without one nothing is archived.
class Cod2ClientArchive {
public:
    virtual ~Cod2ClientArchive() = default;
    struct Entry {
        Cod2FrameStateBytes state{};
        std::uint32_t team = 0;
        // The level time the frame was taken at.
        std::int32_t time = 0;
    };
    virtual bool enabled() const = 0;
    virtual std::int64_t frames_archived() const = 0;
    virtual std::int64_t frames_held() const = 0;
    // Frame `frame` (one of the held ones) has no entry for `client`: none.
    virtual std::optional<Entry> client_entry(std::int64_t frame, std::uint64_t client) const = 0;
};

// Frames the follow looks back at most (60 seconds).
inline constexpr std::int64_t ARCHIVE_FOLLOW_FRAMES = 1200;

// Run by the client think for a spectator (pm_type 4) with the command's
// buttons and the previous ones; false when no move runs (following).
bool spectator_think_cod2(const Cod2GameView& game, std::uint64_t client, std::uint32_t buttons,
                          std::uint32_t old_buttons);

// Once per frame for every client; sets the follow mode, target and state.
void spectator_end_frame_cod2(const Cod2GameView& game, std::uint64_t client);

// Moves the follow target to the next watchable player in `direction` (+1
// or -1); false when nobody else qualifies or the client may not cycle.
bool follow_cycle_cod2(const Cod2GameView& game, std::uint64_t client, std::int32_t direction);

// Leaves the follow view: a client that followed someone is put behind the
// followed player's head.
void stop_following_cod2(const Cod2GameView& game, std::uint64_t client);

struct FollowState {
    // None: show the player live.
    std::unique_ptr<Cod2FrameStateBytes> state;
    std::uint32_t team = 0;
};
// What client `target` looks like `delay` ms back; none when it cannot be
// shown.
std::optional<FollowState> follow_state_at(const Cod2GameView& game, std::uint64_t target, std::int64_t delay);

struct ArchiveFound {
    std::unique_ptr<Cod2FrameStateBytes> state;
    std::uint32_t team = 0;
};
struct ArchiveUseLive {};
struct ArchiveNotFound {};
using ArchiveLookup = std::variant<ArchiveFound, ArchiveUseLive, ArchiveNotFound>;

// The archived frame state of `client` `delay` ms back (the delay is clamped
// to what the archive can give and written back); `archive` may be null.
ArchiveLookup find_archived_client_state(const Cod2ClientArchive* archive, bool enabled, std::uint64_t client,
                                         std::int64_t& delay, std::int32_t level_time);

// Moves the times of an archived frame state by `delta`, capping the HUD
// fade starts at `level_time`.
void shift_frame_state_times(Cod2FrameStateBytes& state, std::int32_t delta, std::int32_t level_time);

// The player-state values of a frame state; floats that are infinite or
// NaN become 0.
brov::cod2::Cod2PlayerState player_state_from_frame_state(const Cod2FrameStateBytes& state);

// The camera 40 units behind and 10 above `eye` along `angles`, looking 15
// degrees lower; an 8-unit box traced from the eye stops it at a wall when
// a world is given.
std::pair<math::Vec3, math::Vec3> trace_chase_camera(const math::Vec3& eye, const math::Vec3& angles,
                                                     const world::CollisionWorld* world);

// "psoffsettime" as an integer: an optional sign and decimal digits, the
// whole text, inside the 32-bit range; 0 otherwise.
std::int32_t parse_psoffsettime(std::string_view text);

}  // namespace brov::game::cod2
