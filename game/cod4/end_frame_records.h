#pragma once
// What the last phases of the CoD4 level frame keep per client and per
// level: the facts the builtins leave for the client end frame, the damage
// the end frame turns into feedback, the client entity's event ring, and the
// records the frame keeps of itself for later (the position history the
// antilag reads, the client archive and the frame archive the killcam and
// the follow view replay). Records only; the routines live in `end_frame`,
// `poses_archive`, `spectator` and `wire`. Main thread only.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "cod4/net/wire.h"
#include "math/vec3.h"

namespace brov::game::cod4 {

inline constexpr std::size_t END_FRAME_CLIENTS_COD4 = 64;

// What the player builtins leave for the next end frame of a client.
// What the scripts asked of the shell shock this frame: stop it
// (`stopshellshock`), start it (`shellshock`), or nothing new.
enum class ShellshockChangeCod4 : std::uint8_t { Stop = 0, Start = 1, Unchanged = 2 };

struct ClientFrameFactsCod4 {
    // `setmovespeedscale`.
    float move_speed_scale = 1.0f;
    // Bit 0: the six depth-of-field values (near start, near end, far start,
    // far end, near blur, far blur) are to be written.
    std::uint32_t dof_pending = 0;
    std::array<float, 6> dof{};
    // Non-zero: `location_value` is to be written to `locationSelectionInfo`.
    std::uint32_t location_pending = 0;
    std::uint32_t location_value = 0;
    // Bit 0x80: `disableweapons`.
    std::uint32_t weapon_flags = 0;
    // `pingplayer`: the script time until which the ping marker shows.
    std::int32_t ping_until = 0;
    // `freezecontrols`.
    bool frozen_controls = false;
    ShellshockChangeCod4 shellshock_start = ShellshockChangeCod4::Unchanged;
};

// The damage a client took in the frame, as the damage code leaves it, and
// what the end frame made of it.
struct DamageStateCod4 {
    std::int32_t pending_amount = 0;
    // 1: `pending_direction` holds the direction the hit came from.
    std::int32_t pending_direction_flag = 0;
    math::Vec3 pending_direction{};
    std::int32_t last_direction_flag = 0;
    math::Vec3 last_direction{};
    std::int32_t kick_time = 0;
    // Pitch and yaw of the view kick.
    std::array<float, 2> kick_angles{};
    float aim_spread_fraction = 0.0f;
};

// The client entity's ring of the last four events the snapshot sends.
struct EntityEventRingCod4 {
    std::array<std::uint8_t, 4> events{};
    std::array<std::uint8_t, 4> parms{};
    // 0 to 255; the slot of the next event is `head` mod 4.
    std::uint32_t head = 0;
    // Counts the wraps of `head` to 0.
    std::uint32_t overflow = 0;
    // The player's `eventSequence` up to which events were copied.
    std::int32_t last_sequence = 0;
};

// One client's place in a frame of the position history; `present` 0 for a
// client the frame did not record.
struct PositionRecordCod4 {
    std::uint32_t present = 0;
    math::Vec3 origin{};
};
struct PositionFrameCod4 {
    std::int32_t time = 0;
    std::array<PositionRecordCod4, END_FRAME_CLIENTS_COD4> records{};
};

// A client as the archives keep it: its player state with the HUD arrays
// and the rest of its wire record. Shared between the client archive, the
// keyframe and the frames, never changed; null for an empty slot.
using ClientSnapshotCod4 = std::shared_ptr<const brov::cod4::PlayerStateWireCod4>;
using ClientSnapshotsCod4 = std::vector<ClientSnapshotCod4>;

// One word of an archived client that differs from its base snapshot: the
// word's place in the archive's word order (`poses_archive.h`) and its value.
struct ArchivedWordCod4 {
    std::uint16_t at = 0;
    std::uint32_t value = 0;
    friend bool operator==(const ArchivedWordCod4&, const ArchivedWordCod4&) = default;
};

// A client in one frame of the frame archive: a shared snapshot (the
// keyframe's, while the client differs from it in few words) and the words
// in which the client then differed from it, in word order. A moving
// client thus costs its changed words per frame, not a whole record, so the
// archive's memory follows its seconds and its clients' changes. A null
// base is an empty slot.
struct ArchivedClientCod4 {
    ClientSnapshotCod4 base;
    std::vector<ArchivedWordCod4> changes;
};

struct ArchivedFrameCod4 {
    std::int32_t time = 0;
    // One per client slot.
    std::vector<ArchivedClientCod4> clients;
};

// A posed player of the frame: the job's inputs as the pose step got them.
struct PosedPlayerCod4 {
    std::uint32_t client = 0;
    math::Vec3 origin{};
    std::uint32_t legs_anim = 0;
    std::uint32_t torso_anim = 0;
    std::uint32_t e_flags = 0;
    std::int32_t level_time = 0;
    std::int32_t elapsed = 0;
};

// A point a radius damage went off at during the frame.
struct RadiusPointCod4 {
    math::Vec3 point{};
    std::optional<std::uint8_t> extra;
};

struct EndFrameCod4 {
    std::array<ClientFrameFactsCod4, END_FRAME_CLIENTS_COD4> facts{};
    std::array<DamageStateCod4, END_FRAME_CLIENTS_COD4> damage{};
    std::array<EntityEventRingCod4, END_FRAME_CLIENTS_COD4> event_rings{};
    // Set by the mounted-turret step while it overrides the client's entity
    // state; cleared by every end frame. While it is set the snapshots send
    // `override_states` for the client entity instead of the state its
    // player state gives.
    std::array<std::uint8_t, END_FRAME_CLIENTS_COD4> state_override{};
    std::array<brov::cod4::EntityStateCod4, END_FRAME_CLIENTS_COD4> override_states{};

    // Oldest first; at most 1000 / (1000 / fps) frames.
    std::deque<PositionFrameCod4> position_history;
    // The players the last pose phase posed, in client order.
    std::vector<PosedPlayerCod4> posed_players;
    // The latest snapshot of each client slot.
    ClientSnapshotsCod4 client_archive = ClientSnapshotsCod4(END_FRAME_CLIENTS_COD4);
    // Newest first; at most 10000 / (1000 / fps) frames.
    std::deque<ArchivedFrameCod4> frame_archive;
    // The full set the frames in between are built against, and the frame
    // counter it was taken at.
    std::optional<ClientSnapshotsCod4> keyframe;
    // Per slot, what a client the keyframe lacks or is too far from is
    // archived against until the next keyframe (`archive_client_changes`).
    ClientSnapshotsCod4 late_bases = ClientSnapshotsCod4(END_FRAME_CLIENTS_COD4);
    std::int32_t keyframe_counter = 0;
    std::int32_t frame_counter = 0;
    // Emptied at the end of every frame.
    std::vector<RadiusPointCod4> radius_points;
};

}  // namespace brov::game::cod4
