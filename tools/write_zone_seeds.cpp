// Writes the seed corpus of the zone walk fuzz target: write_zone_seeds
// <directory>. Each seed zone goes in twice: as a whole fastfile (mode byte
// 0) and as its inflated image after the XFile header (mode byte 1, and 3
// with the keep flag), and once more as a whole fastfile walked as a map's
// zone (mode byte 4).
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/fixtures/fastfile_writer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_zone_seeds <directory>\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    for (const auto& [name, image] : brov::tools::ff_seed_zones()) {
        std::vector<std::uint8_t> fastfile{0};
        const std::vector<std::uint8_t> packed = brov::tools::fastfile_bytes(image);
        fastfile.insert(fastfile.end(), packed.begin(), packed.end());
        std::vector<std::uint8_t> map_zone{4};
        map_zone.insert(map_zone.end(), packed.begin(), packed.end());
        std::vector<std::uint8_t> inflated{name.size() % 2 == 0 ? std::uint8_t{1} : std::uint8_t{3}};
        inflated.insert(inflated.end(), image.begin() + 44, image.end());
        if (!brov::tools::write_file_bytes(dir / (name + ".ff"), fastfile) ||
            !brov::tools::write_file_bytes(dir / (name + ".zone"), inflated) ||
            !brov::tools::write_file_bytes(dir / (name + ".map"), map_zone)) {
            std::fprintf(stderr, "cannot write into %s\n", dir.c_str());
            return 1;
        }
    }
    return 0;
}
