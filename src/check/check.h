// Check: a rule program against a reference on every word up to a length, and random longer ones.
#pragma once

#include "outcome.h"
#include "runs.h"

#include <cstddef>
#include <cstdio>

namespace check {

// A rule program that words are run on, in this process.
struct Side {
    const char* name = nullptr; // as the report names it
    const stack_aut::Rules* rules = nullptr;
    const stack_aut::Symbol* alphabet = nullptr; // what a word is made of, in its order
    const void* self = nullptr;
    void (*load_stack)(const void* self) = nullptr; // its stack above Z_0, after init
};

// A word: the indexes of its symbols in the checked program's alphabet.
constexpr int max_word = stack_aut::input_capacity - 2; // the tape keeps room for two markers
struct Word {
    short symbol[max_word];
    int length;
};

// Which words, and how each run is bounded.
struct Plan {
    int up_to = 8;             // every word of length 0 to this
    long random = 0;           // and this many random words longer than that,
    int max_length = 20;       // of at most this length,
    unsigned long seed = 1;    // drawn from this seed
    long budget = 1000000;     // steps of each run
    bool fixed_budget = false; // given: the program's runs have it too, else program_budget
    int alphabet = 0;          // symbols in the alphabet
};

// The budget of the program's run on a word, after the reference's run on it: the plan's
// where it is fixed or the reference did not end within it, else `budget_factor` times the
// reference's rows plus `budget_margin`, at most the plan's. A program that wanders where
// the reference ends soon ends soon too.
constexpr long budget_factor = 10;
constexpr long budget_margin = 10000;
long program_budget(const Plan& plan, const outcome::Result& reference);

// Words are numbered: first every word up to `up_to` in order (shorter first, then by
// the alphabet's order), then the random ones. The number of them all:
long words(const Plan& plan);
// Word number `n`.
Word word(const Plan& plan, long n);

// The words from number `from` on, one after another: each word in order stepped from the
// one before, a random word drawn.
class Walk {
  public:
    Walk(const Plan& plan, long from);
    long number() const { return number_; }
    const Word& word() const { return word_; }
    void next();

