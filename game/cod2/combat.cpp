/*
 * Loads what hit tests and damage need for a level and manages the list of per-slot pose records.
 * `cod2_load_hit_pose_anims` swaps the thread's asset source, reads the anim types, then has
 * `load_lochit_and_hit_anims_cod2` read the damage table and install the anim script. The table
 * text passes through `BackslashFields` for pairing and `read_whole_float` for values. Each result
 * starts from a default that a failed load leaves in place, so one failure does not hold back the
 * other parts.
 */
#include "game/cod2/combat.h"

#include <charconv>
#include <utility>

#include "base/internal_error.h"
#include "base/log.h"
#include "base/text.h"
#include "fs/raw_file_cache.h"
#include "game/combat/lochit_table.h"
#include "game/cod2/host_state.h"
#include "game/level/level_records.h"

namespace brov::game::cod2 {

namespace {

constexpr std::string_view TARGET = "brov_server::game::cod2";
constexpr std::string_view COMBAT_TARGET = "brov_server::game::cod2_combat";
constexpr std::string_view HEADER = "LOCDMGTABLE";

bool equal_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The whole text as a float in the standard syntax; none when any of it is
// left over.
std::optional<float> read_whole_float(std::string_view text) {
    // `std::from_chars` takes a minus sign but no plus, so one plus is dropped here. The second
    // check keeps "+-1" from then reading as -1.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    float value = 0.0f;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
    // Out of range reads as the infinity or zero it rounds to.
    if (ptr != end) return std::nullopt;
    // On a range error `from_chars` leaves `value` unchanged, so returning it would turn "1e39"
    // into 0. The text is parsed again instead.
    if (ec == std::errc::result_out_of_range) {
        const double wide = parse_float_lenient(text);
        return static_cast<float>(wide);
    }
    if (ec != std::errc()) return std::nullopt;
    return value;
}

}  // namespace

LocDamageTable full_loc_damage_table() {
    LocDamageTable table;
    table.fill(1.0f);
    return table;
}

// The text "\a\\2" gives "a", an empty piece, then "2": only the first empty piece comes before
// anything was returned. A trailing backslash yields one last empty piece, and an empty text
// yields none at all.
std::optional<std::string_view> BackslashFields::split_backslash_fields() {
    while (!done_) {
        const std::size_t cut = rest_.find('\\');
        std::string_view piece = rest_.substr(0, cut);
        if (cut == std::string_view::npos) {
            done_ = true;
            rest_ = {};
        } else {
            rest_.remove_prefix(cut + 1);
        }
        if (!started_ && piece.empty()) continue;
        started_ = true;
        return piece;
    }
    return std::nullopt;
}

std::optional<LocDamageTable> parse_loc_damage_table(std::string_view text) {
    if (text.substr(0, HEADER.size()) != HEADER) return std::nullopt;
    LocDamageTable table = full_loc_damage_table();
    BackslashFields fields(text.substr(HEADER.size()));
    // Pairs stay aligned because an empty value still counts as a piece: in "a\\b\2", `a` gets an
    // empty value and `b` gets 2.
    while (std::optional<std::string_view> key = fields.split_backslash_fields()) {
        std::optional<std::string_view> value = fields.split_backslash_fields();
        if (!value) break;
        const std::string_view name = trim_white_space(*key);
        for (std::size_t i = 0; i < combat::HIT_LOCATION_COUNT; ++i) {
            if (!equal_ascii_nocase(name, combat::HIT_LOCATION_NAMES[i])) continue;
            // An unreadable value writes 1.0 rather than skipping the entry, so it also undoes a
            // number an earlier pair set for the same location.
            table[i] = read_whole_float(trim_white_space(*value)).value_or(1.0f);
            break;
        }
    }
    return table;
}

LochitAndHitAnims load_lochit_and_hit_anims_cod2(const fs::AssetSource* files) {
    LochitAndHitAnims out;
    if (files == nullptr) return out;
    if (auto bytes = fs::load_cached_asset(*files, combat::LOCHIT_TABLE_PATH)) {
        if (std::optional<LocDamageTable> table = parse_loc_damage_table(fs::raw_file_text(**bytes))) out.damage = *table;
    }
    Result<anim::PlayerAnimHandle> anims = anim::install_player_anim_script(*files);
    if (anims) {
        out.hit_anims = std::move(*anims);
    } else {
        log::warn(COMBAT_TARGET, "cod2: no player anims for the hit poses: {}", anims.error().joined());
    }
    return out;
}

Cod2HitPoseSet cod2_load_hit_pose_anims(std::shared_ptr<const fs::AssetSource> assets, const fs::AssetSource* files) {
    // The anim loaders read through the thread's slot; whatever they throw,
    // the caller's source goes back.
    struct Restore {
        std::shared_ptr<const fs::AssetSource> saved;
        // Runs after the returned set is built, so every load below still sees the installed
        // source.
        ~Restore() { fs::restore_thread_asset_source(std::move(saved)); }
    } restore{fs::set_thread_asset_source(std::move(assets))};
    Cod2HitPoseSet set;
    if (files != nullptr) {
        Result<anim::PlayerAnimTypes> types = anim::load_player_anim_types(*files);
        if (types) {
            set.anim_types = std::make_shared<const anim::PlayerAnimTypes>(std::move(*types));
        } else {
            log::warn(TARGET, "cod2: no player anim script: {}", types.error().joined());
        }
    }
    LochitAndHitAnims loaded = load_lochit_and_hit_anims_cod2(files);
    set.damage = loaded.damage;
    set.hit_anims = std::move(loaded.hit_anims);
    return set;
}

// For `n` of 3 this pushes two copies and moves `state` in as the third. Zero must return early,
// as the final push would otherwise add a record nobody asked for.
void fill_client_poses(std::vector<Cod2HitPoseState>& poses, std::size_t n, Cod2HitPoseState state) {
    if (n == 0) return;
    for (std::size_t i = 0; i + 1 < n; ++i) poses.push_back(state);
    poses.push_back(std::move(state));
}

void reset_client_pose_cod2(std::vector<Cod2HitPoseState>& poses, std::size_t client) {
    if (client >= poses.size()) internal_error("index out of range");
    // Assigning in place keeps the list's length and the other clients' indices.
    poses[client] = Cod2HitPoseState{};
}

// Here, where the hit-pose records are whole, so that the host state's
// header need only declare them.
Cod2HostState::Cod2HostState()
    : hit_pose_set(std::make_unique<Cod2HitPoseSet>()), hit_poses(COD2_POSE_SLOTS) {}

Cod2HostState::~Cod2HostState() = default;

}  // namespace brov::game::cod2
