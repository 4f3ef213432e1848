/*
 * Serves file reads, existence checks and listings from the raw files of zones, in one source
 * joined with a mounted file set. The builder mounts the search directories first; zones are then
 * added to a list ordered by priority, and reads walk that list from its end, so placement decides
 * which zone serves a name. Single-name lookups share one comparison, and listings take zone names
 * through one folding filter.
 */
#include "cod4/sources.h"

#include <algorithm>

#include "base/internal_error.h"
#include "cod4/install.h"
#include "fs/read.h"

namespace brov::cod4 {

namespace {

std::string_view trim_trailing_slashes(std::string_view dir) {
    while (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
    return dir;
}

// The listing filter of both sources: a folded prefix ("maps/mp/", empty
// for none) and a folded extension.
struct RawFileFilter {
    std::string prefix;
    std::string extension;

    RawFileFilter(std::string_view dir, std::string_view ext) : extension(fold_name(ext)) {
        std::string_view trimmed = trim_trailing_slashes(dir);
        // The added slash keeps sibling folders out: "maps/mp" and "maps/mp/" both become
        // "maps/mp/", which "maps/mpx/a.gsc" does not start with. A directory of "" or "/" leaves
        // the prefix empty, and then no name is refused for its folder.
        if (!trimmed.empty()) prefix = fold_name(trimmed) + "/";
    }
    // The folded name when it passes.
    std::optional<std::string> take(std::string_view name) const {
        std::string folded = fold_name(name);
        if (!folded.starts_with(prefix) || !folded.ends_with(extension)) return std::nullopt;
        return folded;
    }
};

std::vector<std::uint8_t> copy_of(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace

bool raw_file_name_matches(std::string_view a, std::string_view b) {
    return a.size() == b.size() && equal_folded(a, b);
}

// ---------------------------------------------------------------------------
// The combined source.

Cod4FileSource::Cod4FileSource(std::unique_ptr<fs::FileSet> files, bool files_first)
    : files_(std::move(files)), files_first_(files_first) {
    if (!files_) internal_error("a CoD4 file source needs a file set");
}

Result<std::unique_ptr<Cod4FileSource>> build_file_source_cod4(const Cod4Install& install) {
    const std::vector<std::filesystem::path> dirs = file_search_dirs_cod4(install);
    // The first directory is passed apart from the rest, so the list must not be empty here; with
    // a single directory the span is empty. The span views `dirs`, which therefore has to outlive
    // the call.
    std::unique_ptr<fs::FileSet> files =
        BROV_TRY(open_iwd_archives_cod4(dirs.front(), std::span<const std::filesystem::path>(dirs).subspan(1)));
    return std::make_unique<Cod4FileSource>(std::move(files), install.mod_name.has_value());
}

std::optional<ZoneRawFile> Cod4FileSource::find_raw_file(std::string_view name) const {
    // Entries of priorities 2, 2, 5 are asked as 5, then the later 2, then the earlier 2; the
    // first match ends the search.
    for (auto entry = zones_.rbegin(); entry != zones_.rend(); ++entry) {
        const ZoneRawFiles& zone = *entry->zone;
        for (std::size_t i = 0, n = zone.raw_file_count(); i < n; ++i) {
            ZoneRawFile raw = zone.raw_file(i);
            if (raw_file_name_matches(raw.name, name)) return raw;
        }
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> Cod4FileSource::read_file(std::string_view path) const {
    // A miss in the file set is not final: control goes on to the zones, and the last line then
    // returns none rather than asking the file set again.
    if (files_first_)
        if (auto bytes = fs::read_game_file_capped(*files_, path)) return bytes;
    if (std::optional<ZoneRawFile> raw = find_raw_file(path)) return copy_of(raw->bytes);
    if (!files_first_) return fs::read_game_file_capped(*files_, path);
    return std::nullopt;
}

bool Cod4FileSource::has_file(std::string_view path) const {
    return find_raw_file(path).has_value() || fs::pk3_has_file(*files_, path);
}

std::vector<std::string> Cod4FileSource::list_files(std::string_view dir, std::string_view extension) const {
    RawFileFilter filter(dir, extension);
    std::vector<std::string> out = fs::list_files_by_extension(*files_, dir, extension);
    for (auto entry = zones_.rbegin(); entry != zones_.rend(); ++entry) {
        const ZoneRawFiles& zone = *entry->zone;
        for (std::size_t i = 0, n = zone.raw_file_count(); i < n; ++i)
            if (std::optional<std::string> name = filter.take(zone.raw_file(i).name)) out.push_back(std::move(*name));
    }
    // `unique` drops adjacent equals only, so the sort must come first. A name held by both an
    // archive and a zone then comes out once.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::vector<std::string> Cod4FileSource::list_dir(std::string_view dir, std::string_view extension) const {
    return fs::filter_direct_children(list_files(dir, extension), dir);
}

std::optional<fs::XAnimResult> Cod4FileSource::xanim_by_name(std::string_view) const { return std::nullopt; }
std::optional<fs::XModelResult> Cod4FileSource::xmodel_by_name(std::string_view) const { return std::nullopt; }

void Cod4FileSource::add_zone(std::shared_ptr<const ZoneRawFiles> zone, std::uint8_t priority) {
    if (!zone) internal_error("a null zone added to the CoD4 file source");
    // `upper_bound` stops at the first greater priority: adding 2 to 2, 5 gives index 1, so the
    // new entry lands between them and is asked before the older 2.
    auto at = std::upper_bound(zones_.begin(), zones_.end(), priority,
                               [](std::uint8_t p, const ZoneEntry& entry) { return p < entry.priority; });
    zones_.insert(at, ZoneEntry{std::move(zone), zones_added_, priority});
    ++zones_added_;
    // Callers reach the store through `asset_store()`, so it is emptied under its own mutex; a
    // caller already holding that mutex must not add a zone.
    std::lock_guard lock(asset_store_.mutex);
    asset_store_.assets.clear();
}

void Cod4FileSource::add_zone_last(std::shared_ptr<const ZoneRawFiles> zone) {
    std::uint8_t priority = zones_.empty() ? 0 : zones_.back().priority;
    add_zone(std::move(zone), priority);
}

// ---------------------------------------------------------------------------
// The zone source.

Cod4ZoneSource::Cod4ZoneSource(RawFileMap raw_files, HashedNameMap<std::shared_ptr<const world::XAnimV14>> xanims,
                               HashedNameMap<std::shared_ptr<const world::XModelV14>> xmodels)
    : raw_files_(std::move(raw_files)), xanims_(std::move(xanims)), xmodels_(std::move(xmodels)) {}

std::optional<std::vector<std::uint8_t>> Cod4ZoneSource::read_file(std::string_view path) const {
    // The keys keep their own spelling, so a map lookup by `path` would miss a name that differs
    // in case; the walk compares folded names instead.
    for (const auto& [name, bytes] : raw_files_)
        if (raw_file_name_matches(name, path)) return bytes;
    return std::nullopt;
}

bool Cod4ZoneSource::has_file(std::string_view path) const {
    for (const auto& [name, bytes] : raw_files_)
        if (raw_file_name_matches(name, path)) return true;
    return false;
}

std::vector<std::string> Cod4ZoneSource::list_files(std::string_view dir, std::string_view extension) const {
    RawFileFilter filter(dir, extension);
    std::vector<std::string> out;
    for (const auto& [name, bytes] : raw_files_)
        if (std::optional<std::string> folded = filter.take(name)) out.push_back(std::move(*folded));
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> Cod4ZoneSource::list_dir(std::string_view dir, std::string_view extension) const {
    return fs::filter_direct_children(list_files(dir, extension), dir);
}

std::optional<fs::XAnimResult> Cod4ZoneSource::xanim_by_name(std::string_view name) const {
    // `in_place` builds the inner result directly, so the outer optional is engaged on both paths
    // and an unknown name shows as an error inside it. The combined source's empty optional means
    // instead that it does not answer at all.
    if (const auto* found = xanims_.find(name)) return std::optional<fs::XAnimResult>(std::in_place, *found);
    return std::optional<fs::XAnimResult>(std::in_place, make_error("no zone holds xanim {}", name));
}

std::optional<fs::XModelResult> Cod4ZoneSource::xmodel_by_name(std::string_view name) const {
    if (const auto* found = xmodels_.find(name)) return std::optional<fs::XModelResult>(std::in_place, *found);
    return std::optional<fs::XModelResult>(std::in_place, make_error("no zone holds xmodel {}", name));
}

}  // namespace brov::cod4
