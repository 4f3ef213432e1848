/*
 * Estimates how many variables the script threads hold and builds console rows from the result.
 * Array references are counted first over the heap and then over thread locals, and those counts
 * become the divisors when an array's usage is split among its holders. The counts are a snapshot,
 * so they should be taken from the same VM state as the values being costed.
 */
#include "gsc/vm/memory_report.h"

#include <algorithm>

#include "gsc/bytecode.h"
#include "gsc/vm/vm.h"

namespace brov::gsc::vm {

namespace {

void count_value(ArrayRefCounts& refs, const Value& v) {
    if (v.kind() == ValueKind::Array) refs[v.as_array().id] += 1;
}

// The floor of 1 keeps the division in `cost` defined for an array with no counted reference, such
// as one held only by a value outside the heap when just the heap was counted.
double refs_of(const ArrayRefCounts& refs, ArrayId a) {
    auto it = refs.find(a.id);
    return std::max<double>(1.0, it == refs.end() ? 0.0 : static_cast<double>(it->second));
}

FrameRow frame_row(const Vm& vm, const Frame& f) {
    FrameRow row;
    if (!f.function) return row;
    const CompiledFunction& fn = *f.function;
    // `pc` is the resume point, so the instruction being waited on is one before it: `pc` 3
    // reports index 2. A frame still at 0 stays at 0 instead of wrapping the unsigned value.
    const std::uint32_t i = f.pc == 0 ? 0 : f.pc - 1;
    row.file = vm.atoms().text(fn.file);
    row.line = i < fn.lines.size() ? fn.lines[i] : 0;
    if (auto num = vm.file_number(fn.file)) row.file_number = static_cast<std::int32_t>(*num);
    if (auto base = vm.function_base(FuncRef{fn.file, fn.name})) row.instruction = *base + i;
    return row;
}

}  // namespace

ArrayRefCounts count_array_refs(const Heap& heap) {
    ArrayRefCounts refs;
    for (const StructTable& s : heap.structs) {
        for (const auto& [field, v] : s) count_value(refs, v);
    }
    for (const ArrayRecord& a : heap.arrays) {
        for (const Value& v : a.dense) count_value(refs, v);
        for (const auto& [key, v] : a.sparse) count_value(refs, v);
    }
    return refs;
}

ArrayRefCounts summarize_for_console(const Vm& vm) {
    ArrayRefCounts refs = count_array_refs(vm.heap());
    for (const ScriptThread& t : vm.threads()) {
        for (const Frame& f : t.frames) {
            for (const Value& v : f.locals) count_value(refs, v);
        }
    }
    return refs;
}

double values_usage(const Heap& heap, const ArrayRefCounts& refs, std::span<const Value> values) {
    std::unordered_map<std::uint32_t, double> memo;
    auto usage = [&](ArrayId a) {
        auto it = memo.find(a.id);
        // An array missing from `memo` here is still open further down the stack, which means a
        // cycle. Its usage is taken as 1, so an array whose only element is itself, counted once,
        // comes to 1 + (1 + 1 / 1) = 3.
        return it == memo.end() ? 1.0 : it->second;
    };
    auto cost = [&](const Value& v) -> double {
        if (v.is_undefined()) return 0.0;
        // Four variables' worth of array named by two values costs 1 + 4 / 2 = 3 at each of them.
        if (v.kind() == ValueKind::Array) return 1.0 + usage(v.as_array()) / refs_of(refs, v.as_array());
        return 1.0;
    };
    auto for_each_element = [&](ArrayId a, auto&& f) {
        // An id beyond the heap's table has no elements to visit, so such an array is valued at 1.
        if (a.id >= heap.arrays.size()) return;
        const ArrayRecord& r = heap.arrays[a.id];
        for (const Value& v : r.dense) f(v);
        for (const auto& [key, v] : r.sparse) f(v);
    };

    // Post-order walk with an explicit stack: an array is valued once all
    // the arrays it holds are.
    std::unordered_map<std::uint32_t, bool> seen;
    std::vector<std::pair<ArrayId, bool>> stack;  // (array, children pushed)
    for (const Value& v : values) {
        if (v.kind() == ValueKind::Array && !seen[v.as_array().id]) {
            // Marking on push rather than on completion gives a shared array a single stack entry
            // and makes cycles end.
            seen[v.as_array().id] = true;
            stack.emplace_back(v.as_array(), false);
        }
        while (!stack.empty()) {
            auto& [a, expanded] = stack.back();
            if (!expanded) {
                expanded = true;
                // `a` and `expanded` refer into `stack`, and the pushes below may reallocate it.
                // The flag is therefore set and the id copied beforehand.
                const ArrayId id = a;
                for_each_element(id, [&](const Value& e) {
                    if (e.kind() == ValueKind::Array && !seen[e.as_array().id]) {
                        seen[e.as_array().id] = true;
                        stack.emplace_back(e.as_array(), false);
                    }
                });
                continue;
            }
            const ArrayId id = a;
            stack.pop_back();
            double u = 1.0;
            for_each_element(id, [&](const Value& e) { u += cost(e); });
            memo[id.id] = u;
        }
    }
    double sum = 0.0;
    for (const Value& v : values) sum += cost(v);
    return 1.0 + sum;
}

std::vector<ThreadRow> dump_rows_for_console(const Vm& vm, const ArrayRefCounts& refs,
                                             std::span<const ScriptThread> threads) {
    std::vector<ThreadRow> rows;
    rows.reserve(threads.size());
    for (const ScriptThread& t : threads) {
        ThreadRow row;
        for (auto it = t.frames.rbegin(); it != t.frames.rend(); ++it) row.frames.push_back(frame_row(vm, *it));
        // The thread itself counts 1, and `values_usage` adds another 1 for each frame, so a
        // thread with one frame of undefined locals shows 2.
        float usage = 1.0f;
        for (const Frame& f : t.frames) usage += static_cast<float>(values_usage(vm.heap(), refs, f.locals));
        row.usage = usage;
        row.endons = t.endons.empty() ? 0.0f : static_cast<float>(t.endons.size()) + 1.0f;
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace brov::gsc::vm
