#pragma once
// The two CoD4 asset sources. A CoD4 install keeps most of its data in
// fastfile zones and the rest in iwd archives and loose files:
//   - `Cod4FileSource`, the combined source of a level: the raw files of the
//     loaded zones together with a file set over the CoD4 search directories;
//   - `Cod4ZoneSource`, the animation set-up's source of the assets a level
//     keeps from its zones; the only source that answers `xanim_by_name` and
//     `xmodel_by_name` itself.
// Both report `Cod4` and list a directory by filtering their `list_files`.
//
// Raw-file names match when they have the same length and are equal after
// ASCII case folding; no path normalisation is applied, so "maps\mp\a.gsc"
// and "maps/mp/a.gsc" are different names. Lookups walk the lists linearly;
// every read returns a fresh copy.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "fs/asset_source.h"
#include "fs/file_set.h"

namespace brov::cod4 {

// One raw file of a loaded zone, viewing the zone's own bytes.
struct ZoneRawFile {
    std::string_view name;
    std::span<const std::uint8_t> bytes;
};

// What the CoD4 sources see of a loaded zone: its raw files in zone order.
class ZoneRawFiles {
public:
    virtual ~ZoneRawFiles() = default;
    virtual std::size_t raw_file_count() const = 0;
    // `index` below `raw_file_count()`.
    virtual ZoneRawFile raw_file(std::size_t index) const = 0;
};

// Same length and equal after ASCII case folding.
bool raw_file_name_matches(std::string_view a, std::string_view b);

class Cod4FileSource final : public fs::AssetSource {
public:
    // `files` is mounted over the CoD4 search directories; `files_first` is
    // set when a mod folder is in use, and the file set then serves before
    // the zones.
    Cod4FileSource(std::unique_ptr<fs::FileSet> files, bool files_first);

    GameKind game_kind() const override { return GameKind::Cod4; }
    // With `files_first` the file set (64 MiB cap, marking), then the zones
    // from the last added to the first; else the zones, then the file set.
    std::optional<std::vector<std::uint8_t>> read_file(std::string_view path) const override;
    // A zone raw file, else the file set, whatever `files_first` says.
    bool has_file(std::string_view path) const override;
    // The file set's listing and the zones' raw files (lower-cased) below
    // the directory with the extension, sorted, each name once.
    std::vector<std::string> list_files(std::string_view dir, std::string_view extension) const override;
    std::vector<std::string> list_dir(std::string_view dir, std::string_view extension) const override;
    fs::AssetStore& asset_store() const override { return asset_store_; }
    // None: the zones' models and animations are the zone source's; this
    // source's callers read them from their files.
    std::optional<fs::XAnimResult> xanim_by_name(std::string_view name) const override;
    std::optional<fs::XModelResult> xmodel_by_name(std::string_view name) const override;

    // Inserts after every zone of a lower or equal priority, so of equal
    // priorities the later added serves; empties the asset store, whose
    // assets the new zone may shadow.
    void add_zone(std::shared_ptr<const ZoneRawFiles> zone, std::uint8_t priority);
    // `add_zone` with the last entry's priority (0 when there is none).
    void add_zone_last(std::shared_ptr<const ZoneRawFiles> zone);

    fs::FileSet& files() const { return *files_; }
    bool files_first() const { return files_first_; }
    std::size_t zone_count() const { return zones_.size(); }

private:
    struct ZoneEntry {
        std::shared_ptr<const ZoneRawFiles> zone;
        std::uint32_t insertion = 0;
        std::uint8_t priority = 0;
    };
    std::optional<ZoneRawFile> find_raw_file(std::string_view name) const;

    std::vector<ZoneEntry> zones_;  // ascending priority
    std::unique_ptr<fs::FileSet> files_;
    mutable fs::AssetStore asset_store_;
    std::uint32_t zones_added_ = 0;
    bool files_first_ = false;
};

struct Cod4Install;

// The level's file source: the file set over the install's search folders
// (`file_search_dirs_cod4`, mounted by `open_iwd_archives_cod4`, whose
// error it returns), no zones yet, and the file set first exactly when a mod
// is in use.
Result<std::unique_ptr<Cod4FileSource>> build_file_source_cod4(const Cod4Install& install);

class Cod4ZoneSource final : public fs::AssetSource {
public:
    using RawFileMap = std::unordered_map<std::string, std::vector<std::uint8_t>>;

    // The raw files of the kept zones, and the kept animations and models by
    // name (found ignoring ASCII case).
    Cod4ZoneSource(RawFileMap raw_files, HashedNameMap<std::shared_ptr<const world::XAnimV14>> xanims,
                   HashedNameMap<std::shared_ptr<const world::XModelV14>> xmodels);

    GameKind game_kind() const override { return GameKind::Cod4; }
    // The first raw file, in the map's iteration order, whose name matches.
    std::optional<std::vector<std::uint8_t>> read_file(std::string_view path) const override;
    bool has_file(std::string_view path) const override;
    // Every raw file below the directory with the extension, lower-cased and
    // sorted; names differing only in case are both listed.
    std::vector<std::string> list_files(std::string_view dir, std::string_view extension) const override;
    std::vector<std::string> list_dir(std::string_view dir, std::string_view extension) const override;
    fs::AssetStore& asset_store() const override { return asset_store_; }
    // The kept record, or "no zone holds xanim {}" / "no zone holds xmodel {}".
    std::optional<fs::XAnimResult> xanim_by_name(std::string_view name) const override;
    std::optional<fs::XModelResult> xmodel_by_name(std::string_view name) const override;

private:
    RawFileMap raw_files_;
    HashedNameMap<std::shared_ptr<const world::XAnimV14>> xanims_;
    HashedNameMap<std::shared_ptr<const world::XModelV14>> xmodels_;
    mutable fs::AssetStore asset_store_;
};

}  // namespace brov::cod4
