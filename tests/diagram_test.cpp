// State diagrams: 2sa --diagram's TikZ compiled, its DOT read back by Graphviz, its refusals.
#include "run_child.h"
#include "trace_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

const std::string anbncn_file = SOURCE_DIR "/examples/anbncn/anbncn.2sa";
const std::string assignment_file = SOURCE_DIR "/src/assignment/assignment.2sa";
const std::string shipped[] = {anbncn_file, assignment_file};

// Whether this build lays diagrams out: it found Graphviz's headers.
constexpr bool laid_out = LAID_OUT;

struct File {
    std::string path;
    explicit File(const std::string& bytes) {
        char name[] = "/tmp/diagram-XXXXXX";
        const int fd = mkstemp(name);
        path = name;
        std::FILE* f = fdopen(fd, "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    ~File() { std::remove(path.c_str()); }
};

// What Graphviz's dot command makes of the graph `dot` in `format`.
std::string dot_as(const std::string& format, const std::string& dot) {
    const File graph(dot);
    return test::run_program("dot", {"-T" + format, graph.path}).out;
}

// Whether the program `name` can be run here.
bool installed(const std::string& name) {
    return test::run_program(name, {"--version"}).status != 127;
}

std::string trimmed(const std::string& text) {
    const std::size_t from = text.find_first_not_of(" \t");
    const std::size_t to = text.find_last_not_of(" \t");
    return from == std::string::npos ? "" : text.substr(from, to - from + 1);
}

// `text` split at `separator` outside double quotes.
std::vector<std::string> split_outside_quotes(const std::string& text, char separator) {
    std::vector<std::string> parts(1);
    bool quoted = false;
    for (const char c : text) {
        quoted = c == '"' ? !quoted : quoted;
        if (c == separator && !quoted) {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

// A rule file's graph as its lines say, read here on their own: its states in order, and
// each group of rules (one state, one place, one way) with how many rules it has, and
// what the quantified ones among them begin with, "x ∈ letters: ".
struct Drawn {
    std::vector<std::string> states;
    std::set<std::string> ends;
    std::map<std::vector<std::string>, int> groups; // {from, to, go|call|then}: rules
    std::map<std::vector<std::string>, std::multiset<std::string>> quantified; // {from, to}
};

Drawn drawn_from(const std::string& path) {
    Drawn drawn;
    const std::set<std::string> declarations = {"automaton", "symbols", "set",      "alphabet",
                                                "input",     "stack",   "registers"};
    std::string state;
    for (const std::string& whole : test::lines(test::read_file(path))) {
        const std::string line = trimmed(split_outside_quotes(whole, '#')[0]);
        const std::string first = line.substr(0, line.find(' '));
        if (line.empty() || declarations.count(first) > 0) {
            continue;
        }
        if (first == "state") {
            state = trimmed(line.substr(6));
            drawn.states.push_back(state);
            continue;
        }
        // No text stands before the arrow; the control action is the last one after it.
        const std::string actions = line.substr(line.find("->") + 2);
        const std::string last = trimmed(split_outside_quotes(actions, ',').back());
        std::vector<std::string> words;
        for (std::size_t at = 0; at < last.size();) {
            const std::size_t end = std::min(last.find(' ', at), last.size());
            words.push_back(last.substr(at, end - at));
            at = end + 1;
        }
        if (first == "for") {
            const std::size_t in = line.find(" in ");
            const std::string member = trimmed(line.substr(4, in - 4));
            const std::string set = trimmed(line.substr(in + 4, line.find(':') - in - 4));
            const std::string to = words[0] == "go" || words[0] == "call" ? words[1] : words[0];
            drawn.quantified[{state, to}].insert(member + " ∈ " + set + ": ");
        }
        if (words[0] == "go") {
            ++drawn.groups[{state, words[1], "go"}];
        } else if (words[0] == "call") {
            ++drawn.groups[{state, words[1], "call"}];
            ++drawn.groups[{state, words[3], "then"}];
        } else {
            drawn.ends.insert(words[0]);
            ++drawn.groups[{state, words[0], "go"}];
        }
    }
    return drawn;
}

// Graphviz's plain form read back: its nodes and its edges, each with its label's lines.
struct Plain {
    std::set<std::string> nodes;
    std::multiset<std::vector<std::string>> edges; // {tail, head}
    std::map<std::vector<std::string>, std::vector<int>> label_lines;
    std::map<std::vector<std::string>, std::string> labels; // all of them, one after the other
};

// The words of a line of the plain form, a quoted one without its quotes.
std::vector<std::string> plain_words(const std::string& line) {
    std::vector<std::string> words;
    for (std::size_t at = 0; at < line.size();) {
        if (line[at] == ' ') {
            ++at;
        } else if (line[at] == '"') {
            std::string word;
            for (++at; at < line.size() && line[at] != '"'; ++at) {
                word += line[at];
                if (line[at] == '\\' && at + 1 < line.size()) {
                    word += line[++at];
                }
            }
            words.push_back(word);
            ++at;
        } else {
            const std::size_t end = std::min(line.find(' ', at), line.size());
            words.push_back(line.substr(at, end - at));
            at = end;
        }
    }
    return words;
}

Plain read_back(const std::string& dot) {
    std::string text = dot_as("plain", dot);
    for (std::size_t at; (at = text.find("\\\n")) != std::string::npos;) {
        text.erase(at, 2); // a long line goes on in the next
    }
    Plain plain;
    for (const std::string& line : test::lines(text)) {
        const std::vector<std::string> words = plain_words(line);
        if (words[0] == "node") {
            plain.nodes.insert(words[1]);
        } else if (words[0] == "edge") {
            plain.edges.insert({words[1], words[2]});
            // After the points: the label and its place, when it has one.
            const std::size_t label = 4 + 2 * static_cast<std::size_t>(std::stoi(words[3]));
            int lines = 0;
            for (std::size_t at = 0; label + 3 < words.size() &&
                                     (at = words[label].find("\\l", at)) != std::string::npos;
                 at += 2) {
                ++lines;
            }
            plain.label_lines[{words[1], words[2]}].push_back(lines);
            if (label + 3 < words.size()) {
                plain.labels[{words[1], words[2]}] += "\\l" + words[label];
            }
        }
    }
    return plain;
}

// One node for each state and each end the rules lead to, one edge for each group of rules
// with a line of its label for each of them, and the arrow into the first state.
void expect_graph_as_written(const std::string& file) {
    const test::Outcome got = test::run_program(TWO_SA, {file, "--diagram", "dot"});
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.err.find("error"), std::string::npos) << got.err; // warnings may be
    const Drawn drawn = drawn_from(file);
    const Plain plain = read_back(got.out);
    std::set<std::string> nodes(drawn.states.begin(), drawn.states.end());
    nodes.insert(drawn.ends.begin(), drawn.ends.end());
    nodes.insert("(start)");
    EXPECT_EQ(plain.nodes, nodes) << file;
    std::multiset<std::vector<std::string>> edges = {{"(start)", drawn.states[0]}};
    std::map<std::vector<std::string>, std::vector<int>> label_lines;
    for (const auto& [group, rules] : drawn.groups) {
        edges.insert({group[0], group[1]});
        label_lines[{group[0], group[1]}].push_back(group[2] == "then" ? 0 : rules);
    }
    label_lines[{"(start)", drawn.states[0]}].push_back(0);
    EXPECT_EQ(plain.edges, edges) << file;
    for (auto& [ends, lines] : label_lines) {
        const std::multiset<int> want(lines.begin(), lines.end());
        const auto seen = plain.label_lines.find(ends);
        ASSERT_NE(seen, plain.label_lines.end()) << file << ": " << ends[0] << " -> " << ends[1];
        EXPECT_EQ(std::multiset<int>(seen->second.begin(), seen->second.end()), want)
            << file << ": " << ends[0] << " -> " << ends[1];
    }
    // Each quantified rule's line names its member and its set.
    for (const auto& [ends, prefixes] : drawn.quantified) {
        const std::string& text = plain.labels.at(ends);
        for (const std::string& prefix : std::set<std::string>(prefixes.begin(), prefixes.end())) {
            std::size_t count = 0;
            for (std::size_t at = 0; (at = text.find("\\l" + prefix, at)) != std::string::npos;
                 ++at) {
                ++count;
            }
            EXPECT_EQ(count, prefixes.count(prefix)) << file << ": " << prefix << "in " << text;
        }
    }
}

TEST(Diagram, DotIsReadBackByGraphvizWithANodePerStateAndAnEdgePerGroup) {
    if (!installed("dot")) {
        GTEST_SKIP() << "no dot command (Debian's graphviz) to read the diagram back";
    }
    for (const std::string& file : shipped) {
        expect_graph_as_written(file);
    }
}

// The shipped files with lines taken out and moved elsewhere, each that the reader takes:
// declarations among the states, rules gone, states in another order.
TEST(Diagram, AnyFileTheReaderTakesIsDrawnAsItsLinesSay) {
    if (!installed("dot")) {
        GTEST_SKIP() << "no dot command (Debian's graphviz) to read the diagram back";
    }
    std::uint64_t state = 11;
    const auto below = [&](std::size_t n) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<std::size_t>((state >> 33) % n);
    };
    int drawn = 0;
    for (int i = 0; i < 120; ++i) {
        std::vector<std::string> lines = test::lines(test::read_file(shipped[i % 2]));
        for (int k = 1 + static_cast<int>(below(3)); k > 0; --k) {
            // Half the time a declaration, which then most often stands among the states.
            std::vector<std::size_t> declarations;
            for (std::size_t at = 0; at < lines.size(); ++at) {
                const std::string first = lines[at].substr(0, lines[at].find(' '));
                if (first == "set" || first == "symbols" || first == "registers") {
                    declarations.push_back(at);
                }
            }
            const bool declaration = below(2) == 0 && !declarations.empty();
            const std::size_t from =
                declaration ? declarations[below(declarations.size())] : below(lines.size());
            const std::string line = lines[from];
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(from));
            if (declaration || below(2) == 0) {
                lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(below(lines.size() + 1)),
                             line);
            }
        }
        std::string bytes;
        for (const std::string& line : lines) {
            bytes += line + "\n";
        }
        const File file(bytes);
        if (test::run_program(TWO_SA, {"--check", file.path}).status != 0) {
            continue;
        }
        ++drawn;
        expect_graph_as_written(file.path);
    }
    EXPECT_GE(drawn, 30);
}

// Every kind of test and action, and texts that DOT, SVG and XML would read as their own.
const char* const marks_file = R"(automaton marks
symbols a
symbols Amp = "\&"
symbols Less = "<"
symbols Gamma = "\gamma"
symbols Pair = "q_12"
set some = a Amp
registers r
state node
  IP a, SP not Bottom_of_stack       -> IP right, push Amp Less, go node
  for y in some: IP y, r is nothing  -> r = y, pop y, go graph
  IP Begin_input                     -> call graph then node
  always                             -> output "got %s" Gamma, KO
state graph
  r is not Pair, SP Gamma            -> replace Gamma by Pair, r = nothing, SP left, return
  IP End_input                       -> output "done", OK
  SP Less                            -> replace Less by nothing, output "%s" r, return
)";

