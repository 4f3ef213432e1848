#include "cod1/net/snapshot.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>

#include "base/internal_error.h"
#include "net/codec.h"
#include "net/state_delta_cache.h"

namespace brov::cod1 {

namespace {

using Entry = NumberedWords::value_type;

// The zero state a new entity without a baseline, or a new client, goes
// against: as many zero words as the table has rows.
net::Words zero_words(std::size_t rows) {
    static constexpr std::array<std::uint32_t, 256> ZEROS{};
    if (rows > ZEROS.size()) internal_error("a netfield table longer than the zero state");
    return net::Words(ZEROS).first(rows);
}

// Marks the cache entries of entities sent against their baselines, and
// those of client states.
constexpr std::uint32_t FROM_BASELINE = 0x80000000u;
constexpr std::uint32_t CLIENT_STATE = 0x40000000u;

// `net::write_entity_delta_cod1` of a present new state, as ops.
void record_entity_delta(net::DeltaOps& ops, const net::Cod1NetfieldSet& set, net::Words old_words,
                         net::Words new_words) {
    if (set.entity_alt.empty()) {
        ops.bit(0);
        net::write_state_fields(ops, set.entity, old_words, new_words, {});
        return;
    }
    const bool alternate = net::entity_goes_alternate_cod1(set, new_words);
    // The alternate bit, then not removed.
    ops.bits(alternate ? 1u : 0u, 2);
    if (alternate) {
        net::write_state_fields(ops, set.entity_alt, old_words, new_words, set.entity_alt_map);
    } else {
        net::write_state_fields(ops, set.entity, old_words, new_words, {});
    }
}

// A state of a frame's list, as either kind of list holds it.
inline std::uint32_t number_of(const Entry& e) { return e.first; }
inline std::uint32_t number_of(const LentState& e) { return e.number; }
inline const std::vector<std::uint32_t>* list_of(const Entry& e) { return e.second.list(); }
inline const std::vector<std::uint32_t>* list_of(const LentState& e) { return e.words; }
inline net::Words words_of(const Entry& e) { return net::Words(e.second.words()); }
inline net::Words words_of(const LentState& e) { return net::Words(*e.words); }

// Whether two states hold equal words: the very same list, or equal words.
template <typename A, typename B>
bool same_words(const A& a, const B& b) {
    if (list_of(a) == list_of(b)) return true;
    const net::Words x = words_of(a);
    const net::Words y = words_of(b);
    return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin());
}

// Nonzero unless the two entries stand at the same number with the very
// same words.
template <typename A, typename B>
inline std::uintptr_t differs(const A& a, const B& b) {
    return std::uintptr_t{number_of(a) ^ number_of(b)} |
           (reinterpret_cast<std::uintptr_t>(list_of(a)) ^ reinterpret_cast<std::uintptr_t>(list_of(b)));
}

// The owner the delta cache keeps of a state's words while it names them:
// their own, or for borrowed words their frame's owner.
std::shared_ptr<const void> owner_of(const StateWords& words,
                                     const std::shared_ptr<const void>& frame_owner) {
    if (words.shared()) return words.shared();
    if (words.list() == nullptr) return nullptr;
    if (!frame_owner) internal_error("borrowed snapshot words without their owner");
    return std::shared_ptr<const void>(frame_owner, words.list());
}
std::shared_ptr<const void> owner_of(const Entry& e, const std::shared_ptr<const void>& frame_owner) {
    return owner_of(e.second, frame_owner);
}
std::shared_ptr<const void> owner_of(const LentState& e, const std::shared_ptr<const void>& frame_owner) {
    if (!frame_owner) internal_error("borrowed snapshot words without their owner");
    return std::shared_ptr<const void>(frame_owner, e.words);
}

// How many of the `count` entries from `o` and `w` on stand at the same
// numbers with the very same words, up to the first that does not. Four
// entries are told at once, with no branch between them.
template <typename A, typename B>
std::size_t same_run(const A* o, const B* w, std::size_t count) {
    std::size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        if ((differs(o[k], w[k]) | differs(o[k + 1], w[k + 1]) | differs(o[k + 2], w[k + 2]) |
             differs(o[k + 3], w[k + 3])) != 0)
            break;
    }
    while (k < count && differs(o[k], w[k]) == 0) ++k;
    return k;
}

