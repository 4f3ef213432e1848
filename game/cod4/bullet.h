#pragma once
// One CoD4 bullet ray through the world: the first impact is damaged and
// shown, then the bullet either penetrates surfaces by the install's depth
// table (a weapon with a penetration type, unless `bullet_penetrationEnabled`
// is exactly "0"), or passes shoot-through surfaces and, for rifle bullets,
// the players it may pass at half damage per body. The trace of each
// segment comes in as a callable, so that the hit search of the level and a
// test's double serve alike; what the ray changes in the level goes through
// `BulletServicesCod4`. Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cod4/weapon_move_params.h"
#include "game/cod4/antilag.h"
#include "game/cod4/bullet_records.h"
#include "game/cod4/player_damage.h"
#include "game/entity/table.h"
#include "game/script/load.h"
#include "math/vec3.h"

namespace brov::game::cod4 {

inline constexpr std::string_view BULLET_PEN_TABLE_FILE_COD4 = "info/bullet_penetration_mp";
// The perk bit that scales the penetration depth ("specialty_bulletpenetration").
inline constexpr std::uint32_t PERK_BULLET_PENETRATION_COD4 = 0x20;
// Surface flag bits a ray reads: 0x4 no impact mark (no exit effect before
// it), 0x10 shoot-through in the simple mode.
inline constexpr std::uint32_t SURF_NO_MARK_COD4 = 0x4;
inline constexpr std::uint32_t SURF_SHOOT_THROUGH_COD4 = 0x10;
// The damage flags of a penetrating hit, and the flag that `armorPiercing`
// adds (twice its value).
inline constexpr std::int32_t DAMAGE_FLAG_PENETRATION_COD4 = 8;
// The event values of an impact and of an exit effect.
inline constexpr std::int32_t BULLET_IMPACT_FLAG_COD4 = 0;
inline constexpr std::int32_t BULLET_EXIT_FLAG_COD4 = 4;
inline constexpr int PENETRATION_STEPS_COD4 = 5;
inline constexpr int SIMPLE_BULLET_TRACES_COD4 = 12;

// What a ray reads of its weapon.
struct BulletWeaponCod4 {
    // The index of the weapon list and its name.
    std::uint32_t index = 0;
    std::string name;
    std::int32_t damage = 0;
    std::int32_t min_damage = 0;
    float max_damage_range = 0.0f;
    float min_damage_range = 0.0f;
    bool rifle_bullet = false;
    bool armor_piercing = false;
    std::int32_t penetrate_type = 0;
};
BulletWeaponCod4 bullet_weapon_cod4(std::uint32_t index, std::string_view name,
                                    const brov::cod4::WeaponMoveParamsCod4& params);

// One segment to trace. `advance` is set on a ray's first trace only (the
// player hit test's pose-advance flag); `fallback_surface` is the surface
// type of a hit whose surface carries none.
struct BulletRayCod4 {
    math::Vec3 start{};
    math::Vec3 end{};
    std::optional<std::uint32_t> skip;
    bool rifle = false;
    std::uint32_t fallback_surface = 0;
    bool advance = false;
    const AntilagTableCod4* antilag = nullptr;
};

// The nearest hit of a segment.
struct BulletImpactCod4 {
    // Set for any entity, players included; clear for world geometry.
    bool entity_hit = false;
    std::uint32_t entity = 0;
    // Set for a script entity that takes damage.
    std::optional<entity::EntityHandle> script_entity;
    bool player_hit = false;
    // 0 to 28.
    std::uint32_t surface_type = 0;
    std::uint32_t surface_flags = 0;
    float fraction = 1.0f;
    math::Vec3 position{};
    math::Vec3 normal{};
    bool start_solid = false;
    bool all_solid = false;
    std::uint32_t hit_location = 0;
    // The entity trace's texts for the damage notify: the model, the body's
    // second name and the struck part.
    std::string model_name;
    std::string second_name;
    std::string part_name;
};
using BulletTraceFnCod4 = std::function<std::optional<BulletImpactCod4>(const BulletRayCod4&)>;

// What a ray reads and changes in its level.
class BulletServicesCod4 {
public:
    virtual ~BulletServicesCod4() = default;
    virtual BulletStateCod4& bullet_state() = 0;
    // The value of the cvar, none when it does not exist.
    virtual std::optional<std::string> cvar(std::string_view name) = 0;
    virtual std::uint32_t perks(std::uint32_t client) = 0;
    // The entity's "sessionteam", none when it has none.
    virtual std::optional<std::string> session_team(std::uint32_t entity) = 0;
    virtual std::int32_t level_time() = 0;
    // The whole file, none when the install lacks it.
    virtual std::optional<std::string> read_file(std::string_view name) = 0;
    // The impact event (`flag` 0) or exit effect (`flag` 4) of a hit.
    virtual void impact(std::uint32_t attacker, const BulletWeaponCod4& weapon, const BulletImpactCod4& hit,
                        std::int32_t shot_time, std::int32_t flag) = 0;
    // `hit.script_entity` is set.
    virtual void damage_entity(const BulletImpactCod4& hit, std::uint32_t attacker_client, std::int32_t damage,
                               std::int32_t flags, std::string_view means_of_death, const math::Vec3& dir) = 0;
    // The host's damage time offset around a player damage.
    virtual void set_damage_time_offset(std::int32_t offset) = 0;
    virtual void damage_player(const PlayerHitCod4& hit) = 0;
};

// The table of a BULLET_PEN_TABLE text; none for any other text.
std::optional<BulletPenTable> parse_bullet_pen_table(std::string_view text);

// The depth for the client's bullets of `penetration_type` in
// `surface_type`; 0 without a table or for indexes out of range. The first
// call of a host reads the table, once, whatever it finds.
float load_bullet_pen_table(BulletServicesCod4& services, std::uint32_t client, std::int32_t penetration_type,
                            std::uint32_t surface_type);

// The damage of a hit `distance` from the ray's first start, by the weapon's
// ranges, times `multiplier`, truncated and clamped to 32 bits (NaN 0).
std::int32_t bullet_range_damage_cod4(const BulletWeaponCod4& weapon, float distance, float multiplier);

// The ray's own values that each hit reads.
struct BulletParamsCod4 {
    std::uint32_t attacker = 0;
    std::uint32_t attacker_client = 0;
    math::Vec3 first_start{};
    math::Vec3 dir{};
    float multiplier = 1.0f;
};

// Shows (when `show_impact`) and damages one hit.
void apply_bullet_hit_cod4(BulletServicesCod4& services, const BulletWeaponCod4& weapon,
                           const BulletParamsCod4& params, const BulletImpactCod4& hit, std::int32_t damage_flags,
                           std::int32_t shot_time, bool show_impact);

// Traces the ray from `start` to `end` and applies its hits. `attacker` is
// the entity skipped first; `attacker_client` the client the damage and the
// depth table's perk are counted for.
void fire_bullet_cod4(BulletServicesCod4& services, const BulletTraceFnCod4& trace, std::uint32_t attacker,
                      std::uint32_t attacker_client, const BulletWeaponCod4& weapon, const math::Vec3& start,
                      const math::Vec3& end, std::int32_t shot_time, const AntilagTableCod4& antilag);

// The services of a running CoD4 level.
class LevelBulletServicesCod4 final : public BulletServicesCod4 {
public:
    LevelBulletServicesCod4(script::Level& level, LevelFrameStepsCod4& steps) : level_(level), steps_(steps) {}
    BulletStateCod4& bullet_state() override;
    std::optional<std::string> cvar(std::string_view name) override;
    std::uint32_t perks(std::uint32_t client) override;
    std::optional<std::string> session_team(std::uint32_t entity) override;
    std::int32_t level_time() override;
    std::optional<std::string> read_file(std::string_view name) override;
    void impact(std::uint32_t attacker, const BulletWeaponCod4& weapon, const BulletImpactCod4& hit,
                std::int32_t shot_time, std::int32_t flag) override;
    void damage_entity(const BulletImpactCod4& hit, std::uint32_t attacker_client, std::int32_t damage,
                       std::int32_t flags, std::string_view means_of_death, const math::Vec3& dir) override;
    void set_damage_time_offset(std::int32_t offset) override;
    void damage_player(const PlayerHitCod4& hit) override;

private:
    script::Level& level_;
    LevelFrameStepsCod4& steps_;
};

}  // namespace brov::game::cod4
