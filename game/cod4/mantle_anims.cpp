/*
 * Builds one list of root motion from ten named anims and hands back the same pointer whenever
 * equal content is built again, so callers can compare lists by pointer. The entries are built
 * before the store is locked, which keeps that work from holding up readers of the current list. A
 * missing name returns before the store is touched. Otherwise the list is found or added under the
 * lock, then made current under a second hold of it.
 */
#include "game/cod4/mantle_anims.h"

#include <mutex>
#include <optional>
#include <vector>

#include "base/internal_error.h"
#include "base/log.h"

namespace brov::game::cod4 {

namespace {

constexpr std::string_view MANTLE_TARGET_COD4 = "brov_cod4::pmove::mantle";

// Lists live as long as the process: the store only grows, by distinct lists.
struct MantleInternStore {
    std::mutex mutex;
    std::vector<std::shared_ptr<const MantleAnimListCod4>> lists;
    std::shared_ptr<const MantleAnimListCod4> current;
};

MantleInternStore& mantle_intern_store() {
    static MantleInternStore store;
    return store;
}

// The first match in zone order wins, so a later duplicate is ignored. The pointer leads into the
// zone's own vector and is good only while that vector is unchanged.
const brov::cod4::assets::model::XAnim* find_mantle_xanim(std::span<const brov::cod4::ZoneAssets* const> zones,
                                                          std::string_view name) {
    for (const brov::cod4::ZoneAssets* zone : zones) {
        for (const brov::cod4::assets::model::XAnim& anim : zone->kept.xanims) {
            if (anim.name == name) return &anim;
        }
    }
    return nullptr;
}

}  // namespace

const brov::cod4::MantleAnimCod4& MantleAnimListCod4::entry(std::int32_t number) const {
    // Checked before the cast, which would turn -1 into a huge index.
    if (number < 0) internal_error("mantle anim number below 0");
    return at(entries_, static_cast<std::size_t>(number));
}

std::int32_t MantleAnimListCod4::duration_ms(std::int32_t number) const { return entry(number).duration_ms; }

math::Vec3 MantleAnimListCod4::mantle_anim_lookup_cod4(std::int32_t number, float fraction) const {
    return brov::cod4::mantle_anim_lookup_cod4(entry(number), fraction);
}

std::shared_ptr<const MantleAnimListCod4> intern_mantle_data(std::span<const brov::cod4::ZoneAssets* const> zones) {
    std::array<brov::cod4::MantleAnimCod4, MANTLE_ANIM_COUNT_COD4> entries{};
    for (std::size_t i = 0; i < MANTLE_ANIM_NAMES_COD4.size(); ++i) {
        const brov::cod4::assets::model::XAnim* anim = find_mantle_xanim(zones, MANTLE_ANIM_NAMES_COD4[i]);
        if (anim == nullptr) {
            log::warn(MANTLE_TARGET_COD4, "cod4: no mantle: {}", MANTLE_ANIM_NAMES_COD4[i]);
            return nullptr;
        }
        // Names count from 0 and entries from 1: "mp_mantle_up_57" at index 0 fills entry 1, and
        // entry 0 keeps its zeros.
        entries[i + 1] = brov::cod4::build_mantle_entry_cod4(*anim);
    }
    MantleInternStore& store = mantle_intern_store();
    std::shared_ptr<const MantleAnimListCod4> result;
    {
        // The search and the push share one lock, so two loads with equal entries cannot both add
        // a list.
        const std::lock_guard<std::mutex> lock(store.mutex);
        for (const std::shared_ptr<const MantleAnimListCod4>& list : store.lists) {
            if (list->entries() == entries) {
                result = list;
                break;
            }
        }
        if (!result) {
            // Made before the push, so a failed allocation leaves the store as it was.
            auto made = std::make_shared<const MantleAnimListCod4>(std::move(entries));
            store.lists.push_back(made);
            result = std::move(made);
        }
    }
    {
        // A list found again becomes current too. When two loads overlap, the last to get here
        // decides the current list.
        const std::lock_guard<std::mutex> lock(store.mutex);
        store.current = result;
    }
    return result;
}

std::shared_ptr<const MantleAnimListCod4> current_mantle_anims_cod4() {
    MantleInternStore& store = mantle_intern_store();
    const std::lock_guard<std::mutex> lock(store.mutex);
    return store.current;
}

}  // namespace brov::game::cod4
