#pragma once
// The end of every client's CoD1/UO game frame: spectators take their
// follow views (live or from the snapshot archive), the player's contents
// settle from its script session, the frame's damage turns into feedback,
// and each player's compass friend is chosen. Runs once per frame after the
// entity pass; the loops' order is fixed because later ones read what
// earlier ones wrote. Main thread only.

#include <cstdint>

#include "game/cod1/frame.h"
#include "game/cod1/snapshot_archive.h"
#include "game/entity/fields.h"

namespace brov::game::cod1 {

// The contents a player ends the frame with: none unless its own session is
// playing; then the body while its script session is playing, or, without
// a script session (255), while it is not dead.
std::uint32_t end_frame_contents_cod1(const PlayerCod1& player, entity::SessionState script_session);

// The configstrings of the clients' attached models, made now so that the
// snapshots of the frame find them. Runs after the end frame has read every
// slot's script session this frame, so that the names those reads intern are
// in the atom table already; a client without attachments is passed over.
void register_attachments_cod1(LevelCod1& level, PlayerSlotsCod1 slots, std::int32_t protocol);

// The end frames of every slot. Without the server's slots nothing runs.
// The compass takes each slot's script session from the read the frame made
// after that slot's follow step; with `compass_reads_sessions` it reads
// every session again, the plain path the tests hold the frame to.
void run_client_end_frames_cod1(LevelCod1& level, FrameInputsCod1& inputs, const SnapshotArchiveCod1& archive,
                                bool compass_reads_sessions = false);

}  // namespace brov::game::cod1
