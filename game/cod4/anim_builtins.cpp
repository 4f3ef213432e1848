/*
 * Answers script queries about the level's animations and about the pose of a corpse. The queries
 * that name an animation turn their first argument into a record through resolve_anim_argument,
 * then read its duration or walk its notetracks. A failure there is returned unchanged, before the
 * notetrack argument is looked at. The corpse query ignores its arguments and goes from the
 * receiver's entity number through the host state's corpse map to a player animation name.
 */
#include "game/cod4/anim_builtins.h"

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "base/text.h"
#include "game/cod4/builtin_checks.h"
#include "game/cod4/host_state.h"
#include "game/cod4/level_setup.h"
#include "game/cod4/player_anim_tables.h"

namespace brov::game::cod4 {

namespace {

// Keeps the low nine bits of a stored legs animation, so the index lies in 0 to 511: a stored
// 0x203 and a stored 3 both give 3.
constexpr std::uint32_t CORPSE_ANIM_NAME_BITS = 0x1FFu;

// The notetrack name of the second argument, else BadType `text`.
gsc::VmResult<std::string_view> notetrack_arg(gsc::vm::ScriptCtx& ctx, std::span<const gsc::Value> args,
                                              std::string_view text) {
    // The size test comes first, so args[1] is read only when it exists.
    if (args.size() < 2 || args[1].kind() != gsc::ValueKind::String) return gsc::VmError::bad_type(text);
    return std::string_view(ctx.atoms().text(args[1].as_atom()));
}

}  // namespace

gsc::VmResult<const AnimRecordCod4*> resolve_anim_argument(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                           std::span<const gsc::Value> args) {
    if (args.empty() || (args[0].kind() != gsc::ValueKind::String && args[0].kind() != gsc::ValueKind::Anim)) {
        return gsc::VmError::bad_type("takes an anim");
    }
    // The table lookup below is exact, so the name has to be folded before it; the error text then
    // shows the folded name too.
    const std::string name = fold_name(ctx.atoms().text(args[0].as_atom()));
    const std::shared_ptr<const LevelAnimsCod4>& anims = cod4_host_state(host).anims;
    // A null table, a name without an entry and an entry that holds null all end in the same
    // error, so callers can dereference a successful result without a null test. The pointer
    // returned is borrowed: the table's entry keeps ownership.
    if (anims) {
        if (const auto found = anims->find(name); found != anims->end() && found->second) return found->second.get();
    }
    return gsc::VmError::custom(fmt::format("unknown anim '{}'", name));
}

gsc::VmResult<gsc::Value> builtin_getanimlength_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                                     std::span<const gsc::Value> args) {
    const gsc::VmResult<const AnimRecordCod4*> anim = resolve_anim_argument(host, ctx, args);
    if (!anim) return anim.error();
    return gsc::Value::number((*anim)->frame_duration);
}

gsc::VmResult<gsc::Value> builtin_animhasnotetrack_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                        gsc::Receiver, std::span<const gsc::Value> args) {
    const gsc::VmResult<const AnimRecordCod4*> anim = resolve_anim_argument(host, ctx, args);
    if (!anim) return anim.error();
    const gsc::VmResult<std::string_view> wanted = notetrack_arg(ctx, args, "animHasNotetrack takes a notetrack");
    if (!wanted) return wanted.error();
    for (const auto& [name, time] : (*anim)->notetracks) {
        // The first name that matches, ignoring ASCII case, settles the answer; its time plays no
        // part.
        if (equal_folded(name, *wanted)) return gsc::Value::integer(1);
    }
    return gsc::Value::integer(0);
}

gsc::VmResult<gsc::Value> builtin_getnotetracktimes_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                         gsc::Receiver, std::span<const gsc::Value> args) {
    const gsc::VmResult<const AnimRecordCod4*> anim = resolve_anim_argument(host, ctx, args);
    if (!anim) return anim.error();
    const gsc::VmResult<std::string_view> wanted = notetrack_arg(ctx, args, "getNotetrackTimes takes a notetrack");
    if (!wanted) return wanted.error();
    const gsc::ArrayId times = ctx.new_array();
    std::int32_t key = 0;
    for (const auto& [name, time] : (*anim)->notetracks) {
        // The key advances only on a match, so the times get the keys 0, 1, 2 without gaps, in the
        // record's order. With notetracks "step", "fire", "Step", asking for "step" fills keys 0
        // and 1; with no match the array stays empty.
        if (equal_folded(name, *wanted)) ctx.array_set(times, gsc::ArrayKey::int_key(key++), gsc::Value::number(time));
    }
    return gsc::Value::array(times);
}

gsc::VmResult<gsc::Value> builtin_getcorpseanim_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                     std::span<const gsc::Value>) {
    const gsc::VmResult<entity::EntityHandle> body = cod4_entity_receiver(self);
    if (!body) return body.error();
    HostState& cod4 = cod4_host_state(host);
    const auto found = cod4.corpse_legs_anims.find(body->number);
    if (found == cod4.corpse_legs_anims.end()) return gsc::VmError::custom("Only valid on player corpses");
    const std::vector<std::string>& names = player_anim_names_cod4(cod4);
    const std::size_t index = found->second & CORPSE_ANIM_NAME_BITS;
    // The mask lets through indices up to 511 whatever the length of the name list, hence the
    // bounds test: with 300 names a stored 400 yields the empty name instead of a read past the
    // end.
    return gsc::Value::anim(ctx.intern_exact(index < names.size() ? std::string_view(names[index]) : std::string_view()));
}

}  // namespace brov::game::cod4
