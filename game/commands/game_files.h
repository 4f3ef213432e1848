#pragma once

// The game data the client commands read (gametype scripts and their display
// texts, map files), answered from the level's asset source. CoD1 and CoD2
// read through a source over the mounted file set, CoD4 through its raw-file
// source; the map check needs the file set itself and answers no without one.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fs/asset_source.h"
#include "fs/file_set.h"
#include "game/host_types/command_state.h"

namespace brov::game::commands {

class AssetGameFiles final : public host::GameDataFiles {
public:
    // Both must outlive this record; `maps` may be null.
    AssetGameFiles(const fs::AssetSource& source, const fs::FileSet* maps) : source_(&source), maps_(maps) {}
    // Reads and checks maps through `files` (not null), which it keeps
    // alive: the record a level hands its commands.
    explicit AssetGameFiles(std::shared_ptr<fs::FileSet> files);

    bool map_exists(std::string_view map) override;
    bool has_file(std::string_view path) override;
    // The file's bytes as they stand (no decoding); none when it cannot be
    // read.
    std::optional<std::string> read_text(std::string_view path) override;

private:
    std::shared_ptr<const fs::AssetSource> owned_;
    const fs::AssetSource* source_;
    const fs::FileSet* maps_;
};

}  // namespace brov::game::commands
