// Loads an expected binary coefficients file into the run state, so that the
// export routines can be run on the matrices of a reference run.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "quad/number/quad.hpp"
#include "run/state/run_state.hpp"
#include "support/files.hpp"

namespace tavrick::testing {

class golden_reader {
public:
    explicit golden_reader(std::string bytes) : bytes_(std::move(bytes)) {}
    std::int32_t int32() {
        std::uint8_t b[4];
        take(b, 4);
        return static_cast<std::int32_t>(std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 |
                                         std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24);
    }
    double binary64() {
        std::uint8_t b[8];
        take(b, 8);
        std::uint64_t bits = 0;
        for (int i = 7; i >= 0; --i) bits = bits << 8 | b[i];
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    quad quad_value() {
        const double hi = binary64();
        const double lo = binary64();
        return quad{hi, lo};
    }
    std::size_t position() const { return pos_; }
    bool at_end() const { return pos_ == bytes_.size(); }

private:
    void take(std::uint8_t* out, std::size_t n) {
        if (pos_ + n > bytes_.size()) throw std::runtime_error("binary file too short");
        std::memcpy(out, bytes_.data() + pos_, n);
        pos_ += n;
    }
    std::string bytes_;
    std::size_t pos_ = 0;
};

// The golden file of a reference run folder, e.g. ("one_variable_order_6", "PCoesE16.bin").
inline std::string golden_binary_path(const std::string& run, const std::string& name) {
    return golden_dir() + "/" + run + "/" + name;
}

// Fills a fresh run state from the file: the problem, the export figures, X,
// nVnC, and Coe and Pow as stored, that is multiplied by their factors.
// cFileOut becomes the file's own name.
inline void load_golden_binary(const std::string& path, TAVRICKDEF& s) {
    s = TAVRICKDEF{};
    golden_reader in(read_file(path));
    s.nVT = in.int32();
    s.nOrdMax = in.int32();
    s.nCT = in.int32();
    for (int v = 1; v <= 10; ++v) s.nOrd[v] = in.int32();
    s.iPolyClass = in.int32();
    s.iCoeDigits = in.int32();
    s.iCoeDeciPl = in.int32();
    s.CoeDiv = in.quad_value();
    s.CoeMaxScaled = in.quad_value();
    s.iPowDigits = in.int32();
    s.iPowDeciPl = in.int32();
    s.PowDiv = in.quad_value();
    s.PowMaxScaled = in.quad_value();

    const std::uint64_t k = static_cast<std::uint64_t>(s.nOrdMax) + 1;
    const std::uint64_t v = static_cast<std::uint64_t>(s.nVT);
    const std::uint64_t n = static_cast<std::uint64_t>(s.nCT);
    if (!s.X.allocate(k * v) || !s.nVnC.allocate(v * n) || !s.Coe.allocate(n * n) ||
        !s.Pow.allocate(n * n))
        throw std::runtime_error("cannot allocate the golden arrays");
    for (quad& x : s.X) x = in.quad_value();
    for (std::int32_t& p : s.nVnC) p = in.int32();
    for (quad& c : s.Coe) c = in.quad_value();
    for (quad& p : s.Pow) p = in.quad_value();
    if (!in.at_end()) throw std::runtime_error("binary file too long");
    s.cFileOut = path.substr(path.find_last_of('/') + 1);
}

// Undoes the scaling of a stored matrix. Exact when the factor is a power of
// two; otherwise the last bits may differ from the matrix of the run.
inline void divide_matrix(aligned_array<quad>& matrix, quad factor) {
    for (quad& element : matrix) element = quad_div(element, factor);
}

inline bool is_power_of_two(quad factor) {
    int exponent = 0;
    return factor.lo == 0.0 && std::frexp(factor.hi, &exponent) == 0.5;
}

}  // namespace tavrick::testing
