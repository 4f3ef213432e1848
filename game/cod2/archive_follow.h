#pragma once
// The snapshot archive as the spectators' follow reads it: the ring's
// frames counted from the first ever archived, and the frame state a
// client had in one of them, rebuilt without current HUD elements (those
// are the follower's own). Main thread only.

#include <cstdint>
#include <optional>

#include "game/cod2/archive.h"
#include "game/cod2/spectate.h"

namespace brov::game::cod2 {

class Cod2SnapshotArchiveReader final : public Cod2ClientArchive {
public:
    explicit Cod2SnapshotArchiveReader(const Cod2SnapshotArchive& archive) : archive_(archive) {}

    bool enabled() const override { return archive_.enabled; }
    std::int64_t frames_archived() const override;
    std::int64_t frames_held() const override;
    // `frame` counts from the first frame ever archived; one that is no
    // longer held, or a slot the frame did not archive, gives none.
    std::optional<Entry> client_entry(std::int64_t frame, std::uint64_t client) const override;

private:
    const Cod2SnapshotArchive& archive_;
};

}  // namespace brov::game::cod2
