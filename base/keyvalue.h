#pragma once
// The backslash-separated key/value text of weapon, turret and vehicle
// files, shared by the games that read them.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace brov {

// Key to value text. Keys are stored ASCII-lower-cased and looked up through
// `find`, which folds the probe the same way; values stand byte for byte as
// in the file, neither trimmed nor re-cased. A key that is absent and one
// whose value is empty both count as not given to the readers of the pairs.
using KeyValueFile = HashedNameMap<std::string>;

// The pairs of a text. Leading backslashes are skipped; the rest is split at
// every backslash (adjacent ones give an empty token, a trailing one an
// empty last token). A first token equal to "weaponfile" ignoring ASCII case
// is a header and carries nothing. The remaining tokens pair up as key,
// value; a lone last key is dropped, and the first pair of a key wins.
// Never fails; bounded by the text's length.
KeyValueFile parse_keyvalue_file(std::string_view text);

// How a text is cut into pairs where a reader departs from the shared form.
struct KeyValueSplit {
    // Every leading backslash skipped; off, at most one.
    bool skip_all_leading_backslashes = true;
    // A first token "weaponfile" (ASCII case ignored) skipped as a header.
    bool skip_header = true;
    // A lone last key kept with an empty value rather than dropped.
    bool keep_lone_key = false;
};

// The pairs of a text cut as `split` says; the defaults give the form above.
KeyValueFile parse_keyvalue_file(std::string_view text, const KeyValueSplit& split);

// The value of `key` (ASCII case ignored) when it is present and not empty;
// null otherwise.
const std::string* keyvalue_nonempty(const KeyValueFile& file, std::string_view key);

// Copies of the values of those `keys` that are present and not empty, in
// the order of the keys; a key given twice gives its value twice.
std::vector<std::string> values_of_keys(std::span<const std::string_view> keys, const KeyValueFile& file);

}  // namespace brov
