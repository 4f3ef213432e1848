#pragma once
// How a load error names the game file it failed on, so an admin can find
// the archive to mend or remove.

#include <string>
#include <string_view>

#include "base/error.h"
#include "fs/file_set.h"

namespace brov::fs {

// "{path} in {archive}" with the archive's file path when an archive of the
// set serves `path`, else the path alone.
std::string game_file_place(const FileSet& fs, std::string_view path);

// `error` with the place of map `map`'s file (as `check_map_file` finds it)
// as its outer context; unchanged when the set holds no file of the map,
// whose error then says so itself.
Error with_map_file_place(Error error, const FileSet& fs, std::string_view map);

}  // namespace brov::fs