TEST(Diagram, LabelsSayEachRuleInShortAndDotEscapesTheTexts) {
    const File file(marks_file);
    const test::Outcome got = test::run_program(TWO_SA, {file.path, "--diagram", "dot"});
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, R"dot(// The state diagram of the automaton marks, in Graphviz's language.
digraph "marks" {
  graph [nodesep=0.15, ranksep=0.25, size="13.3,100"];
  node [fontname="Courier", fontsize=14, shape=box, style=rounded, margin="0.06,0.03",
        width=0.3, height=0.3];
  edge [fontname="Times-Roman", fontsize=12, arrowsize=0.7];
  "(start)" [shape=plaintext, fontname="Times-Roman", label="start"];
  "node";
  "graph";
  "OK" [shape=doublecircle, style=solid, margin=0.02];
  "KO" [shape=circle, style=solid, margin=0.02];
  "return" [shape=circle, style=dashed, margin=0.02];
  "(start)" -> "node" [id="e7"];
  "node" -> "node" [id="e0", label="a, ¬Z₀ / IP right, push \\&amp; <\l"];
  "node" -> "graph" [id="e1", label="y ∈ some: y, *, r = nothing / r = y, pop y\l"];
  "node" -> "graph" [id="e2", style=bold, label="¢, * / call\l"];
  "node" -> "node" [id="e3", style=dashed, label="then"];
  "node" -> "KO" [id="e4", label="*, * / \"got \\gamma\"\l"];
  "graph" -> "return" [id="e5", label="*, \\gamma, r ≠ q₁₂ / replace \\gamma by q₁₂, r = nothing, SP left\l*, < / pop <, \"r\"\l"];
  "graph" -> "OK" [id="e6", label="$, * / \"done\"\l"];
}
)dot");
    if (!laid_out) {
        return;
    }
    // Graphviz draws the texts as they are written.
    const test::Outcome svg = test::run_program(TWO_SA, {file.path, "--diagram", "svg"});
    EXPECT_EQ(svg.status, 0) << svg.err;
    for (const char* text : {">a, ¬Z₀ / IP right, push \\&amp; &lt;</text>",
                             ">*, * / &quot;got \\gamma&quot;</text>", "<title>graph</title>"}) {
        EXPECT_NE(svg.out.find(text), std::string::npos) << text << "\n" << svg.out;
    }
}

