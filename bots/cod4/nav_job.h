#pragma once
// The CoD4 level's navigation job: its falls, its label, the level's ledge
// probe as the build's mantle source and, when `BR_NAV_COD4` is exactly
// "1", the CoD4 player move as the walk tests' movement hook.

#include <memory>
#include <span>
#include <string_view>

#include "game/cod4/nav_inputs.h"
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
// level's ledge probe as mantle source, the hook of `read_nav_cod4_env` and
// no lip jumps.
nav::NavJob start_cod4_nav_job(std::string_view map_name, std::string_view brushes_label, const Cod4NavLevel& level,
                               const nav::NavJobSeams& seams = {});

}  // namespace brov::bots::cod4
