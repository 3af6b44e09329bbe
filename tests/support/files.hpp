// Small file helpers for tests: temporary folders, whole-file reads and writes.
#pragma once

#include <string>
#include <vector>

namespace tavrick::testing {

// A fresh empty folder, removed with its contents when the object goes.
class temp_folder {
public:
    temp_folder();
    ~temp_folder();
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);
bool file_exists(const std::string& path);
std::vector<std::string> list_folder(const std::string& path);

// Splits text at CR LF line ends; returns false if any line end is not CR LF.
bool split_crlf_lines(const std::string& text, std::vector<std::string>& lines);

inline std::string golden_dir() { return TAVRICK_GOLDEN_DIR; }
inline std::string source_dir() { return TAVRICK_SOURCE_DIR; }

}  // namespace tavrick::testing