// A list of a frame's states as the walk below reads it: its entries from
// `at` to `end`, passing over the one at `hole` (null for none).
template <typename T>
struct ListCursor {
    const T* at;
    const T* end;
    const T* hole;
    // Past the hole when it stands there.
    void settle() {
        if (at == hole) ++at;
    }
    void step() {
        ++at;
        settle();
    }
    // Where the entries from `at` on stop following each other in memory.
    const T* stretch_end() const { return hole != nullptr && at < hole ? hole : end; }
};
inline ListCursor<Entry> cursor_of(const NumberedWords& list) {
    const Entry* first = std::to_address(list.begin());
    return {first, first + list.size(), nullptr};
}
inline ListCursor<LentState> cursor_of(const SnapshotFrame::LentView& list) {
    ListCursor<LentState> c{list.first, list.first + list.size, list.hole};
    c.settle();
    return c;
}

// The walk of `net::merge_by_number` over an old and a new list, with the
// common case first: most states of a delta hold the very words of the old
// frame, and a run of them is passed over as one (`same_run`). The rest go
// to `appeared(new)`, `removed(old)` and `changed(old, new)` in the merge's
// order.
template <typename OldList, typename NewList, typename Appeared, typename Removed, typename Changed>
void walk_unshared(const OldList& old_list, const NewList& new_list, Appeared&& appeared, Removed&& removed,
                   Changed&& changed) {
    auto o = cursor_of(old_list);
    auto w = cursor_of(new_list);
    for (;;) {
        // Where the lists part at once (a state that changed right after
        // another), the run is told by one compare here rather than a call.
        // A run stops at a hole too, and goes on past it on the next turn.
        if (o.at != o.end && w.at != w.end && differs(*o.at, *w.at) == 0) {
            const std::size_t run = same_run(o.at, w.at,
                                             static_cast<std::size_t>(std::min(o.stretch_end() - o.at,
                                                                               w.stretch_end() - w.at)));
            o.at += run;
            w.at += run;
            o.settle();
            w.settle();
            continue;
        }
        if (o.at == o.end && w.at == w.end) return;
        if (o.at == o.end || (w.at != w.end && number_of(*w.at) < number_of(*o.at))) {
            appeared(*w.at);
            w.step();
        } else if (w.at == w.end || number_of(*o.at) < number_of(*w.at)) {
            removed(*o.at);
            o.step();
        } else {
            changed(*o.at, *w.at);
            o.step();
            w.step();
        }
    }
}

