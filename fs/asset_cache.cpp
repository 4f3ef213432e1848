#include "fs/asset_cache.h"

#include <mutex>
#include <utility>

#include "base/text.h"

namespace brov::fs {

Result<std::shared_ptr<const std::string>> load_cached_asset(const AssetSource& source, std::string_view name) {
    AssetStore& store = source.asset_store();
    std::pair<std::uint8_t, std::string> key{static_cast<std::uint8_t>(AssetKind::Text), fold_name(name)};
    {
        std::lock_guard lock(store.mutex);
        if (auto it = store.assets.find(key); it != store.assets.end())
            return std::static_pointer_cast<const std::string>(it->second);
    }
    // Read outside the lock: other threads load other assets meanwhile. Two
    // threads reading one file at once keep the first one stored.
    std::optional<std::vector<std::uint8_t>> bytes = source.read_file(name);
    if (!bytes) return make_error("{} not found", name);
    auto text = std::make_shared<const std::string>(
        utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())));
    std::lock_guard lock(store.mutex);
    auto [it, inserted] = store.assets.try_emplace(std::move(key), text);
    return std::static_pointer_cast<const std::string>(it->second);
}

}  // namespace brov::fs
