// The a^n b^n c^n automaton run as its users run it: membership, error rows, the command line.
#include "run_child.h"
#include "trace_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

test::Outcome trace(const std::vector<std::string>& args) {
    return test::run_program(ANBNCN_TRACE, args);
}

std::string golden(const std::string& name) {
    return test::read_file(std::string(GOLDEN_DIR) + "/" + name);
}

// No newline is added, because the result is compared with one element of test::lines, not with
// the raw output.
std::string error_row(const std::string& message) {
    return "\\multicolumn{5}{l}{Error in input: " + message + "}\\\\";
}

// A word as blank-separated tokens, the way --input takes it.
std::string spaced(const std::string& word) {
    std::string tokens;
    for (char letter : word) {
        // Only the first letter goes without a blank before it, so "aab" becomes "a a b" and the
        // empty word stays an empty string.
        tokens += tokens.empty() ? "" : " ";
        tokens += letter;
    }
    return tokens;
}

// Decides membership without the automaton, as the independent answer that expect_decided holds
// the program to. The division rounds down, so the size test is what rejects lengths that are no
// multiple of 3: seven letters give n = 2, and 3 * 2 is not 7. The empty word gives n = 0 and is
// no member.
bool is_member(const std::string& word) {
    const std::size_t n = word.size() / 3;
    return n >= 1 && word.size() == 3 * n &&
           word == std::string(n, 'a') + std::string(n, 'b') + std::string(n, 'c');
}

// Every word ends through OK or KO, never through a compiler error.
void expect_decided(const std::string& word) {
    const test::Outcome got = trace({"--input", spaced(word)});
    const std::vector<std::string> rows = test::lines(got.out);
    // Guards the rows.back() calls below. A fatal assertion leaves only this helper, so the
    // calling loop still goes on to its next word.
    ASSERT_FALSE(rows.empty()) << word;
    if (is_member(word)) {
        EXPECT_EQ(got.status, 0) << word;
        EXPECT_EQ(got.err, "") << word;
        EXPECT_EQ(test::row_cells(rows.back())[1], "OK") << word;
    } else {
        EXPECT_EQ(got.status, 1) << word;
        EXPECT_EQ(got.err, "Incorrect input\n") << word;
        // rfind with start 0 can match only at the front, so this is a prefix test. The message
        // itself is left open here; ErrorRowSaysWhatIsWrong pins the wording.
        EXPECT_EQ(rows.back().rfind("\\multicolumn{5}{l}{Error in input: ", 0), 0u) << word;
    }
}

TEST(AnbncnRun, BuiltInWordIsTheGoldenTrace) {
    const test::Outcome got = trace({});
    EXPECT_EQ(got.out, golden("anbncn_builtin.tex"));
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.status, 0);
}

TEST(AnbncnRun, RejectedWordIsTheGoldenTrace) {
    const test::Outcome got = trace({"--input", "a a b b c"});
    EXPECT_EQ(got.out, golden("anbncn_fewer_c.tex"));
    EXPECT_EQ(got.err, "Incorrect input\n");
    EXPECT_EQ(got.status, 1);
}

// Each way a word can go wrong has an error row of its own.
TEST(AnbncnRun, ErrorRowSaysWhatIsWrong) {
    struct Case {
        const char* word;
        const char* message;
    };
    // "fewer b than a" stands twice because the shortage can show in two ways: in "a a b c c" a c
    // follows the single b, in "a a b" the word ends there.
    const Case cases[] = {
        {"", "the word is empty"},
        {"b", "b before any a"},
        {"c a", "c before any a"},
        {"a a c", "c before any b"},
        {"a a", "no b and no c after the a's"},
        {"a b b c", "more b than a"},
        {"a a b c c", "fewer b than a"},
        {"a a b", "fewer b than a"},
        {"a b a", "a after b"},
        {"a b", "no c after the b's"},
        {"a b c c", "more c than a"},
        {"a a b b c", "fewer c than a"},
        {"a b c a", "a after c"},
        {"a b c b", "b after c"},
    };
    for (const Case& each : cases) {
        const test::Outcome got = trace({"--input", each.word});
        EXPECT_EQ(got.status, 1) << each.word;
        EXPECT_EQ(got.err, "Incorrect input\n") << each.word;
        EXPECT_EQ(test::lines(got.out).back(), error_row(each.message)) << each.word;
    }
}