  private:
    const Plan* plan_;
    long in_order_; // the words up to `up_to`
    long all_;
    long number_;
    Word word_;
};

// Runs `side` on `word`, whose symbols are those of `alphabet` in the checked program.
outcome::Result run_word(const Side& side, const stack_aut::Symbol* alphabet, const Word& word,
                         long budget);

// The run of `side` on `word`, for an observer of one's own: what it loads is kept in
// `loading`, which must last as long as the run.
struct Loading {
    const Side* side;
    stack_aut::Symbol input[stack_aut::input_capacity];
    int length;
};
stack_aut::Run run_of(const Side& side, const stack_aut::Symbol* alphabet, const Word& word,
                      long budget, Loading& loading);

// A side with its symbol for each symbol of the checked alphabet, found by text once for
// a whole check; an alphabet of more than `most_mapped` symbols is mapped word by word.
constexpr int most_mapped = 1024;
struct Mapped_side {
    const Side* side = nullptr;
    const stack_aut::Symbol* alphabet = nullptr; // the checked program's
    stack_aut::Symbol symbol[most_mapped] = {};
    bool mapped = false;
};
void map_side(const Side& side, const stack_aut::Symbol* alphabet, Mapped_side& into);
stack_aut::Run run_of(const Mapped_side& side, const Word& word, long budget, Loading& loading);
// Runs the side on `word` into `result`, handing each output that counts as code to `hook`.
void run_word(const Mapped_side& side, const Word& word, long budget, outcome::Result& result,
              const outcome::Code_hook* hook = nullptr);

// In which form a result holds the code of an accepted run: whole, as a run in this
// process has it; its first bytes, as far as a batch's detail keeps them; or as a trace
// page shows it (page_code.h). `none`: the reference could not be asked about the word.
enum class Form : unsigned char { whole, first_bytes, page, none };
constexpr int forms = 3;

// A result as far as agreement goes: its kind and the code hashed in each form known of
// it, each with whether it is known there only in part. A run in this process knows the
// whole and the first bytes; a reference's answer is in one form, `form`.
struct Compact {
    outcome::Kind kind;
    Form form = Form::whole;
    bool cut[forms] = {};
    unsigned long long code[forms] = {};
};
Compact compact(const outcome::Result& result);

// The two results agree, disagree, or agree as far as the part of the code compared goes.
enum class Agreement { agree, disagree, in_part };
Agreement agreement(const Compact& program, const Compact& reference);

// Whether the two results disagree: their kinds differ, or both accept with other code.
bool disagree(const Compact& program, const Compact& reference);

// What the words in [from, to) came to: per kind of disagreement how many and the first,
// and the first `show` disagreements in order; how many agreed only in part and how many
// the reference could not be asked about, with the first of each.
constexpr int kinds_of_disagreement = outcome::kinds * outcome::kinds;
constexpr int most_shown = 100;
struct Summary {
    long checked = 0;
    long count[kinds_of_disagreement] = {};
    long first[kinds_of_disagreement] = {};
    long shown[most_shown] = {};
    int shown_count = 0;
    long in_part = 0;
    long first_in_part = 0;
    long unasked = 0;
    long first_unasked = 0;
};
int kind_of(const Compact& program, const Compact& reference);
// Counts the word `n` in: a disagreement of its kind, and one to show while there is room;
// an agreement in part; a word the reference could not be asked about (Form::none).
void count(Summary& summary, long n, const Compact& program, const Compact& reference, int show);
// Joins two summaries of ranges, the earlier first.
void join(Summary& into, const Summary& later, int show);

// Writes a word as people write it, as --word takes it: its symbols' texts one after the
// other when each is one character, else separated by blanks.
void write_word(std::FILE* to, const stack_aut::Symbol* alphabet, const Word& word);
// The same in quotes, or "the empty word".
void put_quoted_word(std::FILE* to, const stack_aut::Symbol* alphabet, const Word& word);
// The same into `into`, unescaped, ended by a NUL; "" for the empty word. False when it
// does not fit `room` and was cut; room for `max_word_text` bytes holds any word whose
// symbols are at most 64 bytes each, as a rule file's are.
constexpr std::size_t max_word_text = static_cast<std::size_t>(max_word) * 65;
bool word_text(const stack_aut::Symbol* alphabet, const Word& word, char* into, std::size_t room);

// A result as a report says it: its kind's word, then its code or what ended it.
void put_result(std::FILE* to, const outcome::Result& result);

// Whether every symbol of one alphabet has a symbol of the same text in the other.
bool same_alphabet(const stack_aut::Symbol* a, const stack_aut::Symbol* b);

// The refusal of a reference written with other input symbols than the program, with
// what each reads: "TOOL: --against: REFERENCE is written with other input symbols than
// PROGRAM: PROGRAM reads a b c; REFERENCE reads x y".
void say_other_symbols(std::FILE* to, const char* tool, const Side& program, const Side& reference);

// The report of a summary: how many words, then agreement, or the first disagreement with
// both results, the first `show` of them (whose results `shown` holds, in order), and how
// many of each kind; then the words compared only in part and those not checked. Tab-
// separated values with `tsv`, which list the disagreements alone. Returns 0 when they
// agree on every word, 1 when they do not or some word was not compared whole.
struct Shown {
    outcome::Result program;
    outcome::Result reference;
};
int report(std::FILE* to, const char* program, const char* reference,
           const stack_aut::Symbol* alphabet, const Plan& plan, const Summary& summary,
           const Shown* shown, int show, bool tsv);

// The lines of a report on the words compared only in part and those not checked, none
// when there are none; for a report in tab-separated values they go elsewhere.
void put_notes(std::FILE* to, const stack_aut::Symbol* alphabet, const Plan& plan,
               const Summary& summary);

// The report as one line: "PROGRAM: agrees on N words", or "PROGRAM: disagrees on K of N
// words, the first W: its result; the reference: its result", and the words compared only
// in part or not checked after it. Returns as report does.
int report_line(std::FILE* to, const char* program, const stack_aut::Symbol* alphabet,
                const Plan& plan, const Summary& summary, const Shown* shown);

} // namespace check
