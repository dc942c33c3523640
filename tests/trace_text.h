// Reading a trace back: files, lines and the cells of a row.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace test {

inline std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        all.push_back(line);
    }
    return all;
}

// A row without its end, split at the cell separators.
inline std::vector<std::string> cells(const std::string& row) {
    std::vector<std::string> all;
    std::size_t from = 0;
    for (std::size_t at; (at = row.find(" &", from)) != std::string::npos; from = at + 2) {
        all.push_back(row.substr(from, at - from));
    }
    all.push_back(row.substr(from));
    return all;
}

// The cells of a whole row, which ends with " \\".
inline std::vector<std::string> row_cells(const std::string& row) {
    const std::size_t end = std::string(" \\\\").size();
    return cells(row.substr(0, row.size() >= end ? row.size() - end : 0));
}

} // namespace test
