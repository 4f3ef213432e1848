/*
 * Turns the script variables and entity fields of a running level into plain objective records for
 * the bots. Two entry points, `bot_find_entities` and `bot_objectives_query`, collect the live
 * clients, open a throwaway script context and hand both to `gametype_objectives` or
 * `retrieval_objectives`. These build a `Reader`, which turns loosely typed script values into
 * optionals, numbers and team codes, so that a field of the wrong kind gives a neutral answer.
 * Each gametype then has its own rule for what is skipped and what empties the whole answer,
 * `std::monostate` standing for no objectives.
 */
#include "bots/gametype_objectives.h"

#include <cmath>
#include <string>

#include "game/fields/read.h"
#include "game/host/game_host.h"
#include "game/host/queries.h"
#include "game/script/clients.h"
#include "game/script/context.h"
#include "game/traces/shapes.h"

namespace brov::bots {
namespace {

// A box whose second corner is at or below this height counts as hidden: a third component of
// -5000 or -6000 is hidden, -4999 is visible.
constexpr float HIDDEN_HEIGHT = -5000.0f;
// The highest number tried in the names "flag1" to "flag14"; a level may lack some of them.
constexpr std::uint32_t DOMINATION_POINTS = 14;

bool visible(const ObjectiveBox& box) { return box.second[2] > HIDDEN_HEIGHT; }

// The reading rules over one level state and script context.
class Reader {
  public:
    Reader(gsc::vm::ScriptCtx& ctx, game::level::LevelState& state) : ctx_(ctx), state_(state) {}

    gsc::Atom atom(std::string_view text) { return game::script::intern(ctx_, text); }
    gsc::Value string(std::string_view text) { return gsc::Value::string(ctx_.intern_exact(text)); }

    // A failed read becomes a default value, so callers need only test the kind of what they get.
    gsc::Value field(game::entity::EntityHandle h, std::string_view name) {
        return game::fields::read_script_field(state_, ctx_, h.number, h.generation, atom(name))
            .value_or(gsc::Value());
    }
    gsc::Value level_field(gsc::StructId level, std::string_view name) {
        return ctx_.struct_get(level, atom(name));
    }

    // Checks the kind only: the handle may belong to an entity that is gone. Use `live_entity`
    // where that matters.
    std::optional<game::entity::EntityHandle> entity_of(const gsc::Value& v) const {
        if (v.kind() != gsc::ValueKind::Entity) return std::nullopt;
        return game::entity::EntityHandle::of(v.as_entity());
    }
    // Number and generation must both match in the entity table, so a handle kept from an earlier
    // generation is refused.
    std::optional<game::entity::EntityHandle> live_entity(const gsc::Value& v) const {
        std::optional<game::entity::EntityHandle> h = entity_of(v);
        if (!h || !state_.table().alive(h->number, h->generation)) return std::nullopt;
        return h;
    }

    // Only a nonzero int or float is true. Strings, entities and vectors are false whatever they
    // hold.
    static bool truth(const gsc::Value& v) {
        if (v.kind() == gsc::ValueKind::Int) return v.as_int() != 0;
        if (v.kind() == gsc::ValueKind::Float) return v.as_float() != 0.0f;
        return false;
    }
    // Any other kind reads as 0, so a caller can't tell a missing number from a real zero.
    static float number(const gsc::Value& v) {
        if (v.kind() == gsc::ValueKind::Int) return static_cast<float>(v.as_int());
        if (v.kind() == gsc::ValueKind::Float) return v.as_float();
        return 0.0f;
    }
    // The view points into the context's atom table rather than owning its characters; a value
    // that isn't a string gives an empty view.
    std::string_view text(const gsc::Value& v) const {
        if (v.kind() != gsc::ValueKind::String) return {};
        return ctx_.atoms().text(v.as_atom());
    }
    // Team codes are 1 for "axis", 2 for "allies" or "allied", and 0 for any other text or kind.
    // The match is exact, case included.
    std::uint32_t team(const gsc::Value& v) const {
        if (v.kind() != gsc::ValueKind::String) return 0;
        const std::string_view t = text(v);
        if (t == "axis") return 1;
        if (t == "allies" || t == "allied") return 2;
        return 0;
    }
    static std::optional<math::Vec3> vector(const gsc::Value& v) {
        if (v.kind() != gsc::ValueKind::Vector) return std::nullopt;
        return v.as_vector();
    }

