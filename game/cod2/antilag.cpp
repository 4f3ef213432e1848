/*
 * Rewinds players for one shot and puts them back afterwards. For each candidate the rewind takes
 * two positions around the shot time from the frame archive, blends them, then moves the hit-test
 * record and entity origin while saving the old values. The lookup beneath it clamps the requested
 * time and hands the clamped value back, which is how the rewind notices that both samples fell on
 * the same moment. The saved list must reach the restore once, and the guard sees to that on
 * normal exit and during unwinding.
 */
#include "game/cod2/antilag.h"

#include <array>
#include <bit>
#include <exception>
#include <limits>
#include <string_view>

#include "base/internal_error.h"
#include "cod2/player_state.h"
#include "net/codec.h"

namespace brov::game::cod2 {

namespace {

// At 50 ms a frame this is 60000 ms, the value the lookup writes back when it clamps to this
// limit.
constexpr std::int64_t RING_FRAMES = 1200;

// Sums are formed in 64 bits and clamped here, so extreme shot times cannot overflow a signed
// 32-bit value.
std::int32_t saturate(std::int64_t v) {
    if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

cod2::Cod2ClientEntry& entry_of(Cod2CombatHost& host, std::uint64_t client) {
    std::vector<cod2::Cod2ClientEntry>& entries = host.cod2_state().client_entries;
    if (client >= entries.size()) internal_error("client entry index out of range");
    return entries[static_cast<std::size_t>(client)];
}

// The rows of the archived player state that hold the origin.
struct OriginRows {
    std::array<std::size_t, 3> row{};
    OriginRows() {
        constexpr std::array<std::string_view, 3> names{"origin[0]", "origin[1]", "origin[2]"};
        for (std::size_t i = 0; i < 3; ++i) {
            const std::optional<std::size_t> r = net::state_field_index(brov::cod2::PLAYER_FIELDS, names[i]);
            if (!r) internal_error("no CoD2 player origin netfield");
            row[i] = *r;
        }
    }
};

struct Sample {
    math::Vec3 origin{};
    std::int32_t t = 0;
};

// Tries up to ten times, moving by `step` after each miss. The lookup may rewrite `t`, so the
// sample carries the time really used and the next step starts from it. With the archive off, a
// start of 450 and a step of -50 reaches 0, the current position, on the tenth try; a start of 500
// does not.
std::optional<Sample> sample(Cod2CombatHost& host, bool archive_on, std::uint64_t client, std::int32_t start,
                             std::int32_t step) {
    std::int32_t t = start;
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (const auto origin = cod2_archived_client_origin(host, archive_on, client, t)) return Sample{*origin, t};
        t = saturate(std::int64_t{t} + step);
    }
    return std::nullopt;
}

}  // namespace

std::optional<math::Vec3> Cod2SnapshotAntilagArchive::client_origin(std::int64_t n, std::uint64_t c) const {
    const auto held = static_cast<std::int64_t>(archive_.frames.size());
    // The ring holds the newest frames, so its first entry is number count - held: with 5 archived
    // and 3 held, frame 2 is index 0 and frame 1 gives -1.
    const std::int64_t index = n - (static_cast<std::int64_t>(archive_.count) - held);
    if (index < 0 || index >= held) return std::nullopt;
    const Cod2ArchivedFrame& frame = *archive_.frames[static_cast<std::size_t>(index)];
    if (c >= frame.clients.size() || !frame.clients[static_cast<std::size_t>(c)]) return std::nullopt;
    // The field names are resolved on the first call that gets here and kept, as the rows do not
    // change between frames.
    static const OriginRows rows;
    const auto& fields = frame.clients[static_cast<std::size_t>(c)]->fields;
    // Archived fields are raw 32-bit words, so the floats are recovered bit for bit rather than
    // converted.
    return math::Vec3{std::bit_cast<float>(fields[rows.row[0]]), std::bit_cast<float>(fields[rows.row[1]]),
                      std::bit_cast<float>(fields[rows.row[2]])};
}

bool antilag_off(const Cod2CombatHost& host) {
    const std::optional<std::string> value = host.cvar("g_antilag");
    // Just the exact text "0" turns it off; an unset, empty or "00" value leaves it on.
    return value && *value == "0";
}

std::vector<std::uint64_t> cod2_antilag_candidates(Cod2CombatHost& host, std::uint64_t first, std::uint64_t end,
                                                   std::optional<std::uint64_t> excluded) {
    std::vector<std::uint64_t> out;
    for (std::uint64_t c = first; c < end; ++c) {
        if (excluded == c || c >= host.client_count()) continue;
        const Cod2ClientRecord* record = host.client_record(c);
        if (record != nullptr && record->ps.pm_type < PM_SPECTATOR) out.push_back(c);
    }
    return out;
}

std::optional<math::Vec3> cod2_archived_client_origin(Cod2CombatHost& host, bool archive_on, std::uint64_t client,
                                                      std::int32_t& time_back) {
    if (time_back > 0) {
        if (!archive_on) return std::nullopt;
        const Cod2AntilagArchive& archive = host.archive();
        const auto n = static_cast<std::int32_t>(static_cast<std::uint32_t>(archive.frames_archived()));
        // Whole frames back from the end: with n = 100, 150 ms gives frame 97, and anything under
        // 50 ms gives n itself, which is the current position.
        std::int32_t want = saturate(std::int64_t{n} - time_back / 50);
        bool current = false;
        if (std::int64_t{want} < std::int64_t{n} - RING_FRAMES) {
            time_back = 60000;
            want = saturate(std::int64_t{n} - RING_FRAMES);
        }
        // This follows the ring limit and can override it: with n = 100 and 70000 ms, the first
        // clamp sets 60000 and frame -1100, then this one sets 5000 and frame 0.
        if (want < 0) {
            time_back = saturate(std::int64_t{n} * 1000 / 20);
            want = 0;
        }
        // An empty archive ends here too, because the clamp above leaves `want` at 0 and n is 0.
        if (want >= n) {
            time_back = 0;
            current = true;
        }
        if (!current) {
            const std::int64_t oldest = std::int64_t{n} - archive.frames_held();
            std::optional<std::int64_t> frame;
            // A frame already dropped from the ring is replaced by the oldest one held, without
            // changing `time_back`.
            for (std::int64_t f = want; f < n; ++f) {
                if (f >= oldest) {
                    frame = f;
                    break;
                }
            }
            if (!frame) {
                time_back = 0;
            } else {
                // A client missing from that frame yields nothing; the current position is not
                // used in its place.
                return archive.client_origin(*frame, client);
            }
        }
    }
    if (client >= host.client_count()) return std::nullopt;
    const Cod2ClientRecord* record = host.client_record(client);
    if (record == nullptr || (record->ps.pm_flags & PMF_IN_PLAY) == 0) return std::nullopt;
    return record->ps.origin;
}

AntilagRewind cod2_antilag_rewind(Cod2CombatHost& host, std::int32_t shot_time) {
    AntilagRewind out;
    const std::int32_t level_time = host.level_time();
    if (antilag_off(host) || std::int64_t{level_time} - shot_time <= 50) return out;
    const std::vector<std::uint64_t> candidates = cod2_antilag_candidates(host, 0, host.client_count(), std::nullopt);
    if (candidates.empty()) return out;
    const float fr = static_cast<float>(shot_time % 50);
    // Lag in whole frames, counted from the last 50 ms boundary of the level time. At level time
    // 1000 a shot at 930 gives 50, so the samples lie 150 and 100 ms back and the remainder 30 is
    // the weight between them.
    const std::int32_t d = saturate((std::int64_t{level_time} - level_time % 50 - shot_time) / 50 * 50);
    const bool archive_on = host.archive().enabled();
    for (const std::uint64_t c : candidates) {
        // The older sample searches further into the past and the newer one towards the present,
        // so the two searches move apart.
        const std::optional<Sample> a = sample(host, archive_on, c, saturate(std::int64_t{d} + 100), 50);
        const std::optional<Sample> b = sample(host, archive_on, c, saturate(std::int64_t{d} + 50), -50);
        AntilagEntry entry;
        if (a && b) {
            // Equal times mean both lookups were clamped to one moment; blending would divide by
            // zero, so the player is marked as left out.
            if (a->t == b->t) {
                entry.kind = AntilagKind::LeftOut;
            } else {
                const float f = fr / static_cast<float>(a->t - b->t);
                for (std::size_t i = 0; i < 3; ++i) {
                    entry.origin[i] = static_cast<float>(static_cast<double>(a->origin[i]) * (1.0 - double(f)) +
                                                         static_cast<double>(b->origin[i]) * double(f));
                }
            }
        } else if (a) {
            entry.origin = a->origin;
        } else if (b) {
            entry.origin = b->origin;
        } else {
            // With neither sample the client gets no entry and stays where it is.
            continue;
        }
        out.origins[c] = entry;
    }
    for (const auto& [c, entry] : out.origins) {
        // Left-out players keep their entry in `origins` but are not moved, so they need no
        // restore record.
        if (entry.kind != AntilagKind::Rewound) continue;
        cod2::Cod2ClientEntry& shared = entry_of(host, c);
        AntilagRestoreEntry restore;
        restore.client = c;
        if (shared.hit_test.valid) {
            restore.hit_test_valid = 1;
            restore.hit_test_origin = shared.hit_test.origin;
            shared.hit_test.origin = entry.origin;
        }
        restore.entity_origin = host.entity_origin_or_zero(c);
        host.set_entity_origin(c, entry.origin);
        out.restore.push_back(restore);
    }
    return out;
}

void cod2_antilag_restore(Cod2CombatHost& host, std::vector<AntilagRestoreEntry> restore) {
    if (antilag_off(host)) return;
    for (const AntilagRestoreEntry& r : restore) {
        cod2::Cod2ClientEntry& shared = entry_of(host, r.client);
        // The hit-test origin goes back just when it was saved and the record is still valid; the
        // entity origin goes back in either case.
        if (r.hit_test_valid == 1 && shared.hit_test.valid) shared.hit_test.origin = r.hit_test_origin;
        host.set_entity_origin(r.client, r.entity_origin);
    }
}

AntilagGuard::~AntilagGuard() noexcept(false) {
    // The list is taken out of the shared rewind first, so the same players cannot be restored a
    // second time through it.
    std::vector<AntilagRestoreEntry> restore = std::move(rewind_.restore);
    rewind_.restore.clear();
    if (restore.empty()) return;
    if (std::uncaught_exceptions() > 0) {
        // Unwinding already: a second fault here must not end the process.
        try {
            cod2_antilag_restore(host_, std::move(restore));
        } catch (const std::exception&) {
        }
        return;
    }
    // On a normal exit a failure here reaches the caller, which the destructor's noexcept(false)
    // permits.
    cod2_antilag_restore(host_, std::move(restore));
}

}  // namespace brov::game::cod2
