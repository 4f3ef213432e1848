#pragma once
// Script sources read through an optional loose script directory laid over
// the game data: a level's "{name}.gsc" comes from the directory when it is
// set and holds the file, else from the asset source (for CoD4 the zones).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "fs/asset_source.h"

namespace brov::fs {

struct ScriptSourceOverlay {
    // The loose script directory (the command line's script directory), if any.
    std::optional<std::filesystem::path> script_dir;
    // The game data; null reads nothing from it.
    const AssetSource* assets = nullptr;
};

// The text of `script_name` + ".gsc" (`file_text`: a file that is not UTF-8
// is read as Latin-1), first from the
// directory when the name is a safe relative path and the file reads, else
// from the asset source; none when neither holds it. A file the directory
// cannot read falls back to the asset source without a message.
std::optional<std::string> read_script_source_overlay(const ScriptSourceOverlay& overlay,
                                                      std::string_view script_name);

}  // namespace brov::fs
