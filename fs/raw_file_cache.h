#pragma once
// Game files that many level loads read again (the stock config, the damage
// table, gametype descriptions, scripts) are read once per mounted file set
// and kept as shared bytes in its typed store. The store keeps what it was
// given for the life of the source: a file changed on disk after its first
// read is not read again. Safe from several threads: the file is read
// outside the store's lock, and when two readers miss at once the first
// insert stays.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "base/error.h"
#include "fs/asset_source.h"

namespace brov::fs {

// The kinds the store keys its values by, beside the lower-cased path. Only
// `RawFile` (the file's bytes) is stored by this module.
enum class AssetKind : std::uint8_t {
    Weapon = 0,
    LocalizedStrings,
    SoundAliases,
    RawFile,
    Image,
    ShaderScripts,
    Cod2Materials,
    Model,
    Anim,
    Effect,
    Cod2Effect,
    ImpactEffects,
    Cod2ImpactEffects,
    Menu,
    Map,
    Cod2Map,
};

// "Weapon", "RawFile", ... as the kind is written in messages.
std::string_view asset_kind_name(AssetKind kind);

using RawFileBytes = std::vector<std::uint8_t>;

// What the store holds under a key of these kinds: the value and its type,
// so a reader can refuse a value it did not expect.
struct CachedAsset {
    const std::type_info* type = nullptr;
    std::shared_ptr<const void> value;
};

// The file's bytes, or "{path} not found" with the caller's spelling.
Result<RawFileBytes> read_raw_file_or_not_found(const AssetSource& source, std::string_view path);

// The cached bytes of `path` (the key folds A to Z only), read on first use.
// A missing file is the error of `read_raw_file_or_not_found` and leaves no
// entry, so a later call looks again; a value of another type under the key
// is "RawFile {path}: cached under another type" and stays. Whatever is put
// under the `RawFile` kind must be a `CachedAsset`.
Result<std::shared_ptr<const RawFileBytes>> load_cached_asset(const AssetSource& source, std::string_view path);

// Bytes as text, ill-formed UTF-8 replaced by U+FFFD.
std::string raw_file_text(const RawFileBytes& bytes);

// Where the script loader reads script files: an optional override (a name
// and its whole text, answered for exactly that name) in front of the
// source's cached "{name}.gsc".
struct ScriptFileOverride {
    std::string name;
    std::string text;
};

class ScriptFileSource {
public:
    // `source` outlives this.
    ScriptFileSource(const AssetSource& source, std::optional<ScriptFileOverride> override_file = std::nullopt)
        : source_(&source), override_(std::move(override_file)) {}

    // The script's text (`file_text`: a script that is not UTF-8 is read as
    // Latin-1), or none when its file cannot be read (the reason is not
    // kept).
    std::optional<std::string> read_script_source(std::string_view name) const;

private:
    const AssetSource* source_;
    std::optional<ScriptFileOverride> override_;
};

}  // namespace brov::fs
