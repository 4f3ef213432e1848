/*
 * Looks up a model's radius by its folded name; an empty map returns before any key is built.
 */
#include "cod4/model_radius.h"

#include <string>

namespace brov::cod4 {

double lookup_name_value(const Cod4ModelMap& models, std::string_view name) {
    if (models.empty()) return 0.0;
    const std::string key = fold_name(name);
    const auto it = models.find(key);
    if (it == models.end() || !it->second) return 0.0;
    return static_cast<double>(it->second->radius);
}

}  // namespace brov::cod4
