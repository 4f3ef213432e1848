// Replays a fuzz target's corpus without libFuzzer: `fuzz_replay TARGET
// PATH...` feeds every file named on the command line, or every file inside a
// named directory, to the target once. The test run uses it so the seed
// corpora stay passing under the sanitizers. An unknown target lists the
// known ones and exits 2.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/replay_targets.h"

namespace {

using Entry = int (*)(const std::uint8_t* data, std::size_t size);

const brov::fuzz::ReplayTarget* find_target(std::string_view name) {
    for (std::size_t i = 0; i < brov::fuzz::REPLAY_TARGET_COUNT; ++i) {
        if (name == brov::fuzz::REPLAY_TARGETS[i].name) return &brov::fuzz::REPLAY_TARGETS[i];
    }
    return nullptr;
}

int replay_file(Entry entry, const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        return 1;
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const brov::fuzz::ReplayTarget* target = argc >= 2 ? find_target(argv[1]) : nullptr;
    if (target == nullptr) {
        std::fprintf(stderr, "usage: fuzz_replay TARGET PATH...\ntargets:");
        for (std::size_t i = 0; i < brov::fuzz::REPLAY_TARGET_COUNT; ++i)
            std::fprintf(stderr, " %s", brov::fuzz::REPLAY_TARGETS[i].name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    int failures = 0;
    int count = 0;
    for (int i = 2; i < argc; ++i) {
        std::filesystem::path arg(argv[i]);
        std::error_code ec;
        if (std::filesystem::is_directory(arg, ec)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(arg)) {
                if (entry.is_regular_file()) files.push_back(entry.path());
            }
            std::sort(files.begin(), files.end());
            for (const auto& f : files) {
                failures += replay_file(target->entry, f);
                ++count;
            }
        } else {
            failures += replay_file(target->entry, arg);
            ++count;
        }
    }
    std::printf("replayed %d inputs of %s\n", count, target->name);
    return failures == 0 ? 0 : 1;
}
