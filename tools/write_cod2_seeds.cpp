// Writes CoD2 model and weapon files as seeds of the model-file, model-load
// and weapon-file fuzz targets: write_cod2_seeds <corpus directory>. Each
// seed lands in the target's own folder under a "cod2_" name.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tools/fixtures/weapon_file.h"
#include "tools/fixtures/xmodel_v20_writer.h"

namespace {

namespace tools = brov::tools;

// Turns model and weapon fixtures into fuzz inputs and saves them in one folder per target under
// the corpus root. Model files go out either singly behind a selector byte, or joined by
// load_input into one buffer whose prefix tells where each piece ends. All output passes through
// write, which creates the parent folder first, and main gathers its results into one exit code.
bool write(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return static_cast<bool>(out);
}

// Packs two lengths as 16-bit little-endian values, so each must be below 65536. For a = 300 the
// first two bytes are 0x2C and 0x01.
std::string length_prefix(std::size_t a, std::size_t b) {
    return {static_cast<char>(a & 0xFF), static_cast<char>(a >> 8), static_cast<char>(b & 0xFF),
            static_cast<char>(b >> 8)};
}

// The three files of a one-LOD model as one xmodel_load input.
std::string load_input(const tools::XModelV20Fixture& m) {
    const std::string d = tools::write_xmodel_v20(m.xmodel);
    const std::string p = tools::write_xmodel_parts_v20(m.parts);
    const std::string s = m.surfs.empty() ? std::string() : tools::write_xmodel_surfs_v20(m.surfs[0]);
    // Only the first two lengths are stored; the surface data is whatever follows them. A model
    // without surfaces therefore simply ends after the parts.
    return length_prefix(d.size(), p.size()) + d + p + s;
}

// Starts from a simple model and adds one collision entry with a single triangle in the z = 0
// plane, inside the bounds given by maxs.
tools::XModelV20Fixture with_collision() {
    tools::XModelV20Fixture m = tools::simple_xmodel_v20("c", "c2");
    tools::XModelV20CollisionSpec c;
    c.triangles = {{brov::math::Vec3{0, 0, 0}, brov::math::Vec3{1, 0, 0}, brov::math::Vec3{0, 1, 0}}};
    c.raw_rows = {{0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1, 2}};
    c.maxs = {1, 1, 1};
    m.xmodel.collision = {c};
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_cod2_seeds <corpus directory>\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    const tools::XModelV20Fixture simple = tools::simple_xmodel_v20("s", "s0");
    const tools::XModelV20Fixture skinned = tools::large_xmodel_v20("k", 4, 1, 12);
    const tools::XModelV20Fixture collision = with_collision();
    bool ok = true;
    // The compound assignment does not short-circuit, so one failed write does not stop the later
    // seeds. The first byte differs by file kind: 5 for parts, 6 for surfaces, 7 for the
    // descriptor.
    ok &= write(root / "xmodel_files/cod2_parts", "\x05" + tools::write_xmodel_parts_v20(skinned.parts));
    ok &= write(root / "xmodel_files/cod2_surfs", "\x06" + tools::write_xmodel_surfs_v20(skinned.surfs[0]));
    tools::XModelV20Spec one_bone = collision.xmodel;
    ok &= write(root / "xmodel_files/cod2_descriptor", "\x07" + tools::write_xmodel_v20(one_bone));
    ok &= write(root / "xmodel_load/cod2_simple", load_input(simple));
    ok &= write(root / "xmodel_load/cod2_skinned", load_input(skinned));
    ok &= write(root / "xmodel_load/cod2_collision", load_input(collision));
    const tools::WeaponKeys rifle{{"displayName", "Rifle"},    {"weaponType", "bullet"},
                                  {"weaponClass", "rifle"},    {"playerAnimType", "rifle"},
                                  {"fireTime", "1.2"},         {"damage", "100"},
                                  {"semiAuto", "1"},           {"minDamageRange", "0"},
                                  {"adsGunKickPitchMin", "5"}, {"parallelGlassBounce", "0.3"}};
    const tools::WeaponKeys launcher{{"weaponType", "projectile"},       {"weaponClass", "rocketlauncher"},
                                     {"projectileSpeed", "1100"},        {"destabilizationAngleMax", "10"},
                                     {"destabilizationBaseTime", "0.5"}, {"destabilizationTimeReductionRatio", "2"},
                                     {"projExplosionType", "rocket"},    {"offhandClass", "None"}};
    // Weapon seeds are the plain file text, with no selector byte or length prefix.
    ok &= write(root / "weapon_file/cod2_rifle", tools::weapon_file_text(rifle));
    ok &= write(root / "weapon_file/cod2_launcher", tools::weapon_file_text(launcher));
    if (!ok) {
        std::fprintf(stderr, "write_cod2_seeds: could not write under %s\n", root.c_str());
        return 1;
    }
    return 0;
}
