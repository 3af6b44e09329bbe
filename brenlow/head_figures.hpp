// The parts of a coefficients file that follow from its problem and its
// matrices alone: the sample values, as the program computes them, and the
// head's figures of each matrix, as the program's export analysis gives them.
#pragma once

#include <string>
#include <vector>

#include "export/layout/coefficients_file.hpp"

namespace tavrick::brenlow {

struct head_check {
    std::vector<std::string> faults;  // one plain sentence each
    bool passed() const { return faults.empty(); }
};

head_check check_head(const coefficients_view& file);

}  // namespace tavrick::brenlow
