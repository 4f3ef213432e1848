/*
 * Builds a CoD4 frame's lists by walking records, clients or slots in order. The snapshot builder
 * reads the previous frame's copies as references and falls back on one shared zeroed state, so
 * its output can become the next call's `previous`. The score and stats builders read live host
 * state and return values detached from it.
 */
#include "game/cod4/frame_lists.h"

#include "game/fields/read.h"
#include "game/host/game_host.h"
#include "gsc/vm/ctx.h"

namespace brov::game::cod4 {
namespace {

constexpr std::size_t OTHER_FLAGS_SLOT = 5;
constexpr std::uint32_t OTHER_FLAGS_DELTA_REFERENCE = 0x4;

}  // namespace

const SnapshotCopyCod4& default_snapshot_copy_cod4() {
    // The function-local static is initialised once even under concurrent first calls, and every
    // caller gets a reference to that same pointer.
    static const SnapshotCopyCod4 copy =
        std::make_shared<const brov::cod4::PlayerStateWireCod4>(brov::cod4::new_player_state_cod4());
    return copy;
}

void quantized_player_state_copies_cod4(std::span<const std::optional<brov::cod4::PlayerStateWireCod4>> records,
                                        std::size_t start_slot, const SnapshotCopiesCod4& previous,
                                        SnapshotCopiesCod4& out) {
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::optional<brov::cod4::PlayerStateWireCod4>& record = records[i];
        if (!record) {
            // An absent client still takes an entry, which keeps later ones aligned. For `out` to
            // serve as the next `previous`, which is indexed by slot, it must hold exactly
            // start_slot entries at the call.
            out.emplace_back(std::nullopt);
            continue;
        }
        const std::size_t slot = start_slot + i;
        const SnapshotCopyCod4* reference = &default_snapshot_copy_cod4();
        // The size test comes first because `previous` may be shorter than the slot range; the
        // flag is read only once the entry and its pointer are both known to be set.
        if (slot < previous.size() && previous[slot] && *previous[slot] &&
            ((*previous[slot])->ps[OTHER_FLAGS_SLOT] & OTHER_FLAGS_DELTA_REFERENCE) != 0) {
            reference = &*previous[slot];
        }
        // Quantizing writes into this private copy, so the caller's record keeps its exact angles.
        auto copy = std::make_shared<brov::cod4::PlayerStateWireCod4>(*record);
        brov::cod4::quantize_ps_angles_vs_prev_cod4(copy->ps, (*reference)->ps);
        out.emplace_back(SnapshotCopyCod4(std::move(copy)));
    }
}

std::pair<std::vector<TimedEntity>, std::vector<TimedEntity>> split_due_timed_records(
    std::vector<TimedEntity> records, std::int32_t now_ms) {
    std::pair<std::vector<TimedEntity>, std::vector<TimedEntity>> out;
    for (TimedEntity& r : records) (r.expiry > now_ms ? out.second : out.first).push_back(r);
    return out;
}

std::vector<ScorePair> score_pairs_for_clients(std::vector<std::uint8_t> clients, std::uint64_t excluded,
                                               host::GameHost& host, gsc::vm::ScriptCtx& ctx) {
    std::vector<ScorePair> out;
    for (const std::uint8_t n : clients) {
        // Client numbers have 8 bits, so an `excluded` above 255 drops nobody. A client listed
        // twice yields two pairs.
        if (n == excluded) continue;
        const gsc::Atom score_atom = ctx.intern_exact("score");
        std::int32_t score = 0;
        if (const std::optional<entity::EntityHandle> e = host.table().entity_handle_at(n)) {
            const std::optional<gsc::Value> v = fields::read_script_field(host, ctx, e->number, e->generation, score_atom);
            if (v && v->kind() == gsc::ValueKind::Int) score = v->as_int();
        }
        out.push_back({score, n});
    }
    return out;
}

std::vector<std::optional<StatsBlock>> copy_stats_blocks(std::span<const StatsBlock> blocks, std::size_t first,
                                                         std::size_t end) {
    std::vector<std::optional<StatsBlock>> out;
    for (std::size_t slot = first; slot < end; ++slot) {
        // Two blocks with first 1 and end 4 give block 1 and two empty entries, so entry i stands
        // for slot first + i.
        if (slot < blocks.size()) {
            out.emplace_back(blocks[slot]);
        } else {
            out.emplace_back(std::nullopt);
        }
    }
    return out;
}

std::vector<std::optional<StatsBlock>> copy_client_stats_blocks_cod4(host::GameHost& host, std::size_t first,
                                                                     std::size_t end) {
    return copy_stats_blocks(cod4_host_state(host).stats_blocks, first, end);
}

}  // namespace brov::game::cod4
