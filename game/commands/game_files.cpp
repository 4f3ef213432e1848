/*
 * Answers file and map questions for the client commands from an asset source and a file set.
 */
#include "game/commands/game_files.h"

namespace brov::game::commands {

// Members are initialised in declaration order, so owned_ exists before source_ points into it.
// `files` is copied rather than moved because maps_ still reads it.
AssetGameFiles::AssetGameFiles(std::shared_ptr<fs::FileSet> files)
    : owned_(std::make_shared<const fs::FileSetSource>(files)), source_(owned_.get()), maps_(files.get()) {}

bool AssetGameFiles::map_exists(std::string_view map) {
    return maps_ != nullptr && fs::check_map_file(*maps_, map).has_value();
}

bool AssetGameFiles::has_file(std::string_view path) { return source_->has_file(path); }

std::optional<std::string> AssetGameFiles::read_text(std::string_view path) {
    std::optional<std::vector<std::uint8_t>> bytes = source_->read_file(path);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

}  // namespace brov::game::commands
