#pragma once
// The CoD4 level's navigation job: its falls, its label, the level's ledge
// probe as the build's mantle source and, when `BR_NAV_COD4` is exactly
// "1", the CoD4 player move as the walk tests' movement hook.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "game/cod4/nav_inputs.h"
#include "nav/bot_nav_state.h"
#include "nav/job.h"
#include "nav/level_source.h"
#include "nav/move_probe.h"
#include "world/entity_text.h"

namespace brov::bots::cod4 {

// What the CoD4 level hands its navigation job: its navigation source (the
// collision world and lists), the movement values its probes run with, the
// ledge probe over its mantle data, and its map entities.
struct Cod4NavLevel {
    const nav::LevelNavSource& source;
    nav::MoveParams params;
    game::cod4::NavLedgeProbe ledge;
    std::span<const world::SpawnArgs> entities;
};

// The CoD4 move over the level's script brush models when the environment
// variable `BR_NAV_COD4` is exactly "1"; none for any other value or none.
std::shared_ptr<const nav::MoveProbe> read_nav_cod4_env(const Cod4NavLevel& level);

// Spawns the job labelled "cod4 {map}{brushes label}" with falls 128 and
// 300 (the thread's own are back when it returns), version byte 1, the
// level's ledge probe as mantle source when it has its drop walk (none
// without, so the label names no mantles), the hook of `read_nav_cod4_env`
// and no lip jumps.
nav::NavJob start_cod4_nav_job(std::string_view map_name, std::string_view brushes_label, const Cod4NavLevel& level,
                               const nav::NavJobSeams& seams = {});

// Builds the level's navigation source for one script brush set from the
// level's assets (the handle the level gives), its map entities and a copy
// of its brush list; none when there is nothing to build from.
using GatherCod4NavInputs = std::function<std::shared_ptr<const nav::LevelNavSource>(
    const std::shared_ptr<const void>& assets, std::span<const world::SpawnArgs> entities,
    std::vector<world::ModelEntity> brushes)>;

// What one CoD4 bot tick hands its navigation step.
struct Cod4NavTick {
    std::int32_t level_time = 0;
    std::string_view map_name;
    // The level's script brush list as it stands this tick.
    std::span<const world::ModelEntity> brushes;
    // None: nothing is gathered.
    std::shared_ptr<const void> asset_handle;
    nav::MoveParams params;
    game::cod4::DropProbe drop;
    std::span<const world::SpawnArgs> entities;
    // Empty: nothing is gathered.
    GatherCod4NavInputs gather;
    nav::NavJobSeams seams;
};

// The CoD4 bots' per-tick navigation step. When a brush recheck is due and
// the level runs, a brushes label other than the gathered one drops the
// source and resets the state; with no source and a handle, a running level
// gathers one for the current brushes; then, with a source and no graph, it
// starts the job once and polls it as the state says (waiting, so the first
// poll leaves the graph, or none, in place; a failed build is raised again
// here and not started again before the next reset).
void start_nav_job_cod4(nav::BotNavState& state, const Cod4NavTick& tick);

}  // namespace brov::bots::cod4
