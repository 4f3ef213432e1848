/*
 * Names the archive behind a game path for load errors, asking the file set's own resolution, so a
 * loose file that wins gives the path alone.
 */
#include "fs/file_place.h"

#include <fmt/format.h>

namespace brov::fs {

std::string game_file_place(const FileSet& fs, std::string_view path) {
    const PakArchive* archive = archive_of_path(fs, path);
    if (archive == nullptr) return std::string(path);
    return fmt::format("{} in {}", path, archive->path.string());
}

Error with_map_file_place(Error error, const FileSet& fs, std::string_view map) {
    const std::optional<std::string> path = check_map_file(fs, map);
    if (path) error.context(game_file_place(fs, *path));
    return error;
}

}  // namespace brov::fs
