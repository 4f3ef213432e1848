#pragma once
// The CoD2 snapshot archive: the last 1200 frames (a minute of 50 ms frames)
// of entity states, client entries and the frame state of every player in
// play, from which the kill camera and delayed spectating replay what a
// player saw. A frame shares with the one before it every entity record,
// the client entry list and each archived HUD array that did not change, so
// the archive holds what changes. Also the position-history lookup of the
// lag compensation. Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "cod2/net/delta.h"
#include "game/cod2/frame_snapshot.h"
#include "game/cod2/frame_state.h"

namespace brov::game::cod2 {

inline constexpr std::size_t COD2_ARCHIVE_FRAMES = 1200;

// One player's frame state as archived: everything but the current HUD.
struct Cod2ArchivedClient {
    std::shared_ptr<const Cod2HudArray> hud_archived;
    std::array<std::int32_t, 6> stats{};
    std::array<std::uint32_t, net::PS_ARRAY_ENTRIES> ammo{};
    std::array<std::uint32_t, net::PS_ARRAY_ENTRIES> clip{};
    net::Objectives objectives{};
    std::array<std::uint32_t, brov::cod2::PLAYER_WORDS> fields{};
    std::uint32_t team = 0;
};

struct Cod2ArchivedFrame {
    // The temp entities' numbers and the first 16 bytes of their payload.
    std::vector<std::pair<std::uint32_t, std::array<std::uint64_t, 2>>> temp_entities;
    // By client slot; null for a slot not archived.
    std::vector<std::shared_ptr<const Cod2ArchivedClient>> clients;
    std::shared_ptr<const std::vector<brov::cod2::ClientState>> client_entries;
    std::map<std::uint32_t, std::shared_ptr<const Cod2EntityStateRecord>> entities;
    std::int32_t time = 0;
};

struct Cod2SnapshotArchive {
    // Oldest first.
    std::deque<std::shared_ptr<const Cod2ArchivedFrame>> frames;
    // Every frame ever archived.
    std::uint64_t count = 0;
    bool enabled = false;
};

// The archived form of a frame state with its viewer's team.
Cod2ArchivedClient cod2_archived_client(const Cod2FrameState& state, std::uint32_t team);

// Shares what is unchanged with the newest frame, drops the oldest when 1200
// are held, appends the frame and counts it.
std::shared_ptr<const Cod2ArchivedFrame> cod2_archive_push(Cod2SnapshotArchive& archive, Cod2ArchivedFrame frame);

// Builds and pushes the frame of `snapshot` at level time `time`: the
// players live, not following, in the game (pm_flags 0x800000) and with a
// client entry, each with the frame state for its own team (`team_of`).
// Nothing while the archive is disabled.
void cod2_archive_frame(Cod2SnapshotArchive& archive, const Cod2FrameStateWorld& world,
                        const Cod2FrameSnapshot& snapshot, std::span<const brov::cod2::ClientState> client_entries,
                        const std::function<std::uint32_t(std::size_t)>& team_of, std::int32_t time);

// One frame of a position history: its time and a sample per entity.
struct Cod2HistorySample {
    std::int32_t present = 0;
    std::array<float, 3> position{};
};
struct Cod2HistoryFrame {
    std::int32_t time = 0;
    std::vector<Cod2HistorySample> samples;
};

// The position of entity `k` at target time `b` from a history of frames
// `period` ms apart up to `now` at `fps`: the newer and older samples around
// it blended, one of them alone, or none. `period` is positive.
std::optional<std::array<float, 3>> cod2_history_position(std::int32_t now, std::int32_t b, std::int32_t period,
                                                          std::span<const Cod2HistoryFrame> history, std::int32_t fps,
                                                          std::size_t k);

}  // namespace brov::game::cod2
