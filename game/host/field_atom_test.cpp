#include "game/host/field_atom.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gsc/heap.h"
#include "gsc/vm/throwaway_ctx.h"

namespace brov::game::host {
namespace {

using gsc::Atom;
using gsc::AtomLife;
using gsc::AtomTable;

// What interning left in a table: the answer, the atom's and its canonical
// atom's life, and the slot count.
struct Interned {
    Atom atom;
    AtomLife life;
    AtomLife canonical_life;
    std::uint32_t slots;
    bool operator==(const Interned&) const = default;
};

Interned seen(const AtomTable& atoms, Atom a) {
    return {a, atoms.life(a), atoms.life(atoms.canonical(a)), atoms.slot_count()};
}

// Each step builds a table, asks the kept atom on it and interns on a copy
// of it; both must agree, whatever the kept atom came from before. The exact
// and the folded forms go through the same steps.
TEST(FieldNameAtom, AnswersAsInterningDoesAcrossTables) {
    struct Step {
        const char* name;
        std::function<void(AtomTable&)> build;
    };
    const std::vector<Step> steps = {
        {"empty table", [](AtomTable&) {}},
        // The kept slot holds the name, but as a temporary atom.
        {"the name as a temporary atom", [](AtomTable& t) { t.intern_temporary("sessionstate"); }},
        {"the name already interned", [](AtomTable& t) { t.intern_exact("sessionstate"); }},
        {"the name at another slot",
         [](AtomTable& t) {
             t.intern_exact("a");
             t.intern_exact("b");
             t.intern_exact("sessionstate");
         }},
        {"another text at the kept slot",
         [](AtomTable& t) {
             t.intern_exact("sessionteam");
             t.intern_exact("model");
             t.intern_exact("origin");
         }},
        {"a temporary of another case first",
         [](AtomTable& t) {
             t.intern_temporary("SessionState");
             t.intern_temporary("sessionstate");
         }},
        {"a temporary swept and its slot reused",
         [](AtomTable& t) {
             t.intern_temporary("sessionstate");
             std::vector<std::uint8_t> marks;
             t.sweep(marks);
             t.intern_exact("spectatorclient");
         }},
        // Folded interning answers with the canonical atom, whose text has
        // capitals here.
        {"the name's canonical atom in another case", [](AtomTable& t) { t.intern_atom("SessionState"); }},
        {"the name's canonical atom made temporary and swept",
         [](AtomTable& t) {
             t.intern_temporary("SESSIONSTATE");
             std::vector<std::uint8_t> marks;
             t.sweep(marks);
             t.intern_temporary("SessionState");
         }},
    };
    struct Form {
        const char* name;
        FieldNameAtom kept;
        std::function<Atom(AtomTable&)> intern;
        std::function<std::string(const AtomTable&, Atom)> text;
    };
    std::vector<Form> forms = {
        {"exact", FieldNameAtom("sessionstate"), [](AtomTable& t) { return t.intern_exact("sessionstate"); },
         [](const AtomTable& t, Atom a) { return t.text(a); }},
        {"folded", FieldNameAtom::folded("sessionstate"), [](AtomTable& t) { return t.intern_atom("sessionstate"); },
         [](const AtomTable& t, Atom a) { return t.folded_text(a); }},
    };
    for (Form& form : forms) {
        for (int round = 0; round < 2; ++round) {
            for (const Step& step : steps) {
                SCOPED_TRACE(::testing::Message() << form.name << ", " << step.name << ", round " << round);
                AtomTable table(7);
                step.build(table);
                AtomTable twin = table.clone_table();
                gsc::Heap heap;
                gsc::vm::ThrowawayCtx ctx(table, heap);
                const Atom got = form.kept.get(ctx.ctx);
                const Atom want = form.intern(twin);
                EXPECT_EQ(seen(table, got), seen(twin, want));
                EXPECT_EQ(form.text(table, got), "sessionstate");
                // Asked again on the same table: the same atom, nothing made.
                EXPECT_EQ(seen(table, form.kept.get(ctx.ctx)), seen(twin, form.intern(twin)));
            }
        }
    }
}

}  // namespace
}  // namespace brov::game::host
