/*
 * Drives the CoD4 navigation build from the bots' tick: it gathers a source, starts one job for it
 * and polls that job until a graph is there. All progress lives in `BotNavState`, so each call
 * resumes from what the last one left. The brush label ties the source to the brushes it was
 * gathered from, and a changed label starts the cycle again.
 */
#include "bots/cod4/nav_job.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "nav/probe_params.h"

namespace brov::bots::cod4 {

std::shared_ptr<const nav::MoveProbe> read_nav_cod4_env(const Cod4NavLevel& level) {
    const char* value = std::getenv("BR_NAV_COD4");
    // The null test must precede `strcmp`, which may not be given a null pointer.
    if (value == nullptr || std::strcmp(value, "1") != 0) return nullptr;
    return game::cod4::nav_brush_input(level.source.collision, level.params,
                                       game::cod4::brush_model_entities(level.entities));
}

nav::NavJob start_cod4_nav_job(std::string_view map_name, std::string_view brushes_label, const Cod4NavLevel& level,
                               const nav::NavJobSeams& seams) {
    // Must outlive the spawn call, so the job is labelled with these falls; the destructor then
    // restores the thread's own.
    const nav::ScopedFallHeights falls({128.0f, 300.0f});
    std::string label = "cod4 ";
    label += map_name;
    label += brushes_label;
    // Without its drop walk the ledge probe finds no ledge, so the graph gets
    // no mantle links and its label does not claim them.
    std::shared_ptr<const game::cod4::NavLedgeMantles> mantles;
    if (level.ledge.drop) mantles = std::make_shared<const game::cod4::NavLedgeMantles>(level.ledge);
    return nav::spawn_nav_job(label, level.source, 1, std::move(mantles), read_nav_cod4_env(level), false, seams);
}

void start_nav_job_cod4(nav::BotNavState& state, const Cod4NavTick& tick) {
    // The flag stays set until the level runs, so an early tick postpones the recheck.
    if (state.cod4_brush_recheck && tick.level_time > 0) {
        state.cod4_brush_recheck = false;
        if (nav::cod4_brushes_label(tick.brushes) != state.cod4_brush_key) {
            // Emptying the source here lets the block below gather again within the same tick.
            state.cod4_nav_source.reset();
            state.cod4_asset_handle.reset();
            state.cod4_brush_key.clear();
            nav::reset_bot_nav_state(state);
        }
    }
    if (!state.cod4_nav_source && tick.asset_handle) {
        if (tick.level_time <= 0) return;
        std::vector<world::ModelEntity> brushes(tick.brushes.begin(), tick.brushes.end());
        // Taken before the list is moved into the gatherer.
        state.cod4_brush_key = nav::cod4_brushes_label(brushes);
        if (tick.gather) state.cod4_nav_source = tick.gather(tick.asset_handle, tick.entities, std::move(brushes));
        state.cod4_asset_handle = tick.asset_handle;
        if (state.nav_graph) return;
    }
    if (!state.cod4_nav_source || state.nav_graph) return;
    // A finished or failed job stays in the state, which keeps later ticks from starting another.
    if (!state.nav_job) {
        const nav::LevelNavSource& source = *state.cod4_nav_source;
        const Cod4NavLevel level{source, tick.params, {source.collision, tick.params, tick.drop}, tick.entities};
        state.nav_job = start_cod4_nav_job(tick.map_name, state.cod4_brush_key, level, tick.seams);
    }
    state.nav_graph = nav::poll_nav_job(*state.nav_job, state.poll_waits());
}

}  // namespace brov::bots::cod4
