// TSV: the escapes of a field both ways, and a batch's line of tab-separated values both ways.
#include "tsv.h"

#include "escape.h"
#include "text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace tsv {

namespace {

// A byte of outside text as it is shown: itself when printable, otherwise an escape,
// and the backslash doubled, so that a field is one line without tabs and reads back.
// Returns its length.
std::size_t put_escaped_byte(char* into, unsigned char byte) {
    constexpr char hex[] = "0123456789abcdef";
    // Tested before the printable range, since a backslash (0x5c) lies inside it and would
    // otherwise go out single.
    if (byte == '\\' || byte == '\t') {
        into[0] = '\\';
        into[1] = byte == '\t' ? 't' : '\\';
        return 2;
    }
    if (byte >= 0x20 && byte < 0x7f) {
        into[0] = static_cast<char>(byte);
        return 1;
    }
    // Two hex digits are written even for a small byte, as read_field expects exactly two: a
    // newline, 0x0a, becomes \x0a.
    into[0] = '\\';
    into[1] = 'x';
    into[2] = hex[byte >> 4];
    into[3] = hex[byte & 15];
    return 4;
}

// Must accept exactly the bytes put_escaped_byte writes as themselves, since both forms of
// put_field copy such bytes without calling it.
bool is_plain(unsigned char byte) { return byte >= 0x20 && byte < 0x7f && byte != '\\'; }

// Measures by running the escaper into a scratch buffer, so the width agrees with what put_field
// then writes.
std::size_t escaped_width(std::string_view text) {
    std::size_t width = 0;
    char room[4];
    for (const char c : text) {
        width += put_escaped_byte(room, static_cast<unsigned char>(c));
    }
    return width;
}

using text::hex_digit;

// The fields of a batch's line: line, input, result, rows, detail.
constexpr std::size_t fields = 5;

} // namespace

// With width 0 the result is as long as the escaped text, 0 for an empty one; with a width it is
// exactly `width` bytes. No terminating null is written.
std::size_t put_field(char* into, std::string_view text, std::size_t width) {
    if (width == 0) {
        // Runs of printable bytes go over whole.
        std::size_t at = 0;
        // Each round copies a run of plain bytes, possibly empty, then escapes the one byte that
        // stopped it, so `i` moves on even when escapes follow each other. For ab, a tab and c it
        // writes ab, \t and c, and returns 5.
        for (std::size_t i = 0; i < text.size();) {
            std::size_t plain = i;
            while (plain < text.size() && is_plain(static_cast<unsigned char>(text[plain]))) {
                ++plain;
            }
            std::memcpy(into + at, text.data() + i, plain - i);
            at += plain - i;
            if (plain < text.size()) {
                at += put_escaped_byte(into + at, static_cast<unsigned char>(text[plain]));
                ++plain;
            }
            i = plain;
        }
        return at;
    }
    // A short text of printable bytes alone, as most are, goes over whole.
    if (text.size() <= width && std::all_of(text.begin(), text.end(), [](char c) {
            return is_plain(static_cast<unsigned char>(c));
        })) {
        std::memcpy(into, text.data(), text.size());
        std::memset(into + text.size(), ' ', width - text.size());
        return width;
    }
    const bool fits = escaped_width(text) <= width;
    // Three bytes are kept back for the dots only when the text is too wide: at width 10,
    // abcdefghijkl becomes abcdefg...
    const std::size_t room_for_text = fits ? width : width - 3;
    std::size_t written = 0;
    char room[4];
    for (const char c : text) {
        const std::size_t n = put_escaped_byte(room, static_cast<unsigned char>(c));
        // An escape goes in whole or not at all. At width 10, six letters, a byte 0x01 and more
        // text stop after the letters, as 6 + 4 exceeds 7; the dots make 9 and one space pads the
        // rest.
        if (written + n > room_for_text) {
            break;
        }
        std::memcpy(into + written, room, n);
        written += n;
    }
    if (!fits) {
        std::memcpy(into + written, "...", 3);
        written += 3;
    }
    std::memset(into + written, ' ', width - written);
    return width;
}

