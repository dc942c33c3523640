#!/usr/bin/python3
"""The playground in a real browser: headless Chromium driven through WebDriver.

Each run typed into the page must show every row the trace tool prints for the same
texts, end as it ends, and give the same .tex rows, document and messages; a text the
tool refuses must be refused with the tool's words. A rule file's problems appear as
it is typed, as 2sa --check writes them; many inputs give what --batch --tsv gives; a
check gives the report of --against; the address brings back what was shown. The
state diagram follows the rule file as it is edited and the rows as they are stepped.
The page must load nothing, log no error, stay within 1.5 MB, never break on any text,
be ready soon after it loads and show a run soon after Run is clicked.

    playground_browser_test.py --page PATH --assignment-trace PATH --anbncn-trace PATH
                               --markup-trace PATH --2sa PATH [TEST...]
"""

import argparse
import base64
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import zlib
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_browser_test import (LOOP_2SA, READ_ALL_ROWS, READ_COLUMNS, READ_LIT, READ_PAIR,  # noqa: E402
                               READ_ROW, readable)

PAGE = None
TOOLS = {}
SCREENSHOTS = None  # a folder for the screenshots of the layout, when asked for
POLICY = ("default-src 'none'; style-src 'unsafe-inline'; "
          "script-src 'unsafe-inline' 'wasm-unsafe-eval'; img-src data:; worker-src blob:")
ASSIGNMENT = "assignment (assignment-trace)"
ANBNCN = "anbncn (anbncn-trace)"
ANBNCN_RULES = "anbncn.2sa (2sa)"
ASSIGNMENT_RULES = "assignment.2sa (2sa)"
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
# The rule files the page holds, and how 2sa takes their input.
RULE_FILES = {
    ANBNCN_RULES: (os.path.join(SOURCE, "examples", "anbncn", "anbncn.2sa"), "--word"),
    ASSIGNMENT_RULES: (os.path.join(SOURCE, "src", "assignment", "assignment.2sa"), "--input"),
}
BUILT_IN_DECLARATIONS = "real XY; integer JK; boolean IK"
# A symbol printed \# and typed #, in the file's built-in input.
TYPED_HASH = """automaton hashes "a word of a and #, refused at a #"

symbols a
symbols hash = "\\#" typed "#"
alphabet a hash
input a hash a

state s
  IP Begin_input -> IP right, go t

state t
  IP a -> IP right, go t
  IP hash -> output "no hash", KO
  IP End_input -> OK
"""
DEFAULT_BUDGET = 100000  # the page's; the tools' is none

# Puts a text into the editor as an edit, and answers how long it took until the diagram
# drawn has the state named, painted.
EDIT_AND_DRAW = r"""
const [editor, text, name] = arguments;
const done = arguments[arguments.length - 1];
const diagram = document.querySelector('[data-role="diagram"]');
const start = performance.now();
const observer = new MutationObserver(() => {
  if (diagram.querySelector('[data-state="' + name + '"]') !== null) {
    observer.disconnect();
    requestAnimationFrame(() => setTimeout(() => done(performance.now() - start)));
  }
});
observer.observe(diagram, {childList: true, subtree: true});
editor.value = text;
editor.dispatchEvent(new Event("input", {bubbles: true}));
"""

# Clicks Run and answers how long it took until the row shown was painted, and that row.
CLICK_RUN = r"""
const done = arguments[arguments.length - 1];
const start = performance.now();
document.querySelector('[data-role="run"]').click();
requestAnimationFrame(() => setTimeout(() => done({
  ms: performance.now() - start,
  row: document.querySelector('[data-role="row"]').textContent,
  last: document.getElementById("slider").max,
})));
"""


# Clicks the button of a download (its id the argument) with the download caught: whether
# it is a blob, its name and what it would save.
FOLLOW_DOWNLOAD = r"""
const done = arguments[arguments.length - 1];
const button = arguments[0];
const [click, objectURL] = [HTMLAnchorElement.prototype.click, URL.createObjectURL];
let followed = null;
let blob = null;
HTMLAnchorElement.prototype.click = function () { followed = this; };
URL.createObjectURL = (made) => { blob = made; return objectURL(made); };
document.getElementById(button).click();
[HTMLAnchorElement.prototype.click, URL.createObjectURL] = [click, objectURL];
blob.text().then((text) => done([followed.href.startsWith("blob:"), followed.download, text]));
"""


def start_browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium")
    for argument in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--user-data-dir=" + profile, "--window-size=1280,900"):
        options.add_argument(argument)
    # Chromium's sandbox refuses to start as root; otherwise it stays on.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def tool_args(example, stack):
    """The trace tool of an example with its stack as the page gives it: a rule file's
    always, as the page always gives it."""
    if example in RULE_FILES:
        return [TOOLS["2sa"], RULE_FILES[example][0], "--stack", stack]
    if example == ASSIGNMENT:
        return [TOOLS["assignment"]] + ([] if stack is None else ["--declare", stack])
    return [TOOLS["anbncn"]]


def tool_run(example, text, stack, budget=None, more=()):
    """The trace tool on the same texts: its status, standard output and standard error."""
    form = RULE_FILES[example][1] if example in RULE_FILES else (
        "--statement" if example == ASSIGNMENT else "--word")
    args = tool_args(example, stack) + [form, text] + list(more)
    args += [] if budget is None else ["--max-steps", str(budget)]
    done = subprocess.run(args, capture_output=True, check=False)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


# The deep run of bench/run.sh as people write it: the target under 196 other declarations.
DEEP_DECLARATIONS = "real XY; integer " + ", ".join(
    [a + b for a in "ABCDEFGHI" for b in "ABCDEFGHIJKLMNOPQRSTUVW"][:195] + ["JK"])

# name, example, input, stack (None: the built-in one), steps at most, how the run ends
RUNS = [
    ("builtin", ASSIGNMENT, "XY := JK", "real XY; integer JK; boolean IK", None, "normal"),
    ("ko", ASSIGNMENT, "XY := IK", None, None, "ko"),
    ("own_declarations", ASSIGNMENT, "a := b", "real A; integer B", None, "normal"),
    ("overflow", ASSIGNMENT, "Q" * 120, None, None, "error"),
    ("budget", ASSIGNMENT, "XY := JK", None, 50, "budget"),
    ("deep", ASSIGNMENT, "XY := JK", DEEP_DECLARATIONS, None, "normal"),
    ("anbncn", ANBNCN, "aa bb cc", None, None, "ok"),
    ("anbncn_ko", ANBNCN, "aabbbcc", None, None, "ko"),
    ("anbncn_rules", ANBNCN_RULES, "aa bb cc", None, None, "ok"),
    ("anbncn_rules_ko", ANBNCN_RULES, "abbc", None, None, "ko"),
    ("assignment_rules", ASSIGNMENT_RULES, "; X Y := J K ;", None, None, "normal"),
    ("assignment_rules_ko", ASSIGNMENT_RULES, "; X Y := I K ;", None, None, "ko"),
    ("assignment_rules_own_stack", ASSIGNMENT_RULES, "; A := B ;",
     "R_0 \\# A \\beta I_0 \\# B \\beta Z_1", None, "normal"),
]

# name, example, input, stack, the column refused: texts the tools refuse before any row
REFUSED = [
    ("unknown_type", ASSIGNMENT, "XY := JK", "float X", 1),
    ("two_identifiers", ASSIGNMENT, "XY JK", "real XY", 4),
    ("markup", ASSIGNMENT, 'XY := <img src=x onerror="window.injected=1">', None, 7),
    ("not_a_letter", ANBNCN, "aab\u00e9c", None, 4),
    ("rules_word", ANBNCN_RULES, "aab\u00e9c", None, 4),
    # Tokens are refused without their column, which the page still finds.
    ("rules_input_token", ASSIGNMENT_RULES, "; X Y := <b>J</b> ;", None, 10),
    ("rules_stack_token", ASSIGNMENT_RULES, "; X ;", "R_0 \\# X \\beta Q_9", 16),
]

# A rule file of the page's made wrong: what is replaced by what, and whether it runs.
BROKEN_RULES = [
    ("unknown_symbol", "IP a                                  -> IP right",
     "IP q                                  -> IP right", False),
    ("no_automaton", "automaton anbncn", "# automaton anbncn", False),
    ("unreached_state", "state word_1", "state lonely\n  IP a -> OK\n\nstate word_1", True),
]


# A rule file made wrong as it is typed: the shipped file it starts from, what is replaced
# by what. The last character is typed by key, the rest put in at once.
TYPED_RULES = [
    ("one_error", ANBNCN_RULES, "IP a                                  -> IP right",
     "IP q                                  -> IP right"),
    ("a_warning", ANBNCN_RULES, "state word_1", "state lonely\n  IP a -> OK\n\nstate word_1"),
    ("many_problems", ANBNCN_RULES, None, os.path.join(SOURCE, "tests", "rule_files",
                                                      "problems.2sa")),
    ("assignment_broken", ASSIGNMENT_RULES, "state ", "stat "),
    ("nothing_left", ANBNCN_RULES, None, ""),
]

# An automaton that never ends: its input head goes right and left for ever.
# Never comes back to a configuration, so no loop is found: it walks the stack down
# and up and makes it one higher each time, until the budget ends it.
SPIN = """automaton spin
symbols a A B
alphabet a
state start
  always -> push B, go down
state down
  SP Bottom_of_stack -> SP right, go up
  always -> SP left, go down
state up
  SP B -> replace B by A B, go down
  always -> SP right, go up
"""

# name, example, the lines, the stack (None: the page's), steps at most
BATCHES = [
    ("statements", ASSIGNMENT, os.path.join(SOURCE, "tests", "golden", "batch_statements.txt"),
     None, 100000),
    ("own_declarations", ASSIGNMENT, "a := b\r\nb := a\n\n  # none\nXY := \tQ\n",
     "real A; integer B", 100000),
    ("words", ANBNCN, "aabbcc\nabc\n#aab\nab c\na\u00e9b\n\naaabbbccc", None, 100000),
    ("rule_file_words", ANBNCN_RULES, "aabbcc\nabc\n   \nabx\nc\n" + "ab" * 200, None, 50),
    ("rule_file_tokens", ASSIGNMENT_RULES, "; X Y := J K ;\n; X Y := I K ;\n; Q\n; X <b> ;",
     None, 100000),
    ("stack_refused", ASSIGNMENT, "XY := JK", "float X", 100000),
    # More rows than one slice of the page's runs: the slices join into one table.
    ("many_slices", ASSIGNMENT, "XY := JK\nXY := IK\n" * 1500, None, 100000),
]

# The planted mistake of the check: the top counter no longer asked for at the end.
RIGHT_END = "  IP End_input, SP Top_counter          -> OK"
WRONG_END = "  IP End_input                          -> OK"

