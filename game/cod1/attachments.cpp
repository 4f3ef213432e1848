/*
 * Turns the attachments an entity wears into pairs of small numbers counted from 1 within the
 * model and tag configstring ranges. Whether new models may be registered is decided once per
 * call, after the cheap exits; each model is then registered or merely looked up, while a tag is
 * only looked up. A name that ends without a position becomes 0 and keeps its place in the list.
 */
#include "game/cod1/attachments.h"

#include <optional>
#include <string_view>

#include "engine/configstrings.h"
#include "game/host/client_fields.h"
#include "game/host/game_host.h"

namespace brov::game::cod1 {
namespace {

// Registration rules of protocol 1: only a client that plays or lies dead.
bool may_register(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t number, std::int32_t protocol) {
    // Protocols other than 1 register for any entity. Under 1, a number without a live client,
    // such as a script entity's, is refused before the session is read.
    if (protocol != 1) return true;
    if (!game::host::live_client_handle(host, number)) return false;
    const game::host::ClientSessionState state = game::host::read_client_session_state(host, ctx, number);
    return state.state == game::entity::SessionState::Playing ||
           state.state == game::entity::SessionState::Dead;
}

// With a range that starts at 100, position 100 gives 1 and 102 gives 3, which leaves 0 free for
// "none". The lower bound check also keeps the unsigned subtraction from wrapping.
std::uint32_t range_index(std::optional<std::uint64_t> at, const brov::cod1::CsRange& range) {
    if (!at || *at < range.first) return 0;
    return static_cast<std::uint32_t>(*at - range.first + 1);
}

}  // namespace

std::vector<game::entity::Attachment> attachment_config_indices(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                                std::uint32_t number, std::int32_t protocol) {
    std::vector<game::entity::Attachment> out;
    // HUD elements carry no attachments.
    if (number >= game::entity::FIRST_HUD) return out;
    const game::entity::EntityTable& table = host.table();
    const game::entity::GameEntity* e = table.get(number, table.generation(number));
    // Most clients wear nothing, and every client is asked every frame: the
    // session read that decides registration serves the attachments alone.
    if (e == nullptr || e->attachments.empty()) return out;
    // A copy, so the loop does not lean on the entity's own vector while the calls below work on
    // the mutable host.
    const std::vector<game::entity::Attachment> attachments = e->attachments;
    const bool registering = may_register(host, ctx, number, protocol);
    const engine::ConfigStringLayout& layout = host.configstring_layout();
    for (const game::entity::Attachment& a : attachments) {
        // Each attachment handled adds one pair, even an empty one, so the cap keeps the first six
        // in order.
        if (out.size() == ATTACHMENTS_SENT_COD1) break;
        game::entity::Attachment indexes;
        const std::string_view model = ctx.atoms().text(gsc::Atom{a.model});
        if (!model.empty()) {
            std::optional<std::uint64_t> at;
            if (registering) {
                const gsc::VmResult<std::uint64_t> made = engine::configstring_index_for(
                    host.own.configstring_cursors, host.configstrings(), engine::ConfigStringKind::Model, model);
                // A refused registration is dropped here: `at` stays empty and the model is sent
                // as 0.
                if (made) at = *made;
            } else {
                at = engine::find_configstring(host.own.configstring_cursors, host.configstrings(),
                                               engine::ConfigStringKind::Model, model);
            }
            indexes.model = range_index(at, layout.range(engine::ConfigStringKind::Model));
        }
        const std::string_view tag = ctx.atoms().text(gsc::Atom{a.tag});
        if (!tag.empty()) {
            indexes.tag = range_index(engine::find_configstring(host.own.configstring_cursors, host.configstrings(),
                                                                engine::ConfigStringKind::Tag, tag),
                                      layout.range(engine::ConfigStringKind::Tag));
        }
        out.push_back(indexes);
    }
    return out;
}

}  // namespace brov::game::cod1