// The snapshot of `new_frame` against `old_frame` (or none), whose entity
// states are `new_entities` and `old_entities`: one writer for each pairing
// of list kinds, each walking its lists as one of a kind would.
template <typename Map, typename OldEntities, typename NewEntities>
[[gnu::noinline]] void write_snapshot_lists(net::MsgBuf& msg, const net::Cod1NetfieldSet& set,
                                            const SnapshotFrame* old_frame, const OldEntities& old_entities,
                                            const SnapshotFrame& new_frame, const NewEntities& new_entities,
                                            const Map& baselines, net::StateDeltaCache* deltas) {
    msg_write_byte(msg, SVC_SNAPSHOT_COD1);
    msg_write_long(msg, static_cast<std::uint32_t>(new_frame.server_time));
    msg_write_byte(msg,
                   old_frame ? static_cast<std::uint8_t>(new_frame.message_num - old_frame->message_num) : 0);
    msg_write_byte(msg, new_frame.snap_flags);

    // One writer for the rest of the snapshot, so its fields go out without
    // a vector check per write.
    net::MsgWriter out(msg);
    if (old_frame) {
        write_playerstate_delta_cod1(out, set, old_frame->ps, old_frame->objectives(), new_frame.ps,
                                     new_frame.objectives());
    } else {
        // The all-zero state a snapshot without delta goes against, its
        // room kept from message to message.
        thread_local net::PlayerStateWire zeros;
        zeros.fields.assign(set.player.size(), 0);
        write_playerstate_delta_cod1(out, set, zeros, zeros.objectives, new_frame.ps, new_frame.objectives());
    }

    static const NumberedWords EMPTY;
    const net::Words zero_entity = zero_words(set.entity.size());
    // The states that come go in ascending number, so each one's baseline
    // is found by stepping on from the last one's, a few steps at most,
    // before a search of the whole table; a number not above the last one
    // asked is searched for.
    auto next_base = baselines.begin();
    std::optional<typename Map::key_type> last_key;
    const auto baseline_of = [&](std::uint32_t n) {
        const auto key = static_cast<typename Map::key_type>(n);
        if (last_key && key <= *last_key) next_base = baselines.lower_bound(key);
        last_key = key;
        for (int step = 0; step < 4 && next_base != baselines.end() && next_base->first < key; ++step)
            ++next_base;
        if (next_base != baselines.end() && next_base->first < key) next_base = baselines.lower_bound(key);
        return next_base != baselines.end() && next_base->first == key ? next_base : baselines.end();
    };
    // An entity's entry through the cache when there is one: `record` states
    // the writes for the cache, `encode` writes them itself.
    // The entries one message sends one after another mostly follow each
    // other in the other messages of the frame too, so they go through the
    // cache as a chain, which anything else written ends.
    net::StateDeltaCache::Chain chain;
    const auto end_chain = [&] {
        if (deltas != nullptr) deltas->end_chain(chain, out);
    };
    static const std::shared_ptr<const void> NO_OWNER;
    const std::shared_ptr<const void>& old_owner = old_frame ? old_frame->word_owner : NO_OWNER;
    const auto put = [&](const void* old_key, const auto& old_owner_of, const auto& w, std::uint32_t tag,
                         const auto& record, const auto& encode) {
        if (deltas != nullptr) {
            deltas->write_chained_by_address(
                chain, out, old_key, list_of(w), tag,
                [&] { return std::pair(old_owner_of(), owner_of(w, new_frame.word_owner)); }, record);
        } else {
            encode(out);
        }
    };
    const auto appeared = [&](const auto& w) {
        const std::uint32_t n = number_of(w);
        const auto base = baseline_of(n);
        const net::Words from = base != baselines.end() ? net::Words(base->second) : zero_entity;
        // The baselines stay as they are while a cache is held, so their
        // words go by address, unowned.
        put(
            from.data(), [] { return std::shared_ptr<const void>(); }, w, n | FROM_BASELINE,
            [&](net::DeltaOps& ops) {
                ops.bits(n, net::ENTITY_NUMBER_BITS);
                record_entity_delta(ops, set, from, words_of(w));
            },
            [&](net::MsgWriter& to) {
                write_number(to, n, net::ENTITY_NUMBER_BITS);
                write_entity_delta_cod1(to, set, from, words_of(w));
            });
    };
    const auto removed = [&](const auto& o) {
        end_chain();
        write_number(out, number_of(o), net::ENTITY_NUMBER_BITS);
        write_entity_delta_cod1(out, set, words_of(o), std::nullopt);
    };
    const auto changed = [&](const auto& o, const auto& w) {
        const std::uint32_t n = number_of(w);
        put(
            list_of(o), [&] { return owner_of(o, old_owner); }, w, n,
            [&](net::DeltaOps& ops) {
                if (same_words(o, w)) return;
                ops.bits(n, net::ENTITY_NUMBER_BITS);
                record_entity_delta(ops, set, words_of(o), words_of(w));
            },
            [&](net::MsgWriter& to) {
                if (same_words(o, w)) return;
                write_number(to, n, net::ENTITY_NUMBER_BITS);
                write_entity_delta_cod1(to, set, words_of(o), words_of(w));
            });
    };
    // Two frames that each name a shared crowd, less the same position of
    // it, go as a section of the cache: the frame's messages between the same
    // two crowds send the same pairs in the same order but for each one's
    // hole, which `changed` above sends pair by pair otherwise.
    bool sent_as_section = false;
    if constexpr (std::is_same_v<OldEntities, SnapshotFrame::LentView> &&
                  std::is_same_v<NewEntities, SnapshotFrame::LentView>) {
        if (deltas != nullptr && old_frame != nullptr && !old_frame->crowd.empty() && !new_frame.crowd.empty() &&
            old_entities.size == new_entities.size) {
            const auto hole_of = [](const SnapshotFrame::LentView& v) {
                return static_cast<std::size_t>(v.hole != nullptr ? v.hole - v.first : v.size);
            };
            const std::size_t count = new_entities.size;
            const std::size_t hole = hole_of(new_entities);
            if (hole == hole_of(old_entities) && count <= UINT32_MAX - 1) {
                const LentState* const olds = old_entities.first;
                const LentState* const news = new_entities.first;
                sent_as_section = deltas->write_section(
                    chain, out, olds, news, static_cast<std::uint32_t>(count), static_cast<std::uint32_t>(hole),
                    [&] {
                        for (std::size_t k = 0; k < count; ++k) {
                            if (olds[k].number != news[k].number) return false;
                        }
                        return true;
                    },
                    [&] { return std::pair(old_frame->crowd_owner, new_frame.crowd_owner); },
                    [&](std::uint32_t k, const auto& send) {
                        const LentState& o = olds[k];
                        const LentState& w = news[k];
                        // The very same state sends nothing, as the walk
                        // passes it by.
                        if (differs(o, w) == 0) return;
                        const std::uint32_t n = w.number;
                        send(
                            list_of(o), list_of(w), n,
                            [&] { return std::pair(owner_of(o, old_owner), owner_of(w, new_frame.word_owner)); },
                            [&](net::DeltaOps& ops) {
                                if (same_words(o, w)) return;
                                ops.bits(n, net::ENTITY_NUMBER_BITS);
                                record_entity_delta(ops, set, words_of(o), words_of(w));
                            });
                    });
            }
        }
    }
    if (!sent_as_section) walk_unshared(old_entities, new_entities, appeared, removed, changed);
    end_chain();
    write_number(out, net::ENTITY_LIST_END, net::ENTITY_NUMBER_BITS);

    const net::Words zero_client = zero_words(set.client.size());
    // A client state goes through the cache as an entity's does: every client
    // holding the same old frame is sent the same delta of it.
    const auto send_client = [&](const void* old_key, const auto& old_owner_of, net::Words from,
                                 const Entry& w) {
        const std::uint32_t n = w.first;
        const auto encode = [&](net::MsgWriter& to) {
            to.bit(1);
            write_number(to, n, net::CLIENT_NUMBER_BITS);
            write_state_delta(to, set.client, from, net::Words(w.second));
        };
        if (deltas != nullptr) {
            deltas->write_chained_by_address(
                chain, out, old_key, w.second.list(), n | CLIENT_STATE,
                [&] { return std::pair(old_owner_of(), owner_of(w.second, new_frame.word_owner)); },
                [&](net::DeltaOps& ops) {
                    // In use, its number, not removed.
                    ops.bits(1u | (n << 1), 1 + net::CLIENT_NUMBER_BITS);
                    ops.bit(0);
                    net::write_state_fields(ops, set.client, from, net::Words(w.second), {});
                });
        } else {
            encode(out);
        }
    };
    // Frames of a server that kept its clients' states as they stood share
    // the one list, which then sends nothing.
    const NumberedWords& old_clients = old_frame ? old_frame->client_list() : EMPTY;
    const NumberedWords& new_clients = new_frame.client_list();
    if (&old_clients != &new_clients) {
        walk_unshared(
            old_clients, new_clients,
            [&](const Entry& w) {
                send_client(
                    zero_client.data(), [] { return std::shared_ptr<const void>(); }, zero_client, w);
            },
            [&](const Entry& o) {
                end_chain();
                out.bit(1);
                write_number(out, o.first, net::CLIENT_NUMBER_BITS);
                write_state_delta(out, set.client, net::Words(o.second), std::nullopt);
            },
            [&](const Entry& o, const Entry& w) {
                if (o.second == w.second) return;
                send_client(
                    o.second.list(), [&] { return owner_of(o.second, old_owner); }, net::Words(o.second), w);
            });
    }
    end_chain();
    out.bit(0);
}

