/*
 * Builds a level's player anim tables on first demand and caches them, with the list of anim
 * names, in the host state's motion record. A source has to be stored first; the name list asks
 * for the tables itself, so its callers need not build them. The last two functions cache nothing
 * and work only on what they are handed.
 */
#include "game/cod4/player_anim_tables.h"

#include <limits>
#include <utility>

#include "base/log.h"

namespace brov::game::cod4 {

namespace {

constexpr std::uint32_t PLAYER_ANIM_NAME_END_COD4 = 512;

}  // namespace

// The four fields change together. A tried flag left on would keep the new set from being built,
// and old names would outlive their tables. Pointers and references handed out earlier must not be
// used after this call, since the record gives up its share of what they point to.
void keep_player_anim_source_cod4(HostState& state, std::shared_ptr<const fs::AssetSource> source) {
    ClientMotionCod4& motion = state.motion;
    motion.player_anim_source = std::move(source);
    motion.player_anims.reset();
    motion.player_anims_tried = false;
    motion.anim_names.reset();
}

const anim::PlayerAnimScript* ensure_player_anims_cod4(HostState& state) {
    ClientMotionCod4& motion = state.motion;
    if (!motion.player_anims_tried) {
        // Set before the build, so a failure counts as a try too and later calls return null
        // without reading the files again.
        motion.player_anims_tried = true;
        // Without a set the level setup has already said so.
        if (motion.player_anim_source) {
            Result<anim::PlayerAnimScript> built = anim::load_player_anim_script(*motion.player_anim_source);
            if (built) {
                motion.player_anims = std::make_shared<const anim::PlayerAnimScript>(std::move(*built));
            } else {
                log::warn(COMBAT_TARGET_COD4, "cod4 hit poses: {:#}", built.error());
            }
        }
    }
    return motion.player_anims.get();
}

const std::vector<std::string>& player_anim_names_cod4(HostState& state) {
    // Gives the function something to return a reference to while there is no list.
    static const std::vector<std::string> none;
    ClientMotionCod4& motion = state.motion;
    // An empty list counts as not collected, so it is tried again on the next call.
    if (!motion.anim_names || motion.anim_names->empty()) {
        if (const anim::PlayerAnimScript* tables = ensure_player_anims_cod4(state)) {
            motion.anim_names = std::make_shared<const std::vector<std::string>>(
                collect_anim_names(*tables, 0, PLAYER_ANIM_NAME_END_COD4));
        }
    }
    return motion.anim_names ? *motion.anim_names : none;
}

std::vector<std::string> collect_anim_names(const anim::PlayerAnimScript& tables, std::uint32_t first,
                                            std::uint32_t end) {
    std::vector<std::string> names;
    const std::vector<std::uint32_t>& order = tables.numbering.order;
    for (std::uint32_t n = first; n < end && n < order.size(); ++n) {
        const std::uint32_t node = order[n];
        // Stops instead of skipping, which keeps entry i equal to anim number first + i. A gap at
        // number 2 ends a list from 0 after two names.
        if (node >= tables.tree.nodes.size() || tables.tree.nodes[node].name.empty()) break;
        names.push_back(tables.tree.nodes[node].name);
    }
    return names;
}

PlayerAnimContextCod4 player_anim_context_cod4(const HostState& state, const anim::PlayerAnimScript* tables,
                                               std::int32_t weapon) {
    PlayerAnimContextCod4 context;
    context.script = tables;
    const std::vector<WeaponDefCod4>& rows = state.weapon_table.records;
    if (weapon >= 0 && static_cast<std::size_t>(weapon) < rows.size()) {
        const std::uint32_t weapon_class = rows[static_cast<std::size_t>(weapon)].weapon_class;
        // Clamped, not cut to the low byte: class 900 becomes 255, where a bare cast would give
        // 132, the number of another class.
        context.weapon_class = weapon_class < std::numeric_limits<std::uint8_t>::max()
                                   ? static_cast<std::uint8_t>(weapon_class)
                                   : std::numeric_limits<std::uint8_t>::max();
    }
    return context;
}

}  // namespace brov::game::cod4
