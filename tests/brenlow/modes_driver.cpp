// Runs the exact modes from the command line until brenlow's own options
// take them: modes_driver --exact SOURCE OUT.bin | --fit FILE.bin VALUES.csv [OUT.csv] [--quad]
// | --eval FILE.bin COEFFS.csv POINTS.csv [OUT.csv]
#include <cstdio>
#include <string>
#include <vector>

#include "brenlow/modes.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() == 3 && a[0] == "--exact") return tavrick::brenlow::run_exact(a[1], a[2]);
    if ((a.size() == 4 || a.size() == 5) && a[0] == "--eval")
        return tavrick::brenlow::run_eval(a[1], a[2], a[3], a.size() == 5 ? a[4] : std::string());
    if (!a.empty() && a[0] == "--fit") {
        bool quad = false;
        std::vector<std::string> rest;
        for (std::size_t i = 1; i < a.size(); ++i) {
            if (a[i] == "--quad") quad = true;
            else rest.push_back(a[i]);
        }
        if (rest.size() == 2 || rest.size() == 3)
            return tavrick::brenlow::run_fit(rest[0], rest[1], rest.size() == 3 ? rest[2] : std::string(), quad);
    }
    std::fputs("usage: modes_driver --exact SOURCE OUT.bin | --fit FILE.bin VALUES.csv [OUT.csv] [--quad]\n"
               "       | --eval FILE.bin COEFFS.csv POINTS.csv [OUT.csv]\n", stderr);
    return 2;
}
