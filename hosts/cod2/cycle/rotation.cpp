/*
 * Works through the rotation text one step at a time and applies the result to the server. The
 * step itself is a plain function of two strings: it cuts words off a local copy and returns the
 * rest, the map, the gametype or a message, so it can be tested without a host. The command around
 * it feeds in the cvars, stores what is left, and then picks between a map command and a restart.
 */
#include "hosts/cod2/cycle/rotation.h"

#include <vector>

#include "base/log.h"
#include "base/text.h"
#include "engine/cvars.h"
#include "engine/rotation.h"
#include "hosts/cod2/cycle/map_change.h"
#include "hosts/cod2/host.h"

namespace brov::hosts::cod2 {

namespace {

std::optional<std::string> next_word(std::string& text) { return engine::next_rotation_token(text, true); }

}  // namespace

RotationStepCod2 map_rotate_cod2(std::string_view rotation, std::string_view current) {
    RotationStepCod2 step;
    step.current = std::string(current);
    std::vector<std::string> unknown;
    if (step.current.empty()) step.current = std::string(rotation);
    std::optional<std::string> word = next_word(step.current);
    // Text can be non-empty and still hold no word, such as blanks followed by a comment, so the
    // list is reloaded here too. This happens once: an empty rotation leaves `word` unset and the
    // loop is not entered.
    if (!word) {
        step.current = std::string(rotation);
        word = next_word(step.current);
    }
    // Set when a 'map' or 'gametype' keyword has settled the step; otherwise the general message
    // below would overwrite the specific one, or sit beside a found map.
    bool ended = false;
    while (word) {
        if (equal_folded(*word, "map")) {
            step.map = next_word(step.current);
            if (!step.map) step.message = "No map specified after 'map' keyword in sv_mapRotation - forcing map_restart.";
            ended = true;
            break;
        }
        if (equal_folded(*word, "gametype")) {
            std::optional<std::string> gametype = next_word(step.current);
            if (!gametype) {
                step.message =
                    "No gametype specified after 'gametype' keyword in sv_mapRotation - forcing map_restart.";
                ended = true;
                break;
            }
            // A later gametype replaces an earlier one: "gametype tdm gametype dm map mp_a" yields
            // dm.
            step.gametype = std::move(gametype);
        } else {
            unknown.push_back(std::move(*word));
        }
        word = next_word(step.current);
    }
    if (!ended) step.message = "No map specified in sv_mapRotation - forcing map_restart.";
    for (const std::string& keyword : unknown) {
        log::info(CYCLE_TARGET, "Unknown keyword '{}' in sv_mapRotation.", keyword);
    }
    return step;
}

Status cod2_map_rotate(Cod2Host& host) {
    RotationStepCod2 step = map_rotate_cod2(engine::cvar_string_or(host.cvars, "sv_mapRotation", ""),
                                            engine::cvar_string_or(host.cvars, "sv_mapRotationCurrent", ""));
    set_host_cvar_cod2(host, "sv_mapRotationCurrent", step.current);
    if (step.gametype) {
        // Read before the cvar is overwritten below; afterwards the two names would always match
        // and the persistence flag would never be cleared.
        std::string running = engine::cvar_string_or(host.cvars, "g_gametype", "");
        if (host.game_state && !equal_folded(running, *step.gametype)) host.game_state->persistent = false;
        set_host_cvar_cod2(host, "g_gametype", *step.gametype);
    }
    if (!step.map) {
        log::info(CYCLE_TARGET, "{}", step.message);
        return cod2_change_map(host);
    }
    return cod2_map_command(host, *step.map, false);
}

}  // namespace brov::hosts::cod2
