#pragma once
// The atom of a fixed field name that hot readers look up many times a frame
// (a client's "sessionstate", an entity's "origin"), kept from one read to
// the next instead of hashed and interned on each.
//
// `get` answers exactly what interning `name` answers: `ctx.intern_exact(name)`
// by default, or for a `FieldNameAtom::folded` one `intern_atom(name)`, the
// canonical atom of the name's folded text. The kept atom is taken only while
// it is still a permanent atom of the table with the exact text `name` (or,
// folded, a permanent canonical atom whose text folds to `name`), which is the
// one atom interning would find, and pinning a permanent atom changes
// nothing. Otherwise (first use, another table, the slot freed and reused) it
// interns as before and keeps the new answer. One instance serves one thread;
// a `thread_local` one suits a reader shared by every level.

#include <cstddef>
#include <string_view>

#include "gsc/atom.h"
#include "gsc/vm/ctx.h"

namespace brov::game::host {

class FieldNameAtom {
  public:
    // `name` must outlive the instance (a literal).
    explicit constexpr FieldNameAtom(std::string_view name) : name_(name) {}

    // The kept canonical atom of `name`'s folded text; `name` must be
    // written in lower case, as folding leaves it.
    static constexpr FieldNameAtom folded(std::string_view name) { return FieldNameAtom(name, true); }

    gsc::Atom get(gsc::vm::ScriptCtx& ctx) { return get(ctx.atoms()); }

    gsc::Atom get(gsc::AtomTable& atoms) {
        if (kept_ && atom_.id < atoms.slot_count() && atoms.life(atom_) == gsc::AtomLife::Permanent &&
            still_named(atoms)) {
            return atom_;
        }
        atom_ = folded_ ? atoms.intern_atom(name_) : atoms.intern_exact(name_);
        kept_ = true;
        return atom_;
    }

  private:
    constexpr FieldNameAtom(std::string_view name, bool folded) : name_(name), folded_(folded) {}

    bool still_named(const gsc::AtomTable& atoms) const {
        const std::string_view text = atoms.text_view(atom_);
        if (!folded_) return text == name_;
        if (atoms.canonical(atom_) != atom_ || text.size() != name_.size()) return false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 0x20) : text[i];
            if (c != name_[i]) return false;
        }
        return true;
    }

    std::string_view name_;
    gsc::Atom atom_{};
    bool folded_ = false;
    bool kept_ = false;
};

}  // namespace brov::game::host
