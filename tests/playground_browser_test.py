#!/usr/bin/python3
"""The playground in a real browser: headless Chromium driven through WebDriver.

Each run typed into the page must show every row the trace tool prints for the same
texts, end as it ends, and give the same .tex rows and messages; a text the tool
refuses must be refused with the tool's words. The page must load nothing, log no
error, stay within 1 MB, and show a run soon after Run is clicked.

    playground_browser_test.py --page PATH --assignment-trace PATH --anbncn-trace PATH
                               --markup-trace PATH --2sa PATH [TEST...]
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_browser_test import READ_ALL_ROWS, READ_ROW, readable  # noqa: E402

PAGE = None
TOOLS = {}
POLICY = ("default-src 'none'; style-src 'unsafe-inline'; "
          "script-src 'unsafe-inline' 'wasm-unsafe-eval'; img-src data:")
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
DEFAULT_BUDGET = 100000  # the page's; the tools' is none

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


# Clicks the button for the .tex rows with the download caught: what it would save.
FOLLOW_TEX = r"""
const done = arguments[arguments.length - 1];
const [click, objectURL] = [HTMLAnchorElement.prototype.click, URL.createObjectURL];
let followed = null;
let blob = null;
HTMLAnchorElement.prototype.click = function () { followed = this; };
URL.createObjectURL = (made) => { blob = made; return objectURL(made); };
document.getElementById("tex").click();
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


def tool_run(example, text, stack, budget=None):
    """The trace tool on the same texts: its status, standard output and standard error.
    A rule file's stack is always given, as the page always gives it."""
    if example in RULE_FILES:
        path, form = RULE_FILES[example]
        args = [TOOLS["2sa"], path, form, text, "--stack", stack]
    elif example == ASSIGNMENT:
        args = [TOOLS["assignment"], "--statement", text]
        args += [] if stack is None else ["--declare", stack]
    else:
        args = [TOOLS["anbncn"], "--word", text]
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
        self.assertEqual([url for url in requests
                          if url != self.address and not url.startswith("data:")], [])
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
                    self.assertEqual(end["text"], "The run did not end within %d steps." % budget)
                self.assertEqual(self.browser.execute_async_script(FOLLOW_TEX),
                                 [True, example.split()[0].replace(".2sa", "") + ".tex", rows])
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
        self.assertFalse(self.browser.find_element(By.ID, "cut").is_displayed())
        self.assertEqual(self.browser.find_element(
            By.CSS_SELECTOR, 'meta[http-equiv="Content-Security-Policy"]').get_attribute(
                "content"), POLICY)
        size = os.path.getsize(PAGE)
        print("page size: %d bytes" % size, file=sys.stderr)
        self.assertLessEqual(size, 1000000)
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
        self.assertLessEqual(medians["builtin"], 100)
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
        # The shipped file again: its built-in word, and no problem.
        Select(self.role("examples")).select_by_visible_text(ASSIGNMENT)
        Select(self.role("examples")).select_by_visible_text(ANBNCN_RULES)
        self.assertEqual(self.role("program").get_attribute("value"), shipped)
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


def main():
    global PAGE
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True)
    parser.add_argument("--assignment-trace", required=True)
    parser.add_argument("--anbncn-trace", required=True)
    parser.add_argument("--markup-trace", required=True)
    parser.add_argument("--2sa", dest="two_sa", required=True)
    arguments, rest = parser.parse_known_args()
    PAGE = arguments.page
    # Absolute: 2sa runs in a folder of the test's own.
    TOOLS.update({name: os.path.abspath(path) for name, path in (
        ("assignment", arguments.assignment_trace), ("anbncn", arguments.anbncn_trace),
        ("markup", arguments.markup_trace), ("2sa", arguments.two_sa))})
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
