// The tests of this binary read dates and numbers in a fixed zone and locale: every variable
// of the environment CTest gives them arrives, whatever the machine's own zone and locale.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(TestEnvironmentTest, EveryVariableOfTheTestEnvironmentArrives) {
    for (const auto& [name, expected] : {std::pair{"TZ", "UTC"}, {"LC_ALL", "C"}, {"LANG", "C"}}) {
        const char* value = std::getenv(name);
        EXPECT_EQ(value ? std::string(value) : "(unset)", expected) << name;
    }
}

}  // namespace
