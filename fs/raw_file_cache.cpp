/*
 * Serves whole files out of an `AssetSource`, each kept in the source's store after its first
 * successful read. A lookup goes from the folded key to the store and, on a miss, to the source,
 * whose bytes are then inserted under the lock. Entries are type-erased, so the type recorded
 * beside the value is checked before the cast back. The script source sits on top: its override is
 * asked first, then this cache.
 */
#include "fs/raw_file_cache.h"

#include <array>
#include <mutex>
#include <typeinfo>
#include <utility>

#include "base/text.h"

namespace brov::fs {

namespace {

// The order must follow the enumerators of `AssetKind`, because a name is picked by the
// enumerator's number: `RawFile` is 3, and index 3 holds "RawFile".
constexpr std::array<std::string_view, 16> ASSET_KIND_NAMES = {
    "Weapon", "LocalizedStrings", "SoundAliases", "RawFile",   "Image",          "ShaderScripts",
    "Cod2Materials", "Model", "Anim", "Effect", "Cod2Effect", "ImpactEffects", "Cod2ImpactEffects",
    "Menu", "Map", "Cod2Map",
};

// Only A to Z fold: the keys must not depend on a locale or on bytes above
// ASCII.
std::string lower_ascii_letters(std::string_view path) {
    std::string key(path);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

}  // namespace

// `at` throws for a number past the table instead of reading beyond it.
std::string_view asset_kind_name(AssetKind kind) { return ASSET_KIND_NAMES.at(static_cast<std::size_t>(kind)); }

Result<RawFileBytes> read_raw_file_or_not_found(const AssetSource& source, std::string_view path) {
    std::optional<RawFileBytes> bytes = source.read_file(path);
    if (!bytes) return make_error("{} not found", path);
    return std::move(*bytes);
}

Result<std::shared_ptr<const RawFileBytes>> load_cached_asset(const AssetSource& source, std::string_view path) {
    AssetStore& store = source.asset_store();
    // Only the key is folded; the source is asked for `path` as spelt. "Default_MP.cfg" finds the
    // entry of "default_mp.cfg", but on a miss the source sees "Default_MP.cfg".
    std::pair<std::uint8_t, std::string> key{static_cast<std::uint8_t>(AssetKind::RawFile), lower_ascii_letters(path)};
    std::shared_ptr<const void> entry;
    {
        std::lock_guard lock(store.mutex);
        if (auto it = store.assets.find(key); it != store.assets.end()) entry = it->second;
    }
    if (!entry) {
        // Read outside the lock: other threads load other assets meanwhile.
        Result<RawFileBytes> bytes = read_raw_file_or_not_found(source, path);
        if (!bytes) return std::move(bytes).error();
        auto cached = std::make_shared<CachedAsset>();
        cached->type = &typeid(RawFileBytes);
        cached->value = std::make_shared<const RawFileBytes>(std::move(*bytes));
        std::lock_guard lock(store.mutex);
        // `try_emplace` keeps an entry another thread inserted meanwhile and hands it back, so
        // this call's own bytes are dropped and both callers share one copy. That entry may be of
        // another type, which is why the check below runs after a miss too.
        entry = store.assets.try_emplace(std::move(key), std::shared_ptr<const CachedAsset>(std::move(cached)))
                    .first->second;
    }
    // Every value this module puts under the kind is a `CachedAsset`; the
    // kind's other writers must keep to that.
    const auto cached = std::static_pointer_cast<const CachedAsset>(entry);
    if (cached->type == nullptr || *cached->type != typeid(RawFileBytes))
        return make_error("{} {}: cached under another type", asset_kind_name(AssetKind::RawFile), path);
    // The result shares ownership of the bytes, so they stay valid for as long as the caller holds
    // it.
    return std::static_pointer_cast<const RawFileBytes>(cached->value);
}

std::string raw_file_text(const RawFileBytes& bytes) {
    return utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::optional<std::string> ScriptFileSource::read_script_source(std::string_view name) const {
    if (override_ && override_->name == name) return override_->text;
    Result<std::shared_ptr<const RawFileBytes>> bytes = load_cached_asset(*source_, std::string(name) + ".gsc");
    if (!bytes) return std::nullopt;
    return file_text(std::span<const std::uint8_t>(**bytes));
}

}  // namespace brov::fs
