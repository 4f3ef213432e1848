#pragma once
// The radius of a CoD4 entity's models by name. The CoD4 host keeps its
// loaded models keyed by the ASCII-lower-cased model name; an entity's relink
// widens its horizontal bounds by the summed radii of its model and its
// attached models.

#include <memory>
#include <string_view>

#include "base/text.h"

namespace brov::cod4 {

// What the radius lookup reads of a loaded CoD4 model.
struct Cod4ModelRecord {
    float radius = 0.0f;
};

// Keys: model names with 'A'..'Z' lower-cased and every other byte as given.
using Cod4ModelMap = ExactNameTable<std::shared_ptr<const Cod4ModelRecord>>;

// The named model's radius widened to double: the name's 'A'..'Z' are
// lower-cased (bytes above 127 are kept) and looked up exactly; 0 when the
// map holds no such model (or a null record).
double lookup_name_value(const Cod4ModelMap& models, std::string_view name);

}  // namespace brov::cod4
