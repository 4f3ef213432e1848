/*
 * Classifies a technique set name by matching its text alone. classify_techset_name drops leading
 * commas, looks at the prefix and splits the rest at underscores; the first piece picks the
 * category, and for lit, unlit and effect names a helper reads the pieces after it. The helpers
 * write straight into one TechsetClass, so a later option can overwrite the blend of an earlier
 * one.
 */
#include "cod4/techset.h"

#include <vector>

namespace brov::cod4 {
namespace {

// Keeps empty pieces, so the result has at least one element and the caller may use front(): "l_"
// gives "l" and "", and an empty text gives one empty piece.
std::vector<std::string_view> techset_class_split(std::string_view text) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const std::size_t at = text.find('_');
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return pieces;
        text.remove_prefix(at + 1);
    }
}

bool techset_class_has(const std::vector<std::string_view>& options, std::string_view word) {
    for (std::string_view o : options)
        if (o == word) return true;
    return false;
}

// False when the option is invalid; the letters read before the bad one stay.
bool techset_class_letters(std::string_view option, TechsetClass& c) {
    // The digit places are checked before any letter is applied: "n0sx" fails here with has_n
    // unset, while "n0q0" gets through and fails in the switch after n is set.
    for (std::size_t i = 1; i < option.size(); i += 2)
        if (option[i] < '0' || option[i] > '9') return false;
    for (std::size_t i = 0; i < option.size(); i += 2) {
        switch (option[i]) {
            // Sets the blend but leaves blend_flag alone, so in "b0a0" the flag set by b outlives
            // the change to Add.
            case 'a': c.blend = TechsetBlend::Add; break;
            case 'b':
                c.blend = TechsetBlend::Blend;
                c.blend_flag = true;
                break;
            // Accepted without effect; without this case a name like "mc_l_r0c0" would end as
            // Other.
            case 'c': break;
            case 'd': c.has_d = true; break;
            case 'n': c.has_n = true; break;
            case 'r': c.blend = TechsetBlend::Replace; break;
            case 's': c.has_s = true; break;
            case 't': c.blend = TechsetBlend::AlphaTest; break;
            default: return false;
        }
    }
    return true;
}

// Sorts by length first: the fixed words have 2, 3 or 4 characters, and what is left must be
// letter and digit pairs. False makes the caller class the name as Other.
bool techset_class_lit_option(std::string_view option, TechsetClass& c) {
    switch (option.size()) {
        case 2:
            if (option == "sm") {
                c.has_sm = true;
                return true;
            }
            return techset_class_letters(option, c);
        case 3:
            if (option != "hsm") return false;
            c.has_sm = true;
            return true;
        case 4:
            if (option == "skin") return true;
            if (option == "flag") {
                c.has_flag = true;
                return true;
            }
            return techset_class_letters(option, c);
        default:
            if (option.size() % 2 != 0) return false;
            return techset_class_letters(option, c);
    }
}

void techset_class_unlit(const std::vector<std::string_view>& options, TechsetClass& c) {
    if (options.empty()) return;
    const std::string_view last = options.back();
    c.has_distfalloff = last == "distfalloff";
    c.has_falloff = techset_class_has(options, "falloff");
    // The last option alone picks the blend, so "unlit_blend_nofog" ends as Replace, and a nofog
    // placed earlier sets nothing here.
    if (last == "nofog") {
        c.has_nofog = true;
        c.blend = TechsetBlend::Replace;
    } else if (last == "blend") {
        c.blend = TechsetBlend::Blend;
    } else if (last == "add") {
        c.blend = TechsetBlend::Add;
        c.blend_flag = true;
    } else if (last == "replace" || last == "distfalloff") {
        c.blend = TechsetBlend::Replace;
    } else if (last == "alphatest") {
        c.blend = TechsetBlend::AlphaTest;
    } else if (last == "multiply") {
        c.blend = TechsetBlend::Multiply;
    } else {
        c.category = TechsetCategory::Other;
        c.blend = TechsetBlend::Replace;
    }
}

// Options count in any position here, unlike the blend words of unlit names, and unknown ones are
// passed over.
void techset_class_effect(const std::vector<std::string_view>& options, TechsetClass& c) {
    c.blend = TechsetBlend::Blend;
    if (options.empty()) return;
    if (techset_class_has(options, "add")) {
        c.blend = TechsetBlend::Add;
        c.blend_flag = true;
    }
    c.has_falloff = techset_class_has(options, "falloff");
    c.has_zfeather = techset_class_has(options, "zfeather");
    c.has_nofog = techset_class_has(options, "nofog");
    c.has_eyeoffset = techset_class_has(options, "eyeoffset");
}

}  // namespace

TechsetClass classify_techset_name(std::string_view name) {
    const std::string_view whole = name;
    while (!name.empty() && name.front() == ',') name.remove_prefix(1);
    TechsetClass c;
    if (name.size() < 3) return c;
    std::string_view body;
    if (name.starts_with("wc_")) {
        c.wc_prefix = true;
        body = name.substr(3);
    } else if (name.starts_with("mc_")) {
        body = name.substr(3);
    } else if (name == "effect" || name.starts_with("effect_")) {
        // The leading word is itself the kind, so nothing is cut off and the first piece comes out
        // as "effect".
        body = name;
    } else {
        if (name.starts_with("distortion_")) {
            c.blend = TechsetBlend::Blend;
            c.category = TechsetCategory::Distortion;
        }
        if (name.starts_with("particle_cloud") && whole.ends_with("_add")) c.blend_flag = true;
        return c;
    }
    std::vector<std::string_view> pieces = techset_class_split(body);
    // This view points into the name's text and not into the vector, so it stays valid after the
    // erase.
    const std::string_view kind = pieces.front();
    pieces.erase(pieces.begin());
    if (kind == "l") {
        c.category = TechsetCategory::Lit;
        for (std::string_view option : pieces) {
            if (!techset_class_lit_option(option, c)) {
                c.category = TechsetCategory::Other;
                break;
            }
        }
    } else if (kind == "sky") {
        c.category = TechsetCategory::Sky;
    } else if (kind == "unlit") {
        c.category = TechsetCategory::Unlit;
        techset_class_unlit(pieces, c);
    } else if (kind == "water") {
        c.category = TechsetCategory::Water;
    } else if (kind == "tools" || kind == "shadowcaster") {
        c.category = TechsetCategory::Tools;
    } else if (kind == "effect") {
        c.category = TechsetCategory::Unlit;
        techset_class_effect(pieces, c);
    } else if (kind == "distortion") {
        c.blend = TechsetBlend::Blend;
        c.category = TechsetCategory::Distortion;
    } else if (kind == "reflexsight") {
        c.category = TechsetCategory::ReflexSight;
        c.blend_flag = true;
        c.blend = TechsetBlend::Blend;
    }
    return c;
}

}  // namespace brov::cod4
