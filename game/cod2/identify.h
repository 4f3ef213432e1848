#pragma once
// What a CoD2 player's crosshair points at. The look-at, part of each
// player's end frame, sets pm_flags 0x100000 for a team-mate and 0x200000
// for an enemy in the crosshair within the range at which the client shows
// the name. The identify pass, once per frame after the end frames, casts
// the view ray against the boxes of the players in play and keeps the
// nearest (with its health) in the client's entry, which the snapshot
// sends. Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "cod2/player_state.h"
#include "game/cod2/frame_teams.h"
#include "game/cod2/game_view.h"
#include "math/vec3.h"

namespace brov::game::cod2 {

inline constexpr std::int32_t PMF_FRIEND_IN_CROSSHAIR = 0x100000;
inline constexpr std::int32_t PMF_ENEMY_IN_CROSSHAIR = 0x200000;
inline constexpr std::int32_t PMF_FOLLOWING = 0x400000;

struct IdentifyCandidate {
    std::uint64_t client = 0;
    math::Vec3 mins{};
    math::Vec3 maxs{};
    std::uint32_t team = 0;
    std::int32_t health = 0;
};

struct IdentifyViewer {
    std::uint64_t client = 0;
    bool playing = false;
    std::uint32_t team = 0;
};

// The nearest candidate the ray from `start` to `end` enters before the
// world fraction `fraction`, other than the viewer, the earlier one on a
// tie: (its number, its health); none when nobody is hit, or when a playing
// viewer sees someone of another team.
std::optional<std::pair<std::uint8_t, std::int32_t>> identify_nearest_client(const math::Vec3& start,
                                                                             const math::Vec3& end, float fraction,
                                                                             const IdentifyViewer& viewer,
                                                                             std::span<const IdentifyCandidate> candidates);

// The candidates of one identify pass in groups of neighbours, each under
// the box that holds all of its members' boxes, so that a view ray passes
// over a group whose box it does not enter: the slab test rounds
// monotonically, so a ray that misses the group's box (or enters it too
// late) misses every box inside it. `nearest` gives what
// `identify_nearest_client` gives over the same candidates. Boxes with a
// corner beyond 2^100 or not finite, and rays with such an end, skip the
// groups, since the test's sums could overflow there.
class IdentifyCandidateGroups {
public:
    // Groups `candidates`, which are kept by reference until the next build.
    void build(std::span<const IdentifyCandidate> candidates);

    std::optional<std::pair<std::uint8_t, std::int32_t>> nearest(const math::Vec3& start,
                                                                 const math::Vec3& end, float fraction,
                                                                 const IdentifyViewer& viewer) const;

    // What `nearest` gives for the world fraction `fraction_of()`, which is
    // asked only when some candidate's box lies on the ray: a box's entry
    // does not hang on the limit it is tested against, so the nearest box
    // before the world is the nearest box of the whole ray when that one
    // enters below the world fraction, and nothing otherwise. A view that
    // points at nobody then traces no world.
    template <typename FractionOf>
    std::optional<std::pair<std::uint8_t, std::int32_t>> nearest_before_world(const math::Vec3& start,
                                                                              const math::Vec3& end,
                                                                              const IdentifyViewer& viewer,
                                                                              FractionOf&& fraction_of) const {
        const std::optional<Entry> best = nearest_entry(start, end, 1.0f, viewer);
        if (!best || !(best->entry < fraction_of())) return std::nullopt;
        return answer(*best, viewer);
    }

private:
    // A candidate (by its index) and the fraction at which the ray enters it.
    struct Entry {
        std::uint32_t index = 0;
        float entry = 0.0f;
    };
    // The nearest candidate entered before `fraction`, the earlier on a tie,
    // whatever its team.
    std::optional<Entry> nearest_entry(const math::Vec3& start, const math::Vec3& end, float fraction,
                                       const IdentifyViewer& viewer) const;
    // The answer for the nearest candidate: none when a playing viewer sees
    // someone of another team.
    std::optional<std::pair<std::uint8_t, std::int32_t>> answer(const Entry& best,
                                                                const IdentifyViewer& viewer) const;

