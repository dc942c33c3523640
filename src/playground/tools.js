// Playground tools: many inputs as --batch runs them, a check as --against makes it, both runs of a disagreement.
"use strict";
var playgroundTools = (function () {
  // `page` is what playground.js lends: the engine's calls, the fields, the runs and the
  // worker.
  function install(page) {
    const role = (name) => document.querySelector('[data-role="' + name + '"]');
    const {calls} = page;
    let lastBatch = null;
    let lastCheck = null;
    let pairWord = null; // the word whose two runs are shown, null when none are

    // ---- Many inputs ---------------------------------------------------------------
    const batchText = role("batch");
    const batchRun = document.getElementById("batch-run");
    const batchSaid = document.getElementById("batch-said");
    const table = document.getElementById("batch-table");
    const body = table.querySelector("tbody");
    let batchLines = []; // the lines of the batch shown, which its rows open

    // A piece of the table: each line a row, which opens its run when clicked.
    function addRows(tsv) {
      for (const line of tsv.split("\n")) {
        if (line === "" || line.startsWith("line\t")) {
          continue;
        }
        const row = document.createElement("tr");
        row.dataset.role = "batch-row";
        const fields = line.split("\t");
        row.dataset.line = fields[0];
        row.title = "Open this line's run";
        for (const field of fields) {
          const cell = document.createElement("td");
          cell.textContent = field;
          row.append(cell);
        }
        body.append(row);
      }
      table.hidden = body.childElementCount === 0;
    }

    body.addEventListener("click", (event) => {
      const row = event.target.closest("[data-role=batch-row]");
      if (row === null || page.busy()) {
        return;
      }
      for (const open of body.querySelectorAll("[data-open]")) {
        delete open.dataset.open;
      }
      row.dataset.open = "";
      page.openRun((batchLines[Number(row.dataset.line) - 1] ?? "").replace(/\r$/, ""));
    });

    // The lines in the worker, the table filled as their rows come.
    function runBatch() {
      if (page.busy()) {
        return;
      }
      const e = page.example();
      body.replaceChildren();
      table.hidden = true;
      lastBatch = null;
      batchLines = batchText.value.split("\n");
      let tsv = "";
      let rows = 0;
      batchSaid.textContent = "Running...";
      page.inWorker("batch", {kind: "batch", program: e.program,
        rules: e.rules === null ? null : page.rulesText.value, lines: batchText.value,
        stack: e.stack === null ? null : page.stackText.value, budget: page.budget()},
      (answer) => {
        if (answer.kind === "rows") {
          tsv += answer.tsv;
          addRows(answer.tsv);
          rows = body.childElementCount;
          batchSaid.textContent = "Running... " + rows + " lines so far";
        } else if (answer.kind === "stopped") {
          batchSaid.textContent = "Stopped: the lines of the rows above ran, the rest did not.";
        } else if (answer.said !== undefined || answer.failed !== undefined) {
          batchSaid.textContent = answer.said ?? answer.failed;
        } else if (answer.head.refused !== undefined) {
          batchSaid.textContent = page.refusalText(answer.head.refused);
        } else if (tsv === "") {
          // Refused as 2sa refuses it, a rule file whose input is tokens.
          batchSaid.textContent = answer.counts.trimEnd() +
            " (a rule file takes many inputs when each input symbol is one character)";
        } else {
          batchSaid.textContent = answer.counts.trimEnd();
          lastBatch = {status: answer.status, tsv, counts: answer.counts};
        }
        page.remember();
      });
    }
    batchRun.addEventListener("click", runBatch);

    // ---- A check -------------------------------------------------------------------
    const against = role("against");
    const againstSaid = document.getElementById("against-said");
    const referenceText = role("reference");
    const referenceLabel = document.getElementById("reference-label");
    const upTo = role("up-to");
    const checkButton = role("check");
    const verdict = role("verdict");
    const counterexample = role("counterexample");
    const firstLabel = document.getElementById("first-label");
    const OWN = "own";
    const references = page.examples.filter((e) => e.rules !== null && e.blank !== true)
      .concat(page.references);
    for (const example of references) {
      const option = document.createElement("option");
      option.value = example.name;
      option.textContent = example.name;
      against.append(option);
    }
    const own = document.createElement("option");
    own.value = OWN;
    own.textContent = "a rule file of my own (below)";
    against.append(own);
    let againstChosen = false; // chosen by hand, which the page then leaves as it is
    function showReference() {
      referenceLabel.hidden = against.value !== OWN;
    }
    against.addEventListener("change", () => {
      againstChosen = true;
      againstSaid.textContent = "";
      showReference();
      page.remember();
    });

    // Whether `reference` can be checked against the rule file read last: the same input
    // symbols.
    function fits(reference) {
      if (calls.readReference(reference.rules, reference.name) !== "") {
        return false;
      }
      const fit = calls.engine.tsa_check_start(0, 1) >= 0;
      calls.shim.take(2);
      return fit;
    }

    // The reference a check takes first: the page's choice, else the file the rule file
    // was made from, else any with the same input symbols; none fitting is said.
    function chose() {
      const e = page.example();
      if (againstChosen || e.rules === null) {
        return;
      }
      const rules = calls.readRules(page.rulesText.value);
      if (rules === null || rules.read.errors > 0) {
        return;
      }
      const fitting = references.filter(fits);
      const best = fitting.find((r) => r.name === page.reference) ??
        fitting.find((r) => r.name === e.name) ?? fitting[0];
      against.value = best === undefined ? OWN : best.name;
      againstSaid.textContent = best !== undefined ? "" :
        "No rule file of this page has the input symbols of this one: paste a reference of " +
        "your own below.";
      showReference();
    }

    // The reference as its text and the name the report gives it.
    function reference() {
      if (against.value === OWN) {
        return {text: referenceText.value, name: "reference.2sa"};
      }
      const e = references.find((r) => r.name === against.value);
      return {text: e.rules, name: e.name};
    }

    // Every word up to the length, in the worker, its progress said as it goes.
    function check() {
      if (page.busy()) {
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
      const asked = upTo.value.trim();
      if (!/^[0-9]{1,2}$/.test(asked) || Number(asked) > 98) {
        verdict.textContent = "2sa: --up-to: not a number from 0 to 98: '" + asked + "'";
        return;
      }
      const {text, name} = reference();
      let done = 0;
      let total = null;
      page.inWorker("check", {kind: "check", rules: page.rulesText.value, reference: text, name,
        upTo: Number(asked), budget: page.budget()}, (answer) => {
        if (answer.kind === "progress") {
          ({done, total} = answer);
          verdict.textContent = "Checked " + done + " of " + total + " words...";
        } else if (answer.kind === "stopped") {
          verdict.textContent = total === null ? "Stopped before the first word was checked."
            : "Stopped after " + done + " of " + total + " words.";
        } else if (answer.said !== undefined || answer.failed !== undefined) {
          verdict.textContent = answer.said ?? answer.failed;
        } else {
          const {status, report, summary} = answer;
          verdict.textContent = report.trimEnd();
          verdict.dataset.status = String(status);
          if (summary.first !== null) {
            counterexample.textContent = summary.first === "" ? "the empty word" : summary.first;
            counterexample.dataset.word = summary.first;
            firstLabel.hidden = false;
          }
          lastCheck = {status, report, summary, reference: name, ms: performance.now() - start};
        }
      });
      verdict.textContent = "Checking...";
    }
    checkButton.addEventListener("click", check);

    // ---- Both runs -----------------------------------------------------------------
    // The two runs of `word` side by side where the single run was, at their first
    // difference, scrolled into view, the file's within `steps` where given. False when
    // they cannot be shown.
    function openPair(word, steps) {
      const {text, name} = reference();
      const left = page.runWord(word, steps);
      if (left === null || calls.readReference(text, name) !== "") {
        return false;
      }
      const right = calls.runReference(page.referenceProgram, word, page.budget());
      if (right === null) {
        return false;
      }
      const on = word === "" ? "the empty word" : word;
      for (const part of document.querySelectorAll("div.run")) {
        part.hidden = true;
      }
      const differs = calls.difference(word, steps ?? page.budget(), page.budget());
      traceViewer.showPair({title: "rules.2sa on " + on, data: left.result},
        {title: name + " on " + on, data: right.result},
        {at: "difference", onRow: page.stepped, difference: differs?.sentence});
      // The code panels only where either run emits code.
      const code = [left, right].some((run) => run.result.lines.some((line) => line.o));
      for (const list of document.querySelectorAll("#pair ol[data-role=code]")) {
        list.hidden = !code;
        list.previousElementSibling.hidden = !code;
      }
      pairWord = word;
      page.remember();
      const pair = document.getElementById("pair");
      const box = pair.getBoundingClientRect();
      if (box.top < 0 || box.top > innerHeight - 80) {
        pair.scrollIntoView({block: "start"});
      }
      return true;
    }

    counterexample.addEventListener("click", () => {
      if (lastCheck !== null && lastCheck.summary.first !== null && !page.busy()) {
        openPair(lastCheck.summary.first, lastCheck.summary.budget);
      }
    });

    // ---- The address ---------------------------------------------------------------
    // The tools' part of the address: the reference, its text when one's own, the
    // check's length, the batch's lines and the pair's word.
    function state() {
      const kept = {a: against.value, u: Number(upTo.value) || 0};
      if (against.value === OWN) {
        kept.R = referenceText.value;
      }
      if (batchText.value !== "") {
        kept.B = batchText.value;
      }
      if (pairWord !== null) {
        kept.p = pairWord;
      }
      return kept;
    }

    function restore(kept) {
      if (kept.a !== undefined && [...against.options].some((o) => o.value === kept.a)) {
        against.value = kept.a;
        againstChosen = true;
        againstSaid.textContent = "";
      }
      referenceText.value = kept.R ?? referenceText.value;
      upTo.value = String(kept.u ?? upTo.value);
      batchText.value = kept.B ?? batchText.value;
      showReference();
    }

    return {
      lastBatch: () => lastBatch,
      lastCheck: () => lastCheck,
      chose,
      openPair,
      closePair: () => {
        pairWord = null;
      },
      state,
      restore,
    };
  }

  return {install};
})();
