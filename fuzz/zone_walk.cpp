// Walks arbitrary bytes as a CoD4 zone. The first byte picks the mode: bit 0
// clear, the rest is a whole fastfile opened from a memory file; set, the
// rest is an inflated image read through the memory stream behind a valid
// XFile header whose blocks are large enough for any layout; bit 1 is the
// keep flag; bit 2 walks the zone as a map's (bulk data kept, a zone with
// unresolved references refused). A zone may fail in any way its readers
// name, but may never raise an internal error, and a map zone that walks
// has nothing unresolved. Every animation a zone keeps is decoded, and
// what decodes is sampled at three points of its clip and converted into a
// shared clip. A kept zone with one graphics world and one clip map also
// goes through the map build.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "base/internal_error.h"
#include "cod4/collision/collision_world.h"
#include "cod4/map_zone.h"
#include "cod4/walk.h"
#include "cod4/xanimcalc.h"
#include "cod4/zone.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_zone_walk {

namespace {

constexpr std::uint32_t BLOCK_BYTES = 0x01000000;

brov::Result<brov::cod4::FastfileHeader> open_memory_file(std::span<const std::uint8_t> bytes) {
    const int fd = ::memfd_create("zone_walk", MFD_CLOEXEC);
    if (fd < 0) __builtin_trap();
    brov::UniqueFd owned(fd);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) __builtin_trap();
        done += static_cast<std::size_t>(n);
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) __builtin_trap();
    return brov::cod4::open_fastfile_fd(brov::UniqueFd(owned.release()), "fuzz.ff");
}

brov::Result<brov::cod4::FastfileHeader> open_image(std::span<const std::uint8_t> rest) {
    std::vector<std::uint8_t> image;
    const auto put = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) image.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put(static_cast<std::uint32_t>(rest.size()));
    put(0);
    for (int b = 0; b < 9; ++b) put(BLOCK_BYTES);
    image.insert(image.end(), rest.begin(), rest.end());
    return brov::cod4::read_zone_header(std::make_unique<brov::cod4::MemoryZoneStream>(std::move(image)));
}

// Decoded tracks hold one track of each kind per bone; sampling with every
// bone mapped stays inside the sums.
void check_anims(const brov::cod4::ZoneAssets& zone) {
    for (const auto& anim : zone.kept.xanims) {
        auto tracks = brov::cod4::decode_xanim_keys(zone, anim);
        if (!tracks) continue;
        const std::size_t bones = tracks->bone_names.size();
        if (tracks->rotations.size() != bones || tracks->translations.size() != bones) __builtin_trap();
        std::vector<std::pair<std::uint8_t, std::uint32_t>> map;
        for (std::size_t i = 0; i < bones; ++i) map.emplace_back(1, static_cast<std::uint32_t>(i));
        std::vector<brov::world::DObjPose> sums(bones);
        for (const float x : {0.0f, 0.37f, 1.0f}) brov::cod4::sample_xanim_cod4(*tracks, map, x, 0.5f, sums);
        const auto clip = brov::cod4::xanim_clip_from_tracks(zone.script_strings, anim, *tracks);
        if (clip.parts.size() != bones) __builtin_trap();
    }
}

// A zone with one clip map builds its collision world or fails cleanly; a
// built world answers a fixed set of traces and point queries.
void exercise_collision_world(const brov::cod4::ZoneAssets& zone) {
    namespace c = brov::cod4::collision;
    if (zone.kept.clip_maps.size() + zone.kept.clip_maps_sp.size() != 1) return;
    auto built = c::build_collision_world_cod4(zone, {});
    if (!built) return;
    const c::CollisionWorldCod4& world = **built;
    using brov::math::Vec3;
    const Vec3 points[] = {{0, 0, 0}, {64, 64, 64}, {-100, 30, 8}, {1e6f, -1e6f, 0.5f}};
    const Vec3 boxes[][2] = {{{0, 0, 0}, {0, 0, 0}}, {{-15, -15, 0}, {15, 15, 70}}};
    for (const Vec3& a : points) {
        (void)world.clipmap_point_contents(a);
        for (const Vec3& b : points) {
            for (const auto& box : boxes) {
                (void)world.clipmap_trace_box(a, b, box[0], box[1], world.clip_world_default_mask());
                for (std::uint64_t m = 1; m < world.submodels.size() && m < 3; ++m) {
                    (void)c::trace_placed_model_cod4(world, {m, 5, {8, 8, 8}, {10, 90, 0}}, a, b, box[0], box[1], 1);
                    (void)c::submodel_point_contents_cod4(world, m, a);
                }
            }
            brov::world::ClipTraceResult record;
            (void)c::trace_static_models_cod4(world.static_shapes, world.static_tree, a, b, 0xFFFFFFFFu, record);
        }
    }
}

// The map build refuses or builds, never more.
void build_map(const brov::cod4::ZoneAssets& zone) {
    if (zone.kept.gfx_worlds.size() != 1 || zone.kept.clip_maps.size() + zone.kept.clip_maps_sp.size() != 1) return;
    (void)brov::cod4::build_map_cod4(zone);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    brov::set_internal_error_hook([](std::string_view, std::string_view) {});
    if (size == 0 || size > (std::size_t{1} << 24)) return 0;
    const std::uint8_t mode = data[0];
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    auto header = (mode & 1) == 0 ? open_memory_file(rest) : open_image(rest);
    if (!header) return 0;
    if ((mode & 4) != 0) {
        auto walked = brov::cod4::walk_map_zone(std::move(*header), "mp_fuzz");
        if (walked && !walked->missing.empty()) __builtin_trap();
        if (walked) build_map(*walked);
        return 0;
    }
    const bool keep = (mode & 2) != 0;
    auto walked = brov::cod4::walk_zone_assets_srv(std::move(*header), keep);
    if (!walked) return 0;
    check_anims(*walked);
    if (keep) {
        exercise_collision_world(*walked);
        build_map(*walked);
    }
    return 0;
}

}  // namespace brov_fuzz_zone_walk
