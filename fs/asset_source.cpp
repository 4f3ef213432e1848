/*
 * Lists, filters and reads game files through a file set, and keeps two per-thread slots: the log
 * that collects accessed paths and the current asset source. The file set source forwards its
 * calls to the set it wraps. Each slot is used as a swap: installing hands back the previous
 * value, which the caller keeps and later passes to the matching restore.
 */
#include "fs/asset_source.h"

#include <algorithm>

#include "fs/read.h"

namespace brov::fs {

namespace {

// The thread's access log; released when the thread ends.
thread_local SharedAccessLog thread_access_log;

// "maps//" becomes "maps", and "/" becomes empty, which the callers treat as the root.
std::string_view trim_trailing_slashes(std::string_view dir) {
    while (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
    return dir;
}

}  // namespace

// Uses only the length of `dir`, so the paths must already lie under it. With "maps/mp/",
// "maps/mp/a.gsc" leaves "a.gsc" and stays, while "maps/mp/x/b.gsc" leaves "x/b.gsc" and goes.
std::vector<std::string> filter_direct_children(std::vector<std::string> paths, std::string_view dir) {
    std::size_t skip = trim_trailing_slashes(dir).size();
    std::erase_if(paths, [&](const std::string& path) {
        // The `min` is needed because `substr` throws when it starts past the end. A path shorter
        // than `dir` leaves nothing and is kept.
        std::string_view rest = std::string_view(path).substr(std::min(skip, path.size()));
        while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
        return rest.find('/') != std::string_view::npos;
    });
    return paths;
}

// Compares letter case exactly, so the caller folds the suffix first. An empty suffix keeps every
// text.
std::vector<std::string> retain_with_suffix(std::vector<std::string> texts, std::string_view suffix) {
    std::erase_if(texts, [&](const std::string& text) { return !text.ends_with(suffix); });
    return texts;
}

std::vector<std::string> list_files_by_extension(const FileSet& fs, std::string_view dir, std::string_view extension) {
    std::string ext = fold_name(extension);
    std::string_view trimmed = trim_trailing_slashes(dir);
    // The closing slash keeps "maps" from also matching "maps2/a". The root gets an empty prefix,
    // as a lone "/" would ask for paths that begin with a slash.
    std::string prefix = trimmed.empty() ? std::string() : fold_name(trimmed) + "/";
    return retain_with_suffix(list_game_files(fs, prefix), ext);
}

// ---------------------------------------------------------------------------
// The file set as a source.

GameKind FileSetSource::game_kind() const { return files_->iwd ? GameKind::Cod2 : GameKind::Cod1; }

std::optional<std::vector<std::uint8_t>> FileSetSource::read_file(std::string_view path) const {
    return read_game_file_capped(*files_, path);
}

bool FileSetSource::has_file(std::string_view path) const { return pk3_has_file(*files_, path); }

std::vector<std::string> FileSetSource::list_files(std::string_view dir, std::string_view extension) const {
    return list_files_by_extension(*files_, dir, extension);
}

std::vector<std::string> FileSetSource::list_dir(std::string_view dir, std::string_view extension) const {
    return list_dir_entries(*files_, dir, extension);
}

// The store belongs to the file set, so sources over the same set share their cached assets.
AssetStore& FileSetSource::asset_store() const { return files_->asset_store; }

std::optional<XAnimResult> FileSetSource::xanim_by_name(std::string_view) const { return std::nullopt; }
std::optional<XModelResult> FileSetSource::xmodel_by_name(std::string_view) const { return std::nullopt; }

// ---------------------------------------------------------------------------
// The access log.

void AccessLog::append(std::string path) {
    std::lock_guard lock(mutex_);
    paths_.push_back(std::move(path));
}

// Takes the lock once for the whole batch, so paths from other threads cannot land in the middle
// of it.
void AccessLog::append_all(std::span<const std::string> paths) {
    std::lock_guard lock(mutex_);
    paths_.insert(paths_.end(), paths.begin(), paths.end());
}

// Returns a copy made under the lock, which later appends do not change.
std::vector<std::string> AccessLog::paths() const {
    std::lock_guard lock(mutex_);
    return paths_;
}

SharedAccessLog install_access_log(SharedAccessLog log) { return std::exchange(thread_access_log, std::move(log)); }

void restore_access_log(SharedAccessLog saved) { thread_access_log = std::move(saved); }

SharedAccessLog current_access_log() { return thread_access_log; }

// Does nothing on a thread with no log installed, and then builds no string either.
void note_file_access(std::string_view path) {
    if (thread_access_log) thread_access_log->append(std::string(path));
}

// Writes to the log it is given, not to the calling thread's.
void record_file_access(AccessLog& log, std::span<const std::string> paths) { log.append_all(paths); }

}  // namespace brov::fs

namespace brov::fs {

namespace {
thread_local std::shared_ptr<const AssetSource> thread_asset_source;
}  // namespace

std::shared_ptr<const AssetSource> set_thread_asset_source(std::shared_ptr<const AssetSource> source) {
    std::shared_ptr<const AssetSource> previous = std::move(thread_asset_source);
    thread_asset_source = std::move(source);
    return previous;
}

// Moving out of the slot leaves it null, so the thread has no source afterwards.
std::shared_ptr<const AssetSource> take_thread_asset_source() { return std::move(thread_asset_source); }

void restore_thread_asset_source(std::shared_ptr<const AssetSource> saved) {
    // Holds the old source until the function ends. If this was its last owner, its destructor
    // runs only once the slot has its new value.
    std::shared_ptr<const AssetSource> released = std::move(thread_asset_source);
    thread_asset_source = std::move(saved);
}

}  // namespace brov::fs
