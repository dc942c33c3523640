#!/usr/bin/python3
"""The trace page in a real browser: headless Chromium driven through WebDriver.

Every row the page shows, read through its data-role and data-* contract, must be
the row the plain trace prints; keys, buttons, the slider, the row field and the
address must move between rows; texts that look like markup must stay text; the
console must stay free of errors.

Two runs side by side, the page of --against with --html, must show in each column
the row its tool prints, stepped together, with the first row where they differ
marked.

The state diagram of each run must have a node for each state of its file as 2sa draws
it, and light the state each row shows and the rule that made its step.

    page_browser_test.py --assignment-trace PATH --anbncn-trace PATH --markup-trace PATH
                         --2sa PATH [TEST...]
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

PROGRAMS = {}

# Reads the row the page shows through its contract alone, and writes it out as
# the plain trace prints it, with what the page marks as changed.
READ_ROW = r"""
const role = (name) => document.querySelector('[data-role="' + name + '"]');
// Hidden as the page hides: by the attribute (asking for the layout of every row is slow).
const shown = (element) => element.closest("[hidden]") === null;
function cells(element) {
  return [...element.querySelectorAll("[data-symbol]")].map((cell) => ({
    symbol: cell.dataset.symbol,
    text: cell.textContent,
    sub: cell.querySelector("sub") ? cell.querySelector("sub").textContent : null,
    head: cell.hasAttribute("data-head"),
    changed: cell.hasAttribute("data-changed"),
    moved: cell.hasAttribute("data-moved"),
  }));
}
function readRow() {
  const stack = cells(role("stack"));
  const input = role("input");
  const tape = cells(input);
  const more = [...input.children].map((e) => e.hasAttribute("data-ellipsis"));
  const control = [...role("control").querySelectorAll("[data-entry]")].map((e) => e.dataset.entry);
  const end = role("end");
  let text = "$t_{" + role("row").textContent + "}$ &" + control.join(",") + " &$" +
    role("user").dataset.text + "$ &$";
  for (const cell of stack) {
    text += " " + cell.symbol + (cell.head ? "{\\SP}" : "");
  }
  text += "$ &$" + (more[0] ? "... " : "");
  for (const cell of tape) {
    text += (cell.head ? "{\\IP}" : "") + cell.symbol + " ";
  }
  text += (more.length > 0 && more[more.length - 1] ? "... " : "") + "$ &" +
    role("output").dataset.text + " \\\\";
  return {
    text, stack, tape,
    controlText: role("control").textContent,
    controlChanged: role("control").hasAttribute("data-changed"),
    userText: role("user").textContent,
    userChanged: role("user").hasAttribute("data-changed"),
    outputText: role("output").textContent,
    code: [...role("code").children].map((e) => e.dataset.text),
    end: {shown: shown(end), kind: end.dataset.end, exact: end.dataset.text, text: end.textContent},
  };
}
"""

# Steps through every row with the page's own keys and reads each; checks each row's
# marks of change against the row read before it, and gathers how each symbol reads.
READ_ALL_ROWS = READ_ROW + r"""
const press = (key) => document.dispatchEvent(new KeyboardEvent("keydown", {key, bubbles: true}));
const heads = (cells) => cells.flatMap((cell, i) => cell.head ? [i] : []);
const moved = (cells) => cells.flatMap((cell, i) => cell.moved ? [i] : []);
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
const result = {texts: [], problems: [], glyphs: {}, ends: [], codes: []};
press("Home");
let before = null;
for (let t = 0; t <= Number(document.getElementById("slider").max); ++t) {
  if (t > 0) {
    press("ArrowRight");
  }
  const row = readRow();
  const was = before ?? row;
  row.stack.forEach((cell, i) => {
    const changed = before !== null && (i >= was.stack.length || was.stack[i].symbol !== cell.symbol);
    if (cell.changed !== changed) {
      result.problems.push("row " + t + " slot " + i + " changed " + cell.changed);
    }
  });
  for (const [cells, name] of [[row.stack, "stack"], [row.tape, "input"]]) {
    const wasCells = name === "stack" ? was.stack : was.tape;
    const expected = same(heads(cells), heads(wasCells)) ? [] : heads(cells);
    if (!same(moved(cells), expected) || (name === "stack" && heads(cells).length !== 1)) {
      result.problems.push("row " + t + " " + name + " head");
    }
  }
  const control = (text) => text.split(" &")[1];
  if (row.controlChanged !== (control(row.text) !== control(was.text)) ||
      row.userChanged !== (row.userText !== was.userText)) {
    result.problems.push("row " + t + " control or user state");
  }
  for (const cell of row.stack.concat(row.tape)) {
    result.glyphs[cell.symbol] = [cell.text, cell.sub];
  }
  result.texts.push(row.text);
  result.ends.push(row.end);
  result.codes.push(row.code);
  before = row;
}
return result;
"""

NAMES = {"\\beta": "\u03b2", "\\#": "#", "\\cent": "\u00a2", "\\$": "$"}


def readable(symbol):
    """A symbol as the page should show it: its name, and a trailing _N as subscript."""
    base, _, index = symbol.rpartition("_")
    if not (base or symbol.startswith("_")) or not index.isdigit():
        return NAMES.get(symbol, symbol), None
    return NAMES.get(base, base) + index, index


def start_browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium")
    for argument in ("--headless", "--disable-gpu", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--user-data-dir=" + profile, "--window-size=1280,900"):
        options.add_argument(argument)
    # Chromium's sandbox refuses to start as root; otherwise it stays on.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


class BrowserTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="page-browser-")
        cls.browser = start_browser(os.path.join(cls.work, "profile"))

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        shutil.rmtree(cls.work, ignore_errors=True)

    def run_program(self, program, args):
        return subprocess.run([PROGRAMS[program]] + args, capture_output=True, check=False)

    def page(self, name, program, args):
        """Writes the page of a run to a file and returns its address and the plain run."""
        plain = self.run_program(program, args)
        # 2sa takes its rule file first.
        page = self.run_program(program, args[:1] + ["--html"] + args[1:] if program == "2sa"
                                else ["--html"] + args)
        self.assertEqual(page.returncode, plain.returncode, name)
        self.assertEqual(page.stderr, plain.stderr, name)
        path = os.path.join(self.work, name + ".html")
        with open(path, "wb") as file:
            file.write(page.stdout)
        return "file://" + path, plain

    def open(self, address):
        self.browser.get("about:blank")
        self.browser.get(address)

    def row_shown(self):
        return self.browser.find_element(By.CSS_SELECTOR, '[data-role="row"]').text

    def wait_for_row(self, row):
        WebDriverWait(self.browser, 5).until(lambda _: self.row_shown() == str(row))
        WebDriverWait(self.browser, 5).until(
            lambda _: self.browser.current_url.endswith("#t=%d" % row))

    def assert_console_clean(self):
        errors = [entry for entry in self.browser.get_log("browser")
                  if entry["level"] == "SEVERE"]
        self.assertEqual(errors, [])


def deep_run():
    """The deep run of bench/run.sh: the target declared under 196 other declarations."""
    stack = "R_0 \\# X Y \\beta"
    pairs = [a + " " + b for a in "ABCDEFGHI" for b in "ABCDEFGHIJKLMNOPQRSTUVW"][:195]
    stack += "".join(" I_0 \\# " + pair + " \\beta" for pair in pairs)
    return ["--input", "; X Y := J K ;", "--stack", stack + " I_0 \\# J K \\beta Z_1"]


# A rule file whose run comes back to a row it had: its head goes right and left.
LOOP_2SA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "rule_files", "loop.2sa")

RUNS = [
    # name, program, arguments, how the run ends
    ("builtin", "assignment", [], "normal"),
    ("ko", "assignment", ["--input", "; X Y := I K ;"], "ko"),
    ("fatal", "assignment", ["--input", "; X Y"], "error"),
    ("markers", "assignment", ["--input", "; Q ;", "--stack", ""], "ko"),
    ("empty_input", "assignment", ["--input", ""], "error"),
    ("deep", "assignment", deep_run(), "normal"),
    ("anbncn", "anbncn", [], "ok"),
    ("anbncn_ko", "anbncn", ["--input", "a a b b b c c"], "ko"),
    ("markup", "markup", [], "ok"),
    ("budget", "assignment", ["--max-steps", "50"], "budget"),
    ("loops", "2sa", [LOOP_2SA], "loops"),
]


class Rows(BrowserTest):
    def test_every_row_reads_as_printed(self):
        self.browser.set_script_timeout(300)
        for name, program, args, ending in RUNS:
            with self.subTest(run=name):
                address, plain = self.page(name, program, args)
                printed = plain.stdout.decode().split("\n")[:-1]
                ko_row = "\\multicolumn{5}{l}{Error in input: "
                ko = printed.pop()[len(ko_row):-len("}\\\\")] if ending == "ko" else None
                self.open(address)
                shown = self.browser.execute_script(READ_ALL_ROWS)
                self.assertEqual(shown["texts"], printed)
                self.assertEqual(shown["problems"], [])
                for symbol, glyph in shown["glyphs"].items():
                    self.assertEqual(tuple(glyph), readable(symbol), symbol)
                self.check_code(shown["codes"], printed)
                self.check_end(shown["ends"], ending, ko, plain.stderr.decode())
                self.assert_console_clean()

    def check_code(self, codes, printed):
        outputs = []
        for code, line in zip(codes, printed):
            output = line[:-len(" \\\\")].split(" &")[-1]
            outputs += [output] if output else []
            self.assertEqual(code, outputs)

    def check_end(self, ends, ending, ko, errors):
        self.assertEqual([end["shown"] for end in ends], [False] * (len(ends) - 1) + [True])
        end = ends[-1]
        self.assertEqual(end["kind"], ending)
        if ending == "ko":
            self.assertEqual(end["exact"], ko)
        if ending == "error":
            message = errors.split("Compiler error: ")[1].rstrip("\n")
            self.assertEqual(end["exact"], message)
            self.assertEqual(end["text"], "Compiler error: " + message)
        if ending == "loops":
            # The tool's own line, word for word.
            said = [line for line in errors.split("\n") if line.startswith("the run loops")]
            self.assertEqual([end["text"]], said)
        if ending == "budget":
            # The tool's own line, word for word.
            said = [line for line in errors.split("\n") if line.startswith("Step budget")]
            self.assertEqual([end["text"]], said)


class Navigation(BrowserTest):
    def test_keys_buttons_slider_field_and_address(self):
        address, _ = self.page("navigation", "assignment", [])
        browser = self.browser
        self.open(address + "#t=57")
        self.wait_for_row(57)
        body = browser.find_element(By.TAG_NAME, "body")
        for key, row in ((Keys.ARROW_RIGHT, 58), (Keys.ARROW_LEFT, 57), (Keys.END, 100),
                         (Keys.ARROW_RIGHT, 100), (Keys.HOME, 0), (Keys.ARROW_LEFT, 0)):
            body.send_keys(key)
            self.wait_for_row(row)
        for button, row in (("next", 1), ("next", 2), ("previous", 1), ("last", 100),
                            ("first", 0)):
            browser.find_element(By.ID, button).click()
            self.wait_for_row(row)
        slider = browser.find_element(By.ID, "slider")
        slider.send_keys(Keys.ARROW_RIGHT)
        self.wait_for_row(1)
        slider.send_keys(Keys.END)
        self.wait_for_row(100)
        field = browser.find_element(By.ID, "field")
        field.clear()
        field.send_keys("42", Keys.ENTER)
        self.wait_for_row(42)
        # The address, edited: a row, a row past the end, and no row at all.
        browser.execute_script("location.hash = '#t=30'")
        self.wait_for_row(30)
        browser.get(address + "#t=9999")
        self.wait_for_row(100)
        self.open(address + "#t=abc")
        self.wait_for_row(0)
        self.assert_console_clean()


class Texts(BrowserTest):
    def test_markup_in_symbols_states_outputs_and_arguments_is_text(self):
        browser = self.browser
        address, _ = self.page("markup", "markup", [])
        self.open(address + "#t=3")
        self.wait_for_row(3)
        shown = browser.execute_script(READ_ROW + "return readRow();")
        self.assertEqual([cell["symbol"] for cell in shown["stack"]],
                         ["Z_0", '<b>&"x"', "a b", "</script><script>window.injected=1</script>"])
        self.assertEqual([cell["text"] for cell in shown["stack"][1:]],
                         ['<b>&"x"', "a b", "</script><script>window.injected=1</script>"])
        self.assertEqual(shown["userText"], '<i>user</i> & "state"')
        self.assertEqual(shown["outputText"], '<img src=x onerror="window.injected = 2"> a&b<c>')
        address, _ = self.page("markup_argument", "markup", ["--input", '<b>&"x"'])
        self.open(address)
        self.wait_for_row(0)
        self.assertEqual(browser.find_element(By.ID, "title").text,
                         "markup-trace --html --input '<b>&\"x\"'")
        for page in (address, "file://" + os.path.join(self.work, "markup.html")):
            self.open(page)
            self.wait_for_row(0)
            browser.find_element(By.TAG_NAME, "body").send_keys(Keys.END)
            # The page's own scripts: its data, Graphviz, and the viewer with the diagram.
            self.assertEqual(browser.execute_script(
                "return [document.querySelectorAll('b, i, img').length,"
                " document.scripts.length, typeof window.injected];"), [0, 3, "undefined"])
            with self.assertRaises(NoAlertPresentException):
                browser.switch_to.alert.text
        self.assert_console_clean()

    def test_a_line_the_rules_print_stays_off_the_page(self):
        os.environ["MARKUP_TRACE_SAY"] = "<u>said</u> between the rows"
        try:
            plain = self.run_program("markup", [])
            page = self.run_program("markup", ["--html"])
        finally:
            del os.environ["MARKUP_TRACE_SAY"]
        printed = plain.stdout.decode().split("\n")[:-1]
        said = "<u>said</u> between the rows \\\\"
        self.assertEqual(printed[1], said)
        self.assertEqual(page.returncode, plain.returncode)
        self.assertEqual(page.stderr.decode(), plain.stderr.decode() + said + "\n")
        path = os.path.join(self.work, "said.html")
        with open(path, "wb") as file:
            file.write(page.stdout)
        self.open("file://" + path + "#t=0")
        self.wait_for_row(0)
        shown = self.browser.execute_script(READ_ALL_ROWS)
        self.assertEqual(shown["texts"], printed[:1] + printed[2:])
        self.assertEqual(self.browser.execute_script(
            "return document.querySelectorAll('u').length;"), 0)
        self.assert_console_clean()

    def test_a_page_cut_short_says_so(self):
        address, _ = self.page("whole", "assignment", [])
        self.open(address)
        self.wait_for_row(0)
        self.assertFalse(self.browser.find_element(By.ID, "cut").is_displayed())
        with open(address[len("file://"):], "rb") as file:
            whole = file.read()
        for cut in (len(whole) // 2, whole.rindex(b"complete: true"), len(whole) - 20):
            path = os.path.join(self.work, "cut.html")
            with open(path, "wb") as file:
                file.write(whole[:cut])
            self.open("file://" + path)
            self.assertTrue(self.browser.find_element(By.ID, "cut").is_displayed(), cut)
            self.assertEqual(self.row_shown(), "", cut)


# READ_ROW read inside one element: each column of a pair holds the same contract.
READ_COLUMNS = READ_ROW.replace(
    "const role = (name) => document.querySelector(",
    "let root = document;\nconst role = (name) => root.querySelector(") + r"""
