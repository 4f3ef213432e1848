#pragma once
// Models by name: a model name becomes its bones, its whole `XModelV14` or
// its bounds, read through the caller's `AssetSource`.
//
// The xmodel file's leading version picks the `ModelFormat` that reads it:
// version 14 (CoD1 and UO) is built in and answered before the registry is
// consulted; other games register theirs (CoD2's version 20) at start-up.
// A source may hold models itself (CoD4 zones) and answer `xmodel_by_name`
// before any file is read. Every load reads and parses its files anew; the
// caller owns what it gets. Only the registry is shared, behind its lock.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "fs/asset_source.h"
#include "world/xmodel.h"

namespace brov::world {

using fs::XModelResult;

// A model-file format, known by the 16-bit version at the start of its
// descriptor. Formats carry no data and are shared by every thread.
class ModelFormat {
public:
    virtual ~ModelFormat() = default;
    virtual std::uint16_t version() const = 0;
    // The whole model from its descriptor, reading its other files through
    // `source`.
    virtual XModelResult load_by_name(const fs::AssetSource& source, std::span<const std::uint8_t> descriptor) const = 0;
    // The model's bones alone; no surfaces are read.
    virtual Result<std::vector<ModelBone>> parse(const fs::AssetSource& source,
                                                 std::span<const std::uint8_t> descriptor) const = 0;
    virtual std::optional<ModelBounds> read_header(std::span<const std::uint8_t> descriptor) const = 0;
};

// The built-in version 14 format: the files "xmodelparts/" + LOD 0's name
// and "xmodelsurfs/" + each LOD's name joined into model space.
const std::shared_ptr<const ModelFormat>& cod1_model_format();

// Adds a format to the process-wide registry unless one of the same version
// is there already (the first stays). Any thread.
void register_model_format(std::shared_ptr<const ModelFormat> format);
// How many formats the registry holds (the built-in one not counted).
std::size_t registered_model_format_count();

// "xmodel/" + name through `read_file`; missing: "{} not found in pk3s".
Result<std::vector<std::uint8_t>> read_xmodel_file(const fs::AssetSource& source, std::string_view name);

// The format of the descriptor's leading little-endian version: the built-in
// one for 14, else the first registered one. Errors: "xmodel descriptor too
// short for a version" (under 2 bytes), "unsupported xmodel version {}".
Result<std::shared_ptr<const ModelFormat>> parse_xmodel_descriptor(std::span<const std::uint8_t> descriptor);

// One model: the source's own `xmodel_by_name` when it answers (a model or
// an error), else the descriptor file read and loaded by its format.
XModelResult read_via_asset_source(const fs::AssetSource& source, std::string_view name);
XModelResult read_game_file_forward(const fs::AssetSource& source, std::string_view name);

// As `read_via_asset_source`, keeping only the bones; a file-backed model
// reads no surfaces.
Result<std::vector<ModelBone>> load_xmodel_bones(const fs::AssetSource& source, std::string_view name);

// The bounds of "xmodel/" + name by its format's header reader; none for a
// missing file, an unknown version or a header without bounds. The source's
// own models are not asked.
std::optional<ModelBounds> open_xmodel(const fs::AssetSource& source, std::string_view name);

// `open_xmodel` of a game path "xmodel/..." (exact case) in `files`, with
// `source` installed as the thread's asset source for the call; none without
// a file set or for any other path. The thread's previous source is back on
// return.
std::optional<ModelBounds> load_xmodel_by_path(std::shared_ptr<const fs::AssetSource> source, fs::FileSet* files,
                                               std::string_view path);

// One result per name, in the names' order; a failing name gives its error
// and the others still load. With at least 2 of min(hardware threads, names)
// the names are loaded on that many scoped workers, which share the caller's
// access log; otherwise serially on the calling thread.
std::vector<XModelResult> load_models(std::span<const std::string> names, const fs::AssetSource& source);
// As above with the hardware thread count given (0 counts as 1).
std::vector<XModelResult> load_models(std::span<const std::string> names, const fs::AssetSource& source,
                                      unsigned hardware_threads);
std::vector<XModelResult> load_models_serial(std::span<const std::string> names, const fs::AssetSource& source);

// The entity side's model load.

struct EntityAssetRequest {
    fs::FileSet* files = nullptr;  // none: nothing loads
    std::string path;          // "xmodel/" + the model's name, exact case
};

// Collision of one model, moved into shared immutable arrays.
template <typename Triangle, typename Partition>
struct PropCollision {
    std::shared_ptr<const std::vector<Triangle>> triangles;
    std::size_t triangle_count = 0;
    std::shared_ptr<const std::vector<Partition>> partitions;
    std::size_t partition_count = 0;
};

// The model of the request, loaded through its file set with `log`
// installed on the thread; null when the request has no file set, its path
// does not start with "xmodel/" (exact case) or is shorter, or the load
// fails (the error is dropped).
std::shared_ptr<const XModelV14> entity_asset_model(const EntityAssetRequest& request);

template <typename Builder>
using BuiltPropCollision = std::invoke_result_t<Builder&, const XModelV14&>;
template <typename Builder>
using PropCollisionOf = PropCollision<typename BuiltPropCollision<Builder>::first_type::value_type,
                                      typename BuiltPropCollision<Builder>::second_type::value_type>;

// `entity_asset_model`, then `build_prop_collision(model)` (a pair of
// triangle and partition lists); none when it yields no triangle. The
// thread's previous log is back on return, also when a step fails.
template <typename Builder>
std::optional<PropCollisionOf<Builder>> entity_asset_load_step(fs::SharedAccessLog log, const EntityAssetRequest& request,
                                                               Builder&& build_prop_collision) {
    using Built = BuiltPropCollision<Builder>;
    using Triangles = std::vector<typename Built::first_type::value_type>;
    using Partitions = std::vector<typename Built::second_type::value_type>;
    fs::AccessLogGuard guard(std::move(log));
    std::shared_ptr<const XModelV14> model = entity_asset_model(request);
    if (!model) return std::nullopt;
    Built built = build_prop_collision(*model);
    if (built.first.empty()) return std::nullopt;
    PropCollisionOf<Builder> out;
    out.triangle_count = built.first.size();
    out.partition_count = built.second.size();
    out.triangles = std::make_shared<const Triangles>(std::move(built.first));
    out.partitions = std::make_shared<const Partitions>(std::move(built.second));
    return out;
}

}  // namespace brov::world
