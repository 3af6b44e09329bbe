// Runs in-process code in a fresh temporary working folder with the monitor
// (unit 6) captured in a file there; restores both when it goes.
#pragma once

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run/report/units.hpp"
#include "support/files.hpp"

namespace tavrick::testing {

class in_temp_folder {
public:
    in_temp_folder() {
        previous_dir_ = std::filesystem::current_path().string();
        std::filesystem::current_path(folder_.path());
        monitor_ = std::fopen(folder_.file("monitor.out").c_str(), "wb");
        if (monitor_ == nullptr) throw std::runtime_error("cannot capture the monitor");
        // Unbuffered, so a run that ends abnormally leaves everything in the file.
        std::setvbuf(monitor_, nullptr, _IONBF, 0);
        unit_redirect(6, monitor_);
    }
    ~in_temp_folder() {
        unit_redirect(6, nullptr);
        std::fclose(monitor_);
        std::error_code ec;
        std::filesystem::current_path(previous_dir_, ec);
    }
    in_temp_folder(const in_temp_folder&) = delete;
    in_temp_folder& operator=(const in_temp_folder&) = delete;

    const temp_folder& folder() const { return folder_; }

    // Everything unit 6 received so far.
    std::string monitor() const { return read_file(folder_.file("monitor.out")); }

    // The same split at CR LF line ends (a failing expectation if one is not).
    std::vector<std::string> monitor_lines() const {
        std::vector<std::string> lines;
        EXPECT_TRUE(split_crlf_lines(monitor(), lines)) << "a line without CR LF";
        return lines;
    }

private:
    temp_folder folder_;
    std::string previous_dir_;
    std::FILE* monitor_ = nullptr;
};

}  // namespace tavrick::testing
