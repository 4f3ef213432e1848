// Writes the seed corpus of the zone walk fuzz target: write_zone_seeds
// <directory>. Each seed zone goes in four times: as a whole fastfile (mode
// byte 0), as its inflated image after the XFile header, once with the keep
// flag clear (mode byte 1) and once set (mode byte 3), and once more as a
// whole fastfile walked as a map's zone (mode byte 4).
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
        // The name without a suffix keeps the mode it always had.
        const bool keep_first = name.size() % 2 != 0;
        std::vector<std::uint8_t> inflated{keep_first ? std::uint8_t{3} : std::uint8_t{1}};
        inflated.insert(inflated.end(), image.begin() + 44, image.end());
        std::vector<std::uint8_t> other = inflated;
        other[0] ^= 2;
        const std::string other_name = name + (keep_first ? "-skip.zone" : "-keep.zone");
        if (!brov::tools::write_file_bytes(dir / (name + ".ff"), fastfile) ||
            !brov::tools::write_file_bytes(dir / (name + ".zone"), inflated) ||
            !brov::tools::write_file_bytes(dir / other_name, other) ||
            !brov::tools::write_file_bytes(dir / (name + ".map"), map_zone)) {
            std::fprintf(stderr, "cannot write into %s\n", dir.c_str());
            return 1;
        }
    }
    return 0;
}