void put_field(std::FILE* to, std::string_view text, std::size_t width) {
    if (width > 0) {
        char padded[256];
        std::fwrite(padded, 1, put_field(padded, text, std::min(width, sizeof padded)), to);
        return;
    }
    // In pieces, for a text of any length.
    constexpr std::size_t piece = 1024;
    char room[field_room(piece)];
    // Each byte is escaped without regard to its neighbours, so cutting the text between pieces
    // leaves the output unchanged.
    for (std::size_t at = 0; at < text.size(); at += piece) {
        std::fwrite(room, 1, put_field(room, text::part(text, at, piece)), to);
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
                // `i` stands on the x here, so for \x41 the digits 4 and 1 give 65, the letter A;
                // the loop's own step then passes the second digit.
                c = static_cast<char>(hex_digit(field[i + 1]) * 16 + hex_digit(field[i + 2]));
                i += 2;
            }
        }
        into << std::string_view(&c, 1);
    }
}

// read_line refuses this line, as its first field is not a number.
void put_header(std::FILE* to) { std::fputs("line\tinput\tresult\trows\tdetail\n", to); }

// Both texts go through put_field, so the only raw tabs are the four separators, which is what
// lets read_line split at tabs.
std::size_t put_line(char* into, std::size_t number, std::string_view text,
                     const outcome::Result& result) {
    std::size_t at = static_cast<std::size_t>(std::to_chars(into, into + 24, number).ptr - into);
    into[at++] = '\t';
    at += put_field(into + at, text);
    into[at++] = '\t';
    const std::string_view cell = outcome::cell(result.kind);
    std::memcpy(into + at, cell.data(), cell.size());
    at += cell.size();
    into[at++] = '\t';
    // Assigned, not added: the end pointer is measured from the start of the line.
    at = static_cast<std::size_t>(std::to_chars(into + at, into + at + 24, result.rows).ptr - into);
    into[at++] = '\t';
    at += put_field(into + at, result.detail.text());
    if (result.detail.cut) {
        std::memcpy(into + at, "...", 3);
        at += 3;
    }
    into[at++] = '\n';
    return at;
}

void put_line(std::FILE* to, std::size_t number, std::string_view text,
              const outcome::Result& result) {
    // A line of the longest text a batch takes fits; a longer text goes in pieces.
    static char line[line_room(1 << 17)];
    // At four bytes for each byte of text, the text field alone may take 524,288 bytes, hence a
    // static buffer and one write.
    if (text.size() <= 1 << 17) {
        std::fwrite(line, 1, put_line(line, number, text, result), to);
        return;
    }
    // The same layout as the buffer form, spelled out again; a change to the fields or their order
    // has to be made in both and in read_line.
    std::fprintf(to, "%zu\t", number);
    put_field(to, text);
    const std::string_view cell = outcome::cell(result.kind);
    std::fputc('\t', to);
    std::fwrite(cell.data(), 1, cell.size(), to);
    std::fprintf(to, "\t%zu\t", result.rows);
    put_field(to, result.detail.text());
    std::fputs(result.detail.cut ? "...\n" : "\n", to);
}

bool read_line(std::string_view line, outcome::Result& result) {
    std::size_t number = 0;
    std::string_view input;
    return read_line(line, number, input, result);
}

// Splits first, then checks, then fills in the rest. On false `result.kind`, `result.rows` and
// `number` may already have been overwritten, while `input` and the detail are untouched.
bool read_line(std::string_view line, std::size_t& number, std::string_view& input,
               outcome::Result& result) {
    std::string_view field[fields];
    std::size_t count = 0;
    for (std::size_t start = 0; count < fields; ++count) {
        // The last field runs to the end of the line, so four tabs are required and a further one
        // would stay in the detail.
        const std::size_t tab = count + 1 < fields ? line.find('\t', start) : line.size();
        if (tab == std::string_view::npos) {
            return false;
        }
        field[count] = text::part(line, start, tab - start);
        start = tab + 1;
    }
    result.kind = outcome::of_cell(field[2]);
    const std::string_view rows = field[3];
    const std::string_view line_number = field[0];
    const std::from_chars_result read_rows =
        std::from_chars(rows.data(), rows.data() + rows.size(), result.rows);
    const std::from_chars_result read_number =
        std::from_chars(line_number.data(), line_number.data() + line_number.size(), number);
    // Comparing the end pointers refuses digits with something after them, such as 12x; an empty
    // field fails by its error code.
    if (result.kind == outcome::Kind::none || read_rows.ec != std::errc() ||
        read_rows.ptr != rows.data() + rows.size() || read_number.ec != std::errc() ||
        read_number.ptr != line_number.data() + line_number.size()) {
        return false;
    }
    // Still escaped, and a view into `line`, so it lasts only as long as the bytes of `line` do.
    input = field[1];
    read_field(field[4], result.detail);
    // No field of the line carries the code, so it is set to the starting value.
    result.code = outcome::hash_start;
    return true;
}

} // namespace tsv
