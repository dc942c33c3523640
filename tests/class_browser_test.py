#!/usr/bin/python3
"""A class's pages in headless Chromium. The exercise page of 2sa --exercise: the task shown as
text, a wrong file's first counterexample that of 2sa --against, both runs opened, the
reference's rules nowhere in the visible text. The page of a class check (--html): a row a
file with its line, each first counterexample opening both runs side by side as the page of
that file's --against --html does. Neither makes a request or logs an error.

    class_browser_test.py --2sa PATH --reference RULE_FILE
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from playground_browser_test import start_browser  # noqa: E402

TWO_SA = None
REFERENCE = None
TASK = ("# a, b and c\n\nWrite an automaton that accepts **exactly** the words a^n b^n c^n, "
        "n >= 1: `aabbcc` but not `abb`.\n\n- <b>no markup</b> is made of the text\n"
        "- a second point\n")


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def wandering(source, bits):
    """The reference's file that on the empty word first counts to 2^bits in its registers,
    some 2^(bits + 1) steps that never come round again, and then rejects it as before."""
    empty = '  IP End_input, SP Bottom_of_stack      -> output "the word is empty", KO'
    assert empty in source
    counter = "registers %s\n" % " ".join("r%d" % i for i in range(1, bits + 1))
    for i in range(1, bits + 1):
        counter += ("state count_%d\n  r%d is a -> r%d = nothing, go count_%d\n"
                    "  always -> r%d = a, go count_1\n" % (i, i, i, i + 1, i))
    counter += 'state count_%d\n  always -> output "the word is empty", KO\n' % (bits + 1)
    return source.replace(empty, "  IP End_input, SP Bottom_of_stack -> go count_1") + counter


class ExercisePage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="exercise-browser-")
        cls.browser = start_browser(os.path.join(cls.work, "profile"))

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        shutil.rmtree(cls.work, ignore_errors=True)

    def write(self, name, text):
        path = os.path.join(self.work, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def page(self, *more, reference=None):
        task = self.write("task.md", TASK)
        page = os.path.join(self.work, "exercise.html")
        with open(page, "wb") as out:
            done = subprocess.run([TWO_SA, "--exercise", reference or REFERENCE, "--task", task,
                                   *more],
                                  stdout=out, stderr=subprocess.PIPE, check=False)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        self.browser.get("about:blank")
        self.browser.get_log("performance")
        self.browser.get_log("browser")
        self.browser.get("file://" + page)
        WebDriverWait(self.browser, 30).until(
            lambda b: b.execute_script("return document.body.dataset.ready === 'true';"))
        return "file://" + page

    def role(self, name):
        return self.browser.find_element(By.CSS_SELECTOR, '[data-role="%s"]' % name)

    def check(self):
        self.role("check").click()
        WebDriverWait(self.browser, 60).until(
            lambda b: self.role("verdict").get_attribute("data-status") is not None)
        return self.role("verdict").text

    def assert_clean(self, address):
        errors = [e for e in self.browser.get_log("browser") if e["level"] == "SEVERE"]
        self.assertEqual(errors, [])
        requests = []
        for entry in self.browser.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                requests.append(message["params"]["request"]["url"])
        # The page's workers are made of its own text, as blobs.
        self.assertEqual([u for u in requests if u != address and not u.startswith("data:")
                          and not u.startswith("blob:")], [])

    def test_a_wrong_file_gets_the_first_counterexample_of_against(self):
        source = read(REFERENCE)
        wrong_text = source.replace("IP End_input, SP Top_counter          -> OK",
                                    "IP End_input -> OK")
        self.assertNotEqual(wrong_text, source)
        # Some 32,000 steps on the empty word: within the page's steps, past 2sa's budget
        # after the reference's few rows.
        for name, text in [("wrong.2sa", wrong_text), ("wanders.2sa", wandering(source, 14))]:
            with self.subTest(file=name):
                self.first_counterexample_as_against(self.write(name, text), text, source)

    def first_counterexample_as_against(self, wrong, wrong_text, source):
        address = self.page("--start", wrong)
        task = self.role("task")
        self.assertEqual(task.find_element(By.TAG_NAME, "h2").text, "a, b and c")
        self.assertIn("Write an automaton that accepts exactly the words a^n b^n c^n", task.text)
        self.assertEqual(task.find_element(By.TAG_NAME, "strong").text, "exactly")
        self.assertIn("<b>no markup</b> is made of the text", task.text)
        self.assertEqual(len(task.find_elements(By.TAG_NAME, "li")), 2)
        self.assertEqual(self.role("alphabet").text, "A word is written with: a b c")
        self.assertEqual(self.role("program").get_attribute("value"), wrong_text)
        verdict = self.check()
        alone = subprocess.run([TWO_SA, wrong, "--against", REFERENCE, "--brief"],
                               capture_output=True, text=True, check=False)
        said = alone.stdout.split("first on ")[1]
        first = "" if said.startswith("the empty word") else said.split('"')[1]
        self.assertEqual(self.role("counterexample").get_attribute("data-word"), first)
        self.assertIn("disagree", verdict)
        # The file's result on it as 2sa says it: within the same budget.
        self.assertIn(said.split(": ")[1].split(";")[0], verdict)
        self.role("counterexample").click()
        pair = self.browser.find_element(By.ID, "pair")
        WebDriverWait(self.browser, 10).until(lambda b: pair.is_displayed())
        self.assertIn("on " + (first or "the empty word"), pair.text)
        # Both runs within the steps 2sa gives them: the reference's runs are short, and the
        # file has 10 times their rows and 10,000 steps.
        rows = int(self.browser.find_element(By.ID, "slider").get_attribute("max"))
        self.assertLess(rows, 10100)
        # The reference's rules are in no visible text of the page.
        visible = self.browser.find_element(By.TAG_NAME, "body").text
        for line in source.splitlines():
            if "->" in line:
                self.assertNotIn(line.strip(), visible)
        self.assert_clean(address)

    def test_the_starting_file_and_a_right_one(self):
        self.page()
        start = self.role("program").get_attribute("value")
        self.assertIn("alphabet letters", start)
        self.assertIn("disagree", self.check())
        right = read(REFERENCE)
        self.browser.execute_script(
            "arguments[0].value = arguments[1]; arguments[0].dispatchEvent(new Event('input'));",
            self.role("program"), right)
        self.assertIn("agree on all", self.check())


    def test_a_slow_reference_has_the_steps_of_2sa(self):
        # Some 130,000 steps on the empty word: past the playground's steps, within 2sa's.
        slow = self.write("slow.2sa", wandering(read(REFERENCE), 16))
        right = self.write("right.2sa", read(REFERENCE))
        alone = subprocess.run([TWO_SA, right, "--against", slow, "--brief"],
                               capture_output=True, text=True, check=False)
        self.assertIn("agrees", alone.stdout)
        self.page("--start", right, reference=slow)
        self.assertIn("agree on all", self.check())


class ClassPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="class-page-browser-")
        cls.browser = start_browser(os.path.join(cls.work, "profile"))

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        shutil.rmtree(cls.work, ignore_errors=True)

    def write(self, name, text):
        path = os.path.join(self.work, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def open(self, args):
        page = os.path.join(self.work, "page.html")
        with open(page, "wb") as out:
            done = subprocess.run([TWO_SA] + args, stdout=out, stderr=subprocess.PIPE,
                                  check=False)
        self.browser.get("about:blank")
        self.browser.get_log("performance")
        self.browser.get_log("browser")
        self.browser.get("file://" + page)
        return done

    def pair_rows(self):
        """What each column of the pair shows of its run at every row, as texts: the
        state diagram that a file's own page draws under it is no part of the run."""
        rows = []
        last = int(self.browser.find_element(By.ID, "slider").get_attribute("max"))
        for t in range(last + 1):
            rows.append(self.browser.execute_script(
                "traceViewer.go(arguments[0]);"
                "return [...document.querySelectorAll('#pair [data-column]')].map((c) =>"
                " [...c.children].filter((e) => !e.matches('section.diagram'))"
                ".map((e) => e.innerText).join('\\n'));", t))
        return rows

    def test_each_counterexample_opens_both_runs_as_the_files_own_page(self):
        source = read(REFERENCE)
        wrong = self.write("wrong <b>.2sa", source.replace(
            "IP End_input, SP Top_counter          -> OK", "IP End_input -> OK"))
        right = self.write("right.2sa", source)
        broken = self.write("broken.2sa", "automaton broken\nstate s\n  IP x -> OK\n")
        done = self.open(["--against", REFERENCE, "--up-to", "6", "--html", right, wrong, broken])
        self.assertEqual(done.returncode, 1)
        sheet = subprocess.run([TWO_SA, "--against", REFERENCE, "--up-to", "6", right, wrong,
                                broken], capture_output=True, text=True, check=False)
        self.assertEqual(done.stderr.decode(), sheet.stdout)
        rows = self.browser.find_elements(By.CSS_SELECTOR, '[data-role="file"]')
        self.assertEqual([r.get_attribute("data-verdict") for r in rows],
                         ["agrees", "disagrees", "has problems"])
        lines = sheet.stdout.splitlines()
        for row, path, line in zip(rows, [right, wrong, broken], lines):
            cells = row.find_elements(By.TAG_NAME, "td")
            self.assertEqual(cells[0].text, path)
            self.assertEqual(path + ": " + cells[2].text, line)
        self.assertEqual(self.browser.find_element(By.ID, "summary").text, lines[-1])
        self.assertFalse(self.browser.find_element(By.ID, "pair").is_displayed())
        button = rows[1].find_element(By.CSS_SELECTOR, '[data-role="counterexample"]')
        self.assertEqual(button.text, "aabbc")
        button.click()
        self.assertTrue(self.browser.find_element(By.ID, "pair").is_displayed())
        difference = self.browser.find_element(By.CSS_SELECTOR, '[data-role="difference"]')
        shown = (difference.get_attribute("data-row"), self.pair_rows())
        errors = [e for e in self.browser.get_log("browser") if e["level"] == "SEVERE"]
        self.assertEqual(errors, [])
        requests = [json.loads(e["message"])["message"] for e in self.browser.get_log("performance")]
        self.assertEqual([m["params"]["request"]["url"] for m in requests
                          if m["method"] == "Network.requestWillBeSent"
                          and not m["params"]["request"]["url"].startswith(("file:", "data:"))], [])
        # The same two runs as the page of that file's own check.
        self.open([wrong, "--against", REFERENCE, "--up-to", "6", "--html"])
        difference = self.browser.find_element(By.CSS_SELECTOR, '[data-role="difference"]')
        self.assertEqual((difference.get_attribute("data-row"), self.pair_rows()), shown)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--2sa", dest="two_sa", required=True)
    parser.add_argument("--reference", required=True)
    arguments, rest = parser.parse_known_args()
    TWO_SA, REFERENCE = arguments.two_sa, arguments.reference
    unittest.main(argv=[sys.argv[0]] + rest)
