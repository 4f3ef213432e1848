#pragma once
// Script paths: the one normalisation every script name goes through, and the
// check applied where a root script path is formed from outside text (a cvar
// such as the gametype or the map name).

#include "base/error.h"

#include <string>
#include <string_view>

namespace brov::gsc {

// Every backslash becomes '/', ASCII letters are lower-cased, and a trailing
// ".gsc" (after lower-casing) is removed. "" stays "", ".gsc" gives "".
std::string normalise_script_path(std::string_view text);

// Normalises `text` and refuses anything that could leave the script tree:
// an empty result, an empty, "." or ".." segment, a leading '/' or '\', or a
// leading drive letter. The error reads
// "script path {:?} is not a relative path of plain segments" with `text`.
Result<std::string> check_script_root(std::string_view text);

}  // namespace brov::gsc
