#pragma once
// Animations by name through an asset source, the shared anim cache, and the
// timing facts of anims found by name.
//
// A CoD4 zone source builds its anims itself; the archive sets of CoD1, UO
// and CoD2 offer none, so their anims are read from "xanim/{name}". The cache
// loads each name at most once for every thread that shares it, and keeps a
// failure as well as an anim, so a missing clip is reported once.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>

#include "base/text.h"
#include "fs/asset_source.h"
#include "world/xanim.h"

namespace brov::world {

// The source's own anim or error when it offers one; else the file
// "xanim/{name}" through the reader, "xanim/{name} not found in pk3s" when
// the source has no such file.
fs::XAnimResult load_xanim_by_name(const fs::AssetSource& source, std::string_view name);

// Anims by exact name (case-sensitive bytes), each entry inserted once and
// never replaced; a null entry remembers a failed load. Shared between
// threads: hits run in parallel, a miss holds the write lock through its load.
class XAnimCache {
public:
    XAnimCache() = default;
    XAnimCache(const XAnimCache&) = delete;
    XAnimCache& operator=(const XAnimCache&) = delete;

    std::size_t size() const;
    // A cache that starts with the entries given (a copy of another's).
    explicit XAnimCache(ExactNameTable<std::shared_ptr<const XAnimV14>> entries) : entries_(std::move(entries)) {}
    // A copy of the entries as they stand, taken under the read lock.
    ExactNameTable<std::shared_ptr<const XAnimV14>> entries() const;

private:
    friend std::shared_ptr<const XAnimV14> load_xanim_cached(XAnimCache&, const fs::AssetSource&, std::string_view);
    mutable std::shared_mutex mutex_;
    ExactNameTable<std::shared_ptr<const XAnimV14>> entries_;
};

// The cached anim, loading it on the first request; null when it cannot be
// loaded. A failed load logs one warning (target "brov_common::xanim")
// "cod2 player anim '{name}': {error chain}, skipping that clip".
std::shared_ptr<const XAnimV14> load_xanim_cached(XAnimCache& cache, const fs::AssetSource& source,
                                                  std::string_view name);

// The hit rigs' clips by exact name, for one owner (the game host of a
// level): no lock, nothing evicted. A null entry remembers a failed load.
using HitRigClipMap = ExactNameTable<std::shared_ptr<const XAnimV14>>;

// The clip of `name`: the cached one, or loaded through `load_xanim_by_name`
// and stored. A failed load is stored as null and its error handed back this
// once; later requests answer a null clip without an error, so the caller
// reports each failure once.
fs::XAnimResult hitrig_part_by_name(HitRigClipMap& clips, const fs::AssetSource& source, std::string_view name);

// The facts of the file "xanim/{name}" when it exists (none when it is
// damaged), else of the source's own anim; none when neither gives them.
std::optional<XAnimInfo> xanim_info_by_name(const fs::AssetSource& source, std::string_view name);

// Stores the length in ms of every name whose anim is found the same way,
// replacing earlier values; the others are left out without a message.
void fill_xanim_lengths(const std::set<std::string>& names, const fs::AssetSource& source,
                        std::map<std::string, std::uint32_t, std::less<>>& lengths);

}  // namespace brov::world
