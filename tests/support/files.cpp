/*
 * Gives tests temporary folders, whole-file access and line splitting. Files are opened in binary
 * mode, so CR LF line ends pass through unchanged. A folder that cannot be made or a file that
 * cannot be opened throws, while the destructor and the existence check take file system errors in
 * an error code.
 */
#include "support/files.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <stdlib.h>

namespace tavrick::testing {

temp_folder::temp_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrick-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters in place, so path_ is set only after it
    // succeeds.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
}

temp_folder::~temp_folder() {
    std::error_code ec;
    // Restore write access first: some tests make the folder read-only.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out << content;
}

bool file_exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// The names come in the iterator's order, which is unspecified.
std::vector<std::string> list_folder(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path))
        names.push_back(entry.path().filename().string());
    return names;
}

// For example, "a\r\nb\n" gives "a" and "b" but returns false, as the second line end lacks its
// CR. Empty text gives no lines and true.
bool split_crlf_lines(const std::string& text, std::vector<std::string>& lines) {
    lines.clear();
    std::size_t start = 0;
    bool all_crlf = true;
    while (start < text.size()) {
        const std::size_t lf = text.find('\n', start);
        if (lf == std::string::npos) {
            lines.push_back(text.substr(start));
            return false;  // an unfinished last line
        }
        std::size_t end = lf;
        if (end > start && text[end - 1] == '\r') {
            --end;
        } else {
            all_crlf = false;
        }
        lines.push_back(text.substr(start, end - start));
        start = lf + 1;
    }
    return all_crlf;
}

}  // namespace tavrick::testing
