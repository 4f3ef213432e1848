#pragma once
// The reader of golden level scripts: a .gsc file whose comments state how
// many frames to run, the cvars to hold before the load and the lines the
// run must print. Drivers differ in what they print; the comments are read
// the same way for all of them:
//
//   // frames: <n>        the frames to run after the load
//   // cvar: <name> <v>   a cvar with that value (the rest of the line)
//   // expect: <line>     the next printed line
//
// Trailing spaces and carriage returns of a line are not part of it, so a
// file saved with Windows line ends reads the same.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brov::game::script::testing {

struct GoldenScript {
    std::string name;
    std::string source;
    int frames = 0;
    std::vector<std::string> expected;
    std::vector<std::pair<std::string, std::string>> cvars;
};

// An unreadable file gives an empty source and no expectations.
inline GoldenScript read_golden_script(const std::filesystem::path& p) {
    GoldenScript g;
    g.name = p.filename().string();
    std::ifstream in(p, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    g.source = all.str();
    std::istringstream lines(g.source);
    for (std::string line; std::getline(lines, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        constexpr std::string_view FRAMES = "// frames: ";
        constexpr std::string_view EXPECT = "// expect: ";
        constexpr std::string_view CVAR = "// cvar: ";
        if (line.rfind(FRAMES, 0) == 0) g.frames = std::stoi(line.substr(FRAMES.size()));
        if (line.rfind(EXPECT, 0) == 0) g.expected.push_back(line.substr(EXPECT.size()));
        if (line.rfind(CVAR, 0) == 0) {
            const std::string rest = line.substr(CVAR.size());
            const std::size_t space = rest.find(' ');
            g.cvars.emplace_back(rest.substr(0, space), space == std::string::npos ? "" : rest.substr(space + 1));
        }
    }
    return g;
}

// The .gsc files directly inside `folder`, in name order.
inline std::vector<std::filesystem::path> golden_script_files(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        if (e.path().extension() == ".gsc") out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace brov::game::script::testing
