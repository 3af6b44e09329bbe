// The run state: the one set of shared variables through which the routines
// of a run communicate. Tests create a fresh one by assigning TAVRICKDEF{}.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "quad/number/quad.hpp"
#include "quad/base/aligned_array.hpp"

namespace tavrick {

// Augmented hexadecimal digit of each order 0 to 20, for the file name.
inline constexpr char AUGHEX[] = "0123456789abcdefghijk";

struct TAVRICKDEF {
    // Control inputs and the derived problem size.
    std::int32_t nVT = 0;
    std::array<std::int32_t, 11> nOrd{};  // indices 1 to 10; slot 0 unused
    std::int32_t nOrdMax = 0;
    // Kept in 64 bits so that the echo shows true sizes and an impossible
    // size fails as an allocation instead of wrapping.
    std::int64_t nCT = 0;
    std::int32_t iPolyClass = 2;
    quad TEC{208408.0, 0.0};
    std::int32_t iOutFiles = 1;
    std::int32_t IDECPLACES = 0;
    quad PowDiv = quad_zero;
    quad CoeDiv = quad_zero;
    std::string cFileOut;  // name of the binary coefficients file, no padding

    // Unit numbers, file names and run control.
    std::int32_t UP = 13;  // the monitor's unit is unit_monitor (units.hpp)
    std::int32_t UD = 14;
    std::string CINIFILE = "Tavrick.ini";
    std::string COUTFILE = "PCoes.txt";
    bool LEXISTS = false;
    std::array<std::string, 10> CHRONO{};  // 22-character stamps, slots 0 to 9
    quad TIMEESTMIN = quad_zero;

    // Workspace arrays, column by column (first index fastest).
    aligned_array<quad> X;              // (0..nOrdMax, 1..nVT)
    aligned_array<std::int32_t> XRC;    // (1..2, 1..nVT)
    aligned_array<std::int32_t> nVnC;   // (1..nVT, 1..nCT)
    aligned_array<quad> Pow;            // (1..nCT, 1..nCT)
    aligned_array<quad> Coe;            // (1..nCT, 1..nCT)
    aligned_array<quad> Vused;          // (1..nCT)
    std::int32_t IALLOC = 0;
    std::int32_t IPOLYALLOC = 0;

    // Results of the export analysis and of the accuracy check.
    quad POWMIN = quad_zero, POWMAX = quad_zero, PowMaxScaled = quad_zero;
    std::int32_t iPowDigits = 0, iPowDeciPl = 0;
    quad COEMIN = quad_zero, COEMAX = quad_zero, CoeMaxScaled = quad_zero;
    std::int32_t iCoeDigits = 0, iCoeDeciPl = 0;
    quad COEPOWMAX = quad_zero;
    std::int64_t IFILEBYTES = 0;  // 64 bits so the byte counts stay right past 2^31
};

// The run's state, reached by every routine of the run directly.
extern TAVRICKDEF state;

}  // namespace tavrick
