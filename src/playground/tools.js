// Playground tools: many inputs as --batch runs them, a check as --against makes it, both runs.
"use strict";

// Both runs of a disagreement, each {title, data, rows}: side by side where the viewer
// can, else the first in the viewer and the second in a panel below, either one to step.
// The two runs side by side in the viewer's pair, at their first difference, in place of
// the single run; the next run shown alone puts that back.
function openBoth(left, right) {
  for (const part of document.querySelectorAll(".run")) {
    part.hidden = true;
  }
  traceViewer.showPair(left, right, {at: "difference"});
}

var playgroundTools = (function () {
  // `page` is what playground.js lends: the engine, its texts, the fields and the runs.
  function install(page) {
    const role = (name) => document.querySelector('[data-role="' + name + '"]');
    const {engine, shim} = page;
    const TOO_LONG = "A text is longer than the engine's room for it.";
    let checking = false; // a batch or a check under way, whose slices come one by one
    let stopping = false;
    let lastBatch = null;
    let lastCheck = null;

    // ---- Many inputs ---------------------------------------------------------------
    const batchText = role("batch");
    const batchSaid = document.getElementById("batch-said");
    const table = document.getElementById("batch-table");
    const body = table.querySelector("tbody");

    // The rule file read again before its lines run, so that they run the text shown; its
    // problems, or null when it has none.
    function rulesProblems(e) {
      if (e.rules === null) {
        return null;
      }
      const rules = page.readRules(page.rulesText.value);
      if (rules === null) {
        return TOO_LONG;
      }
      return rules.read.errors > 0 ? rules.problems.trimEnd() : null;
    }

    // The lines a few at a time, so that the page stays live however long they run.
    async function runBatch() {
      if (checking) {
        return;
      }
      const e = page.example();
      body.replaceChildren();
      table.hidden = true;
      lastBatch = null;
      const problems = rulesProblems(e);
      if (problems !== null) {
        batchSaid.textContent = problems;
        return;
      }
      const lines = page.put(0, batchText.value);
      const stack = e.stack === null ? -1 : page.put(1, page.stackText.value);
      if (lines === null || stack === null) {
        batchSaid.textContent = TOO_LONG;
        return;
      }
      let status;
      let tsv = "";
      let counts = "";
      let head = null;
      busy(true);
      try {
        status = engine.tsa_batch(e.program, lines, stack, page.budget());
        head = page.json();
        while (status === 0 && !stopping && engine.tsa_batch_some(100000) === 1) {
          batchSaid.textContent = "Running...";
          await new Promise((resolve) => setTimeout(resolve, 0));
        }
        tsv = shim.take(1);
        status = status === 0 ? engine.tsa_batch_end() : status;
        counts = shim.take(2);
      } catch (error) {
        shim.take(1);
        shim.take(2);
        batchSaid.textContent = "The engine stopped: " + error.message;
        return;
      } finally {
        busy(false);
      }
      if (head.refused !== undefined) {
        batchSaid.textContent = page.refusalText(head.refused);
        return;
      }
      if (tsv === "") {
        // Refused as 2sa refuses it, a rule file whose input is tokens.
        batchSaid.textContent = counts.trimEnd() +
          " (a rule file takes many inputs when each input symbol is one character)";
        return;
      }
      for (const line of tsv.split("\n").slice(1, -1)) {
        const row = document.createElement("tr");
        for (const field of line.split("\t")) {
          const cell = document.createElement("td");
          cell.textContent = field;
          row.append(cell);
        }
        body.append(row);
      }
      table.hidden = body.childElementCount === 0;
      batchSaid.textContent = (stopping ? "Stopped: the lines run up to there. " : "") +
        counts.trimEnd();
      lastBatch = {status, tsv, counts};
    }
    document.getElementById("batch-run").addEventListener("click", runBatch);

    // ---- A check -------------------------------------------------------------------
    const against = role("against");
    const referenceText = role("reference");
    const referenceLabel = document.getElementById("reference-label");
    const upTo = role("up-to");
    const checkButton = role("check");
    const verdict = role("verdict");
    const counterexample = role("counterexample");
    const firstLabel = document.getElementById("first-label");
    const OWN = "own";
    for (const [i, example] of page.examples.entries()) {
      if (example.rules !== null) {
        const option = document.createElement("option");
        option.value = String(i);
        option.textContent = example.name;
        against.append(option);
      }
    }
    const own = document.createElement("option");
    own.value = OWN;
    own.textContent = "a rule file of my own (below)";
    against.append(own);
    against.addEventListener("change", () => {
      referenceLabel.hidden = against.value !== OWN;
    });

    // The reference as its text and the name the report gives it.
    function reference() {
      if (against.value === OWN) {
        return {text: referenceText.value, name: "reference.2sa"};
      }
      const e = page.examples[Number(against.value)];
      return {text: e.rules, name: e.name};
    }

    function busy(on) {
      checking = on;
      stopping = false;
      checkButton.disabled = on;
      document.getElementById("batch-run").disabled = on;
      for (const stop of document.querySelectorAll(".stop")) {
        stop.hidden = !on;
      }
    }
    for (const stop of document.querySelectorAll(".stop")) {
      stop.addEventListener("click", () => {
        stopping = checking;
      });
    }

    // Every word up to the length, a few thousand at a time so that the page stays live.
    async function check() {
      if (checking) {
        return;
      }
      const start = performance.now();
      const e = page.example();
      verdict.textContent = "";
      delete verdict.dataset.status;
      firstLabel.hidden = true;
      lastCheck = null;
      if (e.rules === null) {
        verdict.textContent = "A check is of a rule file: pick one of the rule files above.";
        return;
      }
      const problems = rulesProblems(e);
      if (problems !== null) {
        verdict.textContent = problems;
        return;
      }
      const {text, name} = reference();
      const length = page.put(3, text);
      const nameLength = page.put(4, name);
      if (length === null || nameLength === null) {
        verdict.textContent = TOO_LONG;
        return;
      }
      shim.take(2);
      if (engine.tsa_read_reference(length, nameLength) > 0) {
        verdict.textContent = shim.take(2).trimEnd();
        return;
      }
      shim.take(2); // a warning of the reference is no concern of the check
      const asked = upTo.value.trim();
      if (!/^[0-9]{1,2}$/.test(asked) || Number(asked) > 98) {
        verdict.textContent = "2sa: --up-to: not a number from 0 to 98: '" + asked + "'";
        return;
      }
      const total = engine.tsa_check_start(Number(asked), page.budget());
      if (total < 0) {
        verdict.textContent = shim.take(2).trimEnd();
        return;
      }
      busy(true);
      try {
        let done = 0;
        let words = 16;
        while (done < total && !stopping) {
          const slice = performance.now();
          // As many words a call as take a few milliseconds: a word may run long.
          while (done < total && performance.now() - slice < 50) {
            const before = performance.now();
            done = engine.tsa_check_some(words);
            words = performance.now() - before < 5 ? words * 2 : Math.max(1, words >> 1);
          }
          if (done < total) {
            verdict.textContent = "Checked " + done + " of " + total + " words...";
            await new Promise((resolve) => setTimeout(resolve, 0));
          }
        }
        if (stopping) {
          verdict.textContent = "Stopped after " + done + " of " + total + " words.";
          return;
        }
        const status = engine.tsa_check_report();
        const report = shim.take(1);
        const summary = page.json();
        verdict.textContent = report.trimEnd();
        verdict.dataset.status = String(status);
        if (summary.first !== null) {
          counterexample.textContent = summary.first === "" ? "the empty word" : summary.first;
          counterexample.dataset.word = summary.first;
          firstLabel.hidden = false;
        }
        lastCheck = {status, report, summary, reference: name,
          ms: performance.now() - start};
      } catch (error) {
        shim.take(1);
        shim.take(2);
        verdict.textContent = "The engine stopped: " + error.message;
      } finally {
        busy(false);
      }
    }
    checkButton.addEventListener("click", check);

    counterexample.addEventListener("click", () => {
      if (lastCheck === null || lastCheck.summary.first === null) {
        return;
      }
      const word = lastCheck.summary.first;
      const left = page.runWord(word, lastCheck.summary.budget);
      const right = page.runReference(word);
      if (left === null || right === null) {
        return;
      }
      const on = word === "" ? "the empty word" : word;
      openBoth({title: "rules.2sa on " + on, data: left.result},
        {title: lastCheck.reference + " on " + on, data: right.result});
    });

    return {
      busy: () => checking,
      lastBatch: () => lastBatch,
      lastCheck: () => lastCheck,
    };
  }

  return {install};
})();
