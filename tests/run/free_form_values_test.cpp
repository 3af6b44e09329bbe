#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "run/control/free_form_values.hpp"

namespace tavrick {
namespace {

struct integer_case {
    const char* record;
    std::vector<std::int32_t> expected;  // targets start as 7, 7, 7, 7
};

TEST(FreeFormIntegers, SeparatorsRepeatsEmptyValuesAndSlash) {
    const integer_case cases[] = {
        {"2,4,6,8", {2, 4, 6, 8}},
        {"  2 4\t6  8", {2, 4, 6, 8}},
        {"2 , 4 ,6,  8", {2, 4, 6, 8}},
        {"+2,-4,06,8", {2, -4, 6, 8}},
        {"4*3", {3, 3, 3, 3}},
        {"2*3,2*5", {3, 3, 5, 5}},
        {"2*,1,2", {7, 7, 1, 2}},           // r* is r empty values
        {"2* 1 2", {7, 7, 1, 2}},
        {"1,,3,4", {1, 7, 3, 4}},           // empty between two commas
        {",2,3,4", {7, 2, 3, 4}},           // comma before the first value
        {"  ,2,3,4", {7, 2, 3, 4}},
        {"1, ,3,4", {1, 7, 3, 4}},
        {"4,4/", {4, 4, 7, 7}},             // slash ends the list
        {"4,4 / 9 9", {4, 4, 7, 7}},
        {"/", {7, 7, 7, 7}},
        {"1 2 3 4 and then text", {1, 2, 3, 4}},
        {"1 2 3 4,x", {1, 2, 3, 4}},
        {"1 2 3 4/x", {1, 2, 3, 4}},
        {"1 2 3 4\tx", {1, 2, 3, 4}},
        {"9*1", {1, 1, 1, 1}},              // more copies than needed
        {"2147483647,-2147483648,0,-0", {2147483647, -2147483647 - 1, 0, 0}},
    };
    for (const integer_case& c : cases) {
        std::array<std::int32_t, 4> t{7, 7, 7, 7};
        const free_form_error e = read_free_form_integers(c.record, t);
        EXPECT_FALSE(e.failed()) << c.record << ": " << e.reason;
        EXPECT_EQ(std::vector<std::int32_t>(t.begin(), t.end()), c.expected) << c.record;
    }
}

TEST(FreeFormIntegers, FailedReads) {
    const char* cases[] = {
        "",              // no value at all
        "1 2 3",         // fewer values than needed
        "1,2,3,",        // a trailing comma does not supply the fourth
        "1 2 3 4x",      // the last value not ended by a separator
        "1 2.0 3 4",     // not an integer
        "1 2 3e1 4",
        "1 + 3 4",       // a lone sign
        "1 2 3 2147483648",  // beyond 32 bits
        "1 2 3 -2147483649",
        "1 2 3 99999999999999999999",
        "0*1 2 3 4",     // a repeat count must be positive
        "*1 2 3 4",
        "x*1 2 3 4",
        "1 2 3 4*x",
        "1;2;3;4",
    };
    for (const char* c : cases) {
        std::array<std::int32_t, 4> t{7, 7, 7, 7};
        EXPECT_TRUE(read_free_form_integers(c, t).failed()) << c;
    }
}

TEST(FreeFormIntegers, FewerTargetsIgnoreTheRest) {
    std::array<std::int32_t, 1> t{0};
    EXPECT_FALSE(read_free_form_integers("3 and a comment", t).failed());
    EXPECT_EQ(t[0], 3);
}

TEST(FreeFormQuad, DecimalsAndExponents) {
    struct real_case {
        const char* record;
        double hi;
        double lo;
    };
    const real_case cases[] = {
        {"208408", 208408.0, 0.0},
        {"1000", 1000.0, 0.0},
        {"2.5e5", 250000.0, 0.0},
        {"2.5E+5", 250000.0, 0.0},
        {"25D4", 250000.0, 0.0},
        {"250000.", 250000.0, 0.0},
        {".5", 0.5, 0.0},
        {"-1.5d0", -1.5, 0.0},
        {"   300000.0  trailing words", 300000.0, 0.0},
        {"4*5000", 5000.0, 0.0},
        // 0.1 needs both parts: the nearest double and the nearest rest.
        {"0.1", 0.1, -5.551115123125783e-18},
        {"1e-400", 0.0, 0.0},
    };
    for (const real_case& c : cases) {
        quad q{-1.0, -1.0};
        const free_form_error e = read_free_form_quad(c.record, q);
        EXPECT_FALSE(e.failed()) << c.record << ": " << e.reason;
        EXPECT_EQ(q.hi, c.hi) << c.record;
        EXPECT_EQ(q.lo, c.lo) << c.record;
    }
}

TEST(FreeFormQuad, EmptyValueAndSlashLeaveTheTarget) {
    for (const char* record : {",", " , 5", "/", "1*,"}) {
        quad q{123.0, 0.0};
        EXPECT_FALSE(read_free_form_quad(record, q).failed()) << record;
        EXPECT_EQ(q.hi, 123.0) << record;
    }
}

TEST(FreeFormQuad, FailedReads) {
    for (const char* record : {"", "abc", "12a", "1.5.2", "e5", "1e", "1e+", ".", "+", "1e400",
                               "inf", "nan", "5000x"}) {
        quad q{123.0, 0.0};
        EXPECT_TRUE(read_free_form_quad(record, q).failed()) << record;
    }
}

}  // namespace
}  // namespace tavrick