# name, the checked file's change (None: as shipped), the reference (a page's example or
# own text), words up to length
CHECKS = [
    ("planted_mistake", (RIGHT_END, WRONG_END), ANBNCN_RULES, 8),
    ("itself", None, ANBNCN_RULES, 6),
    ("own_reference", None,
     ("  IP b                                  -> output \"more b than a\", KO",
      "  IP b                                  -> OK"), 5),
    ("empty_word", ("  IP End_input, SP Bottom_of_stack      -> output \"the word is empty\", KO",
                    "  IP End_input, SP Bottom_of_stack      -> OK"), ANBNCN_RULES, 3),
    ("other_symbols", None, ASSIGNMENT_RULES, 4),
    ("reference_never_ends", None, SPIN.replace("symbols a", "symbols a b c").replace(
        "alphabet a", "alphabet a b c"), 2),
    ("too_long", None, ANBNCN_RULES, 99),
    ("too_many", None, ANBNCN_RULES, 40),
]


def plain_link(text):
    """An address with `text` as the page's plain kind of link holds a state."""
    return "#p=j" + base64.urlsafe_b64encode(text.encode()).decode().rstrip("=")


# Addresses no run of the page made: what they hold, and what the notice says is wrong.
DAMAGED_LINKS = [
    ("not_base64", "#p=d!!!!", "characters base64url has not"),
    ("not_deflated", "#p=dAAAAAAAA", ""),
    ("unknown_kind", "#p=xe30", "kind 'x'"),
    ("not_json", plain_link("not json"), ""),
    ("no_example", plain_link("{}"), "names no example"),
    ("unknown_example", plain_link('{"e": "nosuch"}'), "no example of this page: 'nosuch'"),
    ("wrong_type", plain_link('{"e": "anbncn", "t": "5"}'), "field 't'"),
    ("unknown_field", plain_link('{"e": "anbncn", "x": 1}'), "field 'x'"),
    ("an_array", plain_link("[1]"), "no state"),
    ("another_page", "#t=57", "not a playground link"),
]

# A run to come back to: the example, the rule file's change, input, stack, row.
PERMALINKS = [
    ("assignment_ko", ASSIGNMENT, None, "XY := IK", "real XY; integer JK; boolean IK", 57),
    ("anbncn", ANBNCN, None, "aabbcc", None, 5),
    ("edited_rules", ANBNCN_RULES, ("  IP End_input, SP Top_counter          -> OK",
                                    "  IP End_input                          -> OK"),
     "aabbc", None, 7),
    ("own_stack", ASSIGNMENT_RULES, None, "; A := B ;",
     "R_0 \\# A \\beta I_0 \\# B \\beta Z_1", 30),
]

# What people may type anywhere: the field, the text, and whether the run is refused.
BAD_TEXTS = [
    ("program", "\x00\x01\x1b[2J<script>window.injected=1</script>\ufffd" * 50),
    ("program", "state " * 60000),
    ("program", "x" * 300000),
    ("input-text", "\u202e\x00<img src=x onerror=\"window.injected=1\">" * 100),
    ("input-text", "a" * 200000),
    ("stack-text", "\\beta " * 30000),
    ("batch", ("\x00\n" * 1000) + "\ud83d\ude00" * 1000),
    ("reference", "\x00"),
    ("up-to", "-1"),
    ("budget", "1e400"),
]

