#pragma once
// The object heap of one VM: structs and arrays.
//
// Structs are reference objects: every copy of a `Struct` value names the same
// struct. Arrays behave as values for scripts: copying an `Array` value shares
// the array until one side writes, and the writer first takes a private copy
// (`array_unshare`, driven by the `shared` flags). The collector recomputes
// the flags exactly (gsc/vm/collect.h); between collections they err on the
// side of copying.
//
// Ids are reused lowest first. Out-of-range ids never fault: reads give
// Undefined, writes log a warning (target "brov_gsc::heap") and change
// nothing, removals and copies do nothing.
//
// The fields are public because the collector, the interpreter, the level
// carry-over and the memory report walk them; code that changes them directly
// keeps the invariants below and the counters in step.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/hash.h"
#include "gsc/atom.h"
#include "gsc/value.h"

namespace brov::gsc {

// The key of an array element: an i32 index or a string atom. Every Int key
// orders before every Str key; Int keys by signed value, Str keys by atom
// number (not by text).
struct ArrayKey {
    static constexpr std::uint32_t INT = 0;
    static constexpr std::uint32_t STR = 1;

    std::uint32_t kind = INT;
    std::uint32_t word = 0;

    static constexpr ArrayKey int_key(std::int32_t i) { return ArrayKey{INT, static_cast<std::uint32_t>(i)}; }
    static constexpr ArrayKey str_key(Atom a) { return ArrayKey{STR, a.id}; }

    bool is_int() const { return kind == INT; }
    bool is_str() const { return kind == STR; }
    std::int32_t index() const { return static_cast<std::int32_t>(word); }
    Atom atom() const { return Atom{word}; }

    friend constexpr bool operator==(ArrayKey a, ArrayKey b) { return a.kind == b.kind && a.word == b.word; }
    friend constexpr bool operator!=(ArrayKey a, ArrayKey b) { return !(a == b); }
    friend constexpr bool operator<(ArrayKey a, ArrayKey b) {
        if (a.kind != b.kind) return a.kind < b.kind;
        if (a.kind == INT) return static_cast<std::int32_t>(a.word) < static_cast<std::int32_t>(b.word);
        return a.word < b.word;
    }
};

// One array. Invariants: `sparse` never holds an Int key 0 to n-1 (n the
// length of `dense`); while `key_order` is absent `sparse` is empty and the
// keys are exactly 0 to n-1; when present, `key_order` lists each key once,
// in the order it was first added.
struct ArrayRecord {
    std::vector<Value> dense;
    std::optional<std::vector<ArrayKey>> key_order;
    std::map<ArrayKey, Value> sparse;

    // Dense length plus sparse entries.
    std::size_t element_count() const { return dense.size() + sparse.size(); }
    // Visits every (key, value) in ascending key order: sparse keys below 0,
    // the dense range, then the remaining sparse keys.
    template <typename F>
    void for_each(F&& f) const {
        auto it = sparse.begin();
        for (; it != sparse.end() && it->first < ArrayKey::int_key(0); ++it) f(it->first, it->second);
        for (std::size_t i = 0; i < dense.size(); ++i) f(ArrayKey::int_key(static_cast<std::int32_t>(i)), dense[i]);
        for (; it != sparse.end(); ++it) f(it->first, it->second);
    }
};

using StructTable = std::unordered_map<Atom, Value, AtomHash>;

// The room for new struct ids the heap keeps ahead: as many structs as one
// collection cycle can allocate before the collector runs (its least trigger,
// gsc/vm/collect.h), so spawns between two collections find their table in
// place rather than growing the list a step at a time.
inline constexpr std::size_t STRUCT_ROOM_AHEAD = 16384;
using EntityRefSet = std::unordered_set<EntId, EntIdHash>;

class Heap {
public:
    // A new empty struct with the lowest free id, else a new id. Counts one
    // allocation and one slot. When the list of structs is full, its room
    // grows to twice its size or by `STRUCT_ROOM_AHEAD`, whichever is more.
    StructId alloc_struct();

