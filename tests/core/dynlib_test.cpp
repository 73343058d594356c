#include "core/dynlib.h"

#include <gtest/gtest.h>

// A library that is missing, or lacks a function, is told apart from one that has it: the callers log
// the reason and go on without it.
TEST(DynLib, OpensLibrariesAndFindsTheirFunctionsByName) {
    DynLib missing;
    EXPECT_FALSE(missing.open("libcrvn_no_such_library.so.1"));
    EXPECT_NE(missing.error().find("libcrvn_no_such_library"), std::string::npos);
    int (*fn)(int) = nullptr;
    EXPECT_FALSE(missing.find(fn, "abs"));

    DynLib libm;
    ASSERT_TRUE(libm.open("libm.so.6")) << libm.error();
    double (*cosine)(double) = nullptr;
    ASSERT_TRUE(libm.find(cosine, "cos"));
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_FALSE(libm.find(cosine, "crvn_not_a_function"));
    EXPECT_EQ(cosine, nullptr);
    EXPECT_NE(libm.error().find("crvn_not_a_function"), std::string::npos);
}
