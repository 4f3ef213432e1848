/*
 * Answers script questions about animations and model bones. Each builtin first resolves its first
 * argument to a lower-cased name and fetches the loaded anim or bone list through caches in the
 * host's hit-rig assets, and only then checks its other arguments. The two root motion queries
 * share one computation and differ in which half of it they return; the two part queries share one
 * bone list. Failures travel back as `VmError` values, while the reason a file did not load goes
 * only to the debug log.
 */
#include "game/builtins/anim.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "cod2/model.h"
#include "cod2/rootdelta.h"
#include "fs/asset_source.h"
#include "game/host/game_host.h"
#include "game/host/level_source.h"
#include "math/math.h"
#include "world/xanim.h"
#include "world/xanim_load.h"
#include "world/xmodel_load.h"

namespace brov::game::builtins {

namespace {

using gsc::Value;
using gsc::ValueKind;
using gsc::VmError;
using gsc::VmResult;

constexpr std::string_view ANIM_BUILTINS_TARGET = "brov_server::game::builtins::anim";

// Runs `use` on the level's source: the host's asset source, else one over
// its file set; `fallback` without either.
template <typename T, typename F>
T anim_with_level_source(host::GameHost& host, T fallback, F&& use) {
    // `view` is the storage for a source made over the file set, so it has to live until `use` has
    // returned; the pointer may refer into it.
    std::optional<fs::FileSetSource> view;
    const fs::AssetSource* source = host::level_asset_source(host, view);
    return source != nullptr ? use(*source) : fallback;
}

VmResult<std::string> anim_argument_name(gsc::vm::ScriptCtx& ctx, std::span<const Value> args) {
    if (args.empty() || (args[0].kind() != ValueKind::String && args[0].kind() != ValueKind::Anim)) {
        return VmError::bad_type("takes an anim");
    }
    // The folded text is both the key the anim is loaded under and the name shown in the error, so
    // "WALK" and "walk" share one load.
    return fold_name(ctx.atoms().text(args[0].as_atom()));
}

// The anim named by the first argument, loaded once per level.
VmResult<std::shared_ptr<const world::XAnimV14>> anim_argument(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                               std::span<const Value> args) {
    VmResult<std::string> name = anim_argument_name(ctx, args);
    if (!name) return std::move(name).error();
    using Anim = std::shared_ptr<const world::XAnimV14>;
    Anim anim = anim_with_level_source(host, Anim{}, [&](const fs::AssetSource& source) -> Anim {
        fs::XAnimResult loaded = world::hitrig_part_by_name(host.assets.hit_rigs.clips, source, *name);
        if (loaded) return std::move(*loaded);
        // The script sees the same "unknown anim" for a missing file, a damaged one and a level
        // without files; this log line is where the first two can be told apart.
        log::debug(ANIM_BUILTINS_TARGET, "anim '{}': {:#}", *name, loaded.error());
        return nullptr;
    });
    if (!anim) return VmError::custom(fmt::format("unknown anim '{}'", *name));
    return anim;
}

// The optional fraction at `index`: `fallback` when absent; a number from 0
// to 1 when present, else none.
std::optional<float> anim_fraction(std::span<const Value> args, std::size_t index, float fallback) {
    // An absent argument is not an error, but one that is present and undefined is: it fails the
    // number check below instead of taking the fallback.
    if (index >= args.size()) return fallback;
    if (!args[index].is_number()) return std::nullopt;
    const float f = args[index].as_f32();
    // The test is written as a negated range because comparisons with NaN are false: NaN fails
    // here, while `f < 0 || f > 1` would let it through.
    if (!(f >= 0.0f && f <= 1.0f)) return std::nullopt;
    return f;
}

// The root's yaw in radians from the quantised (z, w) of its turn about the
// vertical; the scale of the pair cancels.
double anim_root_yaw(const std::array<float, 2>& zw) {
    // The pair holds the sine and cosine of half the angle, hence the factor of two. Equal values
    // give 45 degrees from the arctangent and so a yaw of 90. The result runs from -2 pi to 2 pi.
    return 2.0 * math::atan2(static_cast<double>(zw[0]), static_cast<double>(zw[1]));
}

struct AnimRootMove {
    math::Vec3 translation{};  // in the frame of the root at the start
    double yaw = 0.0;          // radians, from -pi to pi
};

VmResult<AnimRootMove> anim_root_move(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::span<const Value> args,
                                      std::string_view fraction_error) {
    // The anim is resolved before the fractions are looked at, so an unknown anim is reported even
    // when a fraction is wrong too.
    VmResult<std::shared_ptr<const world::XAnimV14>> anim = anim_argument(host, ctx, args);
    if (!anim) return std::move(anim).error();
    const std::optional<float> start = anim_fraction(args, 1, 0.0f);
    const std::optional<float> end = anim_fraction(args, 2, 1.0f);
    if (!start || !end) return VmError::bad_type(fraction_error);
    // Only the rotation of `from` is used; it gives the yaw the root has at `start`.
    const brov::cod2::RootMotionCod2 from = brov::cod2::anim_root_delta_cod2(**anim, *start);
    // The rotation of `move` is read as the yaw at `end` and not as a difference, which is why the
    // start's yaw is subtracted from it below. Its translation is already the difference between
    // the two fractions, but in the anim's own axes. `end` may lie before `start`.
    const brov::cod2::RootMotionCod2 move = brov::cod2::anim_root_delta_cod2(**anim, *start, *end);
    const double start_yaw = anim_root_yaw(from.rotation);
    // Turned back by the start's yaw, so the move reads as the anim walks
    // a body that faces along x when it starts.
    const double c = math::cos(start_yaw);
    const double s = math::sin(start_yaw);
    const double x = move.translation[0];
    const double y = move.translation[1];
    AnimRootMove out;
    // This turns the move by minus the start's yaw and leaves the height alone. A move of (50, 0)
    // that starts at 45 degrees becomes (35.36, -35.36), forward and to the right.
    out.translation = {static_cast<float>(c * x + s * y), static_cast<float>(c * y - s * x), move.translation[2]};
    // Each yaw lies within a full turn either way; the exact remainder brings
    // their difference to the shorter way round.
    out.yaw = std::remainder(anim_root_yaw(move.rotation) - start_yaw, 2.0 * std::numbers::pi);
    return out;
}

// The lower-cased model name of the first argument without its "xmodel/".
VmResult<std::string> anim_model_name(gsc::vm::ScriptCtx& ctx, std::span<const Value> args,
                                          std::string_view type_error) {
    // Unlike the anim queries, this takes no Anim value, only a String. The caller passes the
    // error text because it names the builtin.
    if (args.empty() || args[0].kind() != ValueKind::String) return VmError::bad_type(type_error);
    std::string name = fold_name(ctx.atoms().text(args[0].as_atom()));
    constexpr std::string_view PREFIX = "xmodel/";
    // The name is folded before this test, so "XMODEL/Crate" loses its prefix as well and shares a
    // cache entry with "crate".
    if (name.starts_with(PREFIX)) name.erase(0, PREFIX.size());
    return name;
}

// The bone names of the model named by the first argument, loaded once per
// level.
VmResult<std::shared_ptr<const std::vector<std::string>>> anim_model_parts(host::GameHost& host,
                                                                           gsc::vm::ScriptCtx& ctx,
                                                                           std::span<const Value> args,
                                                                           std::string_view type_error) {
    VmResult<std::string> name = anim_model_name(ctx, args, type_error);
    if (!name) return std::move(name).error();
    using Parts = std::shared_ptr<const std::vector<std::string>>;
    auto& cache = host.assets.hit_rigs.part_names;
    Parts parts;
    // A hit may hold a null pointer, the mark of an earlier failed load; it falls through to the
    // error at the end without another read.
    if (const auto it = cache.find(*name); it != cache.end()) {
        parts = it->second;
    } else {
        // A CoD2 level's models are of the CoD2 format, which the registry
        // may not hold yet when no model was loaded before.
        if (host.rules().cod2_model_format) brov::cod2::register_model_format_cod2();
        // A null result has two causes. `tried` is set only when there was a source to read from,
        // so a failed load is remembered, while the lack of a source is not and a later call can
        // still load the model.
        bool tried = false;
        parts = anim_with_level_source(host, Parts{}, [&](const fs::AssetSource& source) -> Parts {
            tried = true;
            Result<std::vector<world::ModelBone>> bones = world::load_xmodel_bones(source, *name);
            if (!bones) {
                log::debug(ANIM_BUILTINS_TARGET, "model '{}': {:#}", *name, bones.error());
                return nullptr;
            }
            std::vector<std::string> names;
            names.reserve(bones->size());
            for (world::ModelBone& bone : *bones) names.push_back(std::move(bone.name));
            return std::make_shared<const std::vector<std::string>>(std::move(names));
        });
        // A null list is stored too. The key is known to be absent here, since this branch runs
        // only after the lookup missed.
        if (tried) cache.emplace(*name, parts);
    }
    // The message quotes the name as the script wrote it, prefix and case included, unlike the
    // anim error with its folded name.
    if (!parts) return VmError::custom(fmt::format("unknown model '{}'", ctx.atoms().text(args[0].as_atom())));
    return parts;
}

}  // namespace

VmResult<Value> builtin_getanimlength(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                      std::span<const Value> args) {
    VmResult<std::shared_ptr<const world::XAnimV14>> anim = anim_argument(host, ctx, args);
    if (!anim) return std::move(anim).error();
    const float length = world::xanim_info(**anim).duration;
    // An infinite or NaN duration is given to the script as zero.
    return Value::number(std::isfinite(length) ? length : 0.0f);
}

VmResult<Value> builtin_animhasnotetrack(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                         std::span<const Value> args) {
    VmResult<std::shared_ptr<const world::XAnimV14>> anim = anim_argument(host, ctx, args);
    if (!anim) return std::move(anim).error();
    if (args.size() < 2 || args[1].kind() != ValueKind::String) {
        return VmError::bad_type("animHasNotetrack takes a notetrack");
    }
    const std::string_view wanted = ctx.atoms().text(args[1].as_atom());
    for (const world::XAnimNoteTrack& note : (*anim)->notetracks) {
        // Whole names are compared, so "footstep" does not match a track called "footstep_left".
        if (equal_folded(note.name, wanted)) return Value::integer(1);
    }
    return Value::integer(0);
}

VmResult<Value> builtin_getmovedelta(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                     std::span<const Value> args) {
    VmResult<AnimRootMove> move = anim_root_move(host, ctx, args, "getMoveDelta takes fractions from 0 to 1");
    if (!move) return std::move(move).error();
    return Value::vector(move->translation);
}

VmResult<Value> builtin_getangledelta(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                      std::span<const Value> args) {
    VmResult<AnimRootMove> move = anim_root_move(host, ctx, args, "getAngleDelta takes fractions from 0 to 1");
    if (!move) return std::move(move).error();
    // The yaw is turned into degrees in double precision and narrowed only once, at the end.
    return Value::number(static_cast<float>(move->yaw * (180.0 / std::numbers::pi)));
}

VmResult<Value> builtin_getnumparts(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                    std::span<const Value> args) {
    VmResult<std::shared_ptr<const std::vector<std::string>>> parts =
        anim_model_parts(host, ctx, args, "getNumParts takes a model name");
    if (!parts) return std::move(parts).error();
    return Value::integer(static_cast<std::int32_t>((*parts)->size()));
}

VmResult<Value> builtin_getpartname(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                    std::span<const Value> args) {
    VmResult<std::shared_ptr<const std::vector<std::string>>> parts =
        anim_model_parts(host, ctx, args, "getPartName takes a model name");
    if (!parts) return std::move(parts).error();
    // The model is resolved first, so a bad model name wins over a bad index. Only an Int will do:
    // 1.0 is refused and not rounded.
    if (args.size() < 2 || !args[1].is_int()) return VmError::bad_type("getPartName takes an index");
    const std::int32_t index = args[1].as_int();
    const std::vector<std::string>& names = **parts;
    // The sign is tested first so that the cast only ever sees a non-negative index. A model
    // without bones refuses every index.
    if (index < 0 || static_cast<std::size_t>(index) >= names.size()) {
        return VmError::custom(fmt::format("part {} is out of range for '{}' ({} parts)", index,
                                           ctx.atoms().text(args[0].as_atom()), names.size()));
    }
    const std::string name = names[static_cast<std::size_t>(index)];
    // The bone name keeps its case from the file, as in "Tag_Handle", although model names are
    // looked up without regard to case.
    return Value::string(ctx.intern_exact(name));
}

}  // namespace brov::game::builtins
