/*
 * Stores structs and arrays in vectors indexed by id, and reclaims them by mark and sweep.
 * Allocation takes an id from the back of a free list, or grows the vector when the list is empty.
 * Struct fields are looked up through a cache of pointers into table nodes, so code here that
 * empties a table or erases a field first ends the cache's entries. An array keeps a dense run
 * from index 0 and moves elements to and from a sorted sparse map as keys come and go. The
 * counters are kept in step by the mutators, except where a caller settles them, and `collect`
 * recounts them.
 */
#include "gsc/heap.h"

#include <algorithm>

#include "base/log.h"

namespace brov::gsc {
namespace {

constexpr const char* HEAP_LOG_TARGET = "brov_gsc::heap";

// Builds the key list at the moment the array stops being a plain 0 to n-1 run. Without a list the
// keys were added in ascending order, so a dense length of 3 gives 0, 1, 2. It reads only `dense`,
// so a caller adding a sparse key must push that key itself; the reserve leaves room for it.
void ensure_key_order(ArrayRecord& r) {
    if (r.key_order) return;
    std::vector<ArrayKey> keys;
    keys.reserve(r.dense.size() + 1);
    for (std::size_t i = 0; i < r.dense.size(); ++i) keys.push_back(ArrayKey::int_key(static_cast<std::int32_t>(i)));
    r.key_order = std::move(keys);
}

// Scans backwards, so removing a recently added key is short. Each key is listed once, so the
// first match ends the search, and `erase` keeps the order of the others. The `i-- > 0` test lets
// the unsigned index stop after 0 without wrapping.
void remove_key_from_end(std::vector<ArrayKey>& keys, ArrayKey k) {
    for (std::size_t i = keys.size(); i-- > 0;) {
        if (keys[i] == k) {
            keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

// Whether an Int key lies in the dense range of `r`.
bool in_dense(const ArrayRecord& r, ArrayKey k) {
    return k.is_int() && k.index() >= 0 && static_cast<std::size_t>(k.index()) < r.dense.size();
}

}  // namespace

StructId Heap::alloc_struct() {
    std::uint32_t id;
    if (!free_structs.empty()) {
        id = free_structs.back();
        free_structs.pop_back();
        // Struct writes check only the range of an id, so a freed table can have gained fields and
        // cache entries. These end before `clear` destroys the nodes they point to.
        field_cache_.drop_all();
        structs[id].clear();
    } else {
        id = static_cast<std::uint32_t>(structs.size());
        if (structs.size() == structs.capacity()) {
            // With no capacity this takes 16384 places; a full list of 40000 grows to 80000.
            // Cached field pointers survive, as moving a table keeps its nodes.
            structs.reserve(std::max(2 * structs.capacity(), structs.size() + STRUCT_ROOM_AHEAD));
        }
        structs.emplace_back();
    }
    allocs_since_collect += 1;
    slot_count += 1;
    return StructId{id};
}

ArrayId heap_alloc_object(Heap& heap, ArrayRecord record) {
    // Counted before the record is moved from. A record of 3 elements adds 4 to `slot_count`, one
    // of them for the array itself.
    const std::size_t elements = record.element_count();
    std::uint32_t id;
    if (!heap.free_arrays.empty()) {
        // The back of the list is the lowest free id, because `collect` pushes ids from high to
        // low.
        id = heap.free_arrays.back();
        heap.free_arrays.pop_back();
        heap.arrays[id] = std::move(record);
        heap.shared[id] = 0;
    } else {
        id = static_cast<std::uint32_t>(heap.arrays.size());
        heap.arrays.push_back(std::move(record));
        heap.shared.push_back(0);
    }
    heap.allocs_since_collect += 1;
    heap.slot_count += elements + 1;
    return ArrayId{id};
}

Value Heap::struct_get_slow(StructId s, Atom field) const {
    if (s.id >= structs.size()) return Value();
    const auto& t = structs[s.id];
    auto it = t.find(field);
    // A missing field is not cached. The fast path dereferences the pointer of any entry that
    // matches, so an entry must name a real node.
    if (it == t.end()) return Value();
    field_cache_.fill(s, field, &it->second);
    return it->second;
}

void Heap::struct_set_slow(StructId s, Atom field, const Value& v) {
    if (s.id >= structs.size()) {
        log::warn(HEAP_LOG_TARGET, "dropped a write to struct {} (out of range)", s.id);
        return;
    }
    // The iterator names the node whether the field was new or replaced, and a rehash caused by
    // the insert does not move it, so its address can be cached.
    auto [it, inserted] = structs[s.id].insert_or_assign(field, v);
    field_cache_.fill(s, field, &it->second);
    if (inserted) slot_count += 1;
}

void Heap::struct_ensure_field(StructId s, Atom field) {
    if (s.id >= structs.size()) return;
    // `emplace` leaves a present field's value alone, so cached pointers stay right and only a
    // real insertion is counted.
    if (structs[s.id].emplace(field, Value()).second) slot_count += 1;
}

std::optional<Value> Heap::struct_take_field(StructId s, Atom field) {
    if (s.id >= structs.size()) return std::nullopt;
    auto& t = structs[s.id];
    auto it = t.find(field);
    if (it == t.end()) return std::nullopt;
    // The value is copied out before its node is destroyed. The cache is emptied whole because an
    // entry may point to that node.
    Value v = it->second;
    field_cache_.drop_all();
    t.erase(it);
    return v;
}

std::vector<std::pair<Atom, Value>> Heap::struct_entries(StructId s) const {
    std::vector<std::pair<Atom, Value>> out;
    if (s.id >= structs.size()) return out;
    out.reserve(structs[s.id].size());
    for (const auto& [k, v] : structs[s.id]) out.emplace_back(k, v);
    return out;
}

Value Heap::array_get(ArrayId a, ArrayKey k) const {
    const ArrayRecord* r = array_at(a);
    if (!r) return Value();
    if (in_dense(*r, k)) return r->dense[static_cast<std::size_t>(k.index())];
    auto it = r->sparse.find(k);
    return it == r->sparse.end() ? Value() : it->second;
}

void Heap::array_set(ArrayId a, ArrayKey k, const Value& v) {
    ArrayRecord* r = array_at(a);
    if (!r) {
        log::warn(HEAP_LOG_TARGET, "dropped a write to array {} (out of range)", a.id);
        return;
    }
    if (in_dense(*r, k)) {
        r->dense[static_cast<std::size_t>(k.index())] = v;
        return;
    }
    const std::size_t n = r->dense.size();
    // Only the key equal to the dense length appends. The bound keeps dense indices within 0 to
    // 2147483646, so the length itself always fits an Int key, and key 2147483647 stays in
    // `sparse`.
    if (k.is_int() && k.index() >= 0 && static_cast<std::size_t>(k.index()) == n && n < 2147483647u) {
        if (r->key_order) r->key_order->push_back(k);
        r->dense.push_back(v);
        // Pulls in sparse keys that now continue the run, which keeps Int keys 0 to n-1 out of
        // `sparse`. Setting 2, 0, 1 leaves 2 sparse until 1 arrives, then 2 is absorbed. Absorbed
        // keys are already in the key list and already counted, so only the new key adds to
        // either.
        while (!r->sparse.empty() && r->dense.size() < 2147483647u) {
            auto it = r->sparse.find(ArrayKey::int_key(static_cast<std::int32_t>(r->dense.size())));
            if (it == r->sparse.end()) break;
            r->dense.push_back(it->second);
            r->sparse.erase(it);
        }
        slot_count += 1;
        return;
    }
    auto it = r->sparse.find(k);
    if (it != r->sparse.end()) {
        it->second = v;
        return;
    }
    r->sparse.emplace(k, v);
    // For an array that was purely dense, this lists the dense keys first, and the new key then
    // follows them.
    ensure_key_order(*r);
    r->key_order->push_back(k);
    slot_count += 1;
}

void Heap::array_clear(ArrayId a, ArrayKey k) {
    ArrayRecord* r = array_at(a);
    if (!r) return;
    if (!in_dense(*r, k)) {
        auto it = r->sparse.find(k);
        if (it == r->sparse.end()) return;
        r->sparse.erase(it);
        ensure_key_order(*r);
        remove_key_from_end(*r->key_order, k);
        slot_count -= 1;
        return;
    }
    const auto idx = static_cast<std::size_t>(k.index());
    const std::size_t n = r->dense.size();
    // Only the last index of an array without a key list can simply be popped. With a list, the
    // last index takes the other branch, where the tail loop moves nothing.
    if (idx == n - 1 && !r->key_order) {
        r->dense.pop_back();
    } else {
        // The list must be built while `dense` still holds every key. Clearing 1 from 0 to 3
        // builds 0, 1, 2, 3, drops 1, moves 2 and 3 to `sparse` and cuts `dense` to length 1. The
        // moved elements still count, so one slot goes.
        ensure_key_order(*r);
        remove_key_from_end(*r->key_order, k);
        for (std::size_t i = idx + 1; i < n; ++i)
            r->sparse.emplace(ArrayKey::int_key(static_cast<std::int32_t>(i)), r->dense[i]);
        r->dense.resize(idx);
    }
    slot_count -= 1;
}

std::vector<std::pair<ArrayKey, Value>> Heap::array_entries(ArrayId a) const {
    std::vector<std::pair<ArrayKey, Value>> out;
    const ArrayRecord* r = array_at(a);
    if (!r) return out;
    out.reserve(r->element_count());
    r->for_each([&](ArrayKey k, const Value& v) { out.emplace_back(k, v); });
    return out;
}

std::size_t Heap::array_len(ArrayId a) const {
    const ArrayRecord* r = array_at(a);
    return r ? r->element_count() : 0;
}

void Heap::mark_shared(ArrayId a) {
    if (a.id < shared.size()) shared[a.id] = 1;
}

ArrayId Heap::array_unshare(ArrayId a) {
    if (a.id >= arrays.size() || shared[a.id] != 1) return a;
    ArrayRecord copy;
    const ArrayRecord& src = arrays[a.id];
    copy.dense.reserve(src.dense.size() + 1);
    copy.dense = src.dense;
    copy.sparse = src.sparse;
    copy.key_order = src.key_order;
    // The source and the copy now both hold each nested array, so a later write through either
    // must take its own copy first.
    copy.for_each([&](ArrayKey, const Value& v) {
        if (v.kind() == ValueKind::Array) mark_shared(v.as_array());
    });
    // The copy is complete before this call, which may grow `arrays` and leave `src` dangling. The
    // source keeps its shared flag until the next collection.
    return heap_alloc_object(*this, std::move(copy));
}

ArrayId Heap::array_deep_copy(ArrayId a) {
    ArrayId c0 = heap_alloc_object(*this, ArrayRecord{});
    std::unordered_map<std::uint32_t, std::uint32_t> copies;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> work;
    // Each copy is entered here before its contents are filled in, so a repeated or circular
    // reference finds the existing id instead of starting another copy.
    copies.emplace(a.id, c0.id);
    work.emplace_back(a.id, c0.id);
    while (!work.empty()) {
        auto [s, c] = work.back();
        work.pop_back();
        if (s >= arrays.size()) continue;
        // Works on a local record, because `rewrite` can allocate and so move every record in
        // `arrays`.
        ArrayRecord rec = arrays[s];
        auto rewrite = [&](Value& v) {
            if (v.kind() != ValueKind::Array) return;
            std::uint32_t t = v.as_array().id;
            std::uint32_t copy_id;
            if (auto it = copies.find(t); it != copies.end()) {
                copy_id = it->second;
            } else {
                // Counts one allocation and one slot, as heap_alloc_object does.
                copy_id = heap_alloc_object(*this, ArrayRecord{}).id;
                copies.emplace(t, copy_id);
                work.emplace_back(t, copy_id);
            }
            // Nested copies are flagged even when held once, which costs at most an extra copy on
            // a later write.
            shared[copy_id] = 1;
            v = Value::array(ArrayId{copy_id});
        };
        for (auto& v : rec.dense) rewrite(v);
        for (auto& [k, v] : rec.sparse) rewrite(v);
        // The allocation counted one slot for the empty record, so only the elements are added
        // here.
        slot_count += rec.element_count();
        arrays[c] = std::move(rec);
    }
    return c0;
}

bool Heap::array_reaches(ArrayId a, ArrayId b) const {
    if (a == b) return true;
    std::vector<std::uint32_t> stack{a.id};
    // Each array id is pushed once, so cycles end and an array held in several places is walked
    // once. Structs are not followed.
    std::unordered_set<std::uint32_t> seen{a.id};
    while (!stack.empty()) {
        std::uint32_t id = stack.back();
        stack.pop_back();
        if (id >= arrays.size()) continue;
        bool found = false;
        arrays[id].for_each([&](ArrayKey, const Value& v) {
            // `for_each` cannot be stopped early, so after a match the remaining visits return at
            // once.
            if (found || v.kind() != ValueKind::Array) return;
            std::uint32_t t = v.as_array().id;
            if (t == b.id) {
                found = true;
                return;
            }
            if (seen.insert(t).second) stack.push_back(t);
        });
        if (found) return true;
    }
    return false;
}

// Atom marks are only ever set here, never cleared, and cover struct field names as well as string
// values and string keys.
void Heap::collect(const std::vector<Value>& roots, std::vector<std::uint8_t>& atom_marks) {
    std::vector<std::uint8_t> struct_marks(structs.size(), 0);
    std::vector<std::uint8_t> array_marks(arrays.size(), 0);
    // Objects still to walk. The walk order does not change the marks, so the
    // two kinds keep separate stacks.
    std::vector<std::uint32_t> struct_work;
    std::vector<std::uint32_t> array_work;
    auto mark_atom = [&](std::uint32_t id) {
        if (id < atom_marks.size()) atom_marks[id] = 1;
    };
    auto mark = [&](const Value& v) {
        switch (v.kind()) {
            case ValueKind::String:
            case ValueKind::Localized:
            case ValueKind::Anim: mark_atom(v.as_atom().id); break;
            case ValueKind::Struct: {
                std::uint32_t id = v.as_struct().id;
                if (id < struct_marks.size() && struct_marks[id] == 0) {
                    struct_marks[id] = 1;
                    struct_work.push_back(id);
                }
                break;
            }
            case ValueKind::Array: {
                std::uint32_t id = v.as_array().id;
                if (id < array_marks.size()) {
                    // Arrays count their meetings, and only the first one queues the walk: an
                    // array met 3 times is walked once and ends as shared. The count stops at 255,
                    // since a 256th meeting would wrap the byte to 0 and make a live array look
                    // unreached.
                    if (array_marks[id] < 255) array_marks[id] += 1;
                    if (array_marks[id] == 1) array_work.push_back(id);
                }
                break;
            }
            default: break;
        }
    };
    for (const Value& r : roots) mark(r);
    while (!struct_work.empty() || !array_work.empty()) {
        if (!array_work.empty()) {
            std::uint32_t id = array_work.back();
            array_work.pop_back();
            arrays[id].for_each([&](ArrayKey k, const Value& v) {
                if (k.is_str()) mark_atom(k.word);
                mark(v);
            });
        } else {
            std::uint32_t id = struct_work.back();
            struct_work.pop_back();
            for (const auto& [field, v] : structs[id]) {
                mark_atom(field.id);
                mark(v);
            }
        }
    }

    free_arrays.clear();
    live_objects = 0;
    slot_count = 0;
    // Walks down so that the lowest free id ends at the back of the list. Ids that were already
    // free are pushed again, which is why the list was cleared first.
    for (std::size_t i = arrays.size(); i-- > 0;) {
        if (array_marks[i] != 0) {
            live_objects += 1;
            slot_count += arrays[i].element_count() + 1;
        } else {
            arrays[i] = ArrayRecord{};
            free_arrays.push_back(static_cast<std::uint32_t>(i));
        }
        shared[i] = array_marks[i] >= 2 ? 1 : 0;
    }
    free_structs.clear();
    field_cache_.drop_all();
    std::size_t live_structs = 0;
    for (std::size_t i = structs.size(); i-- > 0;) {
        if (struct_marks[i] != 0) {
            live_objects += 1;
            live_structs += 1;
            slot_count += structs[i].size() + 1;
        } else {
            // Swapping with a fresh table gives up the bucket array along with the nodes, which
            // `clear` need not do.
            StructTable().swap(structs[i]);
            free_structs.push_back(static_cast<std::uint32_t>(i));
        }
    }
    // The next cycle reuses the freed ids first and then needs new ones; the
    // room is taken here, in a frame that collects, and not in the frames
    // between.
    structs.reserve(live_structs + std::max<std::size_t>(STRUCT_ROOM_AHEAD, live_objects));
    allocs_since_collect = 0;
}

}  // namespace brov::gsc
