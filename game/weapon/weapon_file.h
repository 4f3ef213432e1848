#pragma once
// The text form of weapon files and its loader. A weapon file is read by the
// path "weapons/mp/" and the weapon's name; its bytes are decoded as UTF-8
// (each ill-formed sequence one U+FFFD) and split into backslash-separated
// key/value pairs. The same parser serves the turret and vehicle files, which
// share the form.
//
// Parsing never fails and is bounded by the text's length: malformed text
// only yields fewer pairs. The one failure is a file the source cannot give.

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/keyvalue.h"
#include "base/text.h"
#include "fs/asset_source.h"

namespace brov::game::weapon {

// The pairs (`base/keyvalue.h`): keys ignore ASCII case, the first pair of a
// key wins, and an empty value counts as not given.
using brov::KeyValueFile;
using brov::parse_keyvalue_file;

// Reads "weapons/mp/" followed by `name` as given (no case change, no
// extension) through `source`, decodes it and parses its pairs. Fails with
// "weapons/mp/NAME not found in pk3s" when the source gives no bytes. Callers
// that keep keys of their own read the pairs here; `load_weapon_file`
// (weapon_def.h) builds the definition from them.
Result<KeyValueFile> read_weapon_file(const fs::AssetSource& source, std::string_view name);

}  // namespace brov::game::weapon
