#pragma once
// The atom of a fixed field name that hot readers look up many times a frame
// (a client's "sessionstate", an entity's "origin"), kept from one read to
// the next instead of hashed and interned on each.
//
// `get` answers exactly what `ctx.intern_exact(name)` answers: the kept atom
// is taken only while it is still a permanent atom of `ctx`'s table with the
// exact text `name`, which is the one atom interning would find, and pinning
// a permanent atom changes nothing. Otherwise (first use, another table, the
// slot freed and reused) it interns as before and keeps the new answer. One
// instance serves one thread; a `thread_local` one suits a reader shared by
// every level.

#include <string_view>

#include "gsc/atom.h"
#include "gsc/vm/ctx.h"

namespace brov::game::host {

class FieldNameAtom {
  public:
    // `name` must outlive the instance (a literal).
    explicit constexpr FieldNameAtom(std::string_view name) : name_(name) {}

    gsc::Atom get(gsc::vm::ScriptCtx& ctx) {
        const gsc::AtomTable& atoms = ctx.atoms();
        if (kept_ && atom_.id < atoms.slot_count() && atoms.life(atom_) == gsc::AtomLife::Permanent &&
            atoms.text_view(atom_) == name_) {
            return atom_;
        }
        atom_ = ctx.intern_exact(name_);
        kept_ = true;
        return atom_;
    }

  private:
    std::string_view name_;
    gsc::Atom atom_{};
    bool kept_ = false;
};

}  // namespace brov::game::host
