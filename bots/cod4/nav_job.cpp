#include "bots/cod4/nav_job.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "nav/probe_params.h"

namespace brov::bots::cod4 {

std::shared_ptr<const nav::MoveProbe> read_nav_cod4_env(const Cod4NavLevel& level) {
    const char* value = std::getenv("BR_NAV_COD4");
    if (value == nullptr || std::strcmp(value, "1") != 0) return nullptr;
    return game::cod4::nav_brush_input(level.source.collision, level.params,
                                       game::cod4::brush_model_entities(level.entities));
}

nav::NavJob start_cod4_nav_job(std::string_view map_name, std::string_view brushes_label, const Cod4NavLevel& level,
                               const nav::NavJobSeams& seams) {
    const nav::ScopedFallHeights falls({128.0f, 300.0f});
    std::string label = "cod4 ";
    label += map_name;
    label += brushes_label;
    auto mantles = std::make_shared<const game::cod4::NavLedgeMantles>(level.ledge);
    return nav::spawn_nav_job(label, level.source, 1, std::move(mantles), read_nav_cod4_env(level), false, seams);
}

}  // namespace brov::bots::cod4