    // The field's value; Undefined when the id is out of range or the field is
    // missing.
    Value struct_get(StructId s, Atom field) const {
        const FieldCacheEntry& e = field_cache_.entry(s, field);
        if (field_cache_.holds(e, s, field)) return *e.value;
        return struct_get_slow(s, field);
    }
    // Where the field's value sits when a recent lookup holds it, else null;
    // valid until the next change to the heap. A reader copies the value
    // from there whole.
    const Value* cached_field(StructId s, Atom field) const {
        const FieldCacheEntry& e = field_cache_.entry(s, field);
        return field_cache_.holds(e, s, field) ? e.value : nullptr;
    }
    // Inserts or replaces the field (a new field counts one slot). An
    // out-of-range id logs "dropped a write to struct {} (out of range)".
    void struct_set(StructId s, Atom field, const Value& v) {
        const FieldCacheEntry& e = field_cache_.entry(s, field);
        if (field_cache_.holds(e, s, field)) {
            *e.value = v;
            return;
        }
        struct_set_slow(s, field, v);
    }
    // Adds the field as Undefined when missing (one slot); nothing when present
    // or when the id is out of range.
    void struct_ensure_field(StructId s, Atom field);
    // Removes the field and returns its value (none when missing or out of
    // range). The caller takes one from `slot_count` when a value came back.
    std::optional<Value> struct_take_field(StructId s, Atom field);
    // The (atom, value) pairs in table order; empty for an out-of-range id.
    std::vector<std::pair<Atom, Value>> struct_entries(StructId s) const;

    // The element; Undefined when the id is out of range or the key missing.
    Value array_get(ArrayId a, ArrayKey k) const;
    // Writes one element in place (the caller unshares first). An Int key n
    // (the dense length, below 2147483647) appends and absorbs the sparse keys
    // that follow; other new keys go to `sparse` and the key list. An
    // out-of-range id logs "dropped a write to array {} (out of range)".
    void array_set(ArrayId a, ArrayKey k, const Value& v);
    // Removes one element; removing a middle index moves the later elements to
    // `sparse` under their own keys. Nothing when the id is out of range or
    // the key is missing.
    void array_clear(ArrayId a, ArrayKey k);
    // All (key, value) pairs in ascending key order; empty for a bad id.
    std::vector<std::pair<ArrayKey, Value>> array_entries(ArrayId a) const;
    // The element count; 0 for an out-of-range id.
    std::size_t array_len(ArrayId a) const;
    // The id to write through: a fresh private copy when the array is marked
    // shared (the arrays its elements name become shared), else `a` itself.
    // An out-of-range id is returned unchanged.
    ArrayId array_unshare(ArrayId a);
    // A copy of the array and of every array reachable from it (arrays met
    // twice are copied once; structs stay references). An out-of-range id
    // gives a new empty array.
    ArrayId array_deep_copy(ArrayId a);
    // Whether `a` is `b` or holds `b` through nested array values. Iterative.
    bool array_reaches(ArrayId a, ArrayId b) const;
    // Marks the array as possibly held twice; out-of-range ids are ignored.
    void mark_shared(ArrayId a);
    bool is_shared(ArrayId a) const { return a.id < shared.size() && shared[a.id] != 0; }

    // Scripts hand the same few entities about frame after frame, so the
    // last handle registered under each number's low bits is kept beside the
    // set, and a repeat passes by the set's buckets and nodes.
    void register_entity_ref(std::uint32_t number, std::uint32_t generation) {
        const EntId id{number, generation};
        EntId& recent = recent_entity_refs_[number % RECENT_ENTITY_REFS];
        if (recent == id) return;
        entity_refs.insert(id);
        recent = id;
    }
    // Erases every handle `alive(number, generation)` is false for.
    template <typename F>
    void keep_entity_refs_if(F&& alive) {
        for (auto it = entity_refs.begin(); it != entity_refs.end();) {
            if (alive(it->number, it->generation)) {
                ++it;
            } else {
                it = entity_refs.erase(it);
            }
        }
        recent_entity_refs_.fill(NO_RECENT_ENTITY_REF);
    }
    bool entity_ref_registered(std::uint32_t number, std::uint32_t generation) const {
        return entity_refs.count(EntId{number, generation}) != 0;
    }

