// Fuzz target: the statement, declaration and batch-line readers on arbitrary bytes.
#include "assignment_readers.h"
#include "assignment_rules.h"
#include "batch.h"
#include "batch_line.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

using stack_aut::Symbol;

// What one reading handed on; cleared before each.
std::vector<Symbol> emitted;

void keep(Symbol s) { emitted.push_back(s); }

void check(bool holds) {
    if (!holds) {
        __builtin_trap();
    }
}

bool in_vocabulary(Symbol s) {
    for (const Symbol* v = assignment_rules::vocabulary; *v != nullptr; ++v) {
        if (*v == s) {
            return true;
        }
    }
    return false;
}

// Reads the text twice: the same both times, only symbols of the vocabulary, and a
// refusal that points into the text at its column.
bool read_checked(trace_driver::Reader read, const char* text, std::size_t size) {
    std::vector<Symbol> first;
    trace_driver::Refusal refusal{};
    bool ok = false;
    for (int pass = 0; pass < 2; ++pass) {
        emitted.clear();
        refusal = trace_driver::Refusal{};
        const bool read_ok = read(text, size, keep, refusal);
        check(pass == 0 || (read_ok == ok && emitted == first));
        ok = read_ok;
        first = emitted;
    }
    for (const Symbol s : first) {
        check(in_vocabulary(s));
    }
    if (!ok) {
        check(refusal.problem != nullptr && refusal.column >= 1 && refusal.column <= size + 1);
        check(refusal.text == text + refusal.column - 1);
        check(refusal.length <= size - (refusal.column - 1));
    }
    return ok;
}

void check_statement(const char* text, std::size_t size) {
    if (read_checked(assignment_readers::read_statement, text, size)) {
        check(emitted.size() >= 1 && emitted.front() == assignment_rules::Semicolon &&
              emitted.back() == assignment_rules::Semicolon);
    }
}

void check_declarations(const char* text, std::size_t size) {
    if (read_checked(assignment_readers::read_declarations, text, size)) {
        check(!emitted.empty() && emitted.back() == assignment_rules::End_of_decls);
        std::size_t begins = 0;
        std::size_t ends = 0;
        for (const Symbol s : emitted) {
            begins += s == assignment_rules::Begin_idf_decl ? 1 : 0;
            ends += s == assignment_rules::End_idf_decl ? 1 : 0;
        }
        check(begins == ends && emitted.size() >= 4 * begins + 1);
    }
}

// The lines of the bytes read back through a buffer of `room` bytes: one line for each
// end of line (and one for bytes after the last), each its piece of the bytes without
// "\n" or "\r\n", or cut to `room` - 2 bytes when it is longer.
void check_lines(const char* text, std::size_t size, std::size_t room) {
    const int fd = memfd_create("batch", MFD_CLOEXEC);
    check(fd >= 0);
    check(write(fd, text, size) == static_cast<ssize_t>(size));
    lseek(fd, 0, SEEK_SET);
    // Exactly the size asked for, so that a read past it is caught.
    std::vector<char> buffer(room);
    batch::Line_reader lines(fd, buffer.data(), buffer.size());
    const std::size_t most = room - 2;
    std::string_view rest(text, size);
    std::size_t number = 0;
    for (batch::File_line line{}; lines.next(line);) {
        check(!rest.empty());
        check(line.number == ++number);
        check(line.text >= buffer.data() && line.length <= most &&
              line.text + line.length <= buffer.data() + room);
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        std::string_view piece = rest.substr(0, end);
        const bool ended = end < rest.size();
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (ended && piece.ends_with('\r')) {
            piece.remove_suffix(1);
        }
        if (line.cut) {
            check(line.length == most && piece.size() > most &&
                  piece.starts_with(std::string_view(line.text, most)));
            continue;
        }
        check(piece == std::string_view(line.text, line.length));
        if (!batch_line::is_skipped(std::string_view(line.text, line.length))) {
            check_statement(line.text, line.length);
        }
    }
    check(rest.empty() && !lines.failed());
    close(fd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    check_statement(text, size);
    check_declarations(text, size);
    // A room from the first byte, small enough to cut lines and split them across reads.
    const std::size_t room = size > 0 ? 3 + data[0] % 32 : 3;
    check_lines(text, size, room);
    check_lines(text, size, 4096);
    return 0;
}
