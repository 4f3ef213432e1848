// Writes xanim files of every layout the reader knows as the seed corpus of
// the xanim fuzz target: write_anim_seeds <directory>.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tools/fixtures/xanim_writer.h"

namespace {

// Builds five animation specs in memory, turns each into bytes with write_xanim and saves them
// under the seed's name in the directory given on the command line. wide_indices fills in a part
// by hand, with key frames such as 299 that do not fit in one byte, while flipped_with_notes edits
// a ready-made spec.
brov::tools::XAnimSpec wide_indices() {
    brov::tools::XAnimSpec spec;
    spec.frame_count = 300;
    brov::tools::XAnimPartSpec part;
    part.name = "j_wide";
    part.rot = {{0, 0, 100}, {10, 20, 200}, {0, 0, -300}};
    part.rot_frames = {0, 150, 299};
    part.trans = {{1, 2, 3}, {4, 5, 6}};
    part.trans_frames = {7, 290};
    spec.parts = {part};
    return spec;
}

// The edit of parts[0] relies on simple_xanim giving at least one part.
brov::tools::XAnimSpec flipped_with_notes() {
    brov::tools::XAnimSpec spec = brov::tools::simple_xanim(12, 20, 3, false);
    spec.parts[0].flip = true;
    spec.notetracks = {{"footstep_left", 3}, {"end", 11}};
    return spec;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_anim_seeds <directory>\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    // A directory that already exists is accepted, so the corpus can be rewritten in place.
    std::filesystem::create_directories(dir);
    const std::vector<std::pair<const char*, brov::tools::XAnimSpec>> seeds = {
        {"still", brov::tools::simple_xanim(1, 30, 1, false)},
        {"looping", brov::tools::simple_xanim(30, 30, 4, true)},
        {"moving", brov::tools::simple_xanim(20, 30, 2, true, 3.5f)},
        {"wide_indices", wide_indices()},
        {"flipped_with_notes", flipped_with_notes()},
    };
    for (const auto& [name, spec] : seeds) {
        const std::string bytes = brov::tools::write_xanim(spec);
        std::ofstream out(dir / name, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // A failed open also leaves the stream in a failed state, so this test covers both steps.
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", (dir / name).c_str());
            return 1;
        }
    }
    return 0;
}
