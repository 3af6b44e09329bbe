// The binary coefficients file: every item documented in the report with its
// byte count, then the file written as one stream, its matrices on their way
// already when start_binary_export began them while the program computed.
#include "export/binary_file.hpp"

#include <memory>
#include <string>

#include "export/binary_file_stream.hpp"
#include "export/layout/binary_layout.hpp"
#include "run/utilities/line_writer.hpp"
#include "run/report/record_format.hpp"
#include "run/state/run_state.hpp"

namespace tavrick {

namespace {

constexpr std::int64_t int32_bytes = 4;
constexpr std::int64_t quad_bytes = 16;

// Byte counts pass 2^31 for large problems, so the quad is built from all 64
// bits: the nearest binary64 and the rest.
quad quad_from_int64(std::int64_t k) {
    const double hi = static_cast<double>(k);
    const double lo = static_cast<double>(k - static_cast<std::int64_t>(hi));
    return quad{hi, lo};
}

void write_matrix_scaled(binary_file_stream& out, const aligned_array<quad>& matrix, quad factor) {
    // Scaled one element at a time: the matrix in memory stays unscaled and
    // no scaled copy is made.
    for (const quad& element : matrix) out.put_quad(quad_mul(element, factor));
}

// The file's head: the run state's items of the layout.
coefficients_head head_of_the_run() {
    coefficients_head h;
    h.nVT = state.nVT;
    h.nOrdMax = state.nOrdMax;
    h.nCT = static_cast<std::int32_t>(state.nCT);
    for (int v = 1; v <= coefficients_max_variables; ++v) h.nOrd[v - 1] = state.nOrd[v];
    h.iPolyClass = state.iPolyClass;
    h.iCoeDigits = state.iCoeDigits;
    h.iCoeDeciPl = state.iCoeDeciPl;
    h.CoeDiv = state.CoeDiv;
    h.CoeMaxScaled = state.CoeMaxScaled;
    h.iPowDigits = state.iPowDigits;
    h.iPowDeciPl = state.iPowDeciPl;
    h.PowDiv = state.PowDiv;
    h.PowMaxScaled = state.PowMaxScaled;
    return h;
}

// The stream start_binary_export made, and the matrices under way in it.
struct started_export {
    std::unique_ptr<binary_file_stream> stream;
    coefficients_layout layout;  // where the matrices go
    bool coefficients = false;   // the powers matrix always is
};

started_export& started() {
    static started_export s;
    return s;
}

}  // namespace

void start_binary_export() {
    started_export& s = started();
    s.stream = std::make_unique<binary_file_stream>(state.cFileOut, binary_file_stream::keep_open_failure_t{});
    s.layout = coefficients_layout_of(head_of_the_run());
    s.stream->put_scaled_part(s.layout.pow_offset, state.Pow.data(), static_cast<std::int64_t>(state.Pow.size()),
                              state.PowDiv);
}

void add_coefficients_to_binary_export() {
    started_export& s = started();
    if (!s.stream) return;
    s.stream->put_scaled_part(s.layout.coe_offset, state.Coe.data(), static_cast<std::int64_t>(state.Coe.size()),
                              state.CoeDiv);
    s.coefficients = true;
}

void EXPORTBINARYDATA(std::int32_t IP) {
    line80 CL;
    std::int64_t NB = 0;

    write_internal(CL, "('')");
    WSF(CL, IP);
    std::string name79 = state.cFileOut.substr(0, 79);
    name79.resize(79, ' ');
    write_internal_list(CL, name79);
    WSF(CL, IP);
    write_internal(CL, "('Binary file data write/read sequence- integer*4`s & real*16`s:')");
    WSF(CL, IP);

    const std::int64_t item_bytes[17] = {
        int32_bytes,
        int32_bytes,
        int32_bytes,
        10 * int32_bytes,
        int32_bytes,
        int32_bytes,
        int32_bytes,
        quad_bytes,
        quad_bytes,
        int32_bytes,
        int32_bytes,
        quad_bytes,
        quad_bytes,
        quad_bytes * static_cast<std::int64_t>(state.X.size()),
        int32_bytes * static_cast<std::int64_t>(state.nVnC.size()),
        quad_bytes * static_cast<std::int64_t>(state.Coe.size()),
        quad_bytes * static_cast<std::int64_t>(state.Pow.size()),
    };
    static constexpr std::string_view item_formats[17] = {
        "(i12,', i* 4 nVT       -Number of independent variables  fixed size' )",
        "(i12,', i* 4 nOrdMax   -Highest order variable             `    `'   )",
        "(i12,', i* 4 nCT       -Number of polynomial coefficients  `    `'   )",
        "(i12,', i* 4 nOrd(20)  -Order of each variable             `    `'   )",
        "(i12,', i* 4 iPolyClass-=1:exact, =2:unscaled              `    `'   )",
        "(i12,', i* 4 iCoeDigits- +***. <-count                     `    `'   )",
        "(i12,', i* 4 iCoeDeciPl-number of digits after .           `    `'   )",
        "(i12,', r*16 CoeDiv           -Coe[,] dividing factor      `    `'   )",
        "(i12,', r*16 CoeMaxScaled     -AbsMax Coe[,]               `    `'   )",
        "(i12,', i* 4 iPowDigits- +***. <-count                     `    `'   )",
        "(i12,', i* 4 iPowDeciPl-number of digits after .           `    `'   )",
        "(i12,', r*16 PowDiv           -Pow[,] dividing factor      `    `'   )",
        "(i12,', r*16 PowMaxScaled     -AbsMax Pow[,]               `    `'   )",
        "(i12,', r*16 X[0:nOrdMax,nVT] -Variable values to use    allocated'  )",
        "(i12,', i* 4 nVnC[nVT   ,nCT] -Values combinations sequence  `'      )",
        "(i12,', r*16 Coe[ nCT   ,nCT] -The coefficients solver       `'      )",
        "(i12,', r*16 Pow[ nCT   ,nCT]      Coe[,] = inverse(Pow[,])  `'      )",
    };
    for (int item = 0; item < 17; ++item) {
        NB = item_bytes[item];
        state.IFILEBYTES = item == 0 ? NB : state.IFILEBYTES + NB;
        write_internal(CL, item_formats[item], {NB});
        WSF(CL, IP);
    }
    write_internal(CL, "(i12,', Total Bytes')", {state.IFILEBYTES});
    WSF(CL, IP);
    // A rough figure: ten billion bytes a minute.
    const quad minutes = quad_div(quad_from_int64(state.IFILEBYTES), quad{1.0e10, 0.0});
    write_internal(CL, "(f15.3,12x,':write-time-minutes ballpark')", {minutes});
    WSF(CL, IP);

    // The matrices may be on their way already (start_binary_export).
    started_export early = std::move(started());
    started() = started_export{};
    const bool powers_started = early.stream != nullptr;
    if (powers_started) early.stream->raise_kept_open_failure();
    std::unique_ptr<binary_file_stream> made =
        powers_started ? nullptr : std::make_unique<binary_file_stream>(state.cFileOut);
    binary_file_stream& out = powers_started ? *early.stream : *made;
    unsigned char head[coefficients_head_bytes];
    encode_coefficients_head(head_of_the_run(), head);
    out.put_encoded(head, sizeof head);
    for (const quad& x : state.X) out.put_quad(x);
    for (const std::int32_t powers : state.nVnC) out.put_int32(powers);
    if (!early.coefficients) write_matrix_scaled(out, state.Coe, state.CoeDiv);
    if (!powers_started) write_matrix_scaled(out, state.Pow, state.PowDiv);
    out.commit();
}

}  // namespace tavrick