function readColumns() {
  return [...document.querySelectorAll("[data-column]")].map((column) => {
    root = column;
    const row = readRow();
    return {
      text: row.text, row: role("row").textContent, end: row.end,
      title: column.querySelector("h2.title").textContent,
      first: column.hasAttribute("data-first-difference"),
      differs: [...column.querySelectorAll("[data-differs]")].map((e) => e.dataset.role),
    };
  });
}
"""

# Steps through every row of the pair with the page's keys and reads both columns.
READ_PAIR = READ_COLUMNS + r"""
const press = (key) => document.dispatchEvent(new KeyboardEvent("keydown", {key, bubbles: true}));
const result = [];
press("Home");
for (let t = 0; t <= Number(document.getElementById("slider").max); ++t) {
  if (t > 0) {
    press("ArrowRight");
  }
  result.push({t: document.getElementById("field").value, columns: readColumns()});
}
return result;
"""

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
ANBNCN_2SA = os.path.join(SOURCE, "examples", "anbncn", "anbncn.2sa")

# A student's anbncn.2sa with a mistake planted: what is replaced by what, the first
# disagreement, the first row where the runs differ, and whether the student's file is
# the program (or the reference, checked against the shipped one).
MISTAKES = [
    ("stack_head_forgotten_at_the_end", "  IP End_input, SP Top_counter          -> OK",
     "  IP End_input                          -> OK", "aabbc", 9, True,
     "the runs end apart: accepted against rejected ('fewer c than a')"),
    ("bottom_forgotten_before_the_c", "  IP c, SP Bottom_of_stack              -> go count_c_1",
     "  IP c                                  -> go count_c_1", "aabc", 6, True,
     "the second run ends here, rejected ('fewer b than a'), and the other goes on"),
    ("the_reference_runs_longer", "  IP c, SP Bottom_of_stack              -> go count_c_1",
     "  IP c                                  -> go count_c_1", "aabc", 6, False,
     "the first run ends here, rejected ('fewer b than a'), and the other goes on"),
    ("top_counter_forgotten",
     "  IP b, SP Counter                      -> replace Counter by Top_counter, go count_b_1",
     "  IP b, SP Counter                      -> replace Counter by Counter, go count_b_1",
     "abc", 3, True, "the stack differs at slot 1: A against T"),
    ("accepted_instead_of_rejected",
     "  IP b, SP Bottom_of_stack              -> output \"b before any a\", KO",
     "  IP b, SP Bottom_of_stack              -> output \"b before any a\", OK",
     "b", 2, True, "the output differs: 'b before any a' against nothing"),
]


READ_RULES = """
const rows = [];
for (let t = 0; t <= Number(document.getElementById("slider").max); ++t) {
  traceViewer.go(t);
  const rule = document.querySelector('[data-role="rule"]');
  rows.push({line: rule.dataset.line ?? null, text: rule.textContent});
}
return rows;
"""


class Rules(BrowserTest):
    def test_each_row_names_the_rule_that_made_it(self):
        """A rule file's page shows, under each row but the first, the line and text of the
        rule that made its step; a C++ program, which names no rules, shows none."""
        source = os.path.join(SOURCE, "examples", "anbncn", "anbncn.2sa")
        with open(source, encoding="utf-8") as file:
            lines = file.read().split("\n")
        plain = self.run_program("2sa", [source, "--word", "aabbcc"])
        page = self.run_program("2sa", [source, "--html", "--word", "aabbcc"])
        self.assertEqual(page.returncode, 0)
        path = os.path.join(self.work, "rules.html")
        with open(path, "wb") as file:
            file.write(page.stdout)
        self.open("file://" + path)
        shown = self.browser.execute_script(READ_RULES)
        printed = [r for r in plain.stdout.decode().split("\n") if r.startswith("$t_{")]
        self.assertEqual(len(shown), len(printed))
        self.assertEqual(shown[0], {"line": None, "text": ""})
        for row, rule in enumerate(shown[1:], 1):
            self.assertIsNotNone(rule["line"], row)
            line = lines[int(rule["line"]) - 1].strip()
            self.assertTrue(line.startswith("IP") or line.startswith("SP") or
                            line.startswith("always"), (row, line))
            self.assertEqual(rule["text"], "line %s %s" % (rule["line"], line), row)
        address, _ = self.page("no_rules", "anbncn", ["--word", "aabbcc"])
        self.open(address)
        self.assertEqual({r["line"] for r in self.browser.execute_script(READ_RULES)}, {None})
        self.assert_console_clean()


class Pair(BrowserTest):
    def pair_page(self, name, old, new, program_first):
        """Writes the student's file and the page of the check; returns the folder, the
        files checked (program, reference), the page's address and the plain report."""
        with open(ANBNCN_2SA, encoding="utf-8") as file:
            shipped = file.read()
        self.assertIn(old + "\n", shipped)
        folder = os.path.join(self.work, name)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "student.2sa"), "w", encoding="utf-8") as file:
            file.write(shipped.replace(old + "\n", new + "\n", 1))
        files = ["student.2sa", ANBNCN_2SA] if program_first else [ANBNCN_2SA, "student.2sa"]
        check = [PROGRAMS["2sa"], files[0], "--against", files[1]]
        plain = subprocess.run(check, cwd=folder, capture_output=True, check=False)
        page = subprocess.run(check + ["--html"], cwd=folder, capture_output=True, check=False)
        self.assertEqual((page.returncode, plain.returncode), (1, 1))
        # The report goes to standard error, as with --document.
        self.assertEqual(page.stderr, plain.stdout)
        path = os.path.join(folder, "pair.html")
        with open(path, "wb") as file:
            file.write(page.stdout)
        return folder, files, "file://" + path, plain.stdout.decode()

    def printed(self, folder, file, word):
        """A file's run on the word as its tool prints it: the shipped file's by
        anbncn-trace, the student's by 2sa. Its rows, and its KO message if any."""
        if file == ANBNCN_2SA:
            args = [PROGRAMS["anbncn"], "--word", word]
        else:
            args = [PROGRAMS["2sa"], file, "--word", word]
        done = subprocess.run(args, cwd=folder, capture_output=True, check=False)
        rows = done.stdout.decode().split("\n")[:-1]
        ko_row = "\\multicolumn{5}{l}{Error in input: "
        ko = rows.pop()[len(ko_row):-len("}\\\\")] if rows[-1].startswith(ko_row) else None
        return rows, ko

    def test_each_column_reads_as_its_tool_prints_it_stepped_together(self):
        for name, old, new, word, first, program_first, sentence in MISTAKES:
            with self.subTest(mistake=name):
                folder, files, address, report = self.pair_page(name, old, new, program_first)
                self.assertIn("first disagreement: %s\n" % word, report)
                runs = [self.printed(folder, file, word) for file in files]
                self.browser.get("about:blank")
                self.browser.get_log("performance")
                self.browser.get(address)
                shown = self.browser.execute_script(READ_PAIR)
                last = max(len(rows) for rows, _ in runs) - 1
                self.assertEqual([s["t"] for s in shown], [str(t) for t in range(last + 1)])
                for t, at in enumerate(shown):
                    columns = at["columns"]
                    self.assertEqual(len(columns), 2)
                    for i, (rows, ko) in enumerate(runs):
                        r = min(t, len(rows) - 1)
                        column = columns[i]
                        self.assertEqual((column["text"], column["row"]), (rows[r], str(r)))
                        self.assertEqual(column["title"], "%s on %s" % (files[i], word))
                        self.assertEqual(column["end"]["shown"], r == len(rows) - 1)
                        if column["end"]["shown"]:
                            self.assertEqual(column["end"]["kind"], "ko" if ko else "ok")
                            self.assertEqual(column["end"]["exact"], ko or "")
                        self.assertEqual(column["first"], t == first, (t, i))
                    # Nothing differs before the first difference; there both columns
                    # mark the same parts.
                    differs = [column["differs"] for column in columns]
                    self.assertEqual(differs[0], differs[1], t)
                    if t <= first:
                        self.assertEqual(differs[0] != [], t == first, t)
                says = self.browser.find_element(By.CSS_SELECTOR, '[data-role="difference"]')
                self.assertEqual((says.get_attribute("data-row"), says.get_attribute("textContent")),
                                 (str(first), "First difference at row %d: %s Go there (D)"
                                  % (first, sentence)))
                self.assertEqual(self.browser.title, "2sa: " + " and ".join(
                    "%s on %s" % (file, word) for file in files))
                self.assert_console_clean()
                self.assert_nothing_loaded(address)

    def test_one_navigation_moves_both_columns(self):
        name, old, new, word, first, _, _ = MISTAKES[1]
        _, _, address, _ = self.pair_page("navigation", old, new, True)
        browser = self.browser
        rows = lambda: [c.text for c in browser.find_elements(  # noqa: E731
            By.CSS_SELECTOR, '[data-column] [data-role="row"]')]
        # Without a row in the address the page opens where the runs part.
        self.open(address)
        self.wait_for_row(first)
        self.assertEqual(rows(), [str(first)] * 2)
        self.open(address + "#t=2")
        self.wait_for_row(2)
        self.assertEqual(rows(), ["2", "2"])
        body = browser.find_element(By.TAG_NAME, "body")
        # The student's run has 9 rows, the reference's 7: past row 6 it stays there.
        for key, row, both in ((Keys.ARROW_RIGHT, 3, ["3", "3"]), (Keys.END, 8, ["8", "6"]),
                               (Keys.ARROW_LEFT, 7, ["7", "6"]), (Keys.HOME, 0, ["0", "0"]),
                               ("d", first, [str(first)] * 2)):
            body.send_keys(key)
            self.wait_for_row(row)
            self.assertEqual(rows(), both)
        for button, row in (("next", 7), ("first", 0), ("difference", first), ("last", 8),
                            ("previous", 7)):
            browser.find_element(By.ID, button).click()
            self.wait_for_row(row)
        slider = browser.find_element(By.ID, "slider")
        slider.send_keys(Keys.HOME)
        self.wait_for_row(0)
        field = browser.find_element(By.ID, "field")
        field.clear()
        field.send_keys("5", Keys.ENTER)
        self.wait_for_row(5)
        browser.execute_script("location.hash = '#t=7'")
        self.wait_for_row(7)
        self.assertEqual(rows(), ["7", "6"])
        browser.get(address + "#t=9999")
        self.wait_for_row(8)
        self.assert_console_clean()

    def row_shown(self):
        return self.browser.find_element(By.ID, "field").get_attribute("value")

    def assert_nothing_loaded(self, address):
        requests = []
        for entry in self.browser.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                requests.append(message["params"]["request"]["url"])
        # The page's own data, and the worker it makes of its own script, are no requests.
        self.assertEqual([url for url in requests if url.split("#")[0] != address
                          and not url.startswith("data:") and not url.startswith("blob:")], [])
        self.assertEqual(self.browser.execute_script(
            "return performance.getEntriesByType('resource').length;"), 0)


