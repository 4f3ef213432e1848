/*
 * Turns a model name into a joined model, its bones or its bounds. The leading version of the
 * descriptor file picks a format, the built-in one first and then the locked registry, and that
 * format reads the remaining files through the caller's source. The built-in format parses the
 * bones, settles their model-space places and only then moves skinned vertices and collision onto
 * them, so that order must hold. Batch loads run the single-model path on several threads that
 * share a counter and the caller's access log, and hand back results in the order of the names.
 */
#include "world/xmodel_load.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <shared_mutex>
#include <thread>

#include "base/byte_cursor.h"
#include "base/laps.h"

namespace brov::world {

namespace {

// Shared between threads: lookups and the count take the mutex shared, registration takes it
// exclusively.
struct ModelFormatRegistry {
    std::shared_mutex mutex;
    std::vector<std::shared_ptr<const ModelFormat>> formats;
};

ModelFormatRegistry& model_format_registry() {
    // A function-local static is built on first use and its construction is thread-safe, so a
    // format may be registered even during static initialisation.
    static ModelFormatRegistry registry;
    return registry;
}

// The error carries the full path, folder included, so a caller can pass it on without saying
// which of the model's files was absent.
Result<std::vector<std::uint8_t>> read_named_file(const fs::AssetSource& source, std::string path) {
    std::optional<std::vector<std::uint8_t>> bytes = source.read_file(path);
    if (!bytes) return make_error("{} not found in pk3s", path);
    return std::move(*bytes);
}

// The error of a later LOD's file, named after the LOD.
Error lod_error(const std::string& lod, const Error& error) { return make_error("LOD {}: {}", lod, error.message()); }

math::Vec3 add(const math::Vec3& a, const math::Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

// Rotation comes first, about the bone's own origin; translating first would swing the bone's
// offset around the model origin as well.
math::Vec3 bone_to_model(const ModelBone& bone, const math::Vec3& v) {
    return add(math::rotate_by_quat(bone.world_rotation, v), bone.world_translation);
}

// For models whose LOD 0 name ends in '4': the parts file leaves some rest
// translations cleared, so every bone joined to another by a skinned vertex
// is placed where the two weights' positions agree on average, walking each
// connected group from its lowest bone.
void rebuild_rest_positions(std::vector<ModelBone>& bones, const std::vector<SurfaceV14>& surfaces) {
    // Running total of the model-space vectors from one bone's origin to another's, one vector per
    // vertex weight that joins the two.
    struct Edge {
        math::Vec3 sum{};
        std::uint32_t count = 0;
    };
    // The ordered key keeps all edges that leave one bone next to each other, so lower_bound({c,
    // 0}) finds the first and a forward scan finds the rest.
    std::map<std::pair<std::size_t, std::size_t>, Edge> edges;
    const std::size_t bone_count = bones.size();
    for (const SurfaceV14& surface : surfaces) {
        for (const VertexV14& vertex : surface.vertices) {
            const VertexWeight& first = vertex.weights.front();
            const std::size_t a = first.bone;
            // Guards the indexing below. The vertex is not forgiven: convert_surface later fails
            // the load over the same first bone.
            if (a >= bone_count) continue;
            // Rotated but not translated, since the translations are what is being solved. Both
            // weights describe one point, so Ta + pa = Tb + pb, and the step from a to b is pa -
            // pb, which is d.
            const math::Vec3 pa = math::rotate_by_quat(bones[a].world_rotation, first.offset);
            for (std::size_t w = 1; w < vertex.weights.size(); ++w) {
                const std::size_t b = vertex.weights[w].bone;
                if (b >= bone_count) continue;
                const math::Vec3 d = math::sub(pa, math::rotate_by_quat(bones[b].world_rotation, vertex.weights[w].offset));
                Edge& ab = edges[{a, b}];
                // Inserting into a std::map leaves references valid, so ab survives this second
                // lookup. Storing both directions lets the walk cross the pair from either end.
                Edge& ba = edges[{b, a}];
                for (int i = 0; i < 3; ++i) {
                    ab.sum[i] += d[i];
                    ba.sum[i] += -d[i];
                }
                ++ab.count;
                ++ba.count;
            }
        }
    }
    std::vector<bool> visited(bone_count, false);
    std::vector<std::size_t> stack;
    // Rising order makes the lowest bone of each connected group its anchor: it keeps its
    // translation and the others are placed relative to it.
    for (std::size_t r = 0; r < bone_count; ++r) {
        if (visited[r]) continue;
        auto from = edges.lower_bound({r, 0});
        // A bone with no edge is skipped and keeps the translation from the parts file.
        if (from == edges.end() || from->first.first != r) continue;
        visited[r] = true;
        stack.push_back(r);
        while (!stack.empty()) {
            const std::size_t c = stack.back();
            stack.pop_back();
            for (auto it = edges.lower_bound({c, 0}); it != edges.end() && it->first.first == c; ++it) {
                const std::size_t o = it->first.second;
                // The first settled neighbour to reach a bone decides its place; further edges to
                // it are ignored, which also ends the walk on cycles.
                if (visited[o]) continue;
                const float n = static_cast<float>(it->second.count);
                // The summed steps divided by their count give the mean step, added to a bone that
                // is already settled. With c at (5, 0, 0) and a mean of (0, 0, 2), o lands at (5,
                // 0, 2). Only the model-space translation changes; local_translation stays as
                // read.
                for (int i = 0; i < 3; ++i)
                    bones[o].world_translation[i] = it->second.sum[i] / n + bones[c].world_translation[i];
                visited[o] = true;
                stack.push_back(o);
            }
        }
    }
}

// Skins one parsed surface onto the finished bones. The number j serves as the stored index and in
// the error texts.
Result<ModelSurface> convert_surface(const SurfaceV14& surface, const std::vector<ModelBone>& bones, std::size_t j) {
    ModelSurface out;
    out.index = j;
    out.indices = surface.indices;
    out.vertices.reserve(surface.vertices.size());
    std::vector<BoneWeight> pairs;
    for (const VertexV14& vertex : surface.vertices) {
        // The stored first weight, not the heaviest one, gives position and normal, so it is taken
        // before the pairs are sorted. The reader promises at least one weight per vertex.
        const VertexWeight& w0 = vertex.weights.front();
        if (w0.bone >= bones.size()) return make_error("surface {} vertex references bone {} out of range", j, w0.bone);
        const ModelBone& bone = bones[w0.bone];
        SkinnedVertex v;
        v.position = bone_to_model(bone, w0.offset);
        v.normal = math::rotate_by_quat(bone.world_rotation, vertex.normal);
        v.uv = vertex.uv;
        pairs.clear();
        for (const VertexWeight& w : vertex.weights) pairs.push_back({w.bone, w.weight});
        sort_weights_heaviest_first(pairs);
        const std::size_t kept = std::min<std::size_t>(4, pairs.size());
        // Negative zero is the exact neutral start for a float sum: adding it changes no value,
        // not even the sign of a zero.
        float sum = -0.0f;
        for (std::size_t k = 0; k < kept; ++k) sum += pairs[k].weight;
        // Rescales the kept weights to add up to about 1: 0.4, 0.25, 0.2 and 0.1 sum to 0.95, so
        // each is multiplied by 1 / 0.95. A zero, negative or NaN sum fails the test and gives
        // scale 0 instead of a division.
        const float scale = sum > 0.0f ? 1.0f / sum : 0.0f;
        for (std::size_t k = 0; k < kept; ++k) {
            // Runs on the kept pairs only, so a bone above 255 that falls outside the heaviest
            // four does not fail the surface.
            if (pairs[k].bone > 0xFF) return make_error("surface {} bone id {} does not fit u8", j, pairs[k].bone);
            // The heaviest bone takes the lowest byte: bones 3, 1, 2 in that order pack to
            // 0x00020103.
            v.bones |= pairs[k].bone << (8 * k);
            v.weights[k] = pairs[k].weight * scale;
        }
        out.vertices.push_back(v);
    }
    return out;
}

// Takes the stored surfaces by value so that their triangle lists can be moved out and transformed
// in place.
Result<std::vector<ModelCollisionSurface>> move_collision(std::vector<CollisionSurfaceV14> stored,
                                                          const std::vector<ModelBone>& bones) {
    std::vector<ModelCollisionSurface> out;
    out.reserve(stored.size());
    for (CollisionSurfaceV14& s : stored) {
        // A negative number is tested before the cast to an unsigned index. One bad surface fails
        // the whole model.
        if (s.bone < 0 || static_cast<std::size_t>(s.bone) >= bones.size())
            return make_error("collision surface references bone {} out of range", s.bone);
        const ModelBone& bone = bones[static_cast<std::size_t>(s.bone)];
        ModelCollisionSurface surface;
        surface.triangles = std::move(s.triangles);
        for (CollisionTriangle& t : surface.triangles) {
            t.p0 = bone_to_model(bone, t.p0);
            t.p1 = bone_to_model(bone, t.p1);
            t.p2 = bone_to_model(bone, t.p2);
        }
        for (int i = 0; i < 3; ++i) {
            // The box is only widened, never rotated or translated, so unlike the triangles it
            // keeps the numbers it was stored with.
            surface.mins[i] = s.mins[i] + -0.001f;
            surface.maxs[i] = s.maxs[i] + 0.001f;
        }
        surface.bone = static_cast<std::uint64_t>(s.bone);
        // Clears bits 2, 15 and 29 and passes the others through.
        surface.contents = s.contents & 0xDFFF7FFBu;
        surface.flags = s.flags;
        out.push_back(std::move(surface));
    }
    return out;
}

class Cod1ModelFormat final : public ModelFormat {
public:
    std::uint16_t version() const override { return 14; }

    XModelResult load_by_name(const fs::AssetSource& source, std::span<const std::uint8_t> descriptor) const override {
        XModelDescriptor desc = BROV_TRY(read_xmodel(descriptor));
        // A reference into the first LOD entry, whose name is moved away in the loop below, so
        // base must not be used once that loop has begun. The reader's error for a descriptor
        // without LODs makes front() valid.
        const std::string& base = desc.lods.front().name;
        const std::vector<std::uint8_t> parts_file = BROV_TRY(read_named_file(source, "xmodelparts/" + base));
        std::vector<std::vector<std::uint8_t>> surfs_files;
        surfs_files.reserve(desc.lods.size());
        // All files are fetched before any is parsed, so a missing file of a later LOD is reported
        // ahead of damage in LOD 0.
        for (const LodEntry& lod : desc.lods) surfs_files.push_back(BROV_TRY(read_named_file(source, "xmodelsurfs/" + lod.name)));

        auto model = std::make_shared<XModelV14>();
        model->name = base;
        const auto marker = static_cast<std::uint8_t>(base.back());
        model->bones = BROV_TRY(read_xmodel_parts(parts_file, marker));
        std::vector<SurfaceV14> lod0 = BROV_TRY(read_xmodel_surfs(surfs_files.front()));
        // Must come before the first convert_surface and move_collision, which bake
        // world_translation into their points. Only LOD 0's surfaces take part, yet the moved
        // bones serve every LOD.
        if (marker == '4') rebuild_rest_positions(model->bones, lod0);

        for (std::size_t i = 0; i < desc.lods.size(); ++i) {
            LodEntry& entry = desc.lods[i];
            std::vector<SurfaceV14> parsed;
            // LOD 0 was parsed above for the rebuild, where a parse error is returned without a
            // LOD prefix; parse errors of later LODs get one here.
            if (i == 0) {
                parsed = std::move(lod0);
            } else {
                Result<std::vector<SurfaceV14>> r = read_xmodel_surfs(surfs_files[i]);
                if (!r) return lod_error(entry.name, r.error());
                parsed = std::move(*r);
            }
            ModelLod lod;
            lod.surfaces.reserve(parsed.size());
            for (std::size_t j = 0; j < parsed.size(); ++j) {
                Result<ModelSurface> converted = convert_surface(parsed[j], model->bones, j);
                if (!converted) return lod_error(entry.name, converted.error());
                lod.surfaces.push_back(std::move(*converted));
            }
            // Surfaces and materials are paired by position, so the counts must agree.
            if (lod.surfaces.size() != entry.materials.size())
                return make_error("LOD {}: surface count {} does not match material count {}", entry.name,
                                  lod.surfaces.size(), entry.materials.size());
            lod.name = std::move(entry.name);
            lod.materials = std::move(entry.materials);
            lod.distance = entry.distance;
            model->lods.push_back(std::move(lod));
        }
        model->collision = BROV_TRY(move_collision(std::move(desc.collision), model->bones));
        return std::shared_ptr<const XModelV14>(std::move(model));
    }

    // Stops after the parts file. For a name ending in '4' the translations are therefore those of
    // read_xmodel_parts, without the rebuild that load_by_name derives from the surfaces.
    Result<std::vector<ModelBone>> parse(const fs::AssetSource& source,
                                         std::span<const std::uint8_t> descriptor) const override {
        XModelDescriptor desc = BROV_TRY(read_xmodel(descriptor));
        const std::string base = std::move(desc.lods.front().name);
        const std::vector<std::uint8_t> parts_file = BROV_TRY(read_named_file(source, "xmodelparts/" + base));
        return read_xmodel_parts(parts_file, static_cast<std::uint8_t>(base.back()));
    }

    std::optional<ModelBounds> read_header(std::span<const std::uint8_t> descriptor) const override {
        return read_xmodel_header_cod1(descriptor);
    }
};

}  // namespace

// Returns the same object on each call, so callers may compare the pointers.
const std::shared_ptr<const ModelFormat>& cod1_model_format() {
    static const std::shared_ptr<const ModelFormat> format = std::make_shared<Cod1ModelFormat>();
    return format;
}

void register_model_format(std::shared_ptr<const ModelFormat> format) {
    if (!format) return;
    ModelFormatRegistry& registry = model_format_registry();
    // The exclusive lock spans both the search and the insertion; otherwise two threads could each
    // find the version absent and both add it.
    std::unique_lock lock(registry.mutex);
    std::uint16_t version = format->version();
    for (const auto& known : registry.formats)
        if (known->version() == version) return;
    registry.formats.push_back(std::move(format));
}

std::size_t registered_model_format_count() {
    ModelFormatRegistry& registry = model_format_registry();
    std::shared_lock lock(registry.mutex);
    return registry.formats.size();
}

Result<std::vector<std::uint8_t>> read_xmodel_file(const fs::AssetSource& source, std::string_view name) {
    return read_named_file(source, "xmodel/" + std::string(name));
}

Result<std::shared_ptr<const ModelFormat>> parse_xmodel_descriptor(std::span<const std::uint8_t> descriptor) {
    // The version read below takes two bytes, so this length check has to precede it.
    if (descriptor.size() < 2) return make_error("xmodel descriptor too short for a version");
    auto version = ByteCursor::load_u16(descriptor.data());
    // Answered without taking the lock. A registered format that also claims this version is never
    // chosen.
    if (version == cod1_model_format()->version()) return cod1_model_format();
    ModelFormatRegistry& registry = model_format_registry();
    std::shared_lock lock(registry.mutex);
    for (const auto& format : registry.formats)
        if (format->version() == version) return format;
    return make_error("unsupported xmodel version {}", version);
}

XModelResult read_via_asset_source(const fs::AssetSource& source, std::string_view name) {
    // An empty optional means the source has no say and the files are tried. An error inside it is
    // an answer, returned as it is with no fallback to files.
    if (std::optional<XModelResult> own = source.xmodel_by_name(name)) return std::move(*own);
    std::vector<std::uint8_t> descriptor = BROV_TRY(read_xmodel_file(source, name));
    std::shared_ptr<const ModelFormat> format = BROV_TRY(parse_xmodel_descriptor(descriptor));
    return format->load_by_name(source, descriptor);
}

XModelResult read_game_file_forward(const fs::AssetSource& source, std::string_view name) {
    return read_via_asset_source(source, name);
}

Result<std::vector<ModelBone>> load_xmodel_bones(const fs::AssetSource& source, std::string_view name) {
    if (std::optional<XModelResult> own = source.xmodel_by_name(name)) {
        std::shared_ptr<const XModelV14> model = BROV_TRY(std::move(*own));
        // The held model is shared and const, so its bones are copied out.
        return model->bones;
    }
    std::vector<std::uint8_t> descriptor = BROV_TRY(read_xmodel_file(source, name));
    std::shared_ptr<const ModelFormat> format = BROV_TRY(parse_xmodel_descriptor(descriptor));
    return format->parse(source, descriptor);
}

std::optional<ModelBounds> open_xmodel(const fs::AssetSource& source, std::string_view name) {
    const std::optional<std::vector<std::uint8_t>> descriptor = source.read_file("xmodel/" + std::string(name));
    if (!descriptor) return std::nullopt;
    // The error text is dropped here: this path answers only with bounds or none.
    Result<std::shared_ptr<const ModelFormat>> format = parse_xmodel_descriptor(*descriptor);
    if (!format) return std::nullopt;
    return (*format)->read_header(*descriptor);
}

std::optional<ModelBounds> load_xmodel_by_path(std::shared_ptr<const fs::AssetSource> source, fs::FileSet* files,
                                               std::string_view path) {
    constexpr std::string_view PREFIX = "xmodel/";
    // Put the caller's source back however this scope ends.
    struct Restore {
        // Filled by the swap in the initialiser, before the argument checks, so the early returns
        // below put the previous source back too.
        std::shared_ptr<const fs::AssetSource> previous;
        ~Restore() { fs::restore_thread_asset_source(std::move(previous)); }
    } restore{fs::set_thread_asset_source(std::move(source))};
    // The null test guards the dereference below, and the prefix test guards the substr.
    if (files == nullptr || !path.starts_with(PREFIX)) return std::nullopt;
    const fs::FileSetSource file_source(*files);
    return open_xmodel(file_source, path.substr(PREFIX.size()));
}

std::vector<XModelResult> load_models_serial(std::span<const std::string> names, const fs::AssetSource& source) {
    std::vector<XModelResult> out;
    out.reserve(names.size());
    for (const std::string& name : names) out.push_back(read_via_asset_source(source, name));
    return out;
}

namespace {

// One worker: claims names from the shared counter until none is left,
// with the caller's access log installed for the time it works.
std::vector<std::pair<std::size_t, XModelResult>> load_models_worker(std::span<const std::string> names,
                                                                     const fs::AssetSource& source,
                                                                     std::atomic<std::size_t>& next,
                                                                     const fs::SharedAccessLog& log) {
    fs::AccessLogGuard guard(log);
    std::vector<std::pair<std::size_t, XModelResult>> mine;
    for (;;) {
        // The atomic increment alone gives each index to one worker; relaxed order is enough
        // because no other data is published through the counter. Every worker overshoots once:
        // with 26 names and 4 workers the final claims are 26 to 29.
        std::size_t index = next.fetch_add(1, std::memory_order_relaxed);
        if (index >= names.size()) break;
        // The index travels with the result so that the lists of all workers can be merged back
        // into the order of the names.
        mine.emplace_back(index, read_via_asset_source(source, names[index]));
    }
    return mine;
}

}  // namespace

std::vector<XModelResult> load_models(std::span<const std::string> names, const fs::AssetSource& source,
                                      unsigned hardware_threads) {
    // Never more workers than names: 8 threads and 3 names give 3. No names give 0, which takes
    // the serial path and returns an empty list.
    std::size_t workers = std::min<std::size_t>(std::max(hardware_threads, 1u), names.size());
    if (workers <= 1) return load_models_serial(names, source);
    // Fetched on the calling thread, where the log is installed; each worker then installs it on
    // its own.
    fs::SharedAccessLog log = fs::current_access_log();
    std::atomic<std::size_t> next{0};
    // The lambda refers to next and log on this frame, so the workers have to finish before this
    // function returns.
    return fan_out_scoped<XModelResult>(
        workers, [&](std::size_t) { return load_models_worker(names, source, next, log); }, names.size());
}

std::vector<XModelResult> load_models(std::span<const std::string> names, const fs::AssetSource& source) {
    // The standard allows hardware_concurrency to return 0 when the count is unknown; the overload
    // treats that as 1.
    return load_models(names, source, std::thread::hardware_concurrency());
}

// ---------------------------------------------------------------------------
// The entity side.

std::shared_ptr<const XModelV14> entity_asset_model(const EntityAssetRequest& request) {
    constexpr std::string_view PREFIX = "xmodel/";
    // The null test comes before the dereference below. A path of just the prefix passes and asks
    // for an empty name.
    if (!request.files || request.path.size() < PREFIX.size() || !request.path.starts_with(PREFIX)) return nullptr;
    fs::FileSetSource source(*request.files);
    XModelResult model = read_via_asset_source(source, std::string_view(request.path).substr(PREFIX.size()));
    if (!model) return nullptr;
    return std::move(*model);
}

}  // namespace brov::world
