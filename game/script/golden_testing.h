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
// A driver may add keys of its own ("// clients: 2"); `for_each_golden_header`
// hands it each comment line split into its key and the words after it.
//
// Trailing spaces and carriage returns of a line are not part of it, so a
// file saved with Windows line ends reads the same.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "game/host/level_state.h"
#include "game/script/load.h"
#include "gsc/vm/vm.h"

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

// Calls `take(key, words)` for each line of `source` that opens with "//" as
// a word of its own: `key` is the next word (empty when there is none) and
// `words` reads on after it; `words.str()` is the whole line.
template <typename Take>
void for_each_golden_header(const std::string& source, Take take) {
    std::istringstream lines(source);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string slashes, key;
        words >> slashes >> key;
        if (slashes != "//") continue;
        take(key, words);
    }
}

// The last text seen of each watched value of each client: a driver notes
// every value after each frame, and a change prints
// "client <client> <name> <text>". While `announce` is off the values are
// only taken in, so the state the clients start with prints nothing.
struct ClientChanges {
    void note(std::vector<std::string>& printed, std::uint32_t client, std::string_view name,
              const std::string& text) {
        const std::string key = std::to_string(client) + " " + std::string(name);
        const auto before = seen.find(key);
        if (before != seen.end() && before->second == text) return;
        seen[key] = text;
        if (announce) printed.push_back("client " + key + " " + text);
    }

    std::map<std::string, std::string> seen;
    bool announce = false;
};

// The .gsc files directly inside `folder`, in name order.
inline std::vector<std::filesystem::path> golden_script_files(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        if (e.path().extension() == ".gsc") out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Checks what a run printed against the file's expectations; on a mismatch
// also reports the whole print as expect lines, ready to paste.
inline void expect_golden_printed(const std::vector<std::string>& printed, const GoldenScript& golden) {
    EXPECT_EQ(printed, golden.expected);
    if (printed != golden.expected) {
        std::string all;
        for (const std::string& line : printed) all += "// expect: " + line + "\n";
        ADD_FAILURE() << "printed in full:\n" << all;
    }
}

// The log lines past the first `seen` of a captured log, in order, as the
// drivers print them: the text of a "script: " line, and "warn <message>"
// for a record of the log target `warn_target`. `seen` counts every line of
// the log, so each call returns what was logged since the last.
inline std::vector<std::string> printed_log_lines_since(const std::string& log, std::size_t& seen,
                                                        std::string_view warn_target) {
    std::vector<std::string> out;
    const std::string target_mark = " " + std::string(warn_target) + "] ";
    constexpr std::string_view SCRIPT = "script: ";
    std::istringstream lines(log);
    std::size_t n = 0;
    for (std::string line; std::getline(lines, line); ++n) {
        if (n < seen) continue;
        if (const std::size_t at = line.find(SCRIPT); at != std::string::npos) {
            out.push_back(line.substr(at + SCRIPT.size()));
        } else if (const std::size_t target = line.find(target_mark);
                   target != std::string::npos && line.find(" WARN ") < target) {
            out.push_back("warn " + line.substr(target + target_mark.size()));
        }
    }
    seen = n;
    return out;
}

// "error <text>" for each script error `vm` reported past the first `seen`
// (`seen` becomes the count of all). A line end in a text is written as a
// backslash and "n", so that it stays one line of a golden file; an error
// without text is written with its location.
inline std::vector<std::string> script_errors_since(const gsc::vm::Vm& vm, std::size_t& seen) {
    std::vector<std::string> out;
    const auto errors = vm.error_log();
    for (std::size_t i = seen; i < errors.size(); ++i) {
        std::string text(errors[i].error.text());
        if (text.empty()) text = gsc::vm::script_error_location(vm, errors[i]);
        std::string line = "error ";
        for (const char c : text) {
            if (c == '\n') {
                line += "\\n";
            } else {
                line.push_back(c);
            }
        }
        out.push_back(std::move(line));
    }
    seen = std::max(seen, errors.size());
    return out;
}

// Runs the file's frames on `level`, 50 ms of level time each from 1000 on:
// "frame <n>", then `before_frame(n)`, the script frame and `take_printed()`;
// then compares the printed lines with the file's, and on a difference gives
// them in full in the file's own form, ready to paste.
template <typename BeforeFrame, typename TakePrinted>
void run_golden_frames(Level& level, const GoldenScript& golden, std::vector<std::string>& printed,
                       BeforeFrame before_frame, TakePrinted take_printed) {
    const std::uint32_t start = level.vm.script_time();
    for (int frame = 1; frame <= golden.frames; ++frame) {
        level.state->level_clock.time = 1000 + 50 * frame;
        printed.push_back("frame " + std::to_string(frame));
        before_frame(frame);
        (void)level.vm.run_frame(*level.state, start + 50 * static_cast<std::uint32_t>(frame));
        take_printed();
    }
    expect_golden_printed(printed, golden);
}

}  // namespace brov::game::script::testing
