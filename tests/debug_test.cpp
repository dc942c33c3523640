// Tests of the diagnostic writer: the exact bytes and write calls that reach descriptor 2.
#include "debug.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include <unistd.h>

// The test links with --wrap=write: every write call in the binary lands here. While a
// capture is on, calls are recorded instead of written, so the test's own stderr stays clean
// and the writer's bytes can be compared exactly; otherwise they pass straight through.
extern "C" ssize_t __real_write(int fd, const void* buf, size_t count);
// C linkage keeps both names unmangled, so the linker's wrapping can match them as plain symbols.
extern "C" ssize_t __wrap_write(int fd, const void* buf, size_t count);

namespace {

struct Call {
    int fd;
    std::size_t length;
};

// Both limits leave ample room: the longest expected line below, 51 four-character escapes plus
// "... 1\n", is 210 bytes and as many calls.
constexpr std::size_t max_calls = 1024;
constexpr std::size_t max_bytes = 4096;

bool capturing = false;
bool overflowed = false;
// Only the first call_count entries, and the first byte_count bytes below, belong to the latest
// capture; whatever lies beyond them may be left from an earlier one.
std::array<Call, max_calls> calls{};
std::size_t call_count = 0;
std::array<char, max_bytes> bytes{};
std::size_t byte_count = 0;

} // namespace

extern "C" ssize_t __wrap_write(int fd, const void* buf, size_t count) {
    if (!capturing) {
        return __real_write(fd, buf, count);
    }
    // byte_count never exceeds max_bytes, so this subtraction cannot wrap, whereas adding count to
    // byte_count could. A call that does not fit is dropped whole yet reported as fully written,
    // and the flag is what tells the test that the record has gaps.
    if (call_count == max_calls || count > max_bytes - byte_count) {
        overflowed = true;
        return static_cast<ssize_t>(count);
    }
    calls[call_count++] = Call{fd, count};
    const auto* p = static_cast<const char*>(buf);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[byte_count++] = p[i];
    }
    return static_cast<ssize_t>(count);
}

namespace {

struct Captured {
    std::string bytes;
    std::size_t calls;
    bool all_single_bytes_on_fd2;
};

// The counters must be reset before capturing starts, and capturing must end before the
// expectation, so that later writes are not recorded. The records stay in the globals until the
// next run, so a test may inspect them directly after this returns.
Captured run_wr_info(const char* text, std::int32_t number) {
    call_count = 0;
    byte_count = 0;
    overflowed = false;
    capturing = true;
    debug::wr_info(text, number);
    capturing = false;
    EXPECT_FALSE(overflowed) << "capture buffer too small";

    // With no calls at all this stays true, so it means something only beside a check of the call
    // count.
    bool single = true;
    for (std::size_t i = 0; i < call_count; ++i) {
        single = single && calls[i].fd == 2 && calls[i].length == 1;
    }
    return Captured{std::string(bytes.data(), byte_count), call_count, single};
}

std::string repeat(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

struct Case {
    const char* name;
    // An optional keeps the null pointer apart from the empty text, which have different expected
    // lines.
    std::optional<std::string> text; // nullopt: the null text
    std::int32_t number;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup and shows the name in place of the struct's
// contents.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// GoogleTest requires these names to be unique within the suite and free of spaces and
// punctuation.
std::string case_name(const ::testing::TestParamInfo<Case>& param) { return param.param.name; }

class WrInfoLine : public ::testing::TestWithParam<Case> {};

TEST_P(WrInfoLine, WritesExactBytesOneCallPerByte) {
    const Case& c = GetParam();
    const Captured out = run_wr_info(c.text ? c.text->c_str() : nullptr, c.number);
    EXPECT_EQ(out.bytes, c.expected);
    EXPECT_EQ(out.calls, c.expected.size());
    EXPECT_TRUE(out.all_single_bytes_on_fd2);
}

const std::string a51(51, 'a');
const std::string ones52(52, '\x01');

// In LimitCountsTextBytes, fifty letters and the tab make 51 bytes, so "bc" is cut and the dots
// follow the escape. OctalEscapeBeforeDigit joins two strings because a single literal "\x017"
// would be read as one byte, 0x17.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrInfoLine,
    ::testing::Values(Case{"EmptyTextZero", "", 0, " 0\n"},
                      Case{"NullText", std::nullopt, 7, "<wr_info: NO STRING> 7\n"},
                      Case{"NullTextNegative", std::nullopt, -3, "<wr_info: NO STRING> -3\n"},
                      Case{"Exactly51Printable", a51, 5, a51 + " 5\n"},
                      Case{"Bytes52CutAfter51", a51 + "Z", 5, a51 + "... 5\n"},
                      Case{"Bytes100CutAfter51", a51 + std::string(49, 'Z'), -1, a51 + "... -1\n"},
                      Case{"Bytes52OfOctalCutAfter51", ones52, 1, repeat("\\001", 51) + "... 1\n"},
                      // An escaped byte counts once towards the limit however long its escape is.
                      Case{"LimitCountsTextBytes", std::string(50, 'a') + "\tbc", 2,
                           std::string(50, 'a') + "\\t... 2\n"},
                      Case{"OctalEscapes", "\x7f\x80\xff\x1b\x08\x0b", 0,
                           "\\177\\200\\377\\033\\010\\013 0\n"},
                      Case{"OctalEscapeBeforeDigit", std::string("\x01") + "7", 0, "\\0017 0\n"},
                      Case{"NamedEscapes", "a\tb\nc\rd\fe", 0, "a\\tb\\nc\\rd\\fe 0\n"},
                      Case{"BackslashSpaceTildeUnchanged", "\\ ~", 0, "\\ ~ 0\n"},
                      Case{"MinusFortyTwo", "n", -42, "n -42\n"},
                      Case{"MinusOne", "n", -1, "n -1\n"}, Case{"Zero", "n", 0, "n 0\n"},
                      Case{"Ten", "n", 10, "n 10\n"}, Case{"NineHundredFive", "n", 905, "n 905\n"},
                      Case{"Int32Max", "n", INT32_MAX, "n 2147483647\n"},
                      Case{"Int32Min", "n", INT32_MIN, "n -2147483648\n"}),
    case_name);

// The eight writes are three letters, one space, three characters of "-42" and the newline.
TEST(WrInfo, ThreeLettersAndMinusFortyTwoTakeEightSingleByteWrites) {
    run_wr_info("abc", -42);
    // Stops here on a wrong count, before the individual records are examined.
    ASSERT_EQ(call_count, 8U);
    for (std::size_t i = 0; i < call_count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].fd, 2);
        EXPECT_EQ(calls[i].length, 1U);
    }
    EXPECT_EQ(std::string(bytes.data(), byte_count), "abc -42\n");
}

} // namespace
