// Writes the synthetic demo install that `make run` starts the server on:
// the CoD1 one, with `--game cod2` the CoD2 one, with `--game uo` the
// United Offensive level with a vehicle, or with `--game cod4` the CoD4
// box room's map zone with its mounted gun. With `--fight` (CoD1, UO and
// CoD2) the install's callbacks are those of a fight that spawns and
// respawns every player and logs the entities in use, for long matches of
// bots; the CoD4 demo fights with "brov_duel" 1.
#include <cstdio>
#include <string_view>

#include "tools/fixtures/cod2_demo_install.h"
#include "tools/fixtures/cod4_demo_install.h"
#include "tools/fixtures/demo_fight.h"
#include "tools/fixtures/installs.h"
#include "tools/fixtures/uo_demo_install.h"

int main(int argc, char** argv) {
    std::string_view game = "cod1";
    bool fight = false;
    bool bad = argc < 2;
    int at = 1;
    for (; at < argc - 1 && !bad; ++at) {
        const std::string_view word(argv[at]);
        if (word == "--game" && at + 1 < argc - 1)
            game = argv[++at];
        else if (word == "--fight")
            fight = true;
        else
            bad = true;
    }
    // A directory that reads as an option (`--help`, say) is a mistyped
    // command line, not a place to write an install into.
    const bool dir_is_option = argc >= 2 && argv[argc - 1][0] == '-';
    if (bad || dir_is_option || (game != "cod1" && game != "cod2" && game != "uo" && game != "cod4") ||
        (fight && game == "cod4")) {
        std::fprintf(stderr, "usage: make_demo_install [--game cod1|cod2|uo|cod4] [--fight] <dir>\n");
        return 2;
    }
    const char* dir = argv[argc - 1];
    // The project's test clients can then play under the default sv_pure.
    brov::tools::Cod1ContentOptions content;
    content.client_modules = true;
    // Players and bots spawn, fight, respawn and score.
    content.play = true;
    brov::tools::Cod4DemoContent cod4_content;
    cod4_content.play = true;
    // The CoD4 room has its mounted gun, whose weapon only a zone holds.
    cod4_content.turret = true;
    brov::Status s = game == "cod2"   ? brov::tools::make_cod2_demo_install(dir, true)
                     : game == "cod4" ? brov::tools::make_cod4_demo_install(dir, cod4_content)
                     : game == "uo"   ? brov::tools::make_uo_demo_install(dir, content)
                                      : brov::tools::make_demo_install(dir, content);
    if (s && fight) s = brov::tools::add_demo_fight(dir, game);
    if (!s) {
        std::fprintf(stderr, "%s\n", s.error().report().c_str());
        return 1;
    }
    return 0;
}
