/*
 * Turns the current "g_gametype" into a snapshot of its objectives. The two-argument function
 * branches on the cvar, fetches raw script values through a throwaway context and leaves their
 * interpretation to the readers it was given; the one-argument overload supplies readers that
 * forward to the free functions in `cod4`. An engaged result holding an empty list means a flag
 * gametype with nothing to report, while an empty optional means a gametype the probe does not
 * cover.
 */
#include "game/cod4/objectives.h"

#include <algorithm>
#include <string>

#include "engine/cvars.h"
#include "game/host/game_host.h"
#include "game/script/context.h"
#include "game/script/load.h"
#include "gsc/vm/throwaway_ctx.h"

namespace brov::game::cod4 {

std::optional<GametypeObjectivesCod4> read_gametype_objectives_cod4(script::Level& level,
                                                                    ObjectiveReadersCod4& readers) {
    level::LevelState& state = *level.state;
    const std::string gametype = engine::cvar_string_or(state.cvars(), "g_gametype", "");
    // The range spans the client slots, and gaps are left out: with slots 0 and 2 in use the list
    // holds 0 and 2. The sd and sab branches pass it on.
    const std::vector<script::LiveEntityRef> clients =
        script::collect_live_entity_refs(state, 0, static_cast<std::uint32_t>(state.clients.records.size()));
    gsc::vm::ThrowawayCtx scratch(level.vm);
    gsc::vm::ScriptCtx& ctx = scratch.ctx;
    if (gametype == "koth") {
        std::vector<DomFlagStateCod4> flags;
        const gsc::Value radio = ctx.struct_get(ctx.level(), script::intern(ctx, "radioObject"));
        if (radio.kind() == gsc::ValueKind::Struct) {
            if (std::optional<DomFlagStateCod4> flag = readers.dom_objective_state_cod4(state, ctx, radio)) {
                flags.push_back(*flag);
            }
        }
        return flags;
    }
    if (gametype == "sab") return readers.sab_objective_state_cod4(state, ctx, clients);
    if (gametype == "dom") {
        const gsc::Value array = ctx.struct_get(ctx.level(), script::intern(ctx, "domFlags"));
        // Spelled out as a vector because `return {}` would give an empty optional, which stands
        // for an uncovered gametype.
        if (array.kind() != gsc::ValueKind::Array) return std::vector<DomFlagStateCod4>{};
        const gsc::ArrayId id = array.as_array();
        std::vector<gsc::ArrayKey> keys = ctx.array_keys(id);
        // `array_keys` lists the newest key first, so flags stored at 0, 1, 2 arrive as 2, 1, 0
        // and are turned back to 0, 1, 2.
        std::reverse(keys.begin(), keys.end());
        std::vector<gsc::Value> elements;
        elements.reserve(keys.size());
        for (const gsc::ArrayKey& key : keys) elements.push_back(ctx.array_get(id, key));
        return readers.dom_objectives_cod4(state, ctx, elements);
    }
    if (gametype == "sd") return readers.sd_objective_state_cod4(state, ctx, clients);
    return std::nullopt;
}

BombObjectiveStateCod4 ScriptObjectiveReadersCod4::sd_objective_state_cod4(
    level::LevelState& state, gsc::vm::ScriptCtx& ctx, std::span<const script::LiveEntityRef> clients) {
    // The `cod4::` qualifier matters here and in the three forwards below: the bare name would
    // find this member first and recurse without end.
    return cod4::sd_objective_state_cod4(state, ctx, clients);
}

BombObjectiveStateCod4 ScriptObjectiveReadersCod4::sab_objective_state_cod4(
    level::LevelState& state, gsc::vm::ScriptCtx& ctx, std::span<const script::LiveEntityRef> clients) {
    return cod4::sab_objective_state_cod4(state, ctx, clients);
}

std::optional<DomFlagStateCod4> ScriptObjectiveReadersCod4::dom_objective_state_cod4(level::LevelState& state,
                                                                                     gsc::vm::ScriptCtx& ctx,
                                                                                     const gsc::Value& flag) {
    return cod4::dom_objective_state_cod4(state, ctx, flag);
}

std::vector<DomFlagStateCod4> ScriptObjectiveReadersCod4::dom_objectives_cod4(level::LevelState& state,
                                                                              gsc::vm::ScriptCtx& ctx,
                                                                              std::span<const gsc::Value> flags) {
    return cod4::dom_objectives_cod4(state, ctx, flags);
}

std::optional<GametypeObjectivesCod4> read_gametype_objectives_cod4(script::Level& level) {
    ScriptObjectiveReadersCod4 readers;
    return read_gametype_objectives_cod4(level, readers);
}

}  // namespace brov::game::cod4
