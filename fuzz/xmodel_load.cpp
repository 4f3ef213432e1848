// Loads a model, whole and bones only, from arbitrary bytes cut into three
// in-memory files: two little-endian u16 lengths (cut to what is left) give
// the descriptor and the parts file, the remainder is every LOD's surfaces
// file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "cod2/model.h"
#include "fs/asset_source_testing.h"
#include "world/xmodel_load.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_xmodel_load {

namespace {

class CutSource final : public brov::fs::testing::MemorySource {
public:
    std::vector<std::uint8_t> descriptor, parts, surfs;
    std::optional<std::vector<std::uint8_t>> read_file(std::string_view path) const override {
        if (path == "xmodel/fuzz") return descriptor;
        if (path.starts_with("xmodelparts/")) return parts;
        if (path.starts_with("xmodelsurfs/")) return surfs;
        return std::nullopt;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool registered = (brov::cod2::register_model_format_cod2(), true);
    (void)registered;
    if (size < 4) return 0;
    const std::span<const std::uint8_t> rest(data + 4, size - 4);
    const std::size_t first = std::min<std::size_t>(rest.size(), data[0] | (data[1] << 8));
    const std::size_t second = std::min<std::size_t>(rest.size() - first, data[2] | (data[3] << 8));
    CutSource source;
    source.descriptor.assign(rest.begin(), rest.begin() + first);
    source.parts.assign(rest.begin() + first, rest.begin() + first + second);
    source.surfs.assign(rest.begin() + first + second, rest.end());
    const auto model = brov::world::read_via_asset_source(source, "fuzz");
    const auto bones = brov::world::load_xmodel_bones(source, "fuzz");
    if (model) {
        // A whole model holds the bones the bones-only load gives.
        if (!bones || bones->size() != (*model)->bones.size()) __builtin_trap();
        for (const auto& c : (*model)->collision)
            if (c.bone >= (*model)->bones.size()) __builtin_trap();
    }
    (void)brov::world::open_xmodel(source, "fuzz");
    return 0;
}

}  // namespace brov_fuzz_xmodel_load
