#pragma once
// The game data files the scripts of a level hold open for reading, by file
// number. Plain records; main thread only.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace brov::game::host {

// A game data file a script opened for reading: its text, where its next
// line starts and the comma-separated fields of the line read last.
struct ScriptReadFile {
    std::string text;
    std::size_t next = 0;
    std::vector<std::string> fields;
};
// How many files the scripts of a level may hold open at once.
inline constexpr std::size_t SCRIPT_FILE_SLOTS = 10;

struct ScriptFiles {
    // A free file number is empty.
    std::array<std::optional<ScriptReadFile>, SCRIPT_FILE_SLOTS> slots;
};

}  // namespace brov::game::host
