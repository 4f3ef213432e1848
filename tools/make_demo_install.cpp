// Writes the synthetic demo install that `make run` starts the server on:
// the CoD1 one, with `--game cod2` the CoD2 one, with `--game uo` the
// United Offensive level with a vehicle, or with `--game cod4` the CoD4
// box room's map zone with its mounted gun.
#include <cstdio>
#include <string_view>

#include "tools/fixtures/cod2_demo_install.h"
#include "tools/fixtures/cod4_demo_install.h"
#include "tools/fixtures/installs.h"
#include "tools/fixtures/uo_demo_install.h"

int main(int argc, char** argv) {
    const bool game_given = argc == 4 && std::string_view(argv[1]) == "--game";
    const std::string_view game = game_given ? std::string_view(argv[2]) : std::string_view("cod1");
    // A directory that reads as an option (`--help`, say) is a mistyped
    // command line, not a place to write an install into.
    const bool dir_is_option = argc >= 2 && argv[argc - 1][0] == '-';
    if ((argc != 2 && !game_given) || dir_is_option ||
        (game != "cod1" && game != "cod2" && game != "uo" && game != "cod4")) {
        std::fprintf(stderr, "usage: make_demo_install [--game cod1|cod2|uo|cod4] <dir>\n");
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
    if (!s) {
        std::fprintf(stderr, "%s\n", s.error().report().c_str());
        return 1;
    }
    return 0;
}