// The SVG is Graphviz's own drawing of the DOT, at most 1280 pixels wide.
TEST(Diagram, SvgIsGraphvizsDrawingOfTheDotAndFitsAPage) {
    if (!laid_out) {
        GTEST_SKIP() << "this build has no Graphviz";
    }
    for (const std::string& file : shipped) {
        const test::Outcome svg = test::run_program(TWO_SA, {file, "--diagram", "svg"});
        ASSERT_EQ(svg.status, 0) << svg.err;
        EXPECT_EQ(svg.err, "");
        EXPECT_EQ(svg.out.rfind("<?xml", 0), 0u);
        const std::size_t width = svg.out.find("<svg width=\"");
        ASSERT_NE(width, std::string::npos);
        const double points = std::stod(svg.out.substr(width + 12));
        EXPECT_LE(points * 96 / 72, 1280.0) << file;
        if (installed("dot")) {
            const std::string dot = test::run_program(TWO_SA, {file, "--diagram", "dot"}).out;
            EXPECT_EQ(dot_as("svg", dot), svg.out);
        }
    }
}

// Each state's node where Graphviz put it, in points.
std::map<std::string, std::pair<double, double>> tikz_places(const std::string& tikz) {
    std::map<std::string, std::pair<double, double>> places;
    for (const std::string& line : test::lines(tikz)) {
        if (line.rfind("\\node[state", 0) != 0) {
            continue;
        }
        const std::size_t name = line.find("] (") + 3;
        const std::size_t at = line.find(") at (", name);
        const std::string x = line.substr(at + 6);
        places[line.substr(name, at - name)] = {std::stod(x), std::stod(x.substr(x.find(',') + 1))};
    }
    return places;
}