    ObjectiveBox box(game::entity::EntityHandle h) { return entity_origin_bounds(state_, ctx_, h); }

    // The elements of an array value in index order; none for another kind.
    std::optional<std::vector<gsc::Value>> elements(const gsc::Value& v) {
        // No array and an empty array are different answers: callers give up on the first and go
        // on with an empty list on the second.
        if (v.kind() != gsc::ValueKind::Array) return std::nullopt;
        const gsc::ArrayId a = v.as_array();
        std::vector<gsc::Value> out;
        const std::size_t n = ctx_.array_size(a);
        out.reserve(n);
        // The size bounds the integer keys read, so an array of size 3 is read at keys 0, 1 and 2.
        for (std::size_t i = 0; i < n; ++i) {
            out.push_back(ctx_.array_get(a, gsc::ArrayKey::int_key(static_cast<std::int32_t>(i))));
        }
        return out;
    }

    gsc::vm::ScriptCtx& ctx() { return ctx_; }
    game::level::LevelState& state() { return state_; }

  private:
    // Both are borrowed, so a `Reader` must not outlive the context or the level state.
    gsc::vm::ScriptCtx& ctx_;
    game::level::LevelState& state_;
};

// Radios that are dead, hidden or without a vector origin are left out. A missing "radio" array
// gives no objectives, while an array with every radio filtered out still gives a `Headquarters`,
// perhaps with a fallback point.
GametypeObjectives headquarters(Reader& r, gsc::StructId level) {
    std::optional<std::vector<gsc::Value>> radios = r.elements(r.level_field(level, "radio"));
    if (!radios) return std::monostate{};
    Headquarters hq;
    for (const gsc::Value& v : *radios) {
        std::optional<game::entity::EntityHandle> h = r.live_entity(v);
        if (!h || Reader::truth(r.field(*h, "hidden"))) continue;
        std::optional<math::Vec3> origin = Reader::vector(r.field(*h, "origin"));
        if (!origin) continue;
        hq.radios.push_back(
            Radio{*origin, r.team(r.field(*h, "team")), Reader::number(r.field(*h, "radius"))});
    }
    const game::objective::Objective& first = r.state().objectives[0];
    // Objective slot 0 stands in only when no radio passed the filter and the slot is in use;
    // otherwise `fallback` keeps its default.
    if (hq.radios.empty() && first.state != game::objective::ObjectiveState::Empty)
        hq.fallback = first.position;
    return hq;
}

// Keeps the bases that are live entities, have a true "alive" field and a vector origin; the
// others are skipped without emptying the answer.
GametypeObjectives base_assault(Reader& r, gsc::StructId level) {
    std::optional<std::vector<gsc::Value>> bases = r.elements(r.level_field(level, "bases"));
    if (!bases) return std::monostate{};
    BaseAssault out;
    for (const gsc::Value& v : *bases) {
        std::optional<game::entity::EntityHandle> h = r.live_entity(v);
        if (!h || !Reader::truth(r.field(*h, "alive"))) continue;
        std::optional<math::Vec3> origin = Reader::vector(r.field(*h, "origin"));
        if (!origin) continue;
        // The text is copied because the field reads that follow intern further names in the
        // context the view comes from.
        const std::string status(r.text(r.field(*h, "status")));
        std::optional<game::entity::EntityHandle> objective = r.live_entity(r.field(*h, "objective"));
        std::optional<math::Vec3> model_origin;
        if (std::optional<game::entity::EntityHandle> model = r.live_entity(r.field(*h, "objectivemodel"))) {
            model_origin = Reader::vector(r.field(*model, "origin"));
        }
        Base base;
        base.bomb_active = status == "bomb_planted" || status == "bomb_defusing";
        base.team = r.team(r.field(*h, "script_team"));
        base.health = Reader::number(r.field(*h, "health"));
        // Health that isn't a number reads as 0, so such a base counts as destroyed too.
        base.destroyed = base.health <= 0.0f;
        // The countdown is read only while the bomb is planted or being defused; otherwise it
        // keeps its default.
        if (base.bomb_active) base.countdown = Reader::number(r.field(*h, "countdowntime"));
        if (objective) {
            ObjectiveBox box = r.box(*objective);
            // The area needs both a visible objective box and the origin of a live model; with
            // either one missing it stays unset.
            if (visible(box) && model_origin) base.objective_area = Base::ObjectiveArea{box, *model_origin};
        }
        base.origin = *origin;
        out.bases.push_back(base);
    }
    return out;
}

// Matches the whole handle, not just the number, and gives none for an entity outside the client
// list.
std::optional<std::uint32_t> client_of(std::span<const LiveEntityRef> clients, game::entity::EntityHandle h) {
    for (const LiveEntityRef& c : clients) {
        if (c.handle == h) return c.number;
    }
    return std::nullopt;
}

// Answers for both flags or for neither: one flag that isn't live, or lacks its trigger, goal or
// mobile trigger, empties the whole answer. Index 0 is the "allies_flag" variable and index 1
// "axis_flag", while the team code comes from the flag's own field.
GametypeObjectives capture_flags(Reader& r, gsc::StructId level, std::span<const LiveEntityRef> clients) {
    CaptureFlags out;
    const std::string_view names[] = {"allies_flag", "axis_flag"};
    for (std::size_t i = 0; i < 2; ++i) {
        std::optional<game::entity::EntityHandle> flag = r.live_entity(r.level_field(level, names[i]));
        if (!flag) return std::monostate{};
        std::optional<game::entity::EntityHandle> trigger = r.entity_of(r.field(*flag, "trigger"));
        std::optional<game::entity::EntityHandle> goal = r.entity_of(r.field(*flag, "goal"));
        std::optional<game::entity::EntityHandle> mobile = r.entity_of(r.field(*flag, "mobile_trigger"));
        if (!trigger || !goal || !mobile) return std::monostate{};
        FlagState& state = out.flags[i];
        if (std::optional<game::entity::EntityHandle> carrier = r.entity_of(r.field(*flag, "carried_by"))) {
            std::optional<game::entity::EntityHandle> held = r.entity_of(r.field(*carrier, "hasflag"));
            // The link must hold both ways: the entity in "carried_by" counts only if its
            // "hasflag" names this same flag, and it must also be in the client list.
            if (held && *held == *flag) state.carrier = client_of(clients, *carrier);
        }
        const bool moved = Reader::truth(r.field(*flag, "moved"));
        if (moved) {
            // A moved flag with a known carrier is neither dropped nor at home, and both boxes
            // keep their defaults. Without a carrier the mobile trigger's box tells where it lies,
            // and it counts as dropped only if that box is visible.
            if (!state.carrier) {
                state.dropped_box = r.box(*mobile);
                state.dropped = visible(state.dropped_box);
            }
        } else {
            state.home = r.box(*trigger);
            state.at_home = visible(state.home);
        }
        state.goal = r.box(*goal);
        state.team = r.team(r.field(*flag, "team"));
    }
    return out;
}

// Gaps in the numbering are skipped, so a position in `points` is not the flag's number: with only
// "flag1" and "flag3" present, "flag3" is at index 1. No flag at all gives no objectives.
GametypeObjectives domination(Reader& r) {
    Domination out;
    for (std::uint32_t i = 1; i <= DOMINATION_POINTS; ++i) {
        const std::optional<game::entity::EntityHandle> point =
            game::host::first_entity_with_targetname(r.state(), r.ctx(), "flag" + std::to_string(i));
        if (!point) continue;
        const std::uint32_t team = r.team(r.field(*point, "team"));
        out.points.push_back(FlagPoint{r.box(*point), team});
    }
    if (out.points.empty()) return std::monostate{};
    return out;
}

}  // namespace

ObjectiveBox entity_origin_bounds(game::level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                  game::entity::EntityHandle handle) {
    return game::host::entity_absolute_bounds(state, ctx, handle.number, handle.generation,
                                              game::script::intern(ctx, "origin"));
}

// Gametype names are matched exactly, and an unknown one gives `std::monostate`. Only "ctf" uses
// the clients, and "dom" finds its flags by target name instead of through `level`.
GametypeObjectives gametype_objectives(gsc::vm::ScriptCtx& ctx, std::string_view gametype,
                                       gsc::StructId level, game::level::LevelState& state,
                                       std::span<const LiveEntityRef> clients) {
    Reader r(ctx, state);
    if (gametype == "hq") return headquarters(r, level);
    if (gametype == "ctf") return capture_flags(r, level, clients);
    if (gametype == "dom") return domination(r);
    if (gametype == "bas") return base_assault(r, level);
    return std::monostate{};
}

GametypeObjectives bot_find_entities(game::script::Level& level, std::string_view gametype,
                                     std::uint32_t client_count) {
    const std::vector<LiveEntityRef> clients = collect_live_entity_refs(*level.state, 0, client_count);
    // The scratch context must live until the objectives are built, since the reader borrows it
    // and the level struct's id is taken from it.
    game::script::ThrowawayCtx scratch(level.vm);
    return gametype_objectives(scratch.ctx, gametype, scratch.ctx.level(), *level.state, clients);
}

RetrievalState retrieval_objectives(gsc::vm::ScriptCtx& ctx, gsc::StructId level,
                                    game::level::LevelState& state, std::span<const LiveEntityRef> clients) {
    Reader r(ctx, state);
    RetrievalState out;
    // The two team texts come from the script's game array, not from the level, and are filled
    // even when there are no objectives to list.
    out.attackers = r.text(ctx.array_get(ctx.game(), gsc::ArrayKey::str_key(r.atom("re_attackers"))));
    out.defenders = r.text(ctx.array_get(ctx.game(), gsc::ArrayKey::str_key(r.atom("re_defenders"))));
    std::optional<std::vector<gsc::Value>> objectives =
        r.elements(r.level_field(level, "retrieval_objective"));
    if (!objectives) return out;
    for (const gsc::Value& v : *objectives) {
        std::optional<game::entity::EntityHandle> h = r.live_entity(v);
        if (!h) continue;
        std::optional<game::entity::EntityHandle> trigger = r.entity_of(r.field(*h, "trigger"));
        std::optional<game::entity::EntityHandle> goal = r.entity_of(r.field(*h, "goal"));
        // Only this objective is skipped when its trigger or goal is no entity; the others are
        // still listed.
        if (!trigger || !goal) continue;
        RetrievalObjective o;
        o.trigger = r.box(*trigger);
        o.trigger_visible = visible(o.trigger);
        std::optional<math::Vec3> start = Reader::vector(r.field(*h, "startorigin"));
        std::optional<math::Vec3> current = Reader::vector(r.field(*h, "origin"));
        if (o.trigger_visible && start && current) {
            for (std::size_t i = 0; i < 3; ++i) {
                // More than one unit along a single axis counts as moved: a shift from 100 to 101
                // does not, one from 100 to 101.5 does. With a hidden trigger or a missing origin,
                // `moved`, `start` and `current` keep their defaults.
                if (std::fabs((*start)[i] - (*current)[i]) > 1.0f) o.moved = true;
            }
            o.start = *start;
            o.current = *current;
        }
        o.goal = r.box(*goal);
        const gsc::Value objnum = r.field(*h, "objnum");
        // The range is checked before the number is used as an index. An objective with an
        // unusable number or an empty slot is still listed, with its slot fields and carrier at
        // their defaults.
        if (objnum.kind() == gsc::ValueKind::Int && objnum.as_int() >= 0 &&
            objnum.as_int() < static_cast<std::int32_t>(game::objective::OBJECTIVE_COUNT)) {
            const game::objective::Objective& slot =
                state.objectives[static_cast<std::size_t>(objnum.as_int())];
            if (slot.state != game::objective::ObjectiveState::Empty) {
                o.slot_position = slot.position;
                o.slot_team = slot.team;
                for (const LiveEntityRef& c : clients) {
                    // The slot's entity becomes the carrier only if its number is that of a live
                    // client in the list.
                    if (c.number == slot.entity) {
                        o.carrier = c.number;
                        break;
                    }
                }
            }
        }
        out.objectives.push_back(o);
    }
    return out;
}

// The counterpart of `bot_find_entities` for retrieval objectives, with the same client range from
// 0 and the same need to keep the scratch context until the result is built.
RetrievalState bot_objectives_query(game::script::Level& level, std::uint32_t client_count) {
    const std::vector<LiveEntityRef> clients = collect_live_entity_refs(*level.state, 0, client_count);
    game::script::ThrowawayCtx scratch(level.vm);
    return retrieval_objectives(scratch.ctx, scratch.ctx.level(), *level.state, clients);
}

}  // namespace brov::bots
