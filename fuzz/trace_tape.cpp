// Reads arbitrary text as a trace tape file, reads every answer and every
// token of it as the replay does, and replays the tape against its own keys
// and through a movement trace context. Replaying garbage may raise only the
// tape's own internal errors.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/internal_error.h"
#include "world/collision/move_trace.h"
#include "world/collision/trace_tape.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_trace_tape {

namespace {

using brov::world::TraceTape;

// Runs `f`; an internal error must be one of the tape's.
template <typename F>
void contained(F&& f) {
    try {
        f();
    } catch (const brov::InternalError& e) {
        if (!e.message().starts_with("trace tape")) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    brov::set_internal_error_hook([](std::string_view, std::string_view) {});
    brov::Result<TraceTape> loaded = brov::world::load_trace_tape(text);
    if (!loaded) return 0;
    TraceTape tape = std::move(loaded).value();
    const brov::math::Vec3 start{1, 2, 3};
    const brov::math::Vec3 end{-4, 5.5f, 0};
    for (const brov::world::TapeEntry& entry : tape.entries()) {
        (void)brov::world::parse_tape_answer(entry.answer, start, end);
        (void)brov::world::parse_tape_hex(entry.answer);
        std::size_t begin = 0;
        while (begin <= entry.answer.size()) {
            const std::size_t space = std::min(entry.answer.find(' ', begin), entry.answer.size());
            (void)brov::world::parse_tape_entity(std::string_view(entry.answer).substr(begin, space - begin));
            begin = space + 1;
        }
    }
    // Against its own keys: every entry is asked once, in order.
    for (std::size_t i = 0; i < tape.entries().size(); ++i) {
        const std::string key = tape.entries()[i].key;
        contained([&] {
            if (!key.empty() && key.front() == 'c') {
                (void)brov::world::tape_replay_point(tape, key);
            } else {
                (void)brov::world::tape_replay_trace(tape, key, start, end);
            }
        });
    }
    contained([&] { (void)brov::world::tape_replay_point(tape, "c 0 0 0"); });

    // Through a context: the key of these queries is fixed, the tape is not.
    brov::Result<TraceTape> again = brov::world::load_trace_tape(text);
    if (!again) __builtin_trap();
    TraceTape replay = std::move(again).value();
    brov::world::TraceContext context;
    context.tape = &replay;
    contained([&] {
        for (int i = 0; i < 4; ++i) {
            (void)brov::world::pm_trace(context, start, end, {-15, -15, 0}, {15, 15, 70}, 0x2810011);
            (void)brov::world::pm_point_contents(context, start);
        }
    });
    return 0;
}

}  // namespace brov_fuzz_trace_tape
