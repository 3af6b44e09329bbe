// Clock stamps. The elapsed time counts milliseconds within the month in 32
// bits, so it is right only inside a month; the arithmetic wraps modulo 2^32
// exactly as a 32-bit two's-complement machine does (done in unsigned, so
// the wrap is defined behaviour).
#include "run/utilities/clock.hpp"

#include <array>
#include <chrono>
#include <ctime>

#include "run/utilities/line_writer.hpp"
#include "run/report/record_format.hpp"

namespace tavrick {

void DATEANDTIME22(std::string& DATIME) {
    const auto now = std::chrono::system_clock::now();
    const auto since_epoch = now.time_since_epoch();
    const std::time_t seconds =
        static_cast<std::time_t>(std::chrono::floor<std::chrono::seconds>(since_epoch).count());
    const auto millis =
        std::chrono::floor<std::chrono::milliseconds>(since_epoch).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);  // tm_gmtoff holds the zone, which the stamp leaves out

    std::array<char, 22> buffer;
    write_internal(buffer, "( i4,'.',i2.2,'.',i2.2,'.',i2.2,i2.2,'.',i2.2'.',i3.3)",
                   {std::int64_t{local.tm_year + 1900}, std::int64_t{local.tm_mon + 1},
                    std::int64_t{local.tm_mday}, std::int64_t{local.tm_hour},
                    std::int64_t{local.tm_min}, std::int64_t{local.tm_sec},
                    std::int64_t{millis}});
    DATIME.assign(buffer.data(), buffer.size());
}

void TIMESTAMP(std::span<char> CL, const std::string& CHRONO, std::int32_t IW) {
    if (IW < 5) return;
    std::array<char, 22> CHRONOL;
    CHRONOL.fill(' ');
    for (std::size_t i = 0; i < CHRONOL.size() && i < CHRONO.size(); ++i) CHRONOL[i] = CHRONO[i];
    // Leading zeros become blanks up to the first digit 1 to 9, so empty
    // fields of an elapsed time vanish and the points stay.
    for (char& c : CHRONOL) {
        if (c >= '1' && c <= '9') break;
        if (c == '0') c = ' ';
    }

    std::array<char, 80> C80;
    C80.fill(' ');
    const std::string_view marker = "!--- ";
    std::copy(marker.begin(), marker.end(), C80.begin());
    std::int32_t NUMCHARUSED = 0;
    MYLENTRIM(CL, NUMCHARUSED, 0);
    if (NUMCHARUSED > 52) NUMCHARUSED = 52;
    std::copy(CL.begin(), CL.begin() + NUMCHARUSED, C80.begin() + 5);
    std::copy(CHRONOL.begin(), CHRONOL.end(), C80.begin() + 57);
    C80[79] = '\0';
    WSF(C80, IW);
}

void ELAPSEDTIME(const std::string& DATIME1, const std::string& DATIME2, std::string& TELAPSED,
                 quad& MINUTES, std::int32_t IP) {
    // Year, month, day, zone, hour, minute, second, millisecond of each stamp.
    std::int32_t IYMDZHMSM[2][8] = {};
    std::uint32_t ITIMER[3] = {};
    const std::string* stamps[2] = {&DATIME1, &DATIME2};
    for (int k = 0; k < 2; ++k) {
        std::int32_t* f = IYMDZHMSM[k];
        read_internal(*stamps[k], "(i4,1x,i2,1x,i2,1x,2i2,1x,i2,1x,i3)",
                      {&f[0], &f[1], &f[2], &f[4], &f[5], &f[6], &f[7]});
        const std::uint32_t day = static_cast<std::uint32_t>(f[2]);
        const std::uint32_t hour = static_cast<std::uint32_t>(f[4]);
        const std::uint32_t minute = static_cast<std::uint32_t>(f[5]);
        const std::uint32_t second = static_cast<std::uint32_t>(f[6]);
        const std::uint32_t milli = static_cast<std::uint32_t>(f[7]);
        ITIMER[k] = ((((day * 24u) + hour) * 60u + minute) * 60u + second) * 1000u + milli;
    }
    ITIMER[2] = ITIMER[1] - ITIMER[0];
    std::int32_t T = static_cast<std::int32_t>(ITIMER[2]);
    if (T < 0) T = 0;

    const std::int32_t milliseconds = T % 1000;
    const std::int32_t seconds = (T % 60000) / 1000;
    const std::int32_t minutes = (T % 3600000) / 60000;
    const std::int32_t hours = (T % 86400000) / 3600000;
    const std::int32_t days = T / 86400000;
    std::array<char, 22> buffer;
    write_internal(buffer, "( 8x,i2.2,'.',i2.2,i2.2,'.',i2.2'.',i3.3)",
                   {std::int64_t{days}, std::int64_t{hours}, std::int64_t{minutes},
                    std::int64_t{seconds}, std::int64_t{milliseconds}});
    TELAPSED.assign(buffer.data(), buffer.size());
    MINUTES = quad_div(quad{static_cast<double>(T), 0.0}, quad{60000.0, 0.0});

    if (IP < 6) return;
    std::array<char, 80> CL;
    write_internal(CL, "(38x,'Elapsed time:')");
    TIMESTAMP(CL, TELAPSED, IP);
    write_internal(CL, "(57x,'year ^m ^d ^h^m ^s ^ms')");
    WSF(CL, IP);
}

}  // namespace tavrick
