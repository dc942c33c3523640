// TSV: the escapes of a field both ways, and a batch's line of tab-separated values both ways.
#include "tsv.h"

#include "text.h"

#include <charconv>
#include <cstdint>

namespace tsv {

namespace {

// A byte of outside text as it is shown: itself when printable, otherwise an escape,
// and the backslash doubled, so that a field is one line without tabs and reads back.
std::string_view escaped(unsigned char byte, char (&room)[5]) {
    if (byte == '\\') {
        return "\\\\";
    }
    if (byte == '\t') {
        return "\\t";
    }
    if (byte >= 0x20 && byte < 0x7f) {
        room[0] = static_cast<char>(byte);
        return {room, 1};
    }
    std::snprintf(room, sizeof room, "\\x%02x", static_cast<unsigned>(byte));
    return {room, 4};
}

std::size_t escaped_width(std::string_view text) {
    std::size_t width = 0;
    char room[5];
    for (const char c : text) {
        width += escaped(static_cast<unsigned char>(c), room).size();
    }
    return width;
}

// A hexadecimal digit's value, or -1.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The fields of a batch's line: line, input, result, rows, detail.
constexpr std::size_t fields = 5;

} // namespace

void put_field(std::FILE* to, std::string_view text, std::size_t width) {
    const bool fits = width == 0 || escaped_width(text) <= width;
    const std::size_t room_for_text = fits ? SIZE_MAX : width - 3;
    std::size_t written = 0;
    char room[5];
    for (const char c : text) {
        const std::string_view shown = escaped(static_cast<unsigned char>(c), room);
        if (written + shown.size() > room_for_text) {
            break;
        }
        std::fwrite(shown.data(), 1, shown.size(), to);
        written += shown.size();
    }
    if (!fits) {
        std::fputs("...", to);
        written += 3;
    }
    for (; written < width; ++written) {
        std::fputc(' ', to);
    }
}

void read_field(std::string_view field, outcome::Detail& into) {
    into.clear();
    for (std::size_t i = 0; i < field.size(); ++i) {
        char c = field[i];
        // A backslash that ends the field, or one before a byte it does not escape,
        // stands for what follows it.
        if (c == '\\' && i + 1 < field.size()) {
            c = field[++i];
            if (c == 't') {
                c = '\t';
            } else if (c == 'x' && i + 2 < field.size() && hex_digit(field[i + 1]) >= 0 &&
                       hex_digit(field[i + 2]) >= 0) {
                c = static_cast<char>(hex_digit(field[i + 1]) * 16 + hex_digit(field[i + 2]));
                i += 2;
            }
        }
        into << std::string_view(&c, 1);
    }
}

void put_header(std::FILE* to) { std::fputs("line\tinput\tresult\trows\tdetail\n", to); }

void put_line(std::FILE* to, std::size_t number, std::string_view text,
              const outcome::Result& result) {
    std::fprintf(to, "%zu\t", number);
    put_field(to, text);
    const std::string_view cell = outcome::cell(result.kind);
    std::fputc('\t', to);
    std::fwrite(cell.data(), 1, cell.size(), to);
    std::fprintf(to, "\t%zu\t", result.rows);
    put_field(to, result.detail.text());
    std::fputc('\n', to);
}

bool read_line(std::string_view line, outcome::Result& result) {
    std::string_view field[fields];
    std::size_t count = 0;
    for (std::size_t start = 0; count < fields; ++count) {
        const std::size_t tab = count + 1 < fields ? line.find('\t', start) : line.size();
        if (tab == std::string_view::npos) {
            return false;
        }
        field[count] = text::part(line, start, tab - start);
        start = tab + 1;
    }
    result.kind = outcome::of_cell(field[2]);
    const std::string_view rows = field[3];
    const std::from_chars_result number =
        std::from_chars(rows.data(), rows.data() + rows.size(), result.rows);
    if (result.kind == outcome::Kind::none || number.ec != std::errc() ||
        number.ptr != rows.data() + rows.size()) {
        return false;
    }
    read_field(field[4], result.detail);
    return true;
}

} // namespace tsv
