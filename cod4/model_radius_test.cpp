/*
 * Checks that the radius lookup folds ASCII letters only and gives 0 for names it does not find.
 */
#include "cod4/model_radius.h"

#include <gtest/gtest.h>

namespace brov::cod4 {
namespace {

std::shared_ptr<const Cod4ModelRecord> radius(float r) { return std::make_shared<const Cod4ModelRecord>(Cod4ModelRecord{r}); }

TEST(Cod4ModelRadius, NamesMatchIgnoringAsciiCaseOnly) {
    Cod4ModelMap models;
    models.emplace("body_mp_usmc", radius(0.1f));
    // Inserted directly, so the key is stored exactly as written here.
    models.emplace("h\xC3\x89lmet", radius(12.0f));  // "hÉlmet": a key not ASCII-lower-cased past 127
    struct Case {
        std::string_view name;
        double expected;
    };
    // The lookup widens a stored float, so the expected value is a widened 0.1f, which differs
    // from the double 0.1.
    const Case cases[] = {
        {"body_mp_usmc", static_cast<double>(0.1f)},
        {"BODY_MP_USMC", static_cast<double>(0.1f)},
        {"Body_Mp_Usmc", static_cast<double>(0.1f)},
        {"H\xC3\x89LMET", 12.0},
        {"h\xC3\xA9lmet", 0.0},  // é is not É: bytes above 127 stay as they are
        {"body_mp", 0.0},
        {"", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lookup_name_value(models, c.name), c.expected);
    }
    EXPECT_EQ(lookup_name_value(Cod4ModelMap{}, "body_mp_usmc"), 0.0);
}

}  // namespace
}  // namespace brov::cod4