// Compiles `tex` in `dir` and gives the PDF's text; the log must say nothing was too wide.
std::string compiled_text(const std::string& dir, const std::string& name, const std::string& tex) {
    const std::string source = dir + "/" + name + ".tex";
    { std::ofstream(source, std::ios::binary) << tex; }
    const test::Outcome latex =
        test::run_program("pdflatex", {"-halt-on-error", "-interaction=nonstopmode",
                                       "-output-directory=" + dir, source});
    const std::string log = test::read_file(dir + "/" + name + ".log");
    EXPECT_EQ(latex.status, 0) << log;
    EXPECT_EQ(log.find("Overfull"), std::string::npos) << log;
    const test::Outcome text =
        test::run_program("pdftotext", {"-layout", dir + "/" + name + ".pdf", "-"});
    EXPECT_EQ(text.status, 0) << text.err;
    return text.out;
}

// The whole document, and the bare picture put into a document of one's own as its
// comment says, compile; both show every state's name, where Graphviz put the node.
TEST(Diagram, TikzCompilesWithEveryStateWhereGraphvizPutIt) {
    if (!laid_out) {
        GTEST_SKIP() << "this build has no Graphviz";
    }
    if (!installed("pdflatex") || !installed("pdftotext")) {
        GTEST_SKIP() << "no pdflatex or pdftotext";
    }
    char dir_template[] = "/tmp/diagram-XXXXXX";
    const std::string dir = mkdtemp(dir_template);
    for (const std::string& file : shipped) {
        const std::string name = std::filesystem::path(file).stem();
        const test::Outcome document =
            test::run_program(TWO_SA, {file, "--diagram", "tikz", "--document"});
        ASSERT_EQ(document.status, 0) << document.err;
        EXPECT_EQ(document.err, "");
        const test::Outcome picture = test::run_program(TWO_SA, {file, "--diagram", "tikz"});
        ASSERT_EQ(picture.status, 0) << picture.err;
        EXPECT_NE(document.out.find(picture.out), std::string::npos);
        { std::ofstream(dir + "/" + name + "-picture.tex", std::ios::binary) << picture.out; }
        const std::string own = "\\documentclass{article}\n\\usepackage{tikz}\n"
                                "\\usetikzlibrary{automata}\n\\begin{document}\n\\input{" +
                                dir + "/" + name + "-picture}\n\\end{document}\n";
        for (const std::string& text :
             {compiled_text(dir, name, document.out), compiled_text(dir, name + "-own", own)}) {
            for (const std::string& state : drawn_from(file).states) {
                EXPECT_NE(text.find(state), std::string::npos) << name << ": " << state << "\n"
                                                               << text;
            }
        }
        if (installed("dot")) {
            const std::string dot = test::run_program(TWO_SA, {file, "--diagram", "dot"}).out;
            const std::string plain = dot_as("plain", dot);
            const auto places = tikz_places(picture.out);
            for (const std::string& line : test::lines(plain)) {
                const std::vector<std::string> words = plain_words(line);
                if (words[0] != "node" || words[1] == "(start)") {
                    continue;
                }
                ASSERT_EQ(places.count(words[1]), 1u) << words[1];
                EXPECT_NEAR(places.at(words[1]).first, std::stod(words[2]) * 72, 0.05) << line;
                EXPECT_NEAR(places.at(words[1]).second, std::stod(words[3]) * 72, 0.05) << line;
            }
        }
    }
    std::filesystem::remove_all(dir);
}