ASSIGNMENT_2SA = os.path.join(SOURCE, "src", "assignment", "assignment.2sa")

# Steps through every row with the page's keys; at each, what each diagram lights (its
# nodes' data-state, its edges' ends and lines) and, for each run, the row it shows and
# its state, the last entry of its control stack.
READ_LIT = r"""
const press = (key) => document.dispatchEvent(new KeyboardEvent("keydown", {key, bubbles: true}));
const states = () => {
  const columns = [...document.querySelectorAll("[data-column]")];
  return (columns.length > 0 ? columns : [document]).map((part) => {
    const entries = [...part.querySelectorAll('[data-role="control"] [data-entry]')];
    const last = entries[entries.length - 1];
    const row = Number(part.querySelector('[data-role="row"]').textContent);
    const name = last?.querySelector(".name");
    return [row, last === undefined ? "" : name ? name.textContent : last.dataset.entry];
  });
};
const rows = [];
press("Home");
for (let t = 0; t <= Number(document.getElementById("slider").max); ++t) {
  if (t > 0) {
    press("ArrowRight");
  }
  rows.push({
    states: states(),
    rule: document.querySelector('main [data-role="rule"]')?.dataset.line ?? null,
    diagrams: [...document.querySelectorAll('[data-role="diagram"]')].map((d) => ({
      nodes: [...d.querySelectorAll("[data-state][data-lit=true]")].map((n) => n.dataset.state),
      edges: [...d.querySelectorAll("[data-from][data-lit=true]")].map((e) =>
        [e.dataset.from, e.dataset.to, e.dataset.lines]),
    })),
  });
}
return rows;
"""

