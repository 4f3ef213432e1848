// Writes the canned map scenes as the seed corpus of the map-loading fuzz
// target: write_bsp_seeds <directory>.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "tools/fixtures/bsp59.h"

// Builds five map scenes in memory, serialises each with write_bsp59 and saves the bytes under the
// scene's name, with no extension, in the directory given as the argument. A wrong argument count
// returns 2, and the first file that fails returns 1, leaving the scenes written before it in
// place.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_bsp_seeds <directory>\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    const std::vector<std::pair<const char*, brov::tools::Bsp59Map>> scenes = {
        {"box_room", brov::tools::scene_box_room()},
        {"door_and_trigger", brov::tools::scene_room_with_door_and_trigger()},
        {"patch", brov::tools::scene_room_with_patch()},
        {"terrain", brov::tools::scene_room_with_terrain()},
        {"area_tree", brov::tools::scene_area_tree()},
    };
    for (const auto& [name, map] : scenes) {
        const std::vector<std::uint8_t> bytes = brov::tools::write_bsp59(map);
        // Binary mode keeps newline bytes in the map data from being translated on platforms that
        // do so.
        std::ofstream out(dir / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", (dir / name).c_str());
            return 1;
        }
    }
    return 0;
}
