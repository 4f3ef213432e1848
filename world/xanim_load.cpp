/*
 * Finds anims by name through an asset source and either returns the record or derives timing from
 * it. Full loads ask for the source's own anim before the file, while the timing look-ups try the
 * file first, so the two can answer from different data for one name. Loaded clips are kept in a
 * locked cache shared between threads or in a lock-free map with a single owner; both store null
 * for a failure.
 */
#include "world/xanim_load.h"

#include <mutex>
#include <utility>

#include "base/log.h"

namespace brov::world {
namespace {

constexpr std::string_view XANIM_LOG_TARGET = "brov_common::xanim";

std::string xanim_path(std::string_view name) { return "xanim/" + std::string(name); }

// The source's own anim, treating an error like no offer.
std::shared_ptr<const XAnimV14> offered_anim(const fs::AssetSource& source, std::string_view name) {
    // Two layers: an empty optional means the source offers nothing, a held error means it tried
    // and failed. Both become null here.
    std::optional<fs::XAnimResult> offered = source.xanim_by_name(name);
    if (!offered || !offered->has_value()) return nullptr;
    return std::move(**offered);
}

}  // namespace

fs::XAnimResult load_xanim_by_name(const fs::AssetSource& source, std::string_view name) {
    // An offered error is returned as it is; the file is not tried after it.
    if (std::optional<fs::XAnimResult> offered = source.xanim_by_name(name)) return std::move(*offered);
    const std::string path = xanim_path(name);
    const std::optional<std::vector<std::uint8_t>> bytes = source.read_file(path);
    if (!bytes) return make_error("{} not found in pk3s", path);
    XAnimV14 anim = BROV_TRY(read_xanim(name, *bytes));
    return std::shared_ptr<const XAnimV14>(std::make_shared<XAnimV14>(std::move(anim)));
}

std::size_t XAnimCache::size() const {
    std::shared_lock lock(mutex_);
    return entries_.size();
}

ExactNameTable<std::shared_ptr<const XAnimV14>> XAnimCache::entries() const {
    std::shared_lock lock(mutex_);
    // The copy is made before the lock is released, so it is one consistent state.
    return entries_;
}

std::shared_ptr<const XAnimV14> load_xanim_cached(XAnimCache& cache, const fs::AssetSource& source,
                                                  std::string_view name) {
    {
        // This lock must end with its block: a shared lock cannot be upgraded, and asking for the
        // exclusive one while holding it would deadlock.
        std::shared_lock lock(cache.mutex_);
        if (const auto* hit = find_exact(cache.entries_, name)) return *hit;
    }
    std::unique_lock lock(cache.mutex_);
    // Another thread may have loaded the name between the two locks, so it is looked up again
    // before any work is done.
    if (const auto* hit = find_exact(cache.entries_, name)) return *hit;
    // Runs under the exclusive lock, so requests for other names wait as well, and the source must
    // not call back into this cache.
    fs::XAnimResult loaded = load_xanim_by_name(source, name);
    std::shared_ptr<const XAnimV14> value;
    if (loaded)
        value = std::move(*loaded);
    else
        log::warn(XANIM_LOG_TARGET, "{} '{}': {:#}, skipping that clip", "cod2 player anim", name, loaded.error());
    // Inserted only once the load has ended, so a load that throws leaves
    // no entry behind.
    cache.entries_.emplace(std::string(name), value);
    return value;
}

fs::XAnimResult hitrig_part_by_name(HitRigClipMap& clips, const fs::AssetSource& source, std::string_view name) {
    if (const auto it = clips.find(name); it != clips.end()) return it->second;
    fs::XAnimResult loaded = load_xanim_by_name(source, name);
    // Copies the pointer instead of moving it, because the result, with its error if any, is still
    // to be returned.
    clips.emplace(std::string(name), loaded ? *loaded : nullptr);
    return loaded;
}

std::optional<XAnimInfo> xanim_info_by_name(const fs::AssetSource& source, std::string_view name) {
    if (const std::optional<std::vector<std::uint8_t>> bytes = source.read_file(xanim_path(name))) {
        Result<XAnimInfo> info = xanim_info_from_bytes(name, *bytes);
        // A damaged file ends the search; the source's own anim is not consulted.
        if (!info) return std::nullopt;
        return *info;
    }
    if (const std::shared_ptr<const XAnimV14> anim = offered_anim(source, name)) return xanim_info(*anim);
    return std::nullopt;
}

void fill_xanim_lengths(const std::set<std::string>& names, const fs::AssetSource& source,
                        std::map<std::string, std::uint32_t, std::less<>>& lengths) {
    for (const std::string& name : names) {
        std::optional<std::uint32_t> length;
        if (const std::optional<std::vector<std::uint8_t>> bytes = source.read_file(xanim_path(name))) {
            if (Result<std::uint32_t> ms = xanim_length_ms_from_bytes(name, *bytes)) length = *ms;
        } else if (const std::shared_ptr<const XAnimV14> anim = offered_anim(source, name)) {
            length = xanim_info(*anim).length_ms;
        }
        // A name without a result keeps whatever length the map already had.
        if (length) lengths.insert_or_assign(name, *length);
    }
}

}  // namespace brov::world
