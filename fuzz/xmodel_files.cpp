// Runs one model file reader on arbitrary bytes: the first byte picks the
// reader (the xmodel descriptor, its header, the format choice, the parts
// file with the marker from the second byte, the surfaces file, or CoD2's
// parts file, surfaces file and descriptor), the rest is the file. The CoD2
// descriptor finds a one-bone parts file under any name.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "cod2/xmodel.h"
#include "fs/asset_source_testing.h"
#include "world/xmodel.h"
#include "world/xmodel_load.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_xmodel_files {

namespace {

class OneBoneParts final : public brov::fs::testing::MemorySource {
public:
    std::optional<std::vector<std::uint8_t>> read_file(std::string_view path) const override {
        if (!path.starts_with("xmodelparts/")) return std::nullopt;
        // Version 20, no children, one root "b", classification 0.
        return std::vector<std::uint8_t>{20, 0, 0, 0, 1, 0, 'b', 0, 0};
    }
};

void check_cod2_surfs(const brov::cod2::Cod2XModelSurfs& surfs) {
    for (const auto& s : surfs.surfaces) {
        for (const auto& t : s.triangles)
            for (std::uint16_t i : t)
                if (i >= s.vertices.size()) __builtin_trap();
        if (s.rigid != (s.bone >= 0)) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> input(data, size);
    const std::span<const std::uint8_t> file = input.subspan(1);
    switch (data[0] % 8) {
        case 0:
            (void)brov::world::read_xmodel(file);
            break;
        case 1:
            if (const auto bounds = brov::world::read_xmodel_header_cod1(file); bounds && size < 27) __builtin_trap();
            break;
        case 2:
            (void)brov::world::parse_xmodel_descriptor(file);
            break;
        case 3:
            if (!file.empty()) (void)brov::world::read_xmodel_parts(file.subspan(1), file[0]);
            break;
        case 5:
            if (const auto parts = brov::cod2::parse_xmodel_parts_cod2(file)) {
                if (parts->bones.size() > 127 || parts->root_count > parts->bones.size()) __builtin_trap();
                for (std::size_t i = parts->root_count; i < parts->bones.size(); ++i)
                    if (parts->bones[i].parent >= i) __builtin_trap();
            }
            break;
        case 6:
            if (const auto surfs = brov::cod2::parse_xmodel_surfs_cod2(file)) check_cod2_surfs(*surfs);
            break;
        case 7:
            if (const auto d = brov::cod2::load_xmodel_cod2(OneBoneParts(), file)) {
                if (d->hit_boxes.size() != d->parts_bones.size() || d->lods[0].name.empty()) __builtin_trap();
            }
            break;
        default:
            if (const auto surfaces = brov::world::read_xmodel_surfs(file)) {
                for (const auto& s : *surfaces) {
                    if (s.indices.size() % 3 != 0) __builtin_trap();
                    for (std::uint16_t i : s.indices)
                        if (i >= s.vertices.size()) __builtin_trap();
                    for (const auto& v : s.vertices)
                        if (v.weights.empty()) __builtin_trap();
                }
            }
            break;
    }
    return 0;
}

}  // namespace brov_fuzz_xmodel_files
