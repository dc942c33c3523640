// Tab-separated values: every byte written as a field and read back, and a batch's line both ways.
#include "tsv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using outcome::Kind;

// What `write` puts into a file, as text.
template <typename Write>
std::string written(Write write) {
    std::FILE* f = std::tmpfile();
    write(f);
    std::string text(static_cast<std::size_t>(std::ftell(f)), '\0');
    std::rewind(f);
    EXPECT_EQ(std::fread(text.data(), 1, text.size(), f), text.size());
    std::fclose(f);
    return text;
}

std::string field_of(const std::string& text) {
    return written([&](std::FILE* f) { tsv::put_field(f, text); });
}

std::string read_back(const std::string& field) {
    outcome::Detail detail;
    tsv::read_field(field, detail);
    EXPECT_FALSE(detail.cut);
    return std::string(detail.text());
}

// A field is printable ASCII alone, so no tab, line end or terminal control.
void expect_printable(const std::string& field) {
    for (const char c : field) {
        EXPECT_TRUE(c >= 0x20 && c < 0x7f) << static_cast<int>(static_cast<unsigned char>(c));
    }
}

TEST(Tsv, EveryByteReadsBackAsItWasWritten) {
    std::string every;
    for (int b = 0; b < 256; ++b) {
        every += static_cast<char>(b);
    }
    // Each byte alone and between others, then texts that look like escapes themselves.
    std::vector<std::string> texts;
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        texts.push_back(std::string(1, byte));
        texts.push_back("x" + std::string(1, byte) + "41" + std::string(1, byte));
    }
    for (const std::string& text :
         {every, std::string("\\t"), std::string("\\x41"), std::string("\\\\"), std::string("\\"),
          std::string("a\\"), std::string("\\x4"), std::string("\\xzz"), std::string("")}) {
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        const std::string field = field_of(text);
        expect_printable(field);
        EXPECT_EQ(read_back(field), text) << field;
    }
}

TEST(Tsv, ABatchLineReadsBackWithItsKindRowsAndDetail) {
    std::string detail;
    for (int b = 255; b >= 0; --b) {
        detail += static_cast<char>(b);
    }
    for (int k = 0; k < outcome::kinds; ++k) {
        outcome::Result result{static_cast<Kind>(k), 1000u + static_cast<std::size_t>(k), {}};
        result.detail << detail;
        const std::string line =
            written([&](std::FILE* f) { tsv::put_line(f, 7, "in\tput", result); });
        ASSERT_EQ(line.back(), '\n');
        EXPECT_EQ(line.rfind("7\tin\\tput\t" + std::string(outcome::cell(result.kind)) + "\t", 0),
                  0u)
            << line;
        outcome::Result back{};
        ASSERT_TRUE(tsv::read_line(std::string_view(line).substr(0, line.size() - 1), back))
            << line;
        EXPECT_EQ(back.kind, result.kind);
        EXPECT_EQ(back.rows, result.rows);
        EXPECT_EQ(back.detail.text(), result.detail.text());
    }
    // The header, a cell no kind has, rows that are no number and a line cut short are
    // no results.
    const std::string header = written([](std::FILE* f) { tsv::put_header(f); });
    for (const std::string& line :
         {header.substr(0, header.size() - 1), std::string("1\tx\tdone\t3\t"),
          std::string("1\tx\taccepted\tthree\t"), std::string("1\tx\taccepted\t3")}) {
        outcome::Result back{};
        EXPECT_FALSE(tsv::read_line(line, back)) << line;
    }
}

// A detail cut where a result ends says so with "..." past the bytes kept, and reads back
// cut, with those bytes; the line's number and input field come back as written.
TEST(Tsv, ACutDetailReadsBackCut) {
    for (const std::size_t length : {std::size_t{2048}, std::size_t{2049}, std::size_t{5000}}) {
        outcome::Result result{Kind::accepted, 4, {}};
        result.detail << std::string(length, '\t');
        const std::string line =
            written([&](std::FILE* f) { tsv::put_line(f, 12, "a b", result); });
        const bool cut = length > sizeof result.detail.bytes;
        const std::string end = cut ? "\\t...\n" : "\\t\\t\n";
        EXPECT_EQ(line.substr(line.size() - end.size()), end) << length;
        std::size_t number = 0;
        std::string_view input;
        outcome::Result back{};
        ASSERT_TRUE(
            tsv::read_line(std::string_view(line).substr(0, line.size() - 1), number, input, back));
        EXPECT_EQ(number, 12u);
        EXPECT_EQ(input, "a b");
        EXPECT_EQ(back.detail.cut, cut) << length;
        EXPECT_EQ(back.detail.text(), result.detail.text()) << length;
    }
    // The number is a number too.
    outcome::Result back{};
    EXPECT_FALSE(tsv::read_line("x\ta\taccepted\t3\t", back));
}

} // namespace
