/*
 * Checks the report figures by running small assembled functions until they block, then reading
 * their threads back through `VmTesting`. The fixture supplies the waiting functions, a
 * three-integer array and a one-thread row; the tests build on these to cover frame positions,
 * endon figures, the splitting of shared arrays and the cost of single values.
 */
#include "gsc/vm/memory_report.h"

#include <gtest/gtest.h>

#include "gsc/vm/vm_testing.h"

namespace brov::gsc::vm {
namespace {

using test::VmTesting;

using test::Assembler;

class MemoryReport : public ::testing::Test {
protected:
    // A function of `locals` slots (all parameters) that registers `endons`
    // endons and then waits forever.
    FuncRef waiter(std::string_view name, std::uint16_t locals, int endons) {
        Assembler a(vm, "maps/mp/r", name, locals, static_cast<std::uint8_t>(locals));
        for (int i = 0; i < endons; ++i)
            a.op(OpKind::LoadLevel).push(Value::string(vm.atoms().intern_exact("e"))).op(OpKind::EndOn);
        a.line(7).op(OpKind::LoadLevel).push(Value::string(vm.atoms().intern_exact("never"))).op(Op::wait_till({}));
        a.op(OpKind::ReturnUndef).install(vm);
        return vm.intern_func_ref("maps/mp/r", name);
    }
    ThreadRow row_of(std::uint32_t id) {
        // Counted afresh on each call, over all threads rather than just the requested one, so the
        // divisors match the current state even after a test starts or clears threads.
        ArrayRefCounts refs = summarize_for_console(vm);
        const ScriptThread& t = VmTesting::threads(vm).at(VmTesting::find_thread(vm, id).index);
        return dump_rows_for_console(vm, refs, std::span<const ScriptThread>(&t, 1)).at(0);
    }
    ArrayId array123() {
        ArrayId a = heap_alloc_object(vm.heap(), ArrayRecord{});
        for (int i = 0; i < 3; ++i) vm.heap().array_set(a, ArrayKey::int_key(i), Value::integer(i + 1));
        return a;
    }

    // `host` is built from `vm`, so `vm` has to be declared first; it is then also destroyed last.
    Vm vm = create_vm();
    test::FakeHost host{vm};
};

TEST_F(MemoryReport, ThreadRowsCountFramesLocalsAndEndons) {
    FuncRef f = waiter("plain", 2, 0);
    std::uint32_t id = vm.start_thread(host, f.file, f.name, Receiver::none(), {});
    ThreadRow row = row_of(id);
    // Both parameters are left undefined and cost 0, which leaves 1 for the thread and 1 for its
    // single frame.
    EXPECT_EQ(row.usage, 2.0f);
    EXPECT_EQ(row.endons, 0.0f);
    ASSERT_EQ(row.frames.size(), 1u);
    EXPECT_EQ(row.frames[0].file, "maps/mp/r");
    EXPECT_EQ(row.frames[0].line, 7u);
    EXPECT_EQ(row.frames[0].file_number, 0);
    EXPECT_EQ(row.frames[0].instruction, 2u);  // the WaitTill at index 2, base 0

    FuncRef g = waiter("two_endons", 0, 2);
    std::uint32_t id2 = vm.start_thread(host, g.file, g.name, Receiver::none(), {});
    EXPECT_EQ(row_of(id2).endons, 3.0f);
    // Each endon takes three instructions, so two of them fill indexes 0 to 5, the load and push
    // take 6 and 7, and the WaitTill sits at 8.
    EXPECT_EQ(row_of(id2).frames.at(0).instruction, 4u + 8u);  // base 4, after the four of "plain"
}

TEST_F(MemoryReport, SharedArraysAreChargedInProportion) {
    const ArrayId a = array123();
    FuncRef one = waiter("one", 1, 0);
    std::uint32_t t1 = vm.start_thread(host, one.file, one.name, Receiver::none(), {Value::array(a)});
    ArrayRefCounts refs = summarize_for_console(vm);
    const auto& locals1 = VmTesting::threads(vm).at(VmTesting::find_thread(vm, t1).index).frames.at(0).locals;
    // The array's own usage is 1 + 3 = 4. With one reference the local costs 1 + 4 / 1 = 5, and
    // the frame adds 1.
    EXPECT_DOUBLE_EQ(values_usage(vm.heap(), refs, locals1), 1.0 + 5.0);
    EXPECT_EQ(row_of(t1).usage, 7.0f);

    // `locals1` refers into the thread table and must not be read after this.
    VmTesting::threads(vm).clear();  // only the second thread's locals hold the array now
    FuncRef two = waiter("two", 2, 0);
    std::uint32_t t2 = vm.start_thread(host, two.file, two.name, Receiver::none(), {Value::array(a), Value::array(a)});
    refs = summarize_for_console(vm);
    EXPECT_EQ(refs.at(a.id), 2u);
    const auto& locals2 = VmTesting::threads(vm).at(VmTesting::find_thread(vm, t2).index).frames.at(0).locals;
    // Two locals now name the array, so each costs 1 + 4 / 2 = 3. The pair together costs 6 where
    // a single holder paid 5: the contents are shared out, but each value still pays its own 1.
    EXPECT_DOUBLE_EQ(values_usage(vm.heap(), refs, locals2), 1.0 + 3.0 + 3.0);
}

TEST_F(MemoryReport, ValueCosts) {
    const StructId s = vm.heap().alloc_struct();
    // The array inside the struct is there to show that it adds nothing: the "struct" case stays
    // at 1 + 1 = 2.
    vm.heap().struct_set(s, vm.atoms().intern_atom("x"), Value::array(array123()));
    const ArrayId outer = heap_alloc_object(vm.heap(), ArrayRecord{});
    const ArrayId inner = array123();
    vm.heap().array_set(outer, ArrayKey::int_key(0), Value::array(inner));
    vm.heap().array_set(outer, ArrayKey::str_key(vm.atoms().intern_exact("k")), Value::integer(1));
    // Only the heap is counted, so `outer`, which no heap value names, has no entry and its
    // divisor falls back to 1.
    ArrayRefCounts refs = count_array_refs(vm.heap());
    EXPECT_EQ(refs.at(inner.id), 1u);

    struct Case {
        const char* name;
        std::vector<Value> values;
        double usage;
    } cases[] = {
        {"nothing", {}, 1.0},
        {"undefined", {Value()}, 1.0},
        {"int and string", {Value::integer(3), Value::string(vm.atoms().intern_exact("s"))}, 3.0},
        {"struct", {Value::structure(s)}, 2.0},
        // outer: 1 + (1 + 4 / 1) + 1 = 7; held once outside the heap: 1 + 7
        {"nested", {Value::array(outer)}, 1.0 + 8.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(values_usage(vm.heap(), refs, c.values), c.usage);
    }
}

}  // namespace
}  // namespace brov::gsc::vm