// A diagram runs nothing, so nothing of a run can be asked with it.
TEST(Diagram, RefusesWhatCannotBeDrawn) {
    struct Case {
        Args args;
        int status;
        std::string err;
    };
    const std::string absent = "/nonexistent/absent.2sa";
    std::vector<Case> cases = {
        {{anbncn_file, "--diagram"}, 64, "2sa: missing argument of '--diagram'\n"},
        {{anbncn_file, "--diagram", "png"},
         64,
         "2sa: --diagram: not a format (tikz, dot or svg): 'png'\n"},
        {{anbncn_file, "--diagram", "d\x1bt"},
         64,
         "2sa: --diagram: not a format (tikz, dot or svg): 'd\\x1bt'\n"},
        {{anbncn_file, "--input", "a", "--diagram", "dot"},
         64,
         "2sa: --diagram cannot be given with '--input'\n"},
        {{anbncn_file, "--diagram", "dot", "--diagram", "dot"},
         64,
         "2sa: --diagram cannot be given with '--diagram'\n"},
        {{anbncn_file, "--diagram", "tikz", "--document", "--document"},
         64,
         "2sa: --diagram cannot be given with '--document'\n"},
        {{anbncn_file, "--diagram", "svg", "--document"},
         64,
         "2sa: --document needs --diagram tikz\n"},
        // The value of an option is not the option.
        {{anbncn_file, "--word", "--diagram"},
         64,
         "2sa: --word: unexpected character '-' at column 1\n"},
        {{absent, "--diagram", "dot"},
         66,
         absent + ": error: cannot read the file: No such file or directory\n"},
    };
    if (!laid_out) {
        cases.push_back({{anbncn_file, "--diagram", "tikz"},
                         64,
                         "2sa: --diagram tikz needs Graphviz: install libgraphviz-dev and "
                         "rebuild\n"});
    }
    for (const Case& c : cases) {
        const test::Outcome got = test::run_program(TWO_SA, c.args);
        std::string args;
        for (const std::string& a : c.args) {
            args += " " + a;
        }
        EXPECT_EQ(got.out, "") << args;
        EXPECT_EQ(got.err, c.err) << args;
        EXPECT_EQ(got.status, c.status) << args;
    }
}

} // namespace