# Each diagram's nodes and edges as the page drew them.
READ_DRAWN = r"""
return [...document.querySelectorAll('[data-role="diagram"]')].map((d) => ({
  svg: d.querySelector("svg") !== null,
  nodes: [...d.querySelectorAll("svg [data-state]")].map((n) => n.dataset.state),
  edges: [...d.querySelectorAll("svg [data-from]")].map((e) =>
    [e.dataset.from, e.dataset.to, e.dataset.lines]),
  width: d.querySelector("svg")?.getBoundingClientRect().width ?? 0,
  scrolls: document.documentElement.scrollWidth > document.documentElement.clientWidth,
}));
"""


def diagram_of(file):
    """The nodes 2sa's DOT of a rule file has (its start arrow's left out), and its edges
    with their rules' lines as the page marks them, from its labels and the file."""
    dot = subprocess.run([PROGRAMS["2sa"], file, "--diagram", "dot"], capture_output=True,
                         check=True).stdout.decode()
    quoted = r'"((?:[^"\\]|\\.)*)"'
    nodes = [m.group(1) for m in re.finditer(r"^  " + quoted + r"(?:;| \[shape=(?!plain))",
                                             dot, re.M)]
    edges = [(m.group(1), m.group(2)) for m in re.finditer(
        r"^  " + quoted + " -> " + quoted + r' \[id="e', dot, re.M)]
    return nodes, [edge for edge in edges if edge[0] != "(start)"]


