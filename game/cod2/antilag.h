#pragma once
// Lag compensation of CoD2 bullet fire: before the shots of one fire the
// players in play are moved back to where the shooter saw them, from the
// positions the snapshot archive kept frame by frame, and put back after
// the last shot. Both a player's hit-test record and its entity's "origin"
// move; the player state's own origin never does. The restore runs from a
// guard, so an internal error between the rewind and the end of the shots
// still puts every player back. Main thread only.

#include <cstdint>
#include <optional>
#include <vector>

#include "game/cod2/archive.h"
#include "game/cod2/combat_host.h"

namespace brov::game::cod2 {

// The rewind's reading of the level's snapshot archive: frame n of the
// `count` archived is held when it is among the ring's newest, and a
// client's origin there is the origin of its archived player state.
class Cod2SnapshotAntilagArchive final : public Cod2AntilagArchive {
public:
    Cod2SnapshotAntilagArchive(const Cod2SnapshotArchive& archive, bool enabled)
        : archive_(archive), enabled_(enabled) {}
    bool enabled() const override { return enabled_; }
    std::int64_t frames_archived() const override { return static_cast<std::int64_t>(archive_.count); }
    std::int64_t frames_held() const override { return static_cast<std::int64_t>(archive_.frames.size()); }
    std::optional<math::Vec3> client_origin(std::int64_t n, std::uint64_t c) const override;

private:
    const Cod2SnapshotArchive& archive_;
    bool enabled_;
};

// The slots from `first` to `end` - 1 that hold a client in play (pm_type
// below 4), without `excluded`.
std::vector<std::uint64_t> cod2_antilag_candidates(Cod2CombatHost& host, std::uint64_t first, std::uint64_t end,
                                                   std::optional<std::uint64_t> excluded);

// The archived origin of client `c` `time_back` ms ago; `time_back` comes
// back rewritten where the lookup clamped it (60000, the archive's span, or
// 0 for the current position).
std::optional<math::Vec3> cod2_archived_client_origin(Cod2CombatHost& host, bool archive_on, std::uint64_t client,
                                                      std::int32_t& time_back);

struct AntilagRewind {
    AntilagOrigins origins;
    std::vector<AntilagRestoreEntry> restore;
};

// Rewinds the players for a shot at `shot_time`; empty when `g_antilag` is
// "0" or the lag is 50 ms or less.
AntilagRewind cod2_antilag_rewind(Cod2CombatHost& host, std::int32_t shot_time);

// Puts the moved players back, unless `g_antilag` is now "0".
void cod2_antilag_restore(Cod2CombatHost& host, std::vector<AntilagRestoreEntry> restore);

// Restores on every exit of its scope, an internal error's too.
class AntilagGuard {
public:
    AntilagGuard(Cod2CombatHost& host, AntilagRewind& rewind) : host_(host), rewind_(rewind) {}
    ~AntilagGuard() noexcept(false);
    AntilagGuard(const AntilagGuard&) = delete;
    AntilagGuard& operator=(const AntilagGuard&) = delete;

private:
    Cod2CombatHost& host_;
    AntilagRewind& rewind_;
};

}  // namespace brov::game::cod2
