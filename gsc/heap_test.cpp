/*
 * Checks the heap through its public calls and, where the layout matters, by reading its records
 * and counters directly. The array tests follow elements between the dense run, the sparse map and
 * the key list, then cover copying on write and deep copies. The struct tests compare fields with
 * a plain model under random operations, and watch that the struct list stays in place during a
 * collection cycle. The last tests cover dropped writes, through a log file, and the set of entity
 * handles with its table of recent ones.
 */
#include "gsc/heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <unistd.h>
#include <string>
#include <vector>

#include "base/log.h"
#include "gsc/vm/collect.h"

namespace brov::gsc {
namespace {

ArrayKey ik(std::int32_t i) { return ArrayKey::int_key(i); }

// Gives keys in the ascending order of the walk, not in the order they were added. Tests of
// insertion order read `key_order` instead.
std::vector<ArrayKey> keys_of(const Heap& h, ArrayId a) {
    std::vector<ArrayKey> out;
    for (const auto& [k, v] : h.array_entries(a)) out.push_back(k);
    return out;
}

TEST(ArrayKey, OrdersIntsBySignThenStringsByAtom) {
    EXPECT_LT(ik(-1), ik(0));
    // INT32_MIN is stored as the word 0x80000000, so this holds only because Int keys are compared
    // as signed numbers.
    EXPECT_LT(ik(INT32_MIN), ik(-1));
    // The kind is compared before the word, so the largest Int key still precedes atom 0.
    EXPECT_LT(ik(INT32_MAX), ArrayKey::str_key(Atom{0}));
    EXPECT_LT(ArrayKey::str_key(Atom{1}), ArrayKey::str_key(Atom{2}));
}

TEST(Heap, AppendingKeepsArraysDenseWithoutKeyList) {
    Heap h;
    ArrayId a = heap_alloc_object(h, {});
    // Each key equals the dense length at that moment, so every write appends and none needs the
    // key list.
    for (int i = 0; i < 3; ++i) h.array_set(a, ik(i), Value::integer(i * 10));
    const ArrayRecord& r = h.arrays[a.id];
    EXPECT_EQ(r.dense.size(), 3u);
    EXPECT_FALSE(r.key_order.has_value());
    EXPECT_TRUE(r.sparse.empty());
    EXPECT_EQ(keys_of(h, a), (std::vector<ArrayKey>{ik(0), ik(1), ik(2)}));
    // One slot for the array and three for its elements.
    EXPECT_EQ(h.slot_count, 4u);
}

TEST(Heap, OutOfOrderKeysAreAbsorbedIntoTheDensePart) {
    Heap h;
    ArrayId a = heap_alloc_object(h, {});
    // Key 2 goes to `sparse`, as the dense length is 0. Key 0 then appends, finds no key 1 and
    // stops; key 1 appends and absorbs 2.
    h.array_set(a, ik(2), Value::integer(2));
    h.array_set(a, ik(0), Value::integer(0));
    h.array_set(a, ik(1), Value::integer(1));
    const ArrayRecord& r = h.arrays[a.id];
    EXPECT_EQ(r.dense, (std::vector<Value>{Value::integer(0), Value::integer(1), Value::integer(2)}));
    EXPECT_TRUE(r.sparse.empty());
    ASSERT_TRUE(r.key_order.has_value());
    // Absorbing moved the value of key 2 but left its place in the list, so the order of first
    // adding survives.
    EXPECT_EQ(*r.key_order, (std::vector<ArrayKey>{ik(2), ik(0), ik(1)}));
    EXPECT_EQ(h.array_len(a), 3u);
    // The array and three added keys give 4; absorption adds none.
    EXPECT_EQ(h.slot_count, 4u);
}

TEST(Heap, StringKeysListInInsertionOrderAndIterateByAtom) {
    Heap h;
    ArrayId a = heap_alloc_object(h, {});
    const Atom b{7};
    const Atom aa{8};  // "a" interned after "b"
    h.array_set(a, ArrayKey::str_key(b), Value::integer(1));
    h.array_set(a, ArrayKey::str_key(aa), Value::integer(2));
    EXPECT_EQ(*h.arrays[a.id].key_order, (std::vector<ArrayKey>{ArrayKey::str_key(b), ArrayKey::str_key(aa)}));
    EXPECT_EQ(keys_of(h, a), (std::vector<ArrayKey>{ArrayKey::str_key(b), ArrayKey::str_key(aa)}));
    // Added last but visited first, since 3 is below 7 and 8 and string keys sort by atom number.
    h.array_set(a, ArrayKey::str_key(Atom{3}), Value::integer(3));
    EXPECT_EQ(keys_of(h, a).front(), ArrayKey::str_key(Atom{3}));
}

TEST(Heap, ClearingAMiddleIndexMovesTheTailToSparse) {
    Heap h;
    ArrayId a = heap_alloc_object(h, {});
    for (int i = 0; i < 4; ++i) h.array_set(a, ik(i), Value::integer(i));
    // Keys 2 and 3 leave the dense run, because it must not have a gap. The key list, absent until
    // now, is built from the four dense keys before 1 is taken out.
    h.array_clear(a, ik(1));
    const ArrayRecord& r = h.arrays[a.id];
    EXPECT_EQ(r.dense, (std::vector<Value>{Value::integer(0)}));
    EXPECT_EQ(r.sparse.size(), 2u);
    EXPECT_EQ(r.sparse.count(ik(2)), 1u);
    EXPECT_EQ(r.sparse.count(ik(3)), 1u);
    EXPECT_EQ(h.array_get(a, ik(1)), Value());
    EXPECT_EQ(h.array_get(a, ik(3)), Value::integer(3));
    EXPECT_EQ(h.array_len(a), 3u);
    EXPECT_EQ(*r.key_order, (std::vector<ArrayKey>{ik(0), ik(2), ik(3)}));
    // Five slots before the removal, less one; moving 2 and 3 changes nothing.
    EXPECT_EQ(h.slot_count, 4u);
    h.array_clear(a, ik(9));  // missing: nothing
    EXPECT_EQ(h.array_len(a), 3u);
}

TEST(Heap, ClearingTheLastIndexStaysDense) {
    Heap h;
    ArrayId a = heap_alloc_object(h, {});
    for (int i = 0; i < 3; ++i) h.array_set(a, ik(i), Value::integer(i));
    // The last index of an array without a key list is popped, so no list is built.
    h.array_clear(a, ik(2));
    EXPECT_EQ(h.arrays[a.id].dense.size(), 2u);
    EXPECT_FALSE(h.arrays[a.id].key_order.has_value());
}

TEST(Heap, NegativeAndHugeKeysAreSparse) {
    Heap h;
    ArrayId a = heap_alloc_object(h, {});
    h.array_set(a, ik(0), Value::integer(0));
    // A negative key never joins the dense run, and adding it builds the key list as 0, then -1.
    h.array_set(a, ik(-1), Value::integer(-1));
    // The dense length is 1, so this key does not append. It is also above the highest index the
    // dense run can have.
    h.array_set(a, ik(2147483647), Value::integer(7));
    // The walk takes sparse keys below 0, then the dense run, then the other sparse keys.
    EXPECT_EQ(keys_of(h, a), (std::vector<ArrayKey>{ik(-1), ik(0), ik(2147483647)}));
    EXPECT_EQ(h.arrays[a.id].dense.size(), 1u);
    EXPECT_EQ(h.arrays[a.id].sparse.count(ik(2147483647)), 1u);
}

TEST(Heap, WritingThroughACopiedArrayLeavesTheFirstHolderUnchanged) {
    Heap h;
    ArrayId first = heap_alloc_object(h, {});
    h.array_set(first, ik(0), Value::integer(1));
    // The interpreter flags the array shared when it copies the value into a
    // second variable, then unshares before writing.
    h.mark_shared(first);
    ArrayId second = h.array_unshare(first);
    EXPECT_NE(second, first);
    // Written through the id that `array_unshare` returned; `array_set` itself changes the record
    // in place without looking at the shared flag.
    h.array_set(second, ik(0), Value::integer(2));
    EXPECT_EQ(h.array_get(first, ik(0)), Value::integer(1));
    EXPECT_EQ(h.array_get(second, ik(0)), Value::integer(2));
    EXPECT_FALSE(h.is_shared(second));
    // The copy starts unflagged, so a second call returns the same id and allocates nothing.
    EXPECT_EQ(h.array_unshare(second), second);
}

TEST(Heap, UnshareFlagsNestedArraysShared) {
    Heap h;
    ArrayId inner = heap_alloc_object(h, {});
    ArrayId outer = heap_alloc_object(h, {});
    h.array_set(outer, ik(0), Value::array(inner));
    h.mark_shared(outer);
    // The new id is not needed here: the call also flags the arrays that the source's elements
    // name, and that is what is checked.
    h.array_unshare(outer);
    EXPECT_TRUE(h.is_shared(inner));
}

TEST(Heap, DeepCopyKeepsSharingAndNeverContainsItself) {
    Heap h;
    ArrayId inner = heap_alloc_object(h, {});
    h.array_set(inner, ik(0), Value::integer(5));
    ArrayId outer = heap_alloc_object(h, {});
    h.array_set(outer, ik(0), Value::array(inner));
    h.array_set(outer, ik(1), Value::array(inner));
    // No struct 0 exists in this heap. The deep copy passes struct values on without looking them
    // up, so the reference comes through as it is.
    h.array_set(outer, ik(2), Value::structure({0}));
    EXPECT_TRUE(h.array_reaches(outer, inner));
    EXPECT_FALSE(h.array_reaches(inner, outer));
    ArrayId copy = h.array_deep_copy(outer);
    Value c0 = h.array_get(copy, ik(0));
    Value c1 = h.array_get(copy, ik(1));
    ASSERT_EQ(c0.kind(), ValueKind::Array);
    // Both elements named one array, so both copies must name one new array.
    EXPECT_EQ(c0, c1);
    EXPECT_NE(c0.as_array(), inner);
    // The copy of a nested array is flagged shared, so a write through one element would first
    // take a private copy.
    EXPECT_TRUE(h.is_shared(c0.as_array()));
    EXPECT_EQ(h.array_get(c0.as_array(), ik(0)), Value::integer(5));
    EXPECT_EQ(h.array_get(copy, ik(2)), Value::structure({0}));
    // The copied outer array leads only to the copied inner one, never back to an original.
    EXPECT_FALSE(h.array_reaches(copy, outer));
}

TEST(Heap, StructFieldsAndCounters) {
    Heap h;
    StructId s = h.alloc_struct();
    EXPECT_EQ(h.allocs_since_collect, 1u);
    EXPECT_EQ(h.slot_count, 1u);
    h.struct_set(s, Atom{4}, Value::integer(1));
    // The first write left the field's address in the cache, so this one writes straight to it. No
    // field is added, and the count stays at one struct and one field.
    h.struct_set(s, Atom{4}, Value::integer(2));
    EXPECT_EQ(h.slot_count, 2u);
    EXPECT_EQ(h.struct_get(s, Atom{4}), Value::integer(2));
    EXPECT_EQ(h.struct_get(s, Atom{5}), Value());
    EXPECT_EQ(h.struct_get(StructId{9}, Atom{4}), Value());
    h.struct_ensure_field(s, Atom{5});
    // The second call finds the field present and must not count it again.
    h.struct_ensure_field(s, Atom{5});
    EXPECT_EQ(h.slot_count, 3u);
    EXPECT_EQ(h.struct_entries(s).size(), 2u);
    EXPECT_EQ(h.struct_take_field(s, Atom{4}), Value::integer(2));
    // The field is already gone. Neither call lowers `slot_count`, which is left to the caller.
    EXPECT_EQ(h.struct_take_field(s, Atom{4}), std::nullopt);
    EXPECT_TRUE(h.struct_entries(StructId{9}).empty());
}

// Field reads and writes against a plain model, through everything that
// moves, empties or copies struct tables: new structs growing the list, new
// fields growing a table, removed fields, collections freeing structs whose
// ids are then reused, and copies of the heap.
TEST(Heap, StructFieldsHoldThroughGrowthRemovalCollectionAndCopies) {
    // A fixed seed makes each run take the same steps, so a failing step number can be reached
    // again.
    std::mt19937 rng(124);
    Heap h;
    // Indexed by struct id. An empty optional is an id with no live struct, while an empty map is
    // a live struct without fields.
    std::vector<std::optional<std::map<std::uint32_t, std::int32_t>>> model;
    // Left empty, so the collector ignores every atom it meets.
    std::vector<std::uint8_t> atom_marks;
    auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
    auto live = [&]() {
        std::vector<std::uint32_t> ids;
        for (std::uint32_t i = 0; i < model.size(); ++i) {
            if (model[i]) ids.push_back(i);
        }
        return ids;
    };
    auto check_all = [&](const Heap& heap) {
        for (std::uint32_t s : live()) {
            for (std::uint32_t f = 0; f < 24; ++f) {
                const auto it = model[s]->find(f);
                const Value want = it == model[s]->end() ? Value() : Value::integer(it->second);
                ASSERT_EQ(heap.struct_get(StructId{s}, Atom{f}), want) << "struct " << s << " field " << f;
            }
        }
    };
    for (int step = 0; step < 3000; ++step) {
        SCOPED_TRACE(step);
        // Of the 100 values, 0 to 5 allocate, 6 to 49 write, 50 to 84 read, 85 to 92 remove a
        // field, 93 to 96 collect and 97 to 99 copy the heap. With no live struct the step
        // allocates whatever the value.
        const std::uint32_t op = pick(100);
        std::vector<std::uint32_t> ids = live();
        if (ids.empty() || op < 6) {
            const StructId s = h.alloc_struct();
            // A reused id already has its place in the model, so the model grows only for a new
            // highest id.
            if (s.id >= model.size()) model.resize(s.id + 1);
            // Starts from an empty map even for a reused id, so a field left over from the struct
            // that had the id before would show as a mismatch.
            model[s.id].emplace();
            continue;
        }
        const std::uint32_t s = ids[pick(static_cast<std::uint32_t>(ids.size()))];
        const std::uint32_t f = pick(24);
        if (op < 50) {
            const std::int32_t v = static_cast<std::int32_t>(rng());
            h.struct_set(StructId{s}, Atom{f}, Value::integer(v));
            (*model[s])[f] = v;
        } else if (op < 85) {
            const auto it = model[s]->find(f);
            ASSERT_EQ(h.struct_get(StructId{s}, Atom{f}),
                      it == model[s]->end() ? Value() : Value::integer(it->second));
        } else if (op < 93) {
            const auto it = model[s]->find(f);
            const std::optional<Value> taken = h.struct_take_field(StructId{s}, Atom{f});
            if (it == model[s]->end()) {
                ASSERT_EQ(taken, std::nullopt);
            } else {
                ASSERT_EQ(taken, Value::integer(it->second));
                model[s]->erase(it);
            }
        } else if (op < 97) {
            std::vector<Value> roots;
            for (std::uint32_t id : ids) {
                if (pick(4) == 0) {
                    // Left out of the roots, the struct is freed by the collection below. Fields
                    // hold only integers here, so nothing else can keep it alive.
                    model[id].reset();
                } else {
                    roots.push_back(Value::structure(StructId{id}));
                }
            }
            h.collect(roots, atom_marks);
        } else {
            Heap copy = h;
            check_all(copy);
            // The copy reads its own tables, not the ones it was copied from.
            const std::optional<Value> before = h.struct_take_field(StructId{s}, Atom{f});
            // Changes the original after the copy was made. If the copy still pointed into the
            // original's nodes, its read below would give -1.
            h.struct_set(StructId{s}, Atom{f}, Value::integer(-1));
            const auto it = model[s]->find(f);
            ASSERT_EQ(copy.struct_get(StructId{s}, Atom{f}),
                      it == model[s]->end() ? Value() : Value::integer(it->second));
            ASSERT_EQ(before.has_value(), it != model[s]->end());
            // Puts back the contents from before the last two changes, which the model never saw.
            // The assignment must also end the cached pointers of `h`, as they name nodes of its
            // former tables.
            h = copy;
        }
    }
    check_all(h);
}

// The structs one collection cycle allocates find their room taken ahead:
// the list does not move, neither before the first collection nor after
// later ones, while a cycle allocates as many structs as the collector lets
// it before it runs, some of them kept live across the collections.
TEST(Heap, TheStructsOfOneCollectionCycleFindTheirRoomTakenAhead) {
    // The room is a fixed number in the heap's header, so this ties it to the collector's least
    // trigger: raising the trigger above the room stops the build.
    static_assert(STRUCT_ROOM_AHEAD >= vm::COLLECT_MIN_ALLOCS);
    Heap h;
    std::vector<std::uint8_t> atom_marks;
    std::vector<Value> roots;
    std::uint32_t highest = 0;
    for (int cycle = 0; cycle < 4; ++cycle) {
        SCOPED_TRACE(cycle);
        // A cycle lasts for as many allocations as there were live objects, but at least the
        // minimum, so the room needed can grow with the live set.
        const std::uint64_t due = std::max(vm::COLLECT_MIN_ALLOCS, h.live_objects);
        std::uint64_t made = 0;
        // The first allocation of an empty heap takes the room, so the list's address can only be
        // recorded after it. It counts towards the cycle.
        if (cycle == 0) {
            highest = h.alloc_struct().id;
            made = 1;
        }
        const StructTable* room = h.structs.data();
        for (; made < due; ++made) {
            const StructId s = h.alloc_struct();
            highest = std::max(highest, s.id);
            // About one struct in three stays live for good, so later cycles mix reused ids with
            // new ones.
            if (made % 3 == 0) roots.push_back(Value::structure(s));
        }
        // An unchanged address means the list was not reallocated during the cycle.
        EXPECT_EQ(h.structs.data(), room);
        h.collect(roots, atom_marks);
        // Every root names a different struct, as a live id is not handed out again, so the two
        // numbers must agree.
        EXPECT_EQ(h.live_objects, roots.size());
    }
    // Freed ids were reused, so the list grew by less than it allocated.
    EXPECT_LT(highest, 4 * vm::COLLECT_MIN_ALLOCS);
    // The list grows by one place per new id, so its size follows from the highest id; the room
    // ahead is capacity and not size.
    EXPECT_EQ(h.structs.size(), std::size_t{highest} + 1);
}

TEST(Heap, OutOfRangeWritesLogAndChangeNothing) {
    // The process id in the name keeps test processes running at the same time from sharing a log
    // file.
    const auto path = std::filesystem::temp_directory_path() / ("brov_heap_log_" + std::to_string(getpid()));
    log::init("info", "never", path.string());
    Heap h;
    // Ids 0 to 2 exist and no arrays do, so struct 99 and array 5 are both out of range.
    for (int i = 0; i < 3; ++i) h.alloc_struct();
    const auto slots = h.slot_count;
    h.struct_set(StructId{99}, Atom{1}, Value::integer(1));
    h.array_set(ArrayId{5}, ik(0), Value::integer(1));
    // Flushed before the file is opened, so that the lines written above can be read back.
    log::flush();
    EXPECT_EQ(h.structs.size(), 3u);
    EXPECT_EQ(h.slot_count, slots);
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    EXPECT_NE(text.find("WARN  brov_gsc::heap] dropped a write to struct 99 (out of range)"), std::string::npos)
        << text;
    EXPECT_NE(text.find("WARN  brov_gsc::heap] dropped a write to array 5 (out of range)"), std::string::npos)
        << text;
    log::init("off", "never");
    std::filesystem::remove(path);
}

TEST(Heap, EntityReferences) {
    Heap h;
    h.register_entity_ref(5, 2);
    EXPECT_TRUE(h.entity_ref_registered(5, 2));
    // The generation is part of the handle, so the same number with another one is a different
    // entry.
    EXPECT_FALSE(h.entity_ref_registered(5, 3));
}

// A handle dropped by the sweep and registered again is in the set again,
// and handles that share the kept table's entry (numbers 1,024 apart, two
// generations of one number) are each registered.
TEST(Heap, EntityReferencesRegisterAgainAfterTheSweepDropsThem) {
    Heap h;
    h.register_entity_ref(5, 2);
    h.keep_entity_refs_if([](std::uint32_t, std::uint32_t) { return false; });
    EXPECT_TRUE(h.entity_refs.empty());
    // The table of recent handles must have been reset by the sweep. If it still named this
    // handle, registration would return early and leave the set empty.
    h.register_entity_ref(5, 2);
    EXPECT_TRUE(h.entity_ref_registered(5, 2));

    // 7 and 1031 both give 7 modulo 1024, so each call here replaces the table entry of the one
    // before. The repeats at the end therefore reach the set, which ignores them.
    for (const EntId id : {EntId{7, 1}, EntId{7 + 1024, 1}, EntId{7, 2}, EntId{7, 1}, EntId{7 + 1024, 1}})
        h.register_entity_ref(id.number, id.generation);
    // Three different handles come from the loop, and handle 5 of generation 2 is still there from
    // above.
    EXPECT_EQ(h.entity_refs.size(), 4u);
    h.keep_entity_refs_if([](std::uint32_t number, std::uint32_t generation) {
        return number == 7 && generation == 2;
    });
    EXPECT_EQ(h.entity_refs, (EntityRefSet{EntId{7, 2}}));
    h.register_entity_ref(7, 1);
    // This handle was the last one in the shared entry before the sweep, and it must still be
    // inserted again.
    h.register_entity_ref(7 + 1024, 1);
    EXPECT_TRUE(h.entity_ref_registered(7, 1));
    EXPECT_TRUE(h.entity_ref_registered(7 + 1024, 1));
}

}  // namespace
}  // namespace brov::gsc
