#pragma once
// The one interface through which loaders read game data by name, whatever
// holds it: the mounted file set of CoD1, UO and CoD2, or a CoD4 source that
// puts zone raw files beside the iwds. A loader is handed an `AssetSource`
// and never learns which kind it reads.
//
// Beside it every thread may carry an access log: a shared list of the game
// paths read while it is installed. A load step installs the log of what it
// builds (with `AccessLogGuard`), reads through any source, and its owner
// later knows which files the product came from. Reads through the file set
// feed it.
//
// Absence is none everywhere; only the by-name model and animation lookups
// carry error values. Models are loaded by `world/xmodel_load.h`.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/game_kind.h"
#include "fs/file_set.h"

// The model and animation records belong to the model readers of the world
// layer; sources only hand them out, shared and immutable.
namespace brov::world {
struct XModelV14;
struct XAnimV14;
}  // namespace brov::world

namespace brov::fs {


using XModelResult = Result<std::shared_ptr<const world::XModelV14>>;
using XAnimResult = Result<std::shared_ptr<const world::XAnimV14>>;

// Every operation takes the source by shared reference and may run on
// several threads at once; the only state that changes during reads (the
// asset store, archive caches and flags) has its own lock or is atomic.
class AssetSource {
public:
    virtual ~AssetSource() = default;

    virtual GameKind game_kind() const = 0;
    // The file's bytes, or none.
    virtual std::optional<std::vector<std::uint8_t>> read_file(std::string_view path) const = 0;
    virtual bool has_file(std::string_view path) const = 0;
    // Every file below `dir`, at any depth, whose path ends with `extension`, sorted.
    virtual std::vector<std::string> list_files(std::string_view dir, std::string_view extension) const = 0;
    // The files directly in `dir` that end with `extension`; a source
    // without its own listing keeps those of `list_files` with no "/" after
    // the directory (`filter_direct_children`).
    virtual std::vector<std::string> list_dir(std::string_view dir, std::string_view extension) const = 0;
    // The source's typed asset store (lock inside).
    virtual AssetStore& asset_store() const = 0;
    // An animation or model the source holds itself, an error, or none,
    // which tells the caller to read the asset's file instead.
    virtual std::optional<XAnimResult> xanim_by_name(std::string_view name) const = 0;
    virtual std::optional<XModelResult> xmodel_by_name(std::string_view name) const = 0;
};

// The `list_dir` of a source without its own listing, over a given listing: each path whose text after
// the directory (trailing "/" removed) and any "/" that follows holds no "/".
std::vector<std::string> filter_direct_children(std::vector<std::string> paths, std::string_view dir);

// Keeps, in order, the texts that end with `suffix` byte for byte (an empty
// suffix keeps all).
std::vector<std::string> retain_with_suffix(std::vector<std::string> texts, std::string_view suffix);

// The file set's `list_files`: the extension lower-cased (ASCII), trailing
// "/" dropped from the directory and the rest lower-cased as the prefix
// ("maps/mp/"; empty for none), then the sorted game paths below it that end
// with the extension (a plain suffix: "gsc" matches "a.gsc").
std::vector<std::string> list_files_by_extension(const FileSet& fs, std::string_view dir, std::string_view extension);

// The file set as a source: `Cod2` when it mounted iwds, else `Cod1`; reads
// with the 64 MiB cap, marking archives; `list_dir` is the file set's own
// directory listing. The file set outlives the source (or is shared by it).
class FileSetSource final : public AssetSource {
public:
    explicit FileSetSource(FileSet& files) : files_(&files) {}
    explicit FileSetSource(std::shared_ptr<FileSet> files) : owner_(std::move(files)), files_(owner_.get()) {}

    GameKind game_kind() const override;
    std::optional<std::vector<std::uint8_t>> read_file(std::string_view path) const override;
    bool has_file(std::string_view path) const override;
    std::vector<std::string> list_files(std::string_view dir, std::string_view extension) const override;
    std::vector<std::string> list_dir(std::string_view dir, std::string_view extension) const override;
    AssetStore& asset_store() const override;
    // None: the file set holds no parsed assets, so models and animations
    // are read from their files.
    std::optional<XAnimResult> xanim_by_name(std::string_view name) const override;
    std::optional<XModelResult> xmodel_by_name(std::string_view name) const override;

    FileSet& files() const { return *files_; }

private:
    std::shared_ptr<FileSet> owner_;
    FileSet* files_;
};

// ---------------------------------------------------------------------------
// The thread's access log.

// Game paths behind a lock, shared by reference counting; only appended to.
class AccessLog {
public:
    void append(std::string path);
    void append_all(std::span<const std::string> paths);
    // A copy of the paths in the order their appends took the lock.
    std::vector<std::string> paths() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> paths_;
};

using SharedAccessLog = std::shared_ptr<AccessLog>;

// Puts `log` (or none) into the thread's slot and returns what it held.
SharedAccessLog install_access_log(SharedAccessLog log);
// Puts the saved value back into the thread's slot, releasing what was there.
void restore_access_log(SharedAccessLog saved);
// A new shared reference to the thread's log, or null.
SharedAccessLog current_access_log();
// The thread's asset source: installs `source` and returns what the slot
// held (possibly none).
std::shared_ptr<const AssetSource> set_thread_asset_source(std::shared_ptr<const AssetSource> source);
// Takes the thread's asset source out, leaving the slot empty.
std::shared_ptr<const AssetSource> take_thread_asset_source();
// Puts a saved source back, releasing what the slot held.
void restore_thread_asset_source(std::shared_ptr<const AssetSource> saved);
// Appends a copy of `path` to the thread's log; nothing without one.
void note_file_access(std::string_view path);
// Appends copies of all `paths`, in order.
void record_file_access(AccessLog& log, std::span<const std::string> paths);

// Installs a log for one load step; the previous slot value is back when the
// guard ends, also when the step fails. Guards nest.
class AccessLogGuard {
public:
    explicit AccessLogGuard(SharedAccessLog log) : saved_(install_access_log(std::move(log))) {}
    ~AccessLogGuard() { restore_access_log(std::move(saved_)); }
    AccessLogGuard(const AccessLogGuard&) = delete;
    AccessLogGuard& operator=(const AccessLogGuard&) = delete;

private:
    SharedAccessLog saved_;
};

}  // namespace brov::fs
