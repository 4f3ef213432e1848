// Runs one model file reader on arbitrary bytes: the first byte picks the
// reader (the xmodel descriptor, its header, the format choice, the parts
// file with the marker from the second byte, or the surfaces file), the
// rest is the file.
#include <cstddef>
#include <cstdint>
#include <span>

#include "world/xmodel.h"
#include "world/xmodel_load.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> input(data, size);
    const std::span<const std::uint8_t> file = input.subspan(1);
    switch (data[0] % 5) {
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
