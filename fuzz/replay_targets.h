#pragma once
// The fuzz targets that the replay program holds: each target's entry point
// under its own name, in the order of the files in fuzz/.
#include <cstddef>
#include <cstdint>

namespace brov::fuzz {

struct ReplayTarget {
    const char* name;
    int (*entry)(const std::uint8_t* data, std::size_t size);
};

extern const ReplayTarget REPLAY_TARGETS[];
extern const std::size_t REPLAY_TARGET_COUNT;

}  // namespace brov::fuzz