template <typename Map>
void write_snapshot_against(net::MsgBuf& msg, const net::Cod1NetfieldSet& set, const SnapshotFrame* old_frame,
                            const SnapshotFrame& new_frame, const Map& baselines,
                            net::StateDeltaCache* deltas) {
    static const NumberedWords NONE;
    const bool old_lends = old_frame != nullptr && old_frame->lends_entities();
    const NumberedWords& old_entities = old_frame != nullptr ? old_frame->entities : NONE;
    if (new_frame.lends_entities()) {
        if (old_lends) {
            write_snapshot_lists(msg, set, old_frame, old_frame->lent_view(), new_frame, new_frame.lent_view(),
                                 baselines, deltas);
        } else {
            write_snapshot_lists(msg, set, old_frame, old_entities, new_frame, new_frame.lent_view(), baselines,
                                 deltas);
        }
    } else if (old_lends) {
        write_snapshot_lists(msg, set, old_frame, old_frame->lent_view(), new_frame, new_frame.entities,
                             baselines, deltas);
    } else {
        write_snapshot_lists(msg, set, old_frame, old_entities, new_frame, new_frame.entities, baselines, deltas);
    }
}

}  // namespace

void write_snapshot_cod1(net::MsgBuf& msg, const net::Cod1NetfieldSet& set, const SnapshotFrame* old_frame,
                         const SnapshotFrame& new_frame, const Baselines& baselines,
                         net::StateDeltaCache* deltas) {
    write_snapshot_against(msg, set, old_frame, new_frame, baselines, deltas);
}

void write_snapshot_from_table_cod1(net::MsgBuf& msg, const net::Cod1NetfieldSet& set,
                                    const SnapshotFrame* old_frame, const SnapshotFrame& new_frame,
                                    const SignedBaselines& baselines, net::StateDeltaCache* deltas) {
    write_snapshot_against(msg, set, old_frame, new_frame, baselines, deltas);
}

}  // namespace brov::cod1
