// The options of a run with tests/support/fault_shim preloaded (end-to-end
// tests only: their build names the shim).
#pragma once

#include <cstdlib>
#include <string>

#include "support/files.hpp"
#include "support/process.hpp"
#include "support/sanitizer.hpp"

namespace tavrick::testing {

// TAVRICK_FAULT set to fault; the shim writes a line for each failure it
// makes to the file "injected" in log_dir.
inline run_options with_fault(const temp_folder& log_dir, const std::string& fault) {
    run_options o;
    o.environment = {{"LD_PRELOAD", TAVRICK_FAULT_SHIM},
                     {"TAVRICK_FAULT", fault},
                     {"TAVRICK_FAULT_LOG", log_dir.file("injected")}};
    // The sanitizers' run-time library wants to come first among the loaded
    // libraries; the shim only passes calls on to it.
    if (address_sanitizer) {
        const char* asan = std::getenv("ASAN_OPTIONS");
        o.environment.emplace_back("ASAN_OPTIONS",
                                   std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0");
    }
    return o;
}

}  // namespace tavrick::testing
