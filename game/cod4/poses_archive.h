#pragma once
// The last two phases of the CoD4 level frame. "end frames/poses" poses the
// living players (on the workers of a parallel section) and records every
// playing client's place in the position history that the antilag of
// turrets and weapon fire reads; "frame/vote and archive", after the vote
// check, publishes the voted flags and archives every client and the frame
// itself, so that the killcam and the follow view can replay them. The
// archives share their snapshots: the client archive, the keyframe and the
// frames hold the same read-only values. Main thread only, but for the pose
// jobs, which read only what they are given.

#include <cstdint>

#include "game/cod4/end_frame_records.h"
#include "game/cod4/player_poses.h"
#include "game/script/load.h"
#include "math/vec3.h"

namespace brov::game::cod4 {

// The parts of the pose phase that the player animations and the hit boxes
// own. The running level's (`default_pose_services_cod4`) apply the pending
// pose copies of the level's hit poses, find the assets present when the
// client's entity has a model, keep the job's inputs as the pose, and run
// the jobs on `sequential_section_cod4`.
class PoseServicesCod4 {
public:
    virtual ~PoseServicesCod4() = default;
    virtual void apply_pose_requests(script::Level& level) = 0;
    // Whether the player animation set and the hit-box model of the client's
    // entity model are there.
    virtual bool pose_assets_ready(script::Level& level, std::uint32_t client) = 0;
    // Where the jobs run.
    virtual ParallelSectionCod4& section() = 0;
    // One pose job, on a worker.
    virtual PosedPlayerCod4 pose(const PosedPlayerCod4& job) = 0;
};
PoseServicesCod4& default_pose_services_cod4();
// The running level's answers: the pending pose copies of the level's hit
// poses applied, and the assets present when the client's entity has a
// model.
void apply_level_pose_requests_cod4(script::Level& level);
bool level_pose_assets_ready_cod4(script::Level& level, std::uint32_t client);

// Frames the position history keeps, 1000 / (1000 / fps), and the frame
// archive, 10000 / (1000 / fps); `fps` 1 to 1000.
std::size_t position_history_limit_cod4(std::int32_t fps);
std::size_t frame_archive_limit_cod4(std::int32_t fps);

// Whether the history records the client: a live entity, `pm_type` 0, 1 or
// 6, `otherFlags` bit 0x4, and "playing".
bool client_in_position_history_cod4(script::Level& level, std::uint32_t client);

// The pose phase: the pose requests, one job per living player in client
// order, the posed players kept, and the frame appended to the history.
void poses_and_history_cod4(script::Level& level, PoseServicesCod4& services = default_pose_services_cod4());

// `eFlags` bit 0x100000 of every used slot set to its client's voted flag.
void mirror_voted_flags_cod4(script::Level& level);

// The archive's word order of a client record: the player-state slots,
// the movement flag (0 or 1), the stats, the two player-state arrays, the
// objectives, the current and the archival HUD elements (each element's
// words in turn), then the bytes, one word each.
inline constexpr std::size_t ARCHIVE_WORDS_COD4 =
    brov::cod4::PLAYER_STATE_WORDS_COD4 + 1 + brov::cod4::STATS_WORDS_COD4 + brov::cod4::PS_ARRAY_A_WORDS_COD4 +
    brov::cod4::PS_ARRAY_B_WORDS_COD4 + brov::cod4::OBJECTIVES_COD4 * brov::cod4::OBJECTIVE_WORDS_COD4 +
    2 * brov::cod4::HUD_ELEMS_COD4 * brov::cod4::HUD_ELEM_WORDS_COD4 + brov::cod4::PS_BYTES_COD4;

// A client that differs from the keyframe in more words than this is
// archived whole: its words would cost more than a record of its own.
inline constexpr std::size_t ARCHIVE_CHANGE_LIMIT_COD4 = ARCHIVE_WORDS_COD4 / 8;

// The frame archive's entry between keyframes, per slot: the keyframe's
// snapshot with the words in which the client now differs from it; a
// client the keyframe lacks, or that differs in more than
// `ARCHIVE_CHANGE_LIMIT_COD4` words, its latest snapshot whole; an empty
// slot none. With `late_bases` (one per slot, emptied at each keyframe),
// such a client is built against its slot's late base in the same way, and
// only when that fails too is it archived whole and becomes the late base:
// a client that joins or moves far after a keyframe costs one whole
// snapshot until the next keyframe, not one a frame.
std::vector<ArchivedClientCod4> archive_client_changes(const ClientSnapshotsCod4& clients,
                                                       const ClientSnapshotsCod4& keyframe,
                                                       ClientSnapshotsCod4* late_bases = nullptr);

// The client as an archive entry holds it; a null base is an internal error.
brov::cod4::PlayerStateWireCod4 archived_client_state_cod4(const ArchivedClientCod4& entry);
// One player-state slot of an archived client, as `archived_client_state_cod4`
// would give it.
std::uint32_t archived_ps_word_cod4(const ArchivedClientCod4& entry, std::size_t slot);

// The heap bytes the frame archive, its keyframe, its late bases and the
// client archive hold, each shared snapshot counted once.
std::size_t frame_archive_bytes_cod4(const EndFrameCod4& archive);

// The archive phase after the vote check: the voted flags, the client
// archive, the frame archive with its keyframes, and the frame's lists of
// ammunition changes and radius-damage points emptied.
void archive_frame_cod4(script::Level& level);

// The result of `archived_position_at`.
enum class ArchivedPositionKind : std::uint8_t {
    Found = 0,
    // The shot time is outside the frames searched.
    OutOfRange = 1,
    // The client is missing from the frames around the shot time.
    Absent = 2,
};
struct ArchivedPositionCod4 {
    ArchivedPositionKind kind = ArchivedPositionKind::OutOfRange;
    math::Vec3 origin{};
};
// The client's origin at `shot_time`, interpolated between the two frames of
// the history around it; the search starts at the frame the times point to
// and goes at most 10 frames either way. `frame_msec` at least 1.
ArchivedPositionCod4 archived_position_at(std::int32_t level_time, std::int32_t shot_time, std::int32_t frame_msec,
                                          const std::deque<PositionFrameCod4>& history, std::uint32_t client);

}  // namespace brov::game::cod4