    struct Group {
        math::Vec3 mins{};
        math::Vec3 maxs{};
        std::uint32_t first = 0;
        std::uint32_t count = 0;
    };
    std::span<const IdentifyCandidate> candidates_;
    // Indices into the candidates, each group's members side by side; the
    // loose ones (too far out for a group) at the end.
    std::vector<std::uint32_t> order_;
    std::uint32_t grouped_ = 0;
    // Each candidate's cell of the grid, or none for a loose one.
    std::vector<std::uint8_t> cells_;
    std::vector<Group> groups_;
};

// The first player box the line from `start` to `end` enters before the
// world fraction `world_fraction`, the earlier slot on a tie, skipping slot
// `pass` and the records in no play (pm_type above PM_UFO); none when no
// box is entered that soon. Each box is the record's origin plus its mins
// and maxs.
std::optional<std::uint64_t> first_player_on_line(std::span<const std::optional<Cod2ClientRecord>> records,
                                                  const math::Vec3& start, const math::Vec3& end,
                                                  std::uint64_t pass, float world_fraction);

// A player box on a line: its slot and the fraction at which the line
// enters it.
struct PlayerOnLine {
    std::uint64_t slot = 0;
    float entry = 0.0f;
};
// The first player box on the whole line (a world fraction of 1), as
// `first_player_on_line` finds it, with its entry.
std::optional<PlayerOnLine> first_player_entry_on_line(std::span<const std::optional<Cod2ClientRecord>> records,
                                                       const math::Vec3& start, const math::Vec3& end,
                                                       std::uint64_t pass);
// What `first_player_on_line` gives for the world fraction `fraction_of()`,
// which is asked only when some player's box lies on the line: an entry
// does not hang on the limit it is tested against, so the first box before
// the world is the first box of the whole line when that one enters below
// the world fraction, and nothing otherwise.
template <typename FractionOf>
std::optional<std::uint64_t> first_player_before_world(std::span<const std::optional<Cod2ClientRecord>> records,
                                                       const math::Vec3& start, const math::Vec3& end,
                                                       std::uint64_t pass, FractionOf&& fraction_of) {
    const std::optional<PlayerOnLine> first = first_player_entry_on_line(records, start, end, pass);
    if (!first || !(first->entry < fraction_of())) return std::nullopt;
    return first->slot;
}

// The box of a slot's record as `first_player_on_line` tests it (none for an
// empty slot or a record out of play).
PlayerLineBox player_line_box(const std::optional<Cod2ClientRecord>& record);
// `first_player_entry_on_line` over boxes made by `player_line_box`, slot by
// slot: the same answer as over the records they were made from.
std::optional<PlayerOnLine> first_player_entry_on_boxes(std::span<const PlayerLineBox> boxes,
                                                        const math::Vec3& start, const math::Vec3& end,
                                                        std::uint64_t pass);
// The same over the kept boxes of a step: the answer over `boxes.boxes()`.
std::optional<PlayerOnLine> first_player_entry_on_boxes(const PlayerLineBoxes& boxes, const math::Vec3& start,
                                                        const math::Vec3& end, std::uint64_t pass);
// `first_player_before_world` over such boxes (a span of them or the kept
// boxes of a step).
template <typename Boxes, typename FractionOf>
std::optional<std::uint64_t> first_player_box_before_world(const Boxes& boxes, const math::Vec3& start,
                                                           const math::Vec3& end, std::uint64_t pass,
                                                           FractionOf&& fraction_of) {
    const std::optional<PlayerOnLine> first = first_player_entry_on_boxes(boxes, start, end, pass);
    if (!first || !(first->entry < fraction_of())) return std::nullopt;
    return first->slot;
}

// The eye both passes look from: the view origin, moved by the lean, at
// least 8 units above the origin.
math::Vec3 client_eye_cod2(const Cod2GameView& game, const brov::cod2::Cod2PlayerState& ps);
// The forward axis of the player's view angles, as `math::angles_to_axis`
// gives it; the last answers are kept on the thread by the angles' bits.
math::Vec3 view_forward_cod2(const brov::cod2::Cod2PlayerState& ps);

// The look-at of client `client` (nothing for pm_type 4 and 5).
void look_at_cod2(const Cod2GameView& game, std::uint64_t client);
// The same with the teams the frame read, where they hold them.
void look_at_cod2(const Cod2GameView& game, std::uint64_t client, const Cod2FrameTeams& teams);

// The identify pass over every client.
void identify_clients_cod2(const Cod2GameView& game);
// The same with the teams and session states the frame read, where they
// hold them.
void identify_clients_cod2(const Cod2GameView& game, const Cod2FrameTeams& frame);

}  // namespace brov::game::cod2
