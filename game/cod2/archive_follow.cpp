/*
 * Translates absolute frame numbers into positions in the archive's deque and rebuilds a client's
 * frame state from what is stored there. It holds only a reference, so the archive must outlive
 * the reader and each call sees its current contents.
 */
#include "game/cod2/archive_follow.h"

#include <limits>

namespace brov::game::cod2 {

std::int64_t Cod2SnapshotArchiveReader::frames_archived() const {
    // Clamped because a larger unsigned count would turn negative in the signed result.
    constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(archive_.count < most ? archive_.count : most);
}

std::int64_t Cod2SnapshotArchiveReader::frames_held() const {
    return static_cast<std::int64_t>(archive_.frames.size());
}

std::optional<Cod2ClientArchive::Entry> Cod2SnapshotArchiveReader::client_entry(std::int64_t frame,
                                                                                std::uint64_t client) const {
    // With 1205 archived and 1200 held, first is 5, so frame 1000 sits at index 995.
    const std::int64_t first = frames_archived() - frames_held();
    if (frame < first || frame >= frames_archived()) return std::nullopt;
    const auto& stored = archive_.frames[static_cast<std::size_t>(frame - first)];
    if (!stored || client >= stored->clients.size() || !stored->clients[client]) return std::nullopt;
    const Cod2ArchivedClient& archived = *stored->clients[client];
    // hud_current is left as constructed, since the archive does not hold it.
    Cod2FrameState state;
    state.fields = archived.fields;
    state.stats = archived.stats;
    state.ps_array_a = archived.ammo;
    state.ps_array_b = archived.clip;
    state.objectives = archived.objectives;
    if (archived.hud_archived) state.hud_archival = *archived.hud_archived;
    return Entry{frame_state_bytes(state), archived.team, stored->time};
}

}  // namespace brov::game::cod2
