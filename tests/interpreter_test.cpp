// The interpreter in process: two rule files loaded as values and run in turn, rows as printed.
#include "interpreter.h"
#include "latex_rows.h"
#include "reader.h"
#include "trace_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Each holds a loaded file: far too large for the stack.
rule_files::Rule_file anbncn, assignment;

// The rows of a run, as the plain trace prints them.
class Rows final : public stack_aut::Observer {
  public:
    Rows() : file_(std::tmpfile()) {}
    ~Rows() { std::fclose(file_); }
    void step(const stack_aut::Step& step) override { latex_rows::write_row(file_, step); }
    void end(const stack_aut::End& end) override {
        if (end.how == stack_aut::Ending::ko) {
            latex_rows::write_error_row(file_, end);
        }
    }
    std::string text() {
        std::string all;
        std::rewind(file_);
        for (int c; (c = std::fgetc(file_)) != EOF;) {
            all += static_cast<char>(c);
        }
        return all;
    }

  private:
    std::FILE* file_;
};

const rule_files::Rule_file* loading;

void load(const void*) {
    stack_aut::init_stack_automaton();
    for (const stack_aut::Symbol* s = loading->input; *s != nullptr; ++s) {
        stack_aut::add_to_input(*s);
    }
    for (const stack_aut::Symbol* s = loading->stack; *s != nullptr; ++s) {
        stack_aut::add_to_stack(*s);
    }
}

std::string run(const rule_files::Rule_file& program) {
    rule_files::select(program);
    loading = &program;
    Rows rows;
    stack_aut::run(stack_aut::Run{&program.as_rules, load, nullptr, 0}, rows);
    return rows.text();
}

void read(const std::string& path, rule_files::Rule_file& into) {
    const std::string bytes = test::read_file(path);
    const rule_files::Report report =
        rule_files::read(path.c_str(), bytes.data(), bytes.size(), into, stderr);
    ASSERT_EQ(report.errors, 0) << path;
    ASSERT_EQ(report.warnings, 0) << path;
}

// The texts the programs point into are their own, so the bytes read may go; selecting
// one makes its states the ones that run, and the user state starts empty every run.
TEST(Interpreter, TwoLoadedFilesRunInTurn) {
    read(SOURCE_DIR "/examples/anbncn/anbncn.2sa", anbncn);
    read(SOURCE_DIR "/src/assignment/assignment.2sa", assignment);
    const std::string anbncn_rows = test::read_file(SOURCE_DIR "/tests/golden/anbncn_builtin.tex");
    const std::string assignment_rows = test::read_file(SOURCE_DIR "/tests/golden/builtin.tex");
    for (int turn = 0; turn < 2; ++turn) {
        EXPECT_EQ(run(anbncn), anbncn_rows) << turn;
        EXPECT_EQ(run(assignment), assignment_rows) << turn;
    }
    EXPECT_EQ(anbncn.states, 4);
    EXPECT_EQ(assignment.states, 23);
    EXPECT_STREQ(assignment.state_names[22], "code_assignment_5");
}

} // namespace