class Diagram(BrowserTest):
    def wait_drawn(self, count):
        WebDriverWait(self.browser, 10).until(lambda _: [
            d["svg"] for d in self.browser.execute_script(READ_DRAWN)] == [True] * count)
        return self.browser.execute_script(READ_DRAWN)

    def check_lit(self, rows, index, reads_rules):
        """Row by row the node lit is the state the run shows; the edge lit leads from the
        state before: the rule's own (its line among the edge's), or the step seen."""
        shown = {}  # the run's row: its state
        for row in rows:
            r, state = row["states"][index]
            shown[r] = state
        for t, row in enumerate(rows):
            r, state = row["states"][index]
            lit = row["diagrams"][index]
            self.assertEqual(lit["nodes"], [state] if state else [], t)
            before = shown.get(r - 1, "")
            if reads_rules and row["rule"] is None:
                self.assertEqual(lit["edges"], [], t)
                continue
            if r == 0 or not before or not state and not reads_rules:
                continue
            self.assertEqual(len(lit["edges"]), 1, t)
            source, target, lines = lit["edges"][0]
            self.assertEqual(source, before, t)
            self.assertIn(target, (state, "return"), t)
            if reads_rules:
                self.assertIn(row["rule"], lines.split(), t)

    def test_a_node_per_state_and_the_lit_node_follows_the_rows(self):
        """The page of each shipped rule file draws 2sa's graph of it, fits the page's
        width, and lights the state and the rule of each row as the keys step."""
        for source, args in ((ANBNCN_2SA, ["--word", "aabbcc"]), (ASSIGNMENT_2SA, [])):
            with self.subTest(file=os.path.basename(source)):
                page = self.run_program("2sa", [source, "--html"] + args)
                path = os.path.join(self.work, os.path.basename(source) + ".html")
                with open(path, "wb") as file:
                    file.write(page.stdout)
                self.open("file://" + path)
                drawn = self.wait_drawn(1)[0]
                nodes, edges = diagram_of(source)
                self.assertEqual(sorted(drawn["nodes"]), sorted(nodes))
                self.assertEqual(sorted((a, b) for a, b, _ in drawn["edges"]), sorted(edges))
                with open(source, encoding="utf-8") as file:
                    lines = file.read().split("\n")
                for _, _, marked in drawn["edges"]:
                    for line in marked.split():
                        self.assertRegex(lines[int(line) - 1], r"->", line)
                self.assertFalse(drawn["scrolls"])
                self.assertGreater(drawn["width"], 400)
                self.check_lit(self.browser.execute_script(READ_LIT), 0, True)
                self.assert_console_clean()

    def test_the_diagram_stands_beside_the_configuration_where_it_fits(self):
        """At 1400x1000 anbncn.2sa's diagram is right of the configuration, both in view;
        at 1280 assignment.2sa's, too wide to stand beside it, is under it at a readable
        size; on a phone's width it is under it; never a sideways scroll."""
        boxes = """const box = (q) => { const r = document.querySelector(q).getBoundingClientRect();
            return [r.left, r.top, r.right, r.bottom]; };
          const svg = document.querySelector('[data-role=diagram] svg');
          return {configuration: box('section.configuration'), diagram: box('[data-role=diagram]'),
            scale: svg.getBoundingClientRect().width / parseFloat(svg.style.maxWidth),
            view: [innerWidth, innerHeight], scrolls: document.documentElement.scrollWidth > innerWidth};"""
        cases = ((ANBNCN_2SA, ["--word", "aabbcc"], (1400, 1000), True),
                 (ASSIGNMENT_2SA, [], (1280, 900), False),
                 (ANBNCN_2SA, ["--word", "aabbcc"], (390, 844), False))
        try:
            for source, args, (width, height), beside in cases:
                with self.subTest(file=os.path.basename(source), width=width):
                    page = self.run_program("2sa", [source, "--html"] + args)
                    path = os.path.join(self.work, "beside.html")
                    with open(path, "wb") as file:
                        file.write(page.stdout)
                    self.browser.set_window_size(width, height)
                    self.open("file://" + path)
                    self.wait_drawn(1)
                    got = self.browser.execute_script(boxes)
                    config, drawn, (view_w, view_h) = got["configuration"], got["diagram"], got["view"]
                    self.assertFalse(got["scrolls"])
                    if beside:
                        self.assertGreaterEqual(drawn[0], config[2])
                        for box in (config, drawn):
                            self.assertTrue(0 <= box[0] and box[2] <= view_w and 0 <= box[1]
                                            and box[3] <= view_h, got)
                    else:
                        self.assertGreaterEqual(drawn[1], config[3])
                    if width >= 1280:
                        self.assertGreater(got["scale"], 0.9, got)
        finally:
            self.browser.set_window_size(1280, 900)
        self.assert_console_clean()

    def test_a_program_without_rule_text_shows_the_steps_of_its_run(self):
        address, _ = self.page("diagram_steps", "anbncn", ["--word", "aabbcc"])
        self.open(address)
        drawn = self.wait_drawn(1)[0]
        states = self.browser.execute_script("return window.traceData.states;")
        self.assertEqual(sorted(drawn["nodes"]), sorted(states + ["OK"]))
        rows = self.browser.execute_script(READ_LIT)
        seen = {(rows[t - 1]["states"][0][1], rows[t]["states"][0][1])
                for t in range(1, len(rows))}
        self.assertEqual({(a, b) for a, b, _ in drawn["edges"]}, seen)
        self.check_lit(rows, 0, False)
        self.assert_console_clean()

    def test_the_pair_page_shows_both_files_diagrams(self):
        name, old, new, _, _, _, _ = MISTAKES[1]
        folder = os.path.join(self.work, "diagram_pair")
        os.makedirs(folder, exist_ok=True)
        with open(ANBNCN_2SA, encoding="utf-8") as file:
            shipped = file.read()
        student = os.path.join(folder, "student.2sa")
        with open(student, "w", encoding="utf-8") as file:
            file.write(shipped.replace(old + "\n", new + "\n", 1))
        page = subprocess.run([PROGRAMS["2sa"], "student.2sa", "--against", ANBNCN_2SA, "--html"],
                              cwd=folder, capture_output=True, check=False)
        path = os.path.join(folder, "pair.html")
        with open(path, "wb") as file:
            file.write(page.stdout)
        self.open("file://" + path)
        drawn = self.wait_drawn(2)
        # Each under its own run, in its column.
        self.assertEqual(self.browser.execute_script(
            "return [...document.querySelectorAll('[data-role=diagram]')].map((d) =>"
            " d.closest('[data-column]')?.dataset.column);"), ["0", "1"])
        for i, source in enumerate((student, ANBNCN_2SA)):
            nodes, edges = diagram_of(source)
            self.assertEqual(sorted(drawn[i]["nodes"]), sorted(nodes), i)
            self.assertEqual(sorted((a, b) for a, b, _ in drawn[i]["edges"]), sorted(edges), i)
        rows = self.browser.execute_script(READ_LIT)
        for i in range(2):
            self.check_lit(rows, i, False)
        self.assert_console_clean()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--assignment-trace", required=True)
    parser.add_argument("--anbncn-trace", required=True)
    parser.add_argument("--markup-trace", required=True)
    parser.add_argument("--2sa", dest="two_sa", required=True)
    arguments, rest = parser.parse_known_args()
    # Absolute: the pair's runs are made in a folder of the test's own.
    PROGRAMS.update({name: os.path.abspath(path) for name, path in (
        ("assignment", arguments.assignment_trace), ("anbncn", arguments.anbncn_trace),
        ("markup", arguments.markup_trace), ("2sa", arguments.two_sa))})
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
