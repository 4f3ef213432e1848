#include "fs/asset_source.h"

#include <algorithm>
#include <atomic>
#include <shared_mutex>
#include <thread>

#include "base/laps.h"
#include "fs/read.h"

namespace brov::fs {

namespace {

// The thread's access log; released when the thread ends.
thread_local SharedAccessLog thread_access_log;

std::string_view trim_trailing_slashes(std::string_view dir) {
    while (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
    return dir;
}

struct ModelFormatRegistry {
    std::shared_mutex mutex;
    std::vector<std::shared_ptr<const ModelFormat>> formats;
};

ModelFormatRegistry& model_format_registry() {
    static ModelFormatRegistry registry;
    return registry;
}

}  // namespace

// ---------------------------------------------------------------------------
// The interface's defaults.

std::vector<std::string> AssetSource::list_dir(std::string_view dir, std::string_view extension) const {
    return filter_direct_children(list_files(dir, extension), dir);
}

std::optional<XAnimResult> AssetSource::xanim_by_name(std::string_view) const { return std::nullopt; }
std::optional<XModelResult> AssetSource::xmodel_by_name(std::string_view) const { return std::nullopt; }

std::vector<std::string> filter_direct_children(std::vector<std::string> paths, std::string_view dir) {
    std::size_t skip = trim_trailing_slashes(dir).size();
    std::erase_if(paths, [&](const std::string& path) {
        std::string_view rest = std::string_view(path).substr(std::min(skip, path.size()));
        while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
        return rest.find('/') != std::string_view::npos;
    });
    return paths;
}

std::vector<std::string> retain_with_suffix(std::vector<std::string> texts, std::string_view suffix) {
    std::erase_if(texts, [&](const std::string& text) { return !text.ends_with(suffix); });
    return texts;
}

std::vector<std::string> list_files_by_extension(const FileSet& fs, std::string_view dir, std::string_view extension) {
    std::string ext = fold_name(extension);
    std::string_view trimmed = trim_trailing_slashes(dir);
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

AssetStore& FileSetSource::asset_store() const { return files_->asset_store; }

// ---------------------------------------------------------------------------
// The access log.

void AccessLog::append(std::string path) {
    std::lock_guard lock(mutex_);
    paths_.push_back(std::move(path));
}

void AccessLog::append_all(std::span<const std::string> paths) {
    std::lock_guard lock(mutex_);
    paths_.insert(paths_.end(), paths.begin(), paths.end());
}

std::vector<std::string> AccessLog::paths() const {
    std::lock_guard lock(mutex_);
    return paths_;
}

SharedAccessLog install_access_log(SharedAccessLog log) { return std::exchange(thread_access_log, std::move(log)); }

void restore_access_log(SharedAccessLog saved) { thread_access_log = std::move(saved); }

SharedAccessLog current_access_log() { return thread_access_log; }

void note_file_access(std::string_view path) {
    if (thread_access_log) thread_access_log->append(std::string(path));
}

void record_file_access(AccessLog& log, std::span<const std::string> paths) { log.append_all(paths); }

// ---------------------------------------------------------------------------
// Models.

void register_model_format(std::shared_ptr<const ModelFormat> format) {
    if (!format) return;
    ModelFormatRegistry& registry = model_format_registry();
    std::unique_lock lock(registry.mutex);
    std::uint16_t version = format->version();
    for (const auto& known : registry.formats)
        if (known->version() == version) return;
    registry.formats.push_back(std::move(format));
}

Result<std::vector<std::uint8_t>> read_xmodel_file(const AssetSource& source, std::string_view name) {
    std::string path = "xmodel/" + std::string(name);
    std::optional<std::vector<std::uint8_t>> bytes = source.read_file(path);
    if (!bytes) return make_error("{} not found in pk3s", path);
    return std::move(*bytes);
}

Result<std::shared_ptr<const ModelFormat>> parse_xmodel_descriptor(std::span<const std::uint8_t> descriptor) {
    if (descriptor.size() < 2) return make_error("xmodel descriptor too short for a version");
    auto version = static_cast<std::uint16_t>(descriptor[0] | (descriptor[1] << 8));
    ModelFormatRegistry& registry = model_format_registry();
    std::shared_lock lock(registry.mutex);
    for (const auto& format : registry.formats)
        if (format->version() == version) return format;
    return make_error("unsupported xmodel version {}", version);
}

XModelResult read_via_asset_source(const AssetSource& source, std::string_view name) {
    if (std::optional<XModelResult> own = source.xmodel_by_name(name)) return std::move(*own);
    std::vector<std::uint8_t> descriptor = BROV_TRY(read_xmodel_file(source, name));
    std::shared_ptr<const ModelFormat> format = BROV_TRY(parse_xmodel_descriptor(descriptor));
    return format->load_by_name(source, descriptor);
}

XModelResult read_game_file_forward(const AssetSource& source, std::string_view name) {
    return read_via_asset_source(source, name);
}

std::vector<XModelResult> load_models_serial(std::span<const std::string> names, const AssetSource& source) {
    std::vector<XModelResult> out;
    out.reserve(names.size());
    for (const std::string& name : names) out.push_back(read_via_asset_source(source, name));
    return out;
}

namespace {

// One worker: claims names from the shared counter until none is left,
// with the caller's access log installed for the time it works.
std::vector<std::pair<std::size_t, XModelResult>> load_models_worker(std::span<const std::string> names,
                                                                     const AssetSource& source,
                                                                     std::atomic<std::size_t>& next,
                                                                     const SharedAccessLog& log) {
    AccessLogGuard guard(log);
    std::vector<std::pair<std::size_t, XModelResult>> mine;
    for (;;) {
        std::size_t index = next.fetch_add(1, std::memory_order_relaxed);
        if (index >= names.size()) break;
        mine.emplace_back(index, read_via_asset_source(source, names[index]));
    }
    return mine;
}

}  // namespace

std::vector<XModelResult> load_models(std::span<const std::string> names, const AssetSource& source,
                                      unsigned hardware_threads) {
    std::size_t workers = std::min<std::size_t>(std::max(hardware_threads, 1u), names.size());
    if (workers <= 1) return load_models_serial(names, source);
    SharedAccessLog log = current_access_log();
    std::atomic<std::size_t> next{0};
    return fan_out_scoped<XModelResult>(
        workers, [&](std::size_t) { return load_models_worker(names, source, next, log); }, names.size());
}

std::vector<XModelResult> load_models(std::span<const std::string> names, const AssetSource& source) {
    return load_models(names, source, std::thread::hardware_concurrency());
}

// ---------------------------------------------------------------------------
// The entity side.

std::shared_ptr<const world::XModelV14> entity_asset_model(const EntityAssetRequest& request) {
    constexpr std::string_view PREFIX = "xmodel/";
    if (!request.files || request.path.size() < PREFIX.size() || !request.path.starts_with(PREFIX)) return nullptr;
    FileSetSource source(*request.files);
    XModelResult model = read_via_asset_source(source, std::string_view(request.path).substr(PREFIX.size()));
    if (!model) return nullptr;
    return std::move(*model);
}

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

std::shared_ptr<const AssetSource> take_thread_asset_source() { return std::move(thread_asset_source); }

void restore_thread_asset_source(std::shared_ptr<const AssetSource> saved) {
    std::shared_ptr<const AssetSource> released = std::move(thread_asset_source);
    thread_asset_source = std::move(saved);
}

}  // namespace brov::fs