    // Mark and sweep from `roots`. `atom_marks` holds one byte per atom slot;
    // atoms reached through strings and string keys are marked there (atoms at
    // or above its size are ignored). Rebuilds the free lists (lowest ids
    // reused first), the `shared` flags (set when an array was met twice or
    // more), `live_objects` and `slot_count`, and resets
    // `allocs_since_collect`. Marking uses an explicit stack, so nesting depth
    // costs no machine stack. Afterwards the list of structs has room for the
    // live structs and max(`STRUCT_ROOM_AHEAD`, live objects) more, what the
    // next cycle can allocate before it is collected.
    void collect(const std::vector<Value>& roots, std::vector<std::uint8_t>& atom_marks);

    std::vector<StructTable> structs;   // a freed struct is an empty table
    std::vector<ArrayRecord> arrays;    // a freed array is an empty record
    std::vector<std::uint8_t> shared;   // one per array id
    std::vector<std::uint32_t> free_structs;  // highest first, lowest last
    std::vector<std::uint32_t> free_arrays;   // highest first, lowest last
    // Code that erases from the set directly, rather than through
    // `keep_entity_refs_if`, leaves the registration's kept handles naming
    // what the set no longer holds.
    EntityRefSet entity_refs;
    std::uint64_t allocs_since_collect = 0;
    std::uint64_t live_objects = 0;
    std::uint64_t slot_count = 0;

private:
    // Recent field lookups, direct-mapped by struct and field: where the
    // field's value sits in its table's node. A node stays put while its table
    // only grows (a rehash, or the table moving when `structs` grows, keeps
    // it), so an entry holds until a field is removed or a table emptied,
    // which ends every entry at once (`drop_all`). A copied or assigned heap
    // starts with none.
    struct FieldCacheEntry {
        std::uint64_t epoch = 0;
        Value* value = nullptr;
        std::uint32_t s = 0;
        Atom field;
    };
    class FieldCache {
    public:
        static constexpr std::size_t BITS = 8;
        FieldCache() = default;
        FieldCache(const FieldCache&) {}
        FieldCache& operator=(const FieldCache&) {
            drop_all();
            return *this;
        }
        FieldCacheEntry& entry(StructId s, Atom field) const {
            return entries_[static_cast<std::size_t>(word_hash_pair(s.id, field.id) >> (64 - BITS))];
        }
        bool holds(const FieldCacheEntry& e, StructId s, Atom field) const {
            return e.epoch == epoch_ && e.s == s.id && e.field == field;
        }
        void fill(StructId s, Atom field, const Value* value) const {
            // The nodes belong to the heap's own non-const tables.
            entry(s, field) = FieldCacheEntry{epoch_, const_cast<Value*>(value), s.id, field};
        }
        void drop_all() { epoch_ += 1; }

    private:
        mutable std::array<FieldCacheEntry, std::size_t{1} << BITS> entries_{};
        std::uint64_t epoch_ = 1;
    };
    static_assert(std::is_nothrow_move_constructible_v<StructTable>,
                  "a growing struct list moves its tables, keeping their nodes");

    Value struct_get_slow(StructId s, Atom field) const;
    void struct_set_slow(StructId s, Atom field, const Value& v);

    FieldCache field_cache_;

    // What `register_entity_ref` last put in the set under each number's low
    // bits; a number no entity has marks an empty entry.
    static constexpr std::size_t RECENT_ENTITY_REFS = 1024;
    static constexpr EntId NO_RECENT_ENTITY_REF{0xFFFFFFFFu, 0xFFFFFFFFu};
    std::array<EntId, RECENT_ENTITY_REFS> recent_entity_refs_ = [] {
        std::array<EntId, RECENT_ENTITY_REFS> a;
        a.fill(NO_RECENT_ENTITY_REF);
        return a;
    }();

    ArrayRecord* array_at(ArrayId a) { return a.id < arrays.size() ? &arrays[a.id] : nullptr; }
    const ArrayRecord* array_at(ArrayId a) const { return a.id < arrays.size() ? &arrays[a.id] : nullptr; }
};

// Allocates an array holding `record`, with the lowest free id, else a new id
// (unshared). Counts one allocation and element count + 1 slots.
ArrayId heap_alloc_object(Heap& heap, ArrayRecord record);

}  // namespace brov::gsc
