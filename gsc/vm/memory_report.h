#pragma once
// The script memory report: how much script data the running level holds per
// script thread, with its call stack. The figures estimate the variables in
// use: `Undefined` costs 0, an array value 1 plus its usage shared out over
// the values that name it, every other value 1 (structs are not expanded).
// The console command that prints them, and the per-entity figures, belong to
// the game side.

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "gsc/heap.h"
#include "gsc/value.h"

namespace brov::gsc::vm {

class Vm;
struct ScriptThread;

// ArrayId -> the number of Array values that name it.
using ArrayRefCounts = std::unordered_map<std::uint32_t, std::uint32_t>;

// One frame of a thread, innermost first.
struct FrameRow {
    std::string file;                 // the script file of the frame's function
    std::uint32_t line = 0;           // of the instruction before the resume point
    std::int32_t file_number = -1;    // -1 when the file has none
    std::uint32_t instruction = 0;    // base + index; 0 when the function has no base
};

struct ThreadRow {
    std::vector<FrameRow> frames;  // innermost first
    float usage = 0.0f;
    float endons = 0.0f;  // 0 without endon registrations, else their number plus one
};

// Counts over every struct field and every array element of the heap.
ArrayRefCounts count_array_refs(const Heap& heap);
// The heap's counts plus one for every Array value in the locals of every
// frame of every thread (operand stacks are not counted).
ArrayRefCounts summarize_for_console(const Vm& vm);
// 1 plus the costs of `values`, the arrays reachable from them valued
// children first, each once.
double values_usage(const Heap& heap, const ArrayRefCounts& refs, std::span<const Value> values);
// One row per thread of `threads`, in their order.
std::vector<ThreadRow> dump_rows_for_console(const Vm& vm, const ArrayRefCounts& refs,
                                             std::span<const ScriptThread> threads);

}  // namespace brov::gsc::vm
