/*
 * Implements the script methods that set, unset, query and clear a player's perks, kept as one bit
 * per perk in a word of the client's record. The methods that take a perk name first resolve
 * receiver and name to a client number and a bit mask, then act on that word in place. An unknown
 * perk name is not a script error: setting and unsetting do nothing and the query answers 0.
 */
#include "game/cod4/perks.h"

#include "base/text.h"
#include "base/internal_error.h"
#include "game/cod4/builtin_checks.h"
#include "game/cod4/host_state.h"

namespace brov::game::cod4 {

namespace {

// What the perk methods but clearPerks check first: the player and the
// mask of the named perk (none when no perk has that name).
struct PerkTarget {
    std::uint32_t client = 0;
    std::optional<std::uint32_t> mask;
};

gsc::VmResult<PerkTarget> resolve_perk_arg(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                           std::span<const gsc::Value> args) {
    const gsc::VmResult<entity::EntityHandle> player = cod4_player_receiver(host, self);
    if (!player) return player.error();
    // The receiver is checked before the argument, so a bad receiver decides the error when both
    // are wrong. Arguments after the first are ignored.
    if (args.empty() || args[0].kind() != gsc::ValueKind::String) return gsc::VmError::bad_type("takes a perk name");
    return PerkTarget{player->number, perk_mask_cod4(ctx.atoms().text(args[0].as_atom()))};
}

// Returns a reference into the host's record, so the callers' `|=`, `&=` and `= 0` change the
// stored word itself.
std::uint32_t& perks_word(host::GameHost& host, std::uint32_t client) {
    return brov::at(cod4_host_state(host).client_records, client).perks;
}

}  // namespace

std::optional<std::uint32_t> perk_mask_cod4(std::string_view name) {
    for (std::size_t bit = 0; bit < PERK_NAMES_COD4.size(); ++bit) {
        // The position in the table is the bit number, so index 3 gives mask 8, and reordering the
        // names changes what stored words mean. The shift needs an index below 32.
        if (equal_folded(PERK_NAMES_COD4[bit], name)) return 1u << bit;
    }
    return std::nullopt;
}

gsc::VmResult<gsc::Value> builtin_setperk_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                               std::span<const gsc::Value> args) {
    const gsc::VmResult<PerkTarget> perk = resolve_perk_arg(host, ctx, self, args);
    if (!perk) return perk.error();
    if (perk->mask) perks_word(host, perk->client) |= *perk->mask;
    return gsc::Value();
}

gsc::VmResult<gsc::Value> builtin_unsetperk_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                 std::span<const gsc::Value> args) {
    const gsc::VmResult<PerkTarget> perk = resolve_perk_arg(host, ctx, self, args);
    if (!perk) return perk.error();
    // Clears just this bit: a word of 5 with mask 4 becomes 1, and a perk that was not set leaves
    // the word unchanged.
    if (perk->mask) perks_word(host, perk->client) &= ~*perk->mask;
    return gsc::Value();
}

gsc::VmResult<gsc::Value> builtin_hasperk_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                               std::span<const gsc::Value> args) {
    const gsc::VmResult<PerkTarget> perk = resolve_perk_arg(host, ctx, self, args);
    if (!perk) return perk.error();
    // The mask is tested first because an unknown name leaves it empty and it must not be
    // dereferenced then.
    const bool has = perk->mask && (perks_word(host, perk->client) & *perk->mask) != 0;
    return gsc::Value::integer(has ? 1 : 0);
}

gsc::VmResult<gsc::Value> builtin_clearperks_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                                  std::span<const gsc::Value>) {
    const gsc::VmResult<entity::EntityHandle> player = cod4_player_receiver(host, self);
    if (!player) return player.error();
    // Needs no name, so it skips `resolve_perk_arg`, ignores its arguments and drops every bit at
    // once.
    perks_word(host, player->number) = 0;
    return gsc::Value();
}

}  // namespace brov::game::cod4
