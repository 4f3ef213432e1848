/*
 * Takes one step of the map rotation and hands its outcome to one of two actions. The step's
 * remainder, its gametype and the console report are written before the action runs, so that a map
 * change or restart works with the new cvars. The shorter overload supplies the host's real
 * actions, while the longer one takes them from the caller.
 */
#include "hosts/cod4/cycle/rotation.h"

#include <fmt/format.h>

#include <string>

#include "base/text.h"
#include "engine/cvars.h"
#include "engine/rotation.h"
#include "game/host/level_state.h"
#include "hosts/cod4/configstrings.h"
#include "hosts/cod4/cycle/map_change.h"
#include "hosts/cod4/cycle/restart.h"
#include "hosts/cod4/host.h"

namespace brov::hosts::cod4 {

Status map_rotate_cod4(Cod4Host& host, engine::ConsoleCapture& capture) {
    // The lambdas hold `host` by reference, which is enough as the actions live no longer than
    // this call.
    const RotationActionsCod4 actions{
        [&host](std::string_view map, engine::ConsoleCapture& out) { return change_map_cod4(host, map, false, out); },
        [&host] { return map_restart_cod4(host, true); }};
    return map_rotate_cod4(host, capture, actions);
}

Status map_rotate_cod4(Cod4Host& host, engine::ConsoleCapture& capture, const RotationActionsCod4& actions) {
    const std::string rotation = engine::cvar_string_or(host.cvars_in_use(), "sv_mapRotation", "");
    std::string current = engine::cvar_string_or(host.cvars_in_use(), "sv_mapRotationCurrent", "");
    engine::push_console_output(capture, fmt::format("map_rotate...\n\n\"sv_mapRotation\" is:\"{}\"\n\n"
                                                     "\"sv_mapRotationCurrent\" is:\"{}\"\n\n",
                                                     rotation, current));
    // Shortens `current` to what is left: from "gametype dm map mp_demo2 gametype DM map mp_demo"
    // it keeps " gametype DM map mp_demo". The report above is therefore printed first, with the
    // old place.
    const engine::RotationAdvance step = engine::advance_map_rotation(rotation, current, {}, true);
    set_cvar_cod4(host, "sv_mapRotationCurrent", current);
    write_systeminfo_cod4(host);
    for (const std::string& word : step.unknown_keywords)
        engine::push_console_output(capture, fmt::format("Unknown keyword '{}' in sv_mapRotation.\n", word));
    if (step.gametype) {
        engine::push_console_output(capture, fmt::format("Setting g_gametype: {}.\n", *step.gametype));
        const CvarStore& cvars = host.cvars_in_use();
        // Has to be worked out before g_gametype is set below, or the two would be equal. A
        // missing cvar counts as a difference; a mere change of case does not.
        const bool differs = !cvars.contains("g_gametype") ||
                             !equal_folded(engine::cvar_string_or(cvars, "g_gametype", ""), *step.gametype);
        if (differs && host.running_level && host.running_level->state)
            host.running_level->state->level_end.persist = false;
        set_cvar_cod4(host, "g_gametype", *step.gametype);
    }
    if (!step.map) {
        engine::push_console_output(capture, step.error + "\n");
        return actions.fast_restart();
    }
    engine::push_console_output(capture, fmt::format("Setting map: {}.\n", *step.map));
    return actions.change_map(*step.map, capture);
}

}  // namespace brov::hosts::cod4
