// Reads arbitrary text as lines of model, tag and key texts: strips model
// prefixes, builds hit rig keys and finds tags on a synthetic rig, reads an
// entity's model name, and spawns a turret whose weapon file is the whole
// input. None of it may fail for any text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/hitrig.h"
#include "game/link_tag.h"
#include "game/link_testing.h"
#include "game/turret_spawn.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_model_names {

namespace {

namespace game = brov::game;

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty() && out.size() < 8) {
        const std::size_t end = text.find('\n');
        out.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> lines = lines_of(text);
    while (lines.size() < 3) lines.emplace_back();
    const std::string_view model = lines[0], tag = lines[1], attached = lines[2];

    game::testing::LinkFixture fx(brov::game::RULES_COD1_1_1);
    fx.source->add("body", {{"tag_origin"}, {"tag_aim", 0, {1, 0, 0}}, {"Tag_Butt", 1, {-4, 0, 0}}});
    fx.source->add("gun", {{"tag_gunroot"}, {"tag_flash", 0, {2, 0, 0}}});
    (void)game::strip_xmodel_prefix(model);
    const game::HitRigKey key{game::strip_xmodel_prefix(model),
                              {{"gun", std::string(tag)}, {std::string(attached), std::nullopt}},
                              static_cast<std::uint8_t>(size)};
    (void)game::hit_rig_key_text(key);
    if (const auto rig = game::build_hit_rig(fx.host->assets.hit_rigs, *fx.source, game::HitRigKey{"body", key.attachments, 0})) {
        (void)game::rig_find_tag(fx.host->assets.hit_rigs, *fx.source, key, *rig, tag);
        (void)game::rig_find_tag(fx.host->assets.hit_rigs, *fx.source, key, *rig, attached);
    }
    const brov::game::entity::EntityHandle e = fx.entity_with(model);
    (void)game::entity_xmodel_name(*fx.host, fx.ctx, e);
    fx.source->put("weapons/mp/w", std::string(text));
    fx.services.turret_info = game::TurretInfo{};
    if (!game::spawn_turret_entity(*fx.host, fx.ctx, e, "w", {})) __builtin_trap();
    return 0;
}

}  // namespace brov_fuzz_model_names