class Playground(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="playground-browser-")
        cls.browser = start_browser(os.path.join(cls.work, "profile"))
        cls.address = "file://" + os.path.abspath(PAGE)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        shutil.rmtree(cls.work, ignore_errors=True)

    def open(self):
        """The page as a first visit finds it: nothing kept from another test's edits."""
        self.browser.get(self.address)
        self.browser.execute_script("localStorage.clear();")
        self.browser.get("about:blank")
        self.browser.get_log("performance")
        self.browser.get(self.address)

    def role(self, name):
        return self.browser.find_element(By.CSS_SELECTOR, '[data-role="%s"]' % name)

    def ask(self, example, text, stack, budget=None):
        """Types the texts in; no stack is the built-in declarations as people write them,
        or the rule file's stack as the page gives it. Returns the stack for the tool."""
        Select(self.role("examples")).select_by_visible_text(example)
        if example == ASSIGNMENT and stack is None:
            stack = BUILT_IN_DECLARATIONS
        fields = ((self.role("input-text"), text), (self.role("stack-text"), stack),
                  (self.browser.find_element(By.ID, "budget"), budget or DEFAULT_BUDGET))
        for field, value in fields:
            if value is not None:
                self.browser.execute_script("arguments[0].value = arguments[1];", field, value)
        if example in RULE_FILES:
            return self.role("stack-text").get_attribute("value")
        return None if stack == BUILT_IN_DECLARATIONS else stack

    def latest(self):
        return self.browser.execute_script("return window.playground.latest();")

    def assert_console_clean(self):
        errors = [entry for entry in self.browser.get_log("browser")
                  if entry["level"] == "SEVERE"]
        self.assertEqual(errors, [])

    def assert_nothing_loaded(self):
        requests = []
        for entry in self.browser.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                requests.append(message["params"]["request"]["url"])
        # The worker's script is made by the page itself, as a blob of its own text.
        self.assertEqual([url for url in requests if url != self.address and
                          not url.startswith("data:") and not url.startswith("blob:")], [])
        self.assertEqual(self.browser.execute_script(
            "return performance.getEntriesByType('resource').length;"), 0)

    def test_every_row_of_a_run_reads_as_the_tool_prints_it(self):
        self.browser.set_script_timeout(300)
        self.open()
        times = {}
        for name, example, text, stack, budget, ending in RUNS:
            with self.subTest(run=name):
                stack = self.ask(example, text, stack, budget)
                clicked = self.browser.execute_async_script(CLICK_RUN)
                times[name] = clicked["ms"]
                # A run opens at its last row, where its end is shown.
                self.assertEqual(clicked["row"], clicked["last"])
                status, rows, said = tool_run(example, text, stack, budget)
                latest = self.latest()
                self.assertEqual((latest["status"], latest["rows"], latest["said"]),
                                 (status, rows, said))
                printed = rows.split("\n")[:-1]
                ko_row = "\\multicolumn{5}{l}{Error in input: "
                ko = printed.pop()[len(ko_row):-len("}\\\\")] if ending == "ko" else None
                shown = self.browser.execute_script(READ_ALL_ROWS)
                self.assertEqual(shown["texts"], printed)
                self.assertEqual(shown["problems"], [])
                for symbol, glyph in shown["glyphs"].items():
                    self.assertEqual(tuple(glyph), readable(symbol), symbol)
                outputs = [line[:-len(" \\\\")].split(" &")[-1] for line in printed]
                self.assertEqual(shown["codes"][-1], [o for o in outputs if o])
                end = shown["ends"][-1]
                self.assertEqual([e["shown"] for e in shown["ends"]],
                                 [False] * (len(printed) - 1) + [True])
                self.assertEqual(end["kind"], ending)
                if ending == "ko":
                    self.assertEqual(end["exact"], ko)
                if ending == "error":
                    message = said.split("Compiler error: ")[1].rstrip("\n")
                    self.assertEqual((end["exact"], end["text"]),
                                     (message, "Compiler error: " + message))
                if ending == "budget":
                    # What 2sa says, word for word.
                    self.assertEqual([end["text"]], [line for line in said.split("\n")
                                                     if line.startswith("Step budget")])
                name = example.split()[0].replace(".2sa", "")
                self.assertEqual(self.browser.execute_async_script(FOLLOW_DOWNLOAD, "tex"),
                                 [True, name + ".tex", rows])
                # The document, byte for byte as --document writes it, with its messages.
                document = tool_run(example, text, stack, budget, ["--document"])
                self.assertEqual(self.browser.execute_async_script(FOLLOW_DOWNLOAD, "document"),
                                 [True, name + "-document.tex", document[1]])
                self.assertEqual(self.latest()["status"], document[0])
                self.assertFalse(self.role("problems").is_displayed())
        for name, ms in times.items():
            print("click on Run to the last row shown, %s: %.1f ms" % (name, ms), file=sys.stderr)
        self.assert_console_clean()
        self.assert_nothing_loaded()

    def test_the_page_opens_on_the_built_in_run(self):
        self.open()
        built_in = subprocess.run([TOOLS["assignment"]], capture_output=True, check=False)
        self.assertEqual(built_in.returncode, 0)
        printed = built_in.stdout.decode().split("\n")[:-1]
        shown = self.browser.execute_script(READ_ALL_ROWS)
        self.assertEqual(shown["texts"], printed)
        self.assertEqual(self.latest()["rows"], "\n".join(printed) + "\n")
        self.assertTrue(self.role("code").is_displayed())
        self.assertFalse(self.browser.find_element(By.ID, "cut").is_displayed())
        self.assertEqual(self.browser.find_element(
            By.CSS_SELECTOR, 'meta[http-equiv="Content-Security-Policy"]').get_attribute(
                "content"), POLICY)
        # The tools' version, and the viewer's elements of one run as the trace page has them.
        version = subprocess.run([TOOLS["assignment"], "--version"], capture_output=True,
                                 check=True).stdout.decode().split()[-1]
        self.assertEqual(self.browser.find_element(By.CSS_SELECTOR, "h1 span").text,
                         "version " + version)
        with open(os.path.join(SOURCE, "src", "viewer", "run.html"), encoding="utf-8") as file:
            elements = file.read().split("\n", 1)[1]
        with open(PAGE, encoding="utf-8") as file:
            self.assertIn('<div class="run">\n' + elements + "</div>\n", file.read())
        size = os.path.getsize(PAGE)
        print("page size: %d bytes" % size, file=sys.stderr)
        self.assertLessEqual(size, 1500000)
        self.assert_console_clean()
        self.assert_nothing_loaded()

    def test_time_from_run_to_the_last_row_shown(self):
        self.open()
        medians = {}
        for name, stack in (("builtin", BUILT_IN_DECLARATIONS), ("deep", DEEP_DECLARATIONS)):
            self.ask(ASSIGNMENT, "XY := JK", stack)
            times = [self.browser.execute_async_script(CLICK_RUN)["ms"] for _ in range(15)]
            medians[name] = statistics.median(times)
            print("click on Run to the last row shown, %s run, 15 clicks: median %.1f ms, "
                  "max %.1f ms" % (name, medians[name], max(times)), file=sys.stderr)
        # As above: the README has the figure; a run shown seconds after the click fails.
        self.assertLessEqual(medians["builtin"], 1000)
        self.assert_console_clean()

    def test_a_refused_text_is_said_as_the_tool_says_it(self):
        self.open()
        for name, example, text, stack, column in REFUSED:
            with self.subTest(text=name):
                stack = self.ask(example, text, stack)
                self.role("run").click()
                status, rows, said = tool_run(example, text, stack)
                self.assertEqual((status, rows), (64, ""))
                problems = self.role("problems")
                self.assertEqual(problems.text, said.rstrip("\n"))
                if " at column " in said:
                    self.assertEqual(int(said.rsplit(" ", 1)[1]), column)
                self.assertEqual(problems.get_attribute("data-column"), str(column))
                # The caret stands where the problem is, in the field the option reads.
                option = problems.get_attribute("data-option")
                field = "stack-text" if option in ("--declare", "--stack") else "input-text"
                value = self.role(field).get_attribute("value")
                caret = self.browser.execute_script(
                    "return document.activeElement === arguments[0] ?"
                    " arguments[0].selectionStart : -1;", self.role(field))
                self.assertEqual(len(value.encode()[:column - 1].decode()), caret)
                self.assertFalse(self.role("stack").is_displayed())
                self.assertEqual(self.latest()["status"], 64)
        self.assertEqual(self.browser.execute_script(
            "return [document.querySelectorAll('img, b').length, typeof window.injected];"),
            [0, "undefined"])
        self.assert_console_clean()

    def test_a_rule_file_is_read_as_2sa_reads_it(self):
        with open(RULE_FILES[ANBNCN_RULES][0], encoding="utf-8") as file:
            shipped = file.read()
        self.open()
        for name, old, new, runs in BROKEN_RULES:
            with self.subTest(rules=name):
                self.assertIn(old, shipped)
                rules = shipped.replace(old, new, 1)
                Select(self.role("examples")).select_by_visible_text(ANBNCN_RULES)
                self.browser.execute_script("arguments[0].value = arguments[1];",
                                            self.role("program"), rules)
                self.role("run").click()
                # The file saved is the file as edited, whether it runs or not.
                self.assertEqual(self.browser.execute_async_script(FOLLOW_DOWNLOAD, "rules-file"),
                                 [True, "anbncn.2sa", rules])
                # 2sa names the file as the page does.
                folder = tempfile.mkdtemp(dir=self.work)
                with open(os.path.join(folder, "rules.2sa"), "w", encoding="utf-8") as file:
                    file.write(rules)
                checked = subprocess.run([TOOLS["2sa"], "--check", "rules.2sa"], cwd=folder,
                                         capture_output=True, check=False)
                problems = checked.stderr.decode()
                self.assertNotEqual(problems, "")
                self.assertEqual(self.role("problems").text, problems.rstrip("\n"))
                latest = self.latest()
                if runs:
                    self.assertEqual(checked.returncode, 0)
                    ran = subprocess.run([TOOLS["2sa"], "rules.2sa", "--stack", ""], cwd=folder,
                                         capture_output=True, check=False)
                    self.assertEqual((latest["status"], latest["rows"], latest["said"]),
                                     (ran.returncode, ran.stdout.decode(), ran.stderr.decode()))
                    self.assertTrue(self.role("stack").is_displayed())
                else:
                    self.assertEqual((checked.returncode, latest["status"], latest["rows"]),
                                     (65, 65, ""))
                    self.assertFalse(self.role("stack").is_displayed())
        # The edit kept over another example, then the shipped file again: its built-in
        # word, and no problem.
        Select(self.role("examples")).select_by_visible_text(ASSIGNMENT)
        self.assertFalse(self.browser.find_element(By.ID, "rules-file").is_displayed())
        Select(self.role("examples")).select_by_visible_text(ANBNCN_RULES)
        self.assertEqual(self.role("program").get_attribute("value"), rules)
        self.assertEqual(self.role("rules-name").text, "my rule file (from anbncn.2sa)")
        self.role("reset").click()
        self.assertEqual(self.role("program").get_attribute("value"), shipped)
        self.assertEqual(self.role("rules-name").text, "anbncn.2sa")
        self.assertEqual(self.role("input-text").get_attribute("value"), "aaabbbccc")
        self.role("run").click()
        self.assertFalse(self.role("problems").is_displayed())
        self.assertEqual(self.role("row").text, "13")
        self.assert_console_clean()

    def test_the_viewer_shows_a_trace_page_as_the_page_itself_does(self):
        """The playground and the --html page carry viewer.js as it is; its show() in place of
        the page's own start: the same rows, marks and end."""
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src",
                               "viewer", "viewer.js"), encoding="utf-8") as file:
            viewer = file.read()
        with open(PAGE, encoding="utf-8") as file:
            self.assertIn(viewer, file.read())
        caller = ("<script>\n" + viewer + "</script>\n<script>\n\"use strict\";\n"
                  "if (window.traceData && window.traceData.complete === true) {\n"
                  "  document.getElementById(\"cut\").hidden = true;\n"
                  "  traceViewer.show(window.traceData, {address: true});\n}\n</script>")
        for name, tool, args in (("ko", "assignment", ["--statement", "XY := IK"]),
                                 ("overflow", "assignment", ["--input", "; X Y"]),
                                 ("budget", "assignment", ["--max-steps", "40"]),
                                 ("markup", "markup", [])):
            with self.subTest(run=name):
                page = subprocess.run([TOOLS[tool], "--html"] + args,
                                      capture_output=True, check=False).stdout.decode()
                self.assertIn(viewer, page)
                # The page's own script is its last element.
                start = page.rindex("<script>")
                end = page.index("</script>", start) + len("</script>")
                shown = []
                for kind, text in (("own", page), ("shared", page[:start] + caller + page[end:])):
                    path = os.path.join(self.work, "%s_%s.html" % (name, kind))
                    with open(path, "w", encoding="utf-8") as file:
                        file.write(text)
                    self.browser.get("about:blank")
                    self.browser.get("file://" + path + "#t=3")
                    result = self.browser.execute_script(READ_ALL_ROWS)
                    shown.append((result, self.browser.current_url.rsplit("#", 1)[1]))
                self.assertEqual(shown[0], shown[1])
                self.assertEqual(shown[1][0]["problems"], [])
                self.assertEqual(self.browser.execute_script(
                    "return [document.querySelectorAll('b, i, img').length,"
                    " typeof window.injected];"), [0, "undefined"])
        self.assert_console_clean()

    def test_examples_keys_and_buttons(self):
        browser = self.browser
        self.open()
        self.assertTrue(self.role("stack-text").is_displayed())
        Select(self.role("examples")).select_by_visible_text(ANBNCN)
        self.assertFalse(self.role("stack-text").is_displayed())
        self.assertEqual(self.role("input-text").get_attribute("value"), "aaabbbccc")
        self.role("run").click()
        row = lambda: self.role("row").text  # noqa: E731
        self.assertEqual(row(), "13")
        # Keys typed into a field are the field's; elsewhere they step.
        self.role("input-text").send_keys(Keys.ARROW_LEFT, Keys.HOME)
        self.assertEqual(row(), "13")
        browser.execute_script("document.activeElement.blur();")
        body = browser.find_element(By.TAG_NAME, "body")
        for key, shown in ((Keys.ARROW_LEFT, "12"), (Keys.HOME, "0"), (Keys.ARROW_RIGHT, "1"),
                           (Keys.END, "13")):
            body.send_keys(key)
            self.assertEqual(row(), shown)
        for button, shown in (("first", "0"), ("next", "1"), ("last", "13"), ("previous", "12")):
            browser.find_element(By.ID, button).click()
            self.assertEqual(row(), shown)
        field = browser.find_element(By.ID, "field")
        field.clear()
        field.send_keys("5", Keys.ENTER)
        self.assertEqual(row(), "5")
        self.assertEqual(browser.execute_script("return window.playground.state();"),
                         {"example": "anbncn", "rules": None, "input": "aaabbbccc", "stack": None,
                          "row": 5})
        # The hook a permalink will use brings back a run at a row.
        self.assertTrue(browser.execute_script(
            "return window.playground.restore({example: 'assignment', input: 'XY := IK',"
            " stack: 'real XY; integer JK; boolean IK', row: 57});"))
        self.assertEqual(row(), "57")
        shown = browser.execute_script(READ_ROW + "return readRow().text;")
        printed = tool_run(ASSIGNMENT, "XY := IK", None)[1].split("\n")
        self.assertEqual(shown, printed[57])
        self.assert_console_clean()

    # ---- What the page makes of a rule file as it is typed, many inputs, a check -------

    def shipped(self, example):
        with open(RULE_FILES[example][0], encoding="utf-8") as file:
            return file.read()

    def put_value(self, element, value):
        self.browser.execute_script("arguments[0].value = arguments[1];", element, value)

    def wait(self, condition, seconds=10):
        return WebDriverWait(self.browser, seconds).until(lambda _: condition())

    def folder_with(self, files):
        folder = tempfile.mkdtemp(dir=self.work)
        for name, text in files.items():
            with open(os.path.join(folder, name), "w", encoding="utf-8", newline="") as file:
                file.write(text)
        return folder

    def test_ready_soon_after_it_loads(self):
        """From the start of its load to data-ready, and to the first diagram drawn (Graphviz
        read and compiled after the page is ready), in seven loads."""
        watch = self.browser.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {
            "source": "new MutationObserver((_, o) => {"
                      " if (window.readyAt === undefined && document.body?.dataset.ready ==="
                      " 'true') { window.readyAt = performance.now(); }"
                      " if (document.querySelector('[data-role=diagram] svg') !== null) {"
                      " window.drawnAt = performance.now(); o.disconnect(); } })"
                      ".observe(document, {attributes: true, childList: true, subtree: true});"})
        try:
            ready, drawn = [], []
            for _ in range(7):
                self.open()
                self.wait(lambda: self.browser.execute_script("return window.drawnAt;"))
                ready.append(self.browser.execute_script("return window.readyAt;"))
                drawn.append(self.browser.execute_script("return window.drawnAt;"))
        finally:
            self.browser.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", watch)
        print("load to ready, 7 loads: median %.1f ms, max %.1f ms; to the diagram drawn:"
              " median %.1f ms, max %.1f ms" % (statistics.median(ready), max(ready),
                                                statistics.median(drawn), max(drawn)),
              file=sys.stderr)
        # The figures are the README's, measured; a test run shares the machine, so it
        # holds them only to a bound far above, which a page that waits for Graphviz
        # before it is ready, or draws late by seconds, still fails.
        self.assertLessEqual(statistics.median(ready), 1000)
        self.assertLessEqual(statistics.median(drawn), 3000)
        self.assert_console_clean()

    def test_the_diagram_follows_the_file_and_the_rows(self):
        """Redrawn as the file is edited, soon; greyed while it has problems; a click on a
        state or an edge puts the caret on its line; lit as the rows are stepped."""
        self.open()
        Select(self.role("examples")).select_by_visible_text(ASSIGNMENT_RULES)
        shipped = self.shipped(ASSIGNMENT_RULES)
        nodes = lambda: self.browser.execute_script(  # noqa: E731
            "return [...document.querySelectorAll('[data-role=diagram] [data-state]')]"
            ".map((n) => n.dataset.state);")
        states = re.findall(r"^state (\S+)", shipped, re.M)
        self.wait(lambda: sorted(nodes()) == sorted(states + ["KO", "return"]))
        editor = self.role("program")
        times = []
        for n in range(1, 11):
            text = shipped + "".join("\nstate extra_%d\n  always -> go assignment_1\n" % k
                                     for k in range(1, n + 1))
            times.append(self.browser.execute_async_script(EDIT_AND_DRAW, editor, text,
                                                           "extra_%d" % n))
        print("edit to the diagram of assignment.2sa drawn, 10 edits: median %.1f ms, max %.1f ms"
              % (statistics.median(times), max(times)), file=sys.stderr)
        # As above: the README has the figure; a redraw that takes seconds fails.
        self.assertLessEqual(statistics.median(times), 2000)
        diagram = self.role("diagram")
        self.assertIsNone(diagram.get_attribute("data-stale"))
        # A problem leaves the last good diagram, greyed, until it is put right.
        good = nodes()
        broken = text + "state broken\n  IP -> nowhere\n"
        self.put_value(editor, broken[:-1])
        editor.send_keys(Keys.END, broken[-1])
        self.wait(lambda: diagram.get_attribute("data-stale") == "true")
        self.assertEqual(nodes(), good)
        self.put_value(editor, shipped[:-1])
        editor.send_keys(Keys.END, shipped[-1])
        self.wait(lambda: sorted(nodes()) == sorted(states + ["KO", "return"]))
        self.assertIsNone(diagram.get_attribute("data-stale"))
        # A click on a state, then on an edge, puts the caret at the start of its line.
        lines = shipped.split("\n")
        start_of = lambda line: sum(len(t) + 1 for t in lines[:line - 1])  # noqa: E731
        caret = ("return document.activeElement === arguments[0] ?"
                 " arguments[0].selectionStart : -1;")
        click = ("arguments[0].dispatchEvent(new MouseEvent('click', {bubbles: true}));")
        node = diagram.find_element(By.CSS_SELECTOR, '[data-state="look_up_idf_2"] path')
        self.browser.execute_script(click, node)
        self.assertEqual(self.browser.execute_script(caret, editor),
                         start_of(lines.index("state look_up_idf_2") + 1))
        edge = diagram.find_element(By.CSS_SELECTOR, '[data-from="look_up_idf_2"]')
        first = int(edge.get_attribute("data-lines").split()[0])
        self.browser.execute_script(click, edge.find_element(By.CSS_SELECTOR, "path"))
        self.assertEqual(self.browser.execute_script(caret, editor), start_of(first))
        self.assertIn("->", lines[first - 1])
        # Run, the lit state and rule follow the rows.
        self.role("run").click()
        rows = self.browser.execute_script(READ_LIT)
        self.assertGreater(len(rows), 10)
        for t, row in enumerate(rows):
            lit = row["diagrams"][0]
            state = row["states"][0][1]
            self.assertEqual(lit["nodes"], [state] if state else [], t)
            if row["rule"] is not None:
                self.assertEqual(len(lit["edges"]), 1, t)
                self.assertIn(row["rule"], lit["edges"][0][2].split(), t)
        # A program with no rule text: its states and the steps of its run.
        Select(self.role("examples")).select_by_visible_text(ANBNCN)
        self.role("run").click()
        self.wait(lambda: sorted(nodes()) == sorted(
            ["word_1", "count_a_1", "count_b_1", "count_c_1", "OK"]))
        self.assert_console_clean()
        self.assert_nothing_loaded()

    def test_the_rule_file_has_its_line_numbers(self):
        """Beside the editor, one number a line, as the problems name them."""
        self.open()
        Select(self.role("examples")).select_by_visible_text(ANBNCN_RULES)
        numbers = ("return [...document.querySelectorAll('[data-role=gutter] [data-line]')]"
                   ".map((e) => [e.dataset.line, e.textContent]);")
        lines = self.shipped(ANBNCN_RULES).count("\n") + 1
        self.assertEqual(self.browser.execute_script(numbers),
                         [[str(n), str(n)] for n in range(1, lines + 1)])
        self.role("program").send_keys(Keys.CONTROL, "a")
        self.role("program").send_keys("automaton a\nstate s\n  always -> OK")
        self.assertEqual(self.browser.execute_script(numbers),
                         [["1", "1"], ["2", "2"], ["3", "3"]])
        self.assert_console_clean()

    def test_problems_appear_as_the_rule_file_is_typed(self):
        self.open()
        header = re.compile(r"^rules\.2sa:(?:([0-9]+):([0-9]+):)? (?:error|warning): ")
        read_problems = ("return [...arguments[0].children].map((e) => [e.dataset.line ?? null,"
                         " e.dataset.column ?? null, e.textContent]);")
        for name, example, old, new in TYPED_RULES:
            with self.subTest(rules=name):
                Select(self.role("examples")).select_by_visible_text(example)
                shipped = self.shipped(example)
                if old is not None:
                    self.assertIn(old, shipped)
                    rules = shipped.replace(old, new, 1)
                elif new:
                    with open(new, encoding="utf-8") as file:
                        rules = file.read()
                else:
                    rules = ""
                row = self.role("row").text
                editor = self.role("program")
                # All but the end at once, the end typed as people type.
                self.put_value(editor, rules[:-1] if rules else "x")
                editor.send_keys(Keys.END if not rules else rules[-1])
                if not rules:
                    editor.send_keys(Keys.CONTROL, "a")
                    editor.send_keys(Keys.BACKSPACE)
                folder = self.folder_with({"rules.2sa": rules})
                checked = subprocess.run([TOOLS["2sa"], "--check", "rules.2sa"], cwd=folder,
                                         capture_output=True, check=False)
                said = checked.stderr.decode()
                self.assertNotEqual(said, "")
                problems = self.role("problems")
                self.wait(lambda: problems.is_displayed() and "\n".join(  # noqa: B023
                    p[2] for p in self.browser.execute_script(read_problems, problems))
                    == said.rstrip("\n"))  # noqa: B023
                # One element for each problem, at its line, with 2sa's words for it.
                blocks = []
                for line in said.rstrip("\n").split("\n"):
                    at = header.match(line)
                    if at:
                        blocks.append([at.group(1), at.group(2), line])
                    else:
                        blocks[-1][2] += "\n" + line
                shown = self.browser.execute_script(read_problems, problems)
                self.assertEqual(shown, blocks)
                self.assertGreaterEqual(len(shown), 1)
                # No run was made for it: the row shown stays.
                self.assertEqual(self.role("row").text, row)
                # A click on a problem at a line puts the caret at its line and column.
                at_lines = [block for block in blocks if block[0] is not None]
                if at_lines:
                    problems.find_element(By.CSS_SELECTOR, "[data-line]").click()
                    line, column = int(at_lines[0][0]), int(at_lines[0][1])
                    lines = rules.split("\n")
                    at = sum(len(text) + 1 for text in lines[:line - 1])
                    at += len(lines[line - 1].encode()[:column - 1].decode(errors="ignore"))
                    caret = self.browser.execute_script(
                        "return document.activeElement === arguments[0] ?"
                        " arguments[0].selectionStart : -1;", editor)
                    self.assertEqual(caret, at)
                # Put right again, the problems go.
                self.put_value(editor, shipped[:-1])
                editor.send_keys(Keys.END, shipped[-1])
                self.wait(lambda: not problems.is_displayed())
                self.assertEqual(editor.get_attribute("value"), shipped)
        self.assert_console_clean()
        self.assert_nothing_loaded()

    def test_many_inputs_give_what_batch_tsv_gives(self):
        self.open()
        for name, example, lines, stack, budget in BATCHES:
            with self.subTest(batch=name):
                if os.path.exists(lines):
                    with open(lines, encoding="utf-8", newline="") as file:
                        lines = file.read()
                stack = self.ask(example, "", stack, budget)
                self.put_value(self.role("batch"), lines)
                self.browser.find_element(By.ID, "batch-run").click()
                self.wait(lambda: self.browser.find_element(By.ID, "batch-run").is_enabled())
                # The text as the page holds it: a text area keeps no CR.
                held = self.role("batch").get_attribute("value")
                path = os.path.join(self.work, name + ".txt")
                with open(path, "w", encoding="utf-8", newline="") as file:
                    file.write(held)
                args = tool_args(example, stack) + ["--batch", path, "--max-steps", str(budget)]
                tsv = subprocess.run(args + ["--tsv"], capture_output=True, check=False)
                table = subprocess.run(args, capture_output=True, check=False)
                said = self.browser.find_element(By.ID, "batch-said")
                page = self.browser.execute_script("return window.playground.batch();")
                if tsv.returncode == 64:
                    self.assertIsNone(page)
                    # A refused stack as the tool says it; no --batch for tokens, in its
                    # first line.
                    refused = tsv.stderr.decode().rstrip("\n")
                    if "unknown option '--batch'" in refused:
                        refused = refused.split("\n")[0] + (
                            " (a rule file takes many inputs when each input symbol is one"
                            " character)")
                    self.assertEqual(said.text, refused)
                    continue
                self.assertEqual((page["status"], page["tsv"]),
                                 (tsv.returncode, tsv.stdout.decode()))
                self.assertEqual(page["counts"], table.stdout.decode().split("\n")[-2] + "\n")
                self.assertEqual(said.text, page["counts"].rstrip("\n"))
                # The table shows every line's fields as the tool writes them.
                cells = self.browser.execute_script(
                    "return [...document.querySelectorAll('#batch-table tbody tr')].map((r) =>"
                    " [...r.cells].map((c) => c.textContent).join('\t'));")
                self.assertEqual(cells, tsv.stdout.decode().split("\n")[1:-1])
                self.assertEqual(self.browser.find_element(By.ID, "batch-table").is_displayed(),
                                 len(cells) > 0)
        self.assert_console_clean()
        self.assert_nothing_loaded()

    def check(self, rules, reference, up_to):
        """Checks `rules` (anbncn.2sa's example) against a page's example or a text of
        one's own; answers the reference's name and text."""
        Select(self.role("examples")).select_by_visible_text(ANBNCN_RULES)
        self.put_value(self.role("program"), rules)
        if reference in RULE_FILES:
            reference_name, reference_text = reference.split()[0], self.shipped(reference)
            Select(self.role("against")).select_by_visible_text(reference_name)
        else:
            reference_name, reference_text = "reference.2sa", reference
            Select(self.role("against")).select_by_visible_text("a rule file of my own (below)")
            self.put_value(self.role("reference"), reference_text)
        self.put_value(self.role("up-to"), str(up_to))
        self.role("check").click()
        verdict = self.role("verdict")
        self.wait(lambda: self.role("check").is_enabled() and verdict.text != "" and
                  not verdict.text.startswith("Checked "), 60)
        return reference_name, reference_text

    def test_a_check_gives_the_report_of_against(self):
        self.open()
        shipped = self.shipped(ANBNCN_RULES)
        for name, change, reference, up_to in CHECKS:
            with self.subTest(check=name):
                if change is not None:
                    self.assertIn(change[0], shipped)
                rules = shipped if change is None else shipped.replace(*change)
                if isinstance(reference, tuple):
                    self.assertIn(reference[0], shipped)
                    reference = shipped.replace(*reference)
                reference_name, reference_text = self.check(rules, reference, up_to)
                folder = self.folder_with({"rules.2sa": rules, reference_name: reference_text})
                done = subprocess.run(
                    [TOOLS["2sa"], "rules.2sa", "--against", reference_name, "--up-to", str(up_to),
                     "--max-steps", str(DEFAULT_BUDGET)],
                    cwd=folder, capture_output=True, check=False)
                verdict = self.role("verdict").text
                checked = self.browser.execute_script("return window.playground.check();")
                if name == "too_many":
                    # The page takes fewer words at once than the command line.
                    self.assertIn("the page checks at most 1000000 words at once", verdict)
                    self.assertIsNone(checked)
                    continue
                if done.returncode not in (0, 1):
                    self.assertEqual(verdict, done.stderr.decode().rstrip("\n"))
                    self.assertIsNone(checked)
                    continue
                self.assertEqual((checked["status"], checked["report"]),
                                 (done.returncode, done.stdout.decode()))
                self.assertEqual(verdict, done.stdout.decode().rstrip("\n"))
                first = checked["summary"]["first"]
                self.assertEqual(self.browser.find_element(By.ID, "first-label").is_displayed(),
                                 first is not None)
                if first is not None:
                    self.assertEqual(self.role("counterexample").text,
                                     first or "the empty word")
                    self.assertIn("first disagreement: " + (first or "the empty word") + "\n",
                                  done.stdout.decode())
                if name == "planted_mistake":
                    print("check of %d words up to length %d: %.1f ms" % (
                        checked["summary"]["checked"], up_to, checked["ms"]), file=sys.stderr)
                    self.assertEqual(checked["summary"]["checked"], 9841)
                    self.assertLessEqual(checked["ms"], 3000)
                    self.assert_both_runs_open(rules, reference_text, first)
                    # The command line as a student types it gives the same word and counts.
                    student = os.path.join(folder, "student.2sa")
                    shutil.copy(os.path.join(folder, "rules.2sa"), student)
                    typed = subprocess.run([TOOLS["2sa"], student, "--against",
                                            "examples/anbncn/anbncn.2sa"],
                                           cwd=SOURCE, capture_output=True, check=False)
                    self.assertEqual(typed.returncode, 1)
                    self.assertIn("first disagreement: aabbc\n", typed.stdout.decode())
                    self.assertEqual(typed.stdout.decode().replace(student, "rules.2sa").replace(
                        "examples/anbncn/anbncn.2sa", "anbncn.2sa"), checked["report"])
        self.assert_console_clean()
        self.assert_nothing_loaded()

    def test_a_symbol_typed_with_another_character_is_typed_so_everywhere(self):
        """A symbol printed \\# and typed # is typed # in the word field the file's input
        gives, in the batch and in the words a check names, as 2sa takes and names them."""
        rules = TYPED_HASH
        reference = TYPED_HASH.replace('IP hash -> output "no hash", KO',
                                       "IP hash -> IP right, go t")
        folder = self.folder_with({"rules.2sa": rules, "reference.2sa": reference,
                                   "lines.txt": "a#\naa\n#a\n"})
        tool = lambda *args: subprocess.run([TOOLS["2sa"], "rules.2sa", *args], cwd=folder,
                                            capture_output=True, check=False)
        self.open()
        Select(self.role("examples")).select_by_visible_text(ANBNCN_RULES)
        self.put_value(self.role("program"), rules)
        self.role("run").click()
        self.wait(lambda: self.latest() is not None and self.latest()["rows"] is not None)
        self.assertEqual(self.role("input-text").get_attribute("value"), "a#a")
        self.assertEqual(self.latest()["rows"], tool("--word", "a#a").stdout.decode())
        # The batch.
        self.put_value(self.role("batch"), "a#\naa\n#a\n")
        self.browser.find_element(By.ID, "batch-run").click()
        self.wait(lambda: self.browser.find_element(By.ID, "batch-run").is_enabled())
        tsv = tool("--batch", "lines.txt", "--tsv", "--max-steps", str(DEFAULT_BUDGET))
        page = self.browser.execute_script("return window.playground.batch();")
        self.assertEqual((page["status"], page["tsv"]), (tsv.returncode, tsv.stdout.decode()))
        # The check's words.
        self.check(rules, reference, 2)
        done = tool("--against", "reference.2sa", "--up-to", "2",
                    "--max-steps", str(DEFAULT_BUDGET))
        checked = self.browser.execute_script("return window.playground.check();")
        self.assertEqual((checked["status"], checked["report"]),
                         (done.returncode, done.stdout.decode()))
        self.assertEqual(checked["summary"]["first"], "#")
        self.assert_both_runs_open(rules, reference, "#", "reference.2sa")
        self.assert_console_clean()

    def assert_both_runs_open(self, rules, reference_text, word, reference_name="anbncn.2sa"):
        """The first disagreement's two runs side by side in the viewer's pair, in place of
        the single run: each column every row its tool prints, stepped together."""
        folder = self.folder_with({"rules.2sa": rules, "reference.2sa": reference_text})
        runs = [subprocess.run([TOOLS["2sa"], name, "--word", word], cwd=folder,
                               capture_output=True, check=False).stdout.decode()
                for name in ("rules.2sa", "reference.2sa")]
        self.role("counterexample").click()
        self.assertTrue(self.browser.find_element(By.ID, "pair").is_displayed())
        self.assertFalse(self.browser.find_element(
            By.CSS_SELECTOR, ".run .configuration").is_displayed())
        shown = self.browser.execute_script(READ_PAIR)
        for i, printed in enumerate(runs):
            rows = [r for r in printed.split("\n")[:-1] if r.startswith("$t_{")]
            texts = [step["columns"][i]["text"] for step in shown]
            # A shorter run stays on its last row while the other goes on.
            self.assertEqual([t for k, t in enumerate(texts) if k == 0 or t != texts[k - 1]],
                             rows, i)
        self.assertEqual([c["title"] for c in shown[0]["columns"]],
                         ["rules.2sa on " + word, reference_name + " on " + word])
        self.assertEqual(self.role("input-text").get_attribute("value"), word)

    def test_a_long_check_or_batch_leaves_the_page_live(self):
        """Words or lines whose runs spend their budget take seconds, in slices between
        which the page answers; a run waits for them, and what they give is whole."""
        self.open()
        spin = SPIN.replace("symbols a", "symbols a b c").replace("alphabet a", "alphabet a b c")
        Select(self.role("examples")).select_by_visible_text(ANBNCN_RULES)
        self.put_value(self.role("program"), self.shipped(ANBNCN_RULES))
        Select(self.role("against")).select_by_visible_text("a rule file of my own (below)")
        self.put_value(self.role("reference"), spin)
        self.put_value(self.role("up-to"), "5")
        self.role("check").click()
        verdict = self.role("verdict")
        self.wait(lambda: verdict.text.startswith("Checked "))
        self.assertFalse(self.role("check").is_enabled())
        self.browser.execute_script("document.querySelector('[data-role=run]').click();")
        self.assertEqual(self.role("problems").text,
                         "A check is running; run again when it is done, or Stop it.")
        self.wait(lambda: self.role("check").is_enabled(), 120)
        folder = self.folder_with({"rules.2sa": self.shipped(ANBNCN_RULES),
                                   "reference.2sa": spin})
        done = subprocess.run([TOOLS["2sa"], "rules.2sa", "--against", "reference.2sa", "--up-to",
                               "5", "--max-steps", str(DEFAULT_BUDGET)], cwd=folder,
                              capture_output=True, check=False)
        checked = self.browser.execute_script("return window.playground.check();")
        self.assertEqual(checked["report"], done.stdout.decode())
        print("check of 364 words, each reference run spending 100000 steps: %.0f ms"
              % checked["ms"], file=sys.stderr)
        # Stopped halfway, it says how far it came, and the page is free again.
        self.role("check").click()
        self.wait(lambda: verdict.text.startswith("Checked "))
        stop = self.role("stop")
        self.assertTrue(stop.is_displayed())
        # Clicked as a script does: WebDriver's own click on it fails as "not
        # interactable" here, the button shown and enabled.
        self.browser.execute_script("arguments[0].click();", stop)
        self.wait(lambda: self.role("check").is_enabled())
        self.assertRegex(verdict.text, r"^Stopped after [0-9]+ of 364 words\.$")
        self.assertIsNone(self.browser.execute_script("return window.playground.check();"))
        self.assertFalse(stop.is_displayed())
        # The batch in slices, likewise.
        self.put_value(self.role("batch"), "aabbcc\n" * 18000)
        said = self.browser.find_element(By.ID, "batch-said")
        self.browser.execute_script(
            "window.seen = []; new MutationObserver(() => seen.push(arguments[0].textContent))"
            ".observe(arguments[0], {childList: true, characterData: true, subtree: true});",
            said)
        self.browser.find_element(By.ID, "batch-run").click()
        self.wait(lambda: self.browser.find_element(By.ID, "batch-run").is_enabled(), 120)
        # The page was given back between slices, and said so.
        self.assertIn("Running...", self.browser.execute_script("return window.seen;"))
        self.assertEqual(said.text, "18000 inputs: 18000 accepted, 0 rejected, 0 compiler errors,"
                         " 0 unreadable")
        self.assert_console_clean()
        self.assert_nothing_loaded()

    # ---- The address --------------------------------------------------------------

    def wait_ready(self, browser):
        WebDriverWait(browser, 10).until(
            lambda _: browser.execute_script("return document.body.dataset.ready === 'true';"))

    def test_a_permalink_opens_the_same_in_a_new_browser(self):
        self.open()
        other = start_browser(os.path.join(self.work, "other-profile"))
        try:
            for name, example, change, text, stack, row in PERMALINKS:
                with self.subTest(link=name):
                    self.ask(example, text, stack)
                    if change is not None:
                        self.put_value(self.role("program"),
                                       self.shipped(example).replace(*change))
                    self.role("run").click()
                    field = self.browser.find_element(By.ID, "field")
                    field.clear()
                    field.send_keys(str(row), Keys.ENTER)
                    self.assertEqual(self.role("row").text, str(row))
                    decoded = ("const done = arguments[arguments.length - 1];"
                               "permalink.decode(location.hash).then((s) => done(s.t),"
                               " () => done(null));")
                    self.wait(lambda: self.browser.execute_async_script(decoded) == row)
                    address = self.browser.current_url
                    state = self.browser.execute_script("return window.playground.state();")
                    shown = self.browser.execute_script(READ_ROW + "return readRow().text;")
                    print("permalink of %s: %d characters" % (name, len(address.split("#")[1])),
                          file=sys.stderr)
                    other.get("about:blank")
                    other.get(address)
                    self.wait_ready(other)
                    self.assertEqual(other.execute_script("return window.playground.state();"),
                                     state)
                    self.assertEqual(other.execute_script(READ_ROW + "return readRow().text;"),
                                     shown)
                    self.assertFalse(other.find_element(
                        By.CSS_SELECTOR, '[data-role="notice"]').is_displayed())
                    # The address typed in again on the open page brings the row back.
                    other.find_element(By.ID, "first").click()
                    WebDriverWait(other, 10).until(lambda _: other.current_url != address)
                    other.execute_script("location.hash = arguments[0];",
                                         "#" + address.split("#", 1)[1])
                    WebDriverWait(other, 10).until(lambda _: other.execute_script(
                        READ_ROW + "return readRow().text;") == shown)  # noqa: B023
                    self.assertEqual(other.current_url, address)
            built_in = subprocess.run([TOOLS["assignment"]], capture_output=True, check=False)
            for name, address, wrong in DAMAGED_LINKS:
                with self.subTest(link=name):
                    other.get("about:blank")
                    other.get(self.address + address)
                    self.wait_ready(other)
                    notice = other.find_element(By.CSS_SELECTOR, '[data-role="notice"]')
                    self.assertTrue(notice.is_displayed())
                    self.assertTrue(notice.text.startswith(
                        "This link is damaged, so the default example is shown instead: "))
                    self.assertIn(wrong, notice.text)
                    # Said in the page's own words, never the browser's.
                    self.assertNotIn("Failed to execute", notice.text)
                    self.assertEqual(other.execute_script(READ_ALL_ROWS)["texts"],
                                     built_in.stdout.decode().split("\n")[:-1])
                    self.assertEqual(other.execute_script("return window.playground.state();")
                                     ["example"], "assignment")
            errors = [e for e in other.get_log("browser") if e["level"] == "SEVERE"]
            self.assertEqual(errors, [])
        finally:
            other.quit()
        self.assert_console_clean()

    # ---- A place to work -------------------------------------------------------------

    def size(self, browser, width, height, phone):
        """The viewport as a desk's screen or a phone's, touch and all on the phone."""
        browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 1, "mobile": phone})
        browser.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": phone})

    def unsize(self, browser):
        browser.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
        browser.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": False})

    def in_view(self):
        """Whether the page scrolls sideways, and where the step bar and the row shown
        stand against the viewport."""
        return self.browser.execute_script("""
            const box = (e) => { const b = e.getBoundingClientRect();
                                 return [b.left, b.top, b.right, b.bottom]; };
            const rows = [...document.querySelectorAll('[data-role=row]')]
                .filter((e) => e.closest('[hidden]') === null);
            const bar = box(document.querySelector('[data-role=step-bar]'));
            // Within a pixel: a sticky bar may stand at a fraction above the top.
            const inside = (b) => b[0] > -1 && b[1] > -1 && b[2] < innerWidth + 1 &&
                                  b[3] < innerHeight + 1;
            // A row hidden under the fixed bar is not seen.
            const seen = (b) => inside(b) && (b[3] <= bar[1] || b[1] >= bar[3]);
            return {sideways: document.documentElement.scrollWidth >
                              document.documentElement.clientWidth,
                    box: bar, bar: inside(bar), rows: rows.length > 0 && rows.every((r) => seen(box(r))),
                    keys: getComputedStyle(document.querySelector('.keys')).display !== 'none',
                    lines: ['stack', 'input'].map((name) => new Set(
                        [...document.querySelector('[data-role=' + name + ']').children]
                        .map((c) => Math.round(c.getBoundingClientRect().top))).size)};""")

    def tap(self, element):
        """A click as a hand makes it: the element brought out from under the fixed step
        bar first."""
        self.browser.execute_script("arguments[0].scrollIntoView({block: 'center'});", element)
        element.click()

    def test_the_layout_at_a_desk_and_on_a_phone(self):
        """At both sizes the step bar and the row shown are in view after Run and after a
        counterexample opens, the page never scrolls sideways, and the pair steps with
        the buttons where the single run was."""
        wrong = self.shipped(ANBNCN_RULES).replace(RIGHT_END, WRONG_END)
        folder = self.folder_with({"rules.2sa": wrong,
                                   "anbncn.2sa": self.shipped(ANBNCN_RULES)})
        printed = [subprocess.run([TOOLS["2sa"], name, "--word", "aabbc"], cwd=folder,
                                  capture_output=True, check=False).stdout.decode()
                   .split("\n")[:-1] for name in ("rules.2sa", "anbncn.2sa")]
        # What the pair page of 2sa says differs first.
        pair_page = subprocess.run([TOOLS["2sa"], "rules.2sa", "--against", "anbncn.2sa",
                                    "--html"], cwd=folder, capture_output=True,
                                   check=False).stdout.decode()
        sentence = json.loads(re.search(r"\ndifference: (\".*\"),\n", pair_page).group(1))
        try:
            for name, width, height, phone in (("desk", 1400, 1000, False),
                                               ("phone", 390, 844, True)):
                with self.subTest(size=name):
                    self.size(self.browser, width, height, phone)
                    self.open()
                    Select(self.role("examples")).select_by_visible_text(ANBNCN_RULES)
                    self.put_value(self.role("program"), wrong)
                    self.role("run").click()
                    seen = self.in_view()
                    self.assertEqual((seen["sideways"], seen["bar"], seen["rows"]),
                                     (False, True, True), seen)
                    # No code panel for an automaton that emits none.
                    self.assertFalse(self.role("code").is_displayed())
                    # Keys are named only where there are keys; on a phone the tape and
                    # the stack stand on one line each, which scrolls.
                    self.assertEqual(seen["keys"], not phone)
                    if phone:
                        self.assertEqual(seen["lines"], [1, 1])
                    if SCREENSHOTS:
                        self.browser.save_screenshot(os.path.join(
                            SCREENSHOTS, "playground-%s-run.png" % name))
                    self.tap(self.role("check"))
                    self.wait(lambda: self.role("counterexample").is_displayed(), 30)
                    self.tap(self.role("counterexample"))
                    pair = self.role("pair")
                    self.assertTrue(pair.is_displayed())
                    self.assertEqual([e.is_displayed() for e in self.browser.find_elements(
                        By.CSS_SELECTOR, "#pair [data-role=code]")], [False, False])
                    seen = self.in_view()
                    self.assertEqual((seen["sideways"], seen["bar"], seen["rows"]),
                                     (False, True, True), seen)
                    if SCREENSHOTS:
                        self.browser.save_screenshot(os.path.join(
                            SCREENSHOTS, "playground-%s-pair.png" % name))
                    # The pair stepped with the step bar's buttons, clicked as a hand does.
                    read = READ_COLUMNS + "return readColumns().map((c) => c.text);"
                    last = len(printed[0]) - 1
                    for button, row in (("first", 0), ("next", 1), ("next", 2),
                                        ("previous", 1), ("last", last)):
                        self.role(button).click()
                        self.assertEqual(self.browser.execute_script(read),
                                         [p[min(row, len(p) - 1)] for p in printed], button)
                    # The first difference said as the pair page says it.
                    says = self.role("difference")
                    button = self.browser.find_element(By.ID, "difference")
                    self.assertEqual(says.get_attribute("textContent"),
                                     "First difference at row %s: %s %s" % (
                                         says.get_attribute("data-row"), sentence,
                                         button.get_attribute("textContent")))
                    self.browser.find_element(By.ID, "difference").click()
                    self.assertEqual(self.browser.find_element(
                        By.CSS_SELECTOR, '[data-column="0"] [data-role=row]').text, str(
                        self.browser.execute_script("return traceViewer.difference();")))
                    self.assertEqual(self.in_view()["rows"], True)
        finally:
            self.unsize(self.browser)
        self.assert_console_clean()

    def test_an_edit_survives_a_switch_and_a_reload(self):
        """An edited file comes back with its example and after a reload; a pasted file
        runs its own input, or none, never the last example's word."""
        self.open()
        shipped = self.shipped(ANBNCN_RULES)
        edited = shipped.replace(RIGHT_END, WRONG_END)
        Select(self.role("examples")).select_by_visible_text(ANBNCN_RULES)
        self.put_value(self.role("program"), edited)
        self.browser.execute_script("arguments[0].dispatchEvent(new Event('input'));",
                                    self.role("program"))
        self.assertEqual(self.role("rules-name").text, "my rule file (from anbncn.2sa)")
        Select(self.role("examples")).select_by_visible_text(ASSIGNMENT_RULES)
        self.assertEqual(self.role("program").get_attribute("value"),
                         self.shipped(ASSIGNMENT_RULES))
        Select(self.role("examples")).select_by_visible_text(ANBNCN_RULES)
        self.assertEqual(self.role("program").get_attribute("value"), edited)
        self.wait(lambda: self.browser.execute_script(
            "return JSON.parse(localStorage.getItem('stack_aut.playground')).example ==="
            " 'anbncn.2sa';"))
        # The page opened again without a link, which would name what it holds.
        self.browser.get("about:blank")
        self.browser.get(self.address)
        self.wait_ready(self.browser)
        self.assertEqual(Select(self.role("examples")).first_selected_option.text, ANBNCN_RULES)
        self.assertEqual(self.role("program").get_attribute("value"), edited)
        # Pasted files: the word of their input line, or the empty field.
        for name, text, word in (
                ("own_input", shipped.replace("input a a a b b b c c c", "input a b c"), "abc"),
                ("no_input", shipped.replace("input a a a b b b c c c", ""), ""),
                ("blank", None, "ab")):
            with self.subTest(pasted=name):
                if text is None:
                    Select(self.role("examples")).select_by_visible_text(
                        "a blank rule file (2sa)")
                    text = self.role("program").get_attribute("value")
                else:
                    Select(self.role("examples")).select_by_visible_text(ANBNCN_RULES)
                    self.put_value(self.role("program"), text)
                self.role("run").click()
                self.assertEqual(self.role("input-text").get_attribute("value"), word)
                folder = self.folder_with({"rules.2sa": text})
                ran = subprocess.run([TOOLS["2sa"], "rules.2sa", "--stack", "", "--word", word],
                                     cwd=folder, capture_output=True, check=False)
                latest = self.latest()
                self.assertEqual((latest["status"], latest["rows"], latest["said"]),
                                 (ran.returncode, ran.stdout.decode(), ran.stderr.decode()))
                self.assertEqual(self.browser.title.split(" \u2014 ")[0],
                                 "mine" if name == "blank" else "anbncn")
        self.assert_console_clean()

    def test_a_link_carries_the_tools_and_the_pair(self):
        """The reference, its text, the check's length, the batch's lines and the open pair
        come back from the link in another browser; a batch row opens its run."""
        self.open()
        wrong = self.shipped(ANBNCN_RULES).replace(RIGHT_END, WRONG_END)
        Select(self.role("examples")).select_by_visible_text(ANBNCN_RULES)
        self.put_value(self.role("program"), wrong)
        Select(self.role("against")).select_by_visible_text("a rule file of my own (below)")
        self.put_value(self.role("reference"), self.shipped(ANBNCN_RULES))
        self.put_value(self.role("up-to"), "6")
        self.put_value(self.role("batch"), "abc\naabbc\nab")
        self.browser.find_element(By.ID, "batch-run").click()
        self.wait(lambda: len(self.browser.find_elements(
            By.CSS_SELECTOR, "[data-role=batch-row]")) == 3)
        rows = self.browser.find_elements(By.CSS_SELECTOR, "[data-role=batch-row]")
        rows[1].click()
        self.assertEqual(self.role("input-text").get_attribute("value"), "aabbc")
        self.assertEqual(self.latest()["rows"], subprocess.run(
            [TOOLS["2sa"], "rules.2sa", "--stack", "", "--word", "aabbc"],
            cwd=self.folder_with({"rules.2sa": wrong}), capture_output=True,
            check=False).stdout.decode())
        self.role("check").click()
        self.wait(lambda: self.role("counterexample").is_displayed(), 30)
        self.role("counterexample").click()
        self.role("next").click()
        self.wait(lambda: self.browser.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "permalink.decode(location.hash).then((s) => done(s.p === 'aabbc' &&"
            " s.t === traceViewer.shown()), () => done(false));"))
        address = self.browser.current_url
        shown = self.browser.execute_script(READ_COLUMNS + "return readColumns();")
        other = start_browser(os.path.join(self.work, "link-profile"))
        try:
            other.get(address)
            self.wait_ready(other)
            fields = ("return ['against', 'reference', 'up-to', 'batch'].map((r) =>"
                      " document.querySelector('[data-role=' + r + ']').value);")
            self.assertEqual(other.execute_script(fields), self.browser.execute_script(fields))
            self.assertTrue(other.find_element(By.CSS_SELECTOR, "[data-role=pair]")
                            .is_displayed())
            self.assertEqual(other.execute_script(READ_COLUMNS + "return readColumns();"), shown)
            # A link cut short is said to be damaged, in plain words.
            other.get("about:blank")
            other.get(address[:-1] if len(address.split("#p=")[1]) % 4 != 2 else address[:-2])
            self.wait_ready(other)
            notice = other.find_element(By.CSS_SELECTOR, "[data-role=notice]")
            self.assertTrue(notice.text.startswith("This link is damaged"), notice.text)
            self.assertNotIn("atob", notice.text)
            self.assertEqual([e for e in other.get_log("browser") if e["level"] == "SEVERE"],
                             [])
        finally:
            other.quit()
        self.assert_console_clean()

    def test_the_gutter_marks_problems_and_the_rule_run(self):
        """A mark at each problem's line with its message, the rule of the row shown lit
        as the run steps, and only the lines about the view drawn, however long the file."""
        self.open()
        Select(self.role("examples")).select_by_visible_text(ANBNCN_RULES)
        gutter = ("return [...document.querySelectorAll('[data-role=gutter] [data-line]')]"
                  ".filter((e) => e.dataset.problem || e.dataset.lit).map((e) =>"
                  " [e.dataset.line, e.dataset.problem ?? null, e.dataset.lit ?? null,"
                  " e.title]);")
        broken = self.shipped(ANBNCN_RULES).replace(
            "IP a                                  -> IP right",
            "IP q                                  -> IP right", 1)
        self.put_value(self.role("program"), broken)
        self.browser.execute_script("arguments[0].dispatchEvent(new Event('input'));",
                                    self.role("program"))
        self.wait(lambda: self.role("problems").is_displayed())
        problems = self.browser.execute_script(
            "return [...arguments[0].querySelectorAll('[data-line]')].map((e) =>"
            " [e.dataset.line, 'true', null, e.textContent]);", self.role("problems"))
        self.assertNotEqual(problems, [])
        self.assertEqual(self.browser.execute_script(gutter), problems)
        # The shipped file run and stepped: the line of each row's rule lit, and no other.
        self.put_value(self.role("program"), self.shipped(ANBNCN_RULES))
        self.role("run").click()
        for button in ("first", "next", "next", "last", "previous"):
            self.role(button).click()
            line = self.role("rule").get_attribute("data-line")
            lit = [g[0] for g in self.browser.execute_script(gutter) if g[2] == "true"]
            self.assertEqual(lit, [] if line is None else [line], button)
        # A long file: the gutter holds the lines about the view, not one element a line.
        self.put_value(self.role("program"), "\n" * 100000)
        took = self.browser.execute_script(
            "const start = performance.now();"
            "arguments[0].dispatchEvent(new Event('input'));"
            "arguments[0].scrollTop = 18 * 50000;"
            "arguments[0].dispatchEvent(new Event('scroll'));"
            "return performance.now() - start;", self.role("program"))
        drawn = self.browser.execute_script(
            "return [...document.querySelectorAll('[data-role=gutter] [data-line]')]"
            ".map((e) => Number(e.dataset.line));")
        self.assertLess(len(drawn), 1000)
        self.assertTrue(min(drawn) <= 50001 <= max(drawn), (min(drawn), max(drawn)))
        print("100,000 lines typed in and scrolled to the middle: %.1f ms" % took,
              file=sys.stderr)
        self.assert_console_clean()

    def test_a_check_takes_a_reference_that_fits(self):
        """Against: the file's own shipped twin, another with the same input symbols, or
        a word that none fits and one's own to paste."""
        self.open()
        for example, change, reference in (
                (ANBNCN_RULES, None, "anbncn.2sa"),
                (ASSIGNMENT_RULES, None, "assignment.2sa"),
                (ANBNCN_RULES, ("set letters = a b c", "set letters = a b c d\nsymbols d"),
                 "own")):
            with self.subTest(example=example, change=change):
                Select(self.role("examples")).select_by_visible_text(example)
                if change is not None:
                    self.put_value(self.role("program"), self.shipped(example).replace(*change))
                    self.browser.execute_script(
                        "arguments[0].dispatchEvent(new Event('input'));", self.role("program"))
                    self.wait(lambda: self.role("against").get_attribute("value") == "own")
                self.assertEqual(self.role("against").get_attribute("value"), reference)
                said = self.browser.find_element(By.ID, "against-said")
                self.assertEqual(said.text, "" if reference != "own" else
                                 "No rule file of this page has the input symbols of this one:"
                                 " paste a reference of your own below.")
                self.assertEqual(self.role("reference").is_displayed(), reference == "own")
        self.assert_console_clean()

    def test_a_page_made_from_this_one_puts_its_own_data_in(self):
        """window.playgroundData set before the page's scripts: its examples alone, its
        reference, which is no example, chosen, and its check's length."""
        with open(PAGE, encoding="utf-8") as file:
            page = file.read()
        data = {"examples": ["anbncn.2sa"], "upTo": 5, "reference": "hidden.2sa",
                "references": [{"name": "hidden.2sa",
                                "rules": self.shipped(ANBNCN_RULES)}]}
        first = page.index("<script>\n// WASI shim")
        made = os.path.join(self.work, "exercise.html")
        with open(made, "w", encoding="utf-8") as file:
            file.write(page[:first] + "<script>\nwindow.playgroundData = " +
                       json.dumps(data) + ";\n</script>\n" + page[first:])
        self.browser.get("file://" + made)
        self.wait_ready(self.browser)
        self.assertEqual([o.text for o in Select(self.role("examples")).options],
                         [ANBNCN_RULES])
        self.assertEqual(self.role("against").get_attribute("value"), "hidden.2sa")
        self.assertEqual(self.role("up-to").get_attribute("value"), "5")
        self.put_value(self.role("program"),
                       self.shipped(ANBNCN_RULES).replace(RIGHT_END, WRONG_END))
        self.role("check").click()
        self.wait(lambda: self.role("counterexample").is_displayed(), 30)
        self.assertIn("hidden.2sa: rejected", self.role("verdict").text)
        self.assert_console_clean()

    def test_a_file_past_the_readers_limit_is_never_put_in_the_editor(self):
        """A link or a paste of a file larger than a rule file may be is said in the
        reader's words, the last file kept, and a link of a million newlines leaves the page
        answering clicks within 100 ms; the largest file allowed, all newlines, opens and
        leaves it live too."""
        limit = 262144
        folder = self.folder_with({"rules.2sa": "\n" * (limit + 1)})
        said = subprocess.run([TOOLS["2sa"], "rules.2sa", "--check"], cwd=folder,
                              capture_output=True, check=False).stderr.decode()
        refused = said.rstrip("\n") + "; the last file is kept."
        shipped = self.shipped(ANBNCN_RULES)
        timing = """
            window.answered = []; window.tasks = [];
            new PerformanceObserver((list) => tasks.push(...list.getEntries()
                .map((e) => e.duration))).observe({type: 'longtask', buffered: true});
            document.querySelector('[data-role=rules-name]').addEventListener('click',
                (e) => answered.push(performance.now() - e.timeStamp));"""
        for name, newlines, kept in (("a million", 1000000, False), ("the largest", limit, True)):
            with self.subTest(file=name):
                deflate = zlib.compressobj(9, zlib.DEFLATED, -15)
                state = json.dumps({"e": "anbncn.2sa", "r": "\n" * newlines}).encode()
                packed = deflate.compress(state) + deflate.flush()
                self.browser.get("about:blank")
                self.browser.get(self.address + "#p=d" + base64.urlsafe_b64encode(
                    packed).decode().rstrip("="))
                self.wait_ready(self.browser)
                self.browser.execute_script(timing)
                for _ in range(10):
                    self.role("rules-name").click()
                answered, tasks, ready = self.browser.execute_script(
                    "return [window.answered, window.tasks,"
                    " performance.getEntriesByName('playground-ready')[0].startTime];")
                print("link of %d newlines: ready %.0f ms after load, longest task %.0f ms, "
                      "10 clicks answered in at most %.1f ms" % (
                          newlines, ready, max(tasks + [0]), max(answered + [0])),
                      file=sys.stderr)
                self.assertEqual(len(answered), 10)
                self.assertLessEqual(max(answered), 100)
                notice = self.role("notice")
                if kept:
                    self.assertEqual(len(self.role("program").get_property("value")), newlines)
                    self.assertFalse(notice.is_displayed())
                else:
                    self.assertEqual(self.role("program").get_property("value"), shipped)
                    self.assertEqual(notice.text, refused)
        # Pasted: the editor keeps its file.
        self.open()
        Select(self.role("examples")).select_by_visible_text(ANBNCN_RULES)
        pasted = self.browser.execute_script("""
            const [editor, text] = arguments;
            const data = new DataTransfer();
            data.setData('text/plain', text);
            editor.focus();
            const event = new InputEvent('beforeinput', {inputType: 'insertFromPaste',
                dataTransfer: data, cancelable: true, bubbles: true});
            return editor.dispatchEvent(event);""", self.role("program"), "\n" * (limit + 1))
        self.assertFalse(pasted)
        self.assertEqual(self.role("program").get_property("value"), shipped)
        self.assertEqual(self.role("notice").text, refused)
        self.assert_console_clean()

    def test_the_largest_budget_ends_a_run_in_the_tools_words(self):
        """At the largest budget the page takes, a run that loops and one that spends a
        budget say what 2sa says on standard error, never a bare status."""
        with open(LOOP_2SA, encoding="utf-8") as file:
            looping = file.read()
        folder = self.folder_with({"rules.2sa": looping, "spin.2sa": SPIN})
        for name, text, word, budget, starts in (
                ("loops", looping, "a", 2147483647, "the run loops"),
                ("spent", SPIN, "a", 30, "Step budget spent")):
            with self.subTest(run=name):
                self.open()
                Select(self.role("examples")).select_by_visible_text(ANBNCN_RULES)
                self.put_value(self.role("program"), text)
                self.put_value(self.role("input-text"), word)
                self.put_value(self.browser.find_element(By.ID, "budget"), budget)
                self.role("run").click()
                self.wait(lambda: self.role("end").is_displayed())
                said = subprocess.run([TOOLS["2sa"], "rules.2sa" if name == "loops" else
                                       "spin.2sa", "--word", word, "--max-steps", str(budget)],
                                      cwd=folder, capture_output=True, check=False)
                line = [x for x in said.stderr.decode().split("\n") if x.startswith(starts)]
                self.assertEqual([self.role("end").text], line)
        self.assert_console_clean()

    def test_a_long_run_in_the_worker_leaves_the_page_live(self):
        """A run of a million steps runs in the worker: clicks are answered within 100 ms
        while it runs and while its rows come, which the viewer shows as they come; Stop
        ends a run at once."""
        self.open()
        Select(self.role("examples")).select_by_visible_text(ANBNCN_RULES)
        self.put_value(self.role("program"), SPIN)
        self.put_value(self.role("input-text"), "a")
        self.put_value(self.browser.find_element(By.ID, "budget"), 2000000)
        folder = self.folder_with({"rules.2sa": SPIN})
        spun = subprocess.run([TOOLS["2sa"], "rules.2sa", "--word", "a", "--stack", "",
                               "--max-steps", "2000000"], cwd=folder, capture_output=True,
                              check=False).stdout.decode().split("\n")[:-1]
        self.assertGreaterEqual(len(spun), 1000000)
        # The clicks made while the run goes on are timed, the page's longest task then,
        # which bounds how long a click could wait, and the rows the viewer offers as they
        # come.
        self.browser.execute_script("""
            window.answered = []; window.tasks = []; window.offered = [];
            document.querySelector('[data-role=rules-name]').addEventListener('click',
                (e) => answered.push(performance.now() - e.timeStamp));
            // The click on Run is its own task, before the run is handed over.
            new PerformanceObserver((list) => tasks.push(...list.getEntries()
                .filter((e) => e.startTime >= window.handed).map((e) => e.duration)))
                .observe({entryTypes: ['longtask']});
            const slider = document.getElementById('slider');
            new MutationObserver(() => offered.push([Number(slider.max),
                                                     window.playground.busy()]))
                .observe(slider, {attributes: true, attributeFilter: ['max']});""")
        start = self.browser.execute_script(
            "document.querySelector('[data-role=run]').click();"
            "return window.handed = performance.now();")
        clicks = 0
        while self.browser.execute_script("return window.playground.busy();"):
            self.role("rules-name").click()
            clicks += 1
        ms = self.browser.execute_script("return performance.now();") - start
        answered, tasks, offered = self.browser.execute_script(
            "return [window.answered, window.tasks, window.offered];")
        print("run of %d rows in the worker: %.0f ms; longest task of the page %.1f ms, "
              "%d clicks answered in at most %.1f ms" % (
                  len(spun) - 1, ms, max(tasks + [0]), len(answered), max(answered + [0])),
              file=sys.stderr)
        self.assertEqual(len(answered), clicks)
        self.assertLessEqual(max(answered + [0]), 100)
        # The longest task is logged, not held to a bound: on an idle machine none passes
        # 60 ms, but the suite's other browsers, run at the same time, stretch them.
        self.assertEqual(self.role("row").text, str(len(spun) - 1))
        self.assertEqual(self.browser.execute_script(READ_ROW + "return readRow().text;"),
                         spun[-1])
        # The viewer filled as the rows came: some were there to step to before the end.
        self.assertTrue(any(busy and 0 < n < len(spun) - 1 for n, busy in offered), offered)
        self.assertFalse(self.role("stop").is_displayed())
        # Stopped as soon as it starts: said, and the page runs again at once.
        self.browser.execute_script("document.querySelector('[data-role=run]').click();"
                                    "document.querySelector('[data-role=stop]').click();")
        self.assertEqual(self.role("problems").text, "Stopped: the run was ended before its"
                         " last step, so there is nothing to show.")
        self.assertFalse(self.role("stop").is_displayed())
        self.put_value(self.browser.find_element(By.ID, "budget"), 1000)
        self.role("run").click()
        self.assertEqual(self.role("row").text, "1000")
        # A batch of such runs stopped after its first row: the rows that came stay, and
        # the page says that the rest did not run.
        self.put_value(self.browser.find_element(By.ID, "budget"), 1000000)
        self.put_value(self.role("batch"), "a\n" * 20)
        self.browser.find_element(By.ID, "batch-run").click()
        self.wait(lambda: len(self.browser.find_elements(
            By.CSS_SELECTOR, "[data-role=batch-row]")) > 0, 60)
        self.role("stop").click()
        came = len(self.browser.find_elements(By.CSS_SELECTOR, "[data-role=batch-row]"))
        self.assertLess(came, 20)
        self.assertEqual(self.browser.find_element(By.ID, "batch-said").text,
                         "Stopped: the lines of the rows above ran, the rest did not.")
        self.assertIsNone(self.browser.execute_script("return window.playground.batch();"))
        self.assertTrue(self.browser.find_element(By.ID, "batch-run").is_enabled())
        self.assert_console_clean()

    # ---- Any text ------------------------------------------------------------------

    def test_no_text_breaks_the_page(self):
        self.open()
        built_in = subprocess.run([TOOLS["assignment"]], capture_output=True, check=False)
        for field, text in BAD_TEXTS:
            with self.subTest(field=field, length=len(text)):
                Select(self.role("examples")).select_by_visible_text(ANBNCN_RULES)
                Select(self.role("against")).select_by_visible_text(
                    "a rule file of my own (below)")
                element = (self.browser.find_element(By.ID, "budget") if field == "budget"
                           else self.role(field))
                self.put_value(element, text)
                self.browser.execute_script(
                    "arguments[0].dispatchEvent(new Event('input'));", element)
                # Clicked as a script does: the sticky bar may stand over a button.
                for button in (self.role("run"), self.role("check"),
                               self.browser.find_element(By.ID, "batch-run")):
                    self.browser.execute_script("arguments[0].click();", button)
                self.wait(lambda: self.role("check").is_enabled(), 60)
                # Something is said, or a run is shown: never nothing.
                self.assertTrue(self.role("problems").is_displayed() or
                                self.role("stack").is_displayed())
                self.assertNotEqual(self.role("verdict").text, "")
                self.assertFalse(self.browser.find_element(By.ID, "cut").is_displayed())
                self.assertEqual(self.browser.execute_script(
                    "return [document.querySelectorAll('img, main script').length,"
                    " typeof window.injected];"), [0, "undefined"])
                # And the page goes on.
                self.put_value(self.browser.find_element(By.ID, "budget"), DEFAULT_BUDGET)
                self.put_value(self.role("up-to"), "8")
                Select(self.role("examples")).select_by_visible_text(ASSIGNMENT)
                self.role("run").click()
                self.assertEqual(self.browser.execute_script(READ_ALL_ROWS)["texts"],
                                 built_in.stdout.decode().split("\n")[:-1])
        # A run that never ends is stopped by the budget, its rows up to there shown.
        Select(self.role("examples")).select_by_visible_text(ANBNCN_RULES)
        self.put_value(self.role("program"), SPIN)
        self.put_value(self.role("input-text"), "a a")
        self.put_value(self.browser.find_element(By.ID, "budget"), 1000)
        self.role("run").click()
        folder = self.folder_with({"rules.2sa": SPIN})
        spun = subprocess.run([TOOLS["2sa"], "rules.2sa", "--word", "a a", "--stack", "",
                               "--max-steps", "1000"], cwd=folder, capture_output=True,
                              check=False)
        shown = self.browser.execute_script(READ_ALL_ROWS)
        self.assertEqual(shown["texts"], spun.stdout.decode().split("\n")[:-1])
        self.assertEqual(shown["ends"][-1]["kind"], "budget")
        self.assertEqual(self.latest()["said"], spun.stderr.decode())
        self.assert_console_clean()
        self.assert_nothing_loaded()


def main():
    global PAGE, SCREENSHOTS
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True)
    parser.add_argument("--assignment-trace", required=True)
    parser.add_argument("--anbncn-trace", required=True)
    parser.add_argument("--markup-trace", required=True)
    parser.add_argument("--2sa", dest="two_sa", required=True)
    parser.add_argument("--screenshots", help="a folder to save the layout's screenshots in")
    arguments, rest = parser.parse_known_args()
    PAGE = arguments.page
    SCREENSHOTS = arguments.screenshots
    # Absolute: 2sa runs in a folder of the test's own.
    TOOLS.update({name: os.path.abspath(path) for name, path in (
        ("assignment", arguments.assignment_trace), ("anbncn", arguments.anbncn_trace),
        ("markup", arguments.markup_trace), ("2sa", arguments.two_sa))})
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
