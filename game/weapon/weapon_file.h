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
#include "base/text.h"
#include "fs/asset_source.h"

namespace brov::game::weapon {

// Key to value text. Keys are stored ASCII-lower-cased and looked up through
// `find`, which folds the probe the same way; values stand byte for byte as
// in the file, neither trimmed nor re-cased. A key that is absent and one
// whose value is empty both count as not given to the readers of the pairs.
using KeyValueFile = HashedNameMap<std::string>;

// The pairs of a decoded text. Leading backslashes are skipped; the rest is
// split at every backslash (adjacent ones give an empty token, a trailing one
// an empty last token). A first token equal to "weaponfile" ignoring ASCII
// case is a header and carries nothing. The remaining tokens pair up as key,
// value; a lone last key is dropped, and the first pair of a key wins.
KeyValueFile parse_keyvalue_file(std::string_view text);

// Reads "weapons/mp/" followed by `name` as given (no case change, no
// extension) through `source`, decodes it and parses its pairs. Fails with
// "weapons/mp/NAME not found in pk3s" when the source gives no bytes. Callers
// that keep keys of their own read the pairs here; `load_weapon_file`
// (weapon_def.h) builds the definition from them.
Result<KeyValueFile> read_weapon_file(const fs::AssetSource& source, std::string_view name);

}  // namespace brov::game::weapon