TEST(AnbncnMembership, EveryWordOfUpToSevenLetters) {
    std::vector<std::string> words = {""};
    // The list is extended while it is walked, so the loop uses an index: push_back may reallocate
    // and would invalidate an iterator. Words of seven letters add nothing, which is what ends the
    // loop.
    for (std::size_t from = 0; from < words.size(); ++from) {
        if (words[from].size() < 7) {
            for (char letter : {'a', 'b', 'c'}) {
                words.push_back(words[from] + letter);
            }
        }
    }
    // One word of length 0, three of length 1, up to 3^7 = 2187 of length 7, together (3^8 - 1) /
    // 2 = 3280.
    ASSERT_EQ(words.size(), 3280u);
    for (const std::string& word : words) {
        expect_decided(word);
    }
}

// Long words near the language: counts that differ by one, and one letter
// changed, inserted or dropped, up to the tape's 98 symbols.
TEST(AnbncnMembership, LongWordsCloseToTheLanguage) {
    std::uint64_t state = 12345;
    // Returns a number from 0 to n - 1, so n must not be 0. The state is captured by reference and
    // moves on with each call; its fixed start gives the same sequence of draws in every run. The
    // unsigned arithmetic wraps by definition.
    const auto below = [&state](std::size_t n) {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15u);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return static_cast<std::size_t>((z ^ (z >> 31)) % n);
    };
    std::vector<std::string> words;
    // n stops at 32 because 3 * 32 = 96 still fits into 98 symbols, while n = 33 would need 99.
    for (std::size_t n = 1; n <= 32; ++n) {
        words.push_back(std::string(n, 'a') + std::string(n, 'b') + std::string(n, 'c'));
    }
    // Each of these three has exactly 98 letters, with one letter missing from a word of 99.
    words.push_back(std::string(32, 'a') + std::string(33, 'b') + std::string(33, 'c'));
    words.push_back(std::string(33, 'a') + std::string(32, 'b') + std::string(33, 'c'));
    words.push_back(std::string(33, 'a') + std::string(33, 'b') + std::string(32, 'c'));
    for (int i = 0; i < 300; ++i) {
        const std::size_t n = 1 + below(32);
        std::string word = std::string(n + below(3), 'a') + std::string(n + below(3), 'b') +
                           std::string(n + below(3), 'c');
        // The word has at least three letters here, since n is at least 1, so below never gets 0
        // and the position always names an existing letter.
        const std::size_t at = below(word.size());
        switch (below(4)) {
        case 0:
            // The draw may pick the letter already there and leave the word unchanged. Such words
            // can still be members, which is why expect_decided works out the expected answer for
            // each word.
            word[at] = "abc"[below(3)];
            break;
        case 1:
            word.insert(at, 1, "abc"[below(3)]);
            break;
        case 2:
            word.erase(at, 1);
            break;
        default:
            break;
        }
        // Two extra letters in each run and one inserted can give 3 * 34 + 1 = 103 letters, so the
        // word is cut to 98. Shorter words pass through whole.
        words.push_back(word.substr(0, 98));
    }
    for (const std::string& word : words) {
        expect_decided(word);
    }
}

TEST(AnbncnCommandLine, OnlyTheLettersAndNoStack) {
    const std::string usage = golden("anbncn-trace-help.txt");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Only the unknown option brings the usage text; unknown symbols get a single line. "aabbcc"
    // is refused because tokens are split at blanks, not into letters.
    const Case cases[] = {
        {{"--stack", "A"}, "anbncn-trace: unknown option '--stack'\n" + usage},
        {{"--input", "a b d"}, "anbncn-trace: unknown symbol 'd'\n"},
        {{"--input", "A"}, "anbncn-trace: unknown symbol 'A'\n"},
        {{"--input", "\\cent a b c"}, "anbncn-trace: unknown symbol '\\cent'\n"},
        {{"--input", "aabbcc"}, "anbncn-trace: unknown symbol 'aabbcc'\n"},
    };
    for (const Case& each : cases) {
        const test::Outcome got = trace(each.args);
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(got.err, each.err);
        // Status 64 marks a bad command line and keeps it apart from status 1, which a rejected
        // word gives.
        EXPECT_EQ(got.status, 64);
    }
    const test::Outcome help = trace({"--help"});
    EXPECT_EQ(help.out, usage);
    EXPECT_EQ(help.status, 0);
}

} // namespace
