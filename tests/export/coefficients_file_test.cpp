/*
 * Checks the reader of the binary coefficient file on bytes built in memory and on stored golden
 * files. The small cases go through parse, which reads a byte string directly, while
 * coefficients_file opens a path and hands out its view. A one-variable, order-2 image serves as
 * the known good input: it is read item by item, then damaged in one place at a time to see the
 * matching refusal. The layout computation is also tested by itself on sizes too large to build.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "export/layout/coefficients_file.hpp"
#include "support/coefficients_bytes.hpp"
#include "support/files.hpp"

namespace tavrick {
namespace {

using testing::coefficients_bytes;
using testing::coefficients_content;
using testing::one_variable_order_2;

// The length is passed separately because the image contains zero bytes, which must not end it.
// Callers that read the view keep the string in a local that lives as long.
coefficients_view parse(const std::string& bytes) {
    return coefficients_view::parse(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST(CoefficientsFile, ReadsTheSmallestFileItemByItem) {
    const std::string bytes = coefficients_bytes(one_variable_order_2());
    // 136 for the head, 3 samples * 16 = 48 for X, 3 * 4 = 12 for nVnC, and 3 * 3 * 16 = 144 for
    // each of Coe and Pow: 484 in all.
    ASSERT_EQ(bytes.size(), 484u);
    // Four little-endian int32 values: nVT 1, nOrdMax 2, nCT 3, nOrd(1) 2.
    const unsigned char first16[] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0};
    EXPECT_EQ(bytes.substr(0, 16), std::string(reinterpret_cast<const char*>(first16), 16));

    const coefficients_view f = parse(bytes);
    EXPECT_EQ(f.nVT(), 1);
    EXPECT_EQ(f.head().nOrdMax, 2);
    EXPECT_EQ(f.nCT(), 3);
    EXPECT_EQ(f.order(1), 2);
    EXPECT_TRUE(f.exact_class());
    EXPECT_EQ(f.head().CoeDiv.hi, 2.0);
    EXPECT_EQ(f.head().PowMaxScaled.hi, 1.0);
    EXPECT_EQ(f.layout().x_offset, 136u);
    EXPECT_EQ(f.layout().nvnc_offset, 184u);
    EXPECT_EQ(f.layout().coe_offset, 196u);
    EXPECT_EQ(f.layout().pow_offset, 340u);
    EXPECT_EQ(f.layout().total_bytes, 484u);
    // The sample index of X starts at 0, but variables, terms and matrix rows and columns start at
    // 1.
    EXPECT_EQ(f.X(0, 1).hi, -1.0);
    EXPECT_EQ(f.X(2, 1).hi, 1.0);
    EXPECT_EQ(f.nVnC(1, 3), 2);
    // 2 Coe has rows (0, 2, 0), (-1, 0, 1), (1, -2, 1); Pow rows (1, -1, 1), (1, 0, 0), (1, 1, 1).
    EXPECT_EQ(f.coe_scaled(1, 2).hi, 2.0);
    EXPECT_EQ(f.coe_scaled(3, 2).hi, -2.0);
    EXPECT_EQ(f.coe_scaled(2, 1).hi, -1.0);
    EXPECT_EQ(f.pow_scaled(1, 2).hi, -1.0);
    EXPECT_EQ(f.pow_scaled(2, 3).hi, 0.0);
}

// The head values expected from one golden file. nCT is the product of (order + 1) over the
// variables, so orders 2, 4 and 2 give 3 * 5 * 3 = 45.
struct golden_case {
    const char* file;
    int nVT, nOrdMax, nCT, iPolyClass;
    double CoeDiv, PowDiv;
};

TEST(CoefficientsFile, ReadsEveryGoldenFile) {
    const golden_case cases[] = {
        {"one_variable_order_6/PCoesE16.bin", 1, 6, 7, 1, 80, 729},
        {"two_variables_orders_2_4/PCoesE224.bin", 2, 4, 15, 1, 12, 16},
        {"one_variable_order_10_unscaled/PCoesU1a.bin", 1, 10, 11, 2, 1, 1},
        {"three_variables_orders_2_4_2/PCoesE3242.bin", 3, 4, 45, 1, 24, 16},
        {"first_line_empty/PCoesE42200.bin", 4, 2, 9, 1, 4, 1},
    };
    for (const golden_case& g : cases) {
        SCOPED_TRACE(g.file);
        const coefficients_file file(testing::golden_dir() + "/" + g.file);
        // The view is held by reference, so the file object has to stay in scope for the rest of
        // the loop body.
        const coefficients_view& f = file.view();
        EXPECT_EQ(f.nVT(), g.nVT);
        EXPECT_EQ(f.head().nOrdMax, g.nOrdMax);
        EXPECT_EQ(f.nCT(), g.nCT);
        EXPECT_EQ(f.head().iPolyClass, g.iPolyClass);
        EXPECT_EQ(f.head().CoeDiv.hi, g.CoeDiv);
        EXPECT_EQ(f.head().PowDiv.hi, g.PowDiv);
        // The first term is the constant one, the last has every variable at its order.
        for (int v = 1; v <= f.nVT(); ++v) {
            EXPECT_EQ(f.nVnC(v, 1), 0);
            EXPECT_EQ(f.nVnC(v, f.nCT()), f.order(v));
        }
    }
}

TEST(CoefficientsFile, KeepsTheUnusedSampleSlotsAndOrderZeroVariables) {
    // X has nOrdMax + 1 = 5 slots for each variable. Variable 1 has order 2 and uses slots 0 to 2,
    // so 3 and 4 must read as zero; variable 2 has order 4 and fills all five.
    const coefficients_file mixed(testing::golden_dir() + "/two_variables_orders_2_4/PCoesE224.bin");
    EXPECT_EQ(mixed.view().X(3, 1).hi, 0.0);
    EXPECT_EQ(mixed.view().X(4, 1).hi, 0.0);
    EXPECT_EQ(mixed.view().X(1, 2).hi, -0.5);

    // Orders 2, 2, 0, 0 give 3 * 3 * 1 * 1 = 9 terms. A variable of order 0 multiplies the count
    // by 1 and has power 0 even in the last term.
    const coefficients_file zero(testing::golden_dir() + "/first_line_empty/PCoesE42200.bin");
    EXPECT_EQ(zero.view().order(3), 0);
    EXPECT_EQ(zero.view().X(0, 3).hi, 0.0);
    EXPECT_EQ(zero.view().nVnC(4, 9), 0);
}

// One way to spoil the good image, with a fragment that the resulting error text must contain.
struct corrupt_case {
    const char* what;
    std::function<void(std::string&)> damage;
    const char* message;
};

// Overwrites four bytes in place, so the image keeps its length and only the changed value can
// cause the refusal.
void set_int32(std::string& bytes, std::size_t offset, std::int32_t v) {
    std::string enc;
    testing::append_int32(enc, v);
    bytes.replace(offset, 4, enc);
}

TEST(CoefficientsFile, RefusesEachKindOfCorruptFile) {
    // The offsets follow the layout: nVT at 0, nOrdMax at 4, nCT at 8, ten nOrd slots from 12,
    // iPolyClass at 52, nVnC from 184. Some cases break several rules at once, so the expected
    // texts also fix the order of the checks. With nCT 4, for example, the file would need 712
    // bytes, yet the message must be about nCT and not about truncation.
    const corrupt_case cases[] = {
        {"empty", [](std::string& b) { b.clear(); }, "shorter than the 136-byte head"},
        {"head cut short", [](std::string& b) { b.resize(100); }, "100 bytes, shorter than the 136-byte head"},
        {"head only", [](std::string& b) { b.resize(136); }, "truncated: 136 bytes where the head"},
        {"one byte missing", [](std::string& b) { b.pop_back(); }, "needs 484, 1 missing"},
        {"one byte too many", [](std::string& b) { b.push_back('\0'); }, "1 bytes beyond the 484"},
        {"whole matrix too many", [](std::string& b) { b.append(144, '\0'); }, "144 bytes beyond"},
        {"nVT 0", [](std::string& b) { set_int32(b, 0, 0); }, "nVT (number of variables) is 0"},
        {"nVT 11", [](std::string& b) { set_int32(b, 0, 11); }, "nVT (number of variables) is 11"},
        {"nVT negative", [](std::string& b) { set_int32(b, 0, -1); }, "is -1, not in 1..10"},
        {"odd order", [](std::string& b) { set_int32(b, 12, 3); }, "nOrd(1) is 3, not an even order"},
        {"order above 20", [](std::string& b) { set_int32(b, 12, 22); }, "nOrd(1) is 22"},
        {"negative order", [](std::string& b) { set_int32(b, 12, -2); }, "nOrd(1) is -2"},
        {"slot above nVT", [](std::string& b) { set_int32(b, 12 + 4 * 9, 2); }, "nOrd(10) is 2, but the slots above"},
        {"nOrdMax too large", [](std::string& b) { set_int32(b, 4, 4); }, "nOrdMax is 4, but the largest order is 2"},
        {"nCT mismatch", [](std::string& b) { set_int32(b, 8, 4); }, "nCT is 4, but the product of (order + 1) is 3"},
        {"class 0", [](std::string& b) { set_int32(b, 52, 0); }, "iPolyClass is 0"},
        {"class 3", [](std::string& b) { set_int32(b, 52, 3); }, "iPolyClass is 3"},
        {"power above order", [](std::string& b) { set_int32(b, 184 + 8, 3); }, "nVnC(1,3) is 3, outside 0..2"},
        {"negative power", [](std::string& b) { set_int32(b, 184, -1); }, "nVnC(1,1) is -1"},
    };
    for (const corrupt_case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh image for each case, so that damage does not carry over to the next.
        std::string bytes = coefficients_bytes(one_variable_order_2());
        c.damage(bytes);
        try {
            parse(bytes);
            ADD_FAILURE() << "accepted";
        } catch (const coefficients_file_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(CoefficientsFile, SizeNeverWrapsAround) {
    // The layout is computed from the head alone, before any size is compared:
    // a huge nCT must give its true size or be refused, never a wrapped value.
    coefficients_head h;
    h.nVT = 2;
    h.nOrdMax = 20;
    h.nOrd[0] = 20;
    h.nOrd[1] = 20;
    h.iPolyClass = 2;
    // Not the product 21 * 21 = 441, so this passes only if the layout step leaves that rule to
    // another check. The matrices take 32 * 700000000^2 = 1.568e19 bytes, above the signed 64-bit
    // limit but below 2^64, about 1.845e19.
    h.nCT = 700000000;
    EXPECT_EQ(coefficients_layout_of(h).total_bytes,
              136u + 16u * 21 * 2 + 4ull * 2 * 700000000ull + 32ull * 700000000ull * 700000000ull);
    // Here the matrices alone would need about 2^67 bytes, which no 64-bit size can hold, so an
    // exception is the only correct result.
    h.nCT = 2147483647;
    EXPECT_THROW(coefficients_layout_of(h), coefficients_file_error);
}

TEST(CoefficientsFile, NamesTheFileItCannotUse) {
    testing::temp_folder dir;
    try {
        coefficients_file f(dir.file("absent.bin"));
        ADD_FAILURE() << "opened a missing file";
    } catch (const coefficients_file_error& e) {
        EXPECT_NE(std::string(e.what()).find("absent.bin"), std::string::npos);
    }
    // A folder exists but is no readable file; it must give the same exception type as a missing
    // one.
    EXPECT_THROW(coefficients_file f(dir.path()), coefficients_file_error);
    std::string bytes = coefficients_bytes(one_variable_order_2());
    bytes.pop_back();
    testing::write_file(dir.file("short.bin"), bytes);
    try {
        coefficients_file f(dir.file("short.bin"));
        ADD_FAILURE() << "accepted a truncated file";
    } catch (const coefficients_file_error& e) {
        // The refusal for bad content must carry the file name in front of the reason, not just
        // the failure to open.
        EXPECT_NE(std::string(e.what()).find("short.bin: the file is truncated"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace tavrick
