// Playground: the engine in WebAssembly run on the texts typed in, its run shown by the viewer.
"use strict";
(function () {
  const role = (name) => document.querySelector('[data-role="' + name + '"]');

  // ---- The page's data ----------------------------------------------------------
  // What the page offers and starts from, in one object. A page made from this one (an
  // exercise, say) sets window.playgroundData before this script to put its own in place.
  const pageData = Object.assign({
    examples: null, // the names of the examples offered, in order; null: every one
    start: null, // the example shown first; null: the first offered
    reference: null, // the reference a check takes first; null: one with the same input symbols
    references: [], // more references a check may take, {name, rules}, not offered as examples
    upTo: 8, // the check's words up to this length
    // A file to start from, which reads and runs as it is.
    blank: "# My automaton: its symbols, then its states, each with its rules, tried from the" +
      " first.\nautomaton mine\n\nsymbols a b\nset letters = a b\nalphabet letters\ninput a b\n\n" +
      "state start\n  IP Begin_input -> IP right, go read\nstate read\n" +
      "  IP a           -> IP right, go read\n  IP b           -> IP right, go read\n" +
      "  IP End_input   -> OK\n",
    // What people write for each compiled program, as the built-in run of its trace tool.
    written: {
      assignment: {
        input: ["Statement", "XY := JK"],
        stack: ["Declarations", "real XY; integer JK; boolean IK"],
      },
      anbncn: {input: ["Word", "aaabbbccc"]},
    },
  }, window.playgroundData ?? {});

  // ---- The engine ---------------------------------------------------------------
  let calls;
  let module;
  try {
    module = new WebAssembly.Module(
      playgroundEngine.bytesOf(document.getElementById("engine").textContent));
    calls = playgroundEngine.start(module);
  } catch (error) {
    document.getElementById("cut").textContent =
      "The engine could not be started in this browser: " + error.message;
    return; // the notice stays
  }
  document.getElementById("cut").hidden = true;
  const {engine, shim, json, put, readRules} = calls;

  // ---- The worker: long work off the page, ended by Stop -------------------------
  const stopButton = role("stop");
  const working = role("working");
  const workerUrl = URL.createObjectURL(new Blob(
    [document.getElementById("worker-source").textContent], {type: "text/javascript"}));
  let worker = null; // null where the browser makes none: the work is then the page's own
  let job = null; // the work under way: {id, what, on}
  let jobs = 0;
  function startWorker() {
    try {
      worker = new Worker(workerUrl);
      worker.postMessage({module});
      worker.onmessage = (event) => {
        if (job !== null && event.data.id === job.id) {
          job.on(event.data);
        }
      };
      worker.onerror = (event) => {
        event.preventDefault();
        const failed = job;
        restartWorker();
        failed?.on({kind: "done", failed: "The engine stopped: " + event.message});
      };
    } catch (error) {
      worker = null;
    }
  }
  function restartWorker() {
    worker?.terminate();
    job = null;
    showBusy(null);
    startWorker();
  }
  function showBusy(what) {
    stopButton.hidden = what === null;
    working.hidden = what === null;
    working.textContent = what === null ? "" : "A " + what + " is under way...";
    document.body.toggleAttribute("data-busy", what !== null);
    document.getElementById("batch-run").disabled = what !== null;
    role("check").disabled = what !== null;
  }
  // Sends `request` to the worker: `on(answer)` for each answer, the last of kind "done",
  // or of kind "stopped" when Stop ends it. `what` names it for the page.
  function inWorker(what, request, on) {
    const id = ++jobs;
    job = {id, what, on(answer) {
      if (answer.kind === "done" || answer.kind === "stopped") {
        job = null;
        showBusy(null);
      }
      on(answer);
    }};
    showBusy(what);
    if (worker !== null) {
      worker.postMessage({...request, id});
      return;
    }
    const answer = (kind, data) => job?.id === id && job.on({id, kind, ...data});
    if (request.kind === "run") {
      answer("done", {done: calls.run(request.asked, request.rows, request.whole)});
    } else if (request.kind === "batch") {
      answer("done", calls.batch(request, (tsv) => answer("rows", {tsv})));
    } else {
      answer("done", calls.check(request, (done, total) => answer("progress", {done, total})));
    }
  }
  // Stop ends the worker between any two steps, and a new one takes its place.
  stopButton.addEventListener("click", () => {
    const stopped = job;
    if (stopped !== null) {
      restartWorker();
      stopped.on({kind: "stopped"});
    }
  });
  startWorker();

  // ---- The examples --------------------------------------------------------------
  engine.tsa_examples();
  const programs = json();
  // The shipped programs, each rule file the page holds, run by the interpreter, and a
  // blank one.
  const interpreter = programs.findIndex((p) => p.name === "rule file");
  const referenceProgram = programs.findIndex((p) => p.name === "reference");
  let examples = programs.filter((p) => p.name !== "rule file" && p.name !== "reference")
    .map((p, i) => ({...p, program: i, label: p.name + " (" + p.tool + ")", rules: null}));
  for (const block of document.querySelectorAll("script[data-rules]")) {
    examples.push({name: block.dataset.rules, tool: "2sa", program: interpreter,
      label: block.dataset.rules + " (2sa)", rules: block.textContent, input: "", stack: ""});
  }
  examples.push({name: "blank.2sa", tool: "2sa", program: interpreter, blank: true,
    label: "a blank rule file (2sa)", rules: pageData.blank, input: "", stack: ""});
  if (pageData.examples !== null) {
    examples = pageData.examples.map((name) => examples.find((e) => e.name === name))
      .filter((e) => e !== undefined);
  }

  const chooser = role("examples");
  const rulesText = role("program");
  const rulesName = role("rules-name");
  const resetButton = role("reset");
  const inputText = role("input-text");
  const stackText = role("stack-text");
  const problems = role("problems");
  const notice = role("notice");
  const tex = document.getElementById("tex");
  const documentButton = document.getElementById("document");
  const rulesButton = document.getElementById("rules-file");
  const budgetField = document.getElementById("budget");
  role("up-to").value = String(pageData.upTo);
  for (const [i, example] of examples.entries()) {
    const option = document.createElement("option");
    option.value = String(i);
    option.textContent = example.label;
    chooser.append(option);
  }

  const example = () => examples[Number(chooser.value)];

  // ---- The gutter: line numbers, problems and the rule being run ------------------
  // Drawn only for the lines in view and about them, so that a file of a million lines
  // costs what a short one does.
  const gutter = role("gutter");
  const gutterLines = gutter.firstElementChild;
  const LINE = 18; // the editor's line height in pixels, as the style sets it
  const PAD = 4; // the editor's padding above its first line
  const marks = {problems: new Map(), lit: 0};
  let lineCount = 1;
  let drawn = "";
  // Where the editor is scrolled to and how high it is, as its scroll events and its
  // resizes tell: drawing the gutter never asks for a layout, so a page that loads
  // lays itself out once, when it is shown.
  let viewTop = 0;
  let viewHeight = 600;
  function countLines() {
    const text = rulesText.value;
    let count = 1;
    for (let at = text.indexOf("\n"); at >= 0; at = text.indexOf("\n", at + 1)) {
      ++count;
    }
    lineCount = count;
  }
  function drawGutter() {
    const top = viewTop;
    gutterLines.style.transform = "translateY(" + (PAD - top) + "px)";
    const height = viewHeight;
    const first = Math.max(1, Math.floor(top / LINE) + 1 - 100);
    const last = Math.min(lineCount, Math.floor(top / LINE) + Math.ceil(height / LINE) + 200);
    const key = [first, last, marks.lit, ...marks.problems.keys()].join(",");
    if (key === drawn) {
      return;
    }
    drawn = key;
    const lines = [];
    for (let n = first; n <= last; ++n) {
      const line = document.createElement("div");
      line.dataset.line = String(n);
      line.style.top = (n - 1) * LINE + "px";
      line.textContent = String(n);
      const problem = marks.problems.get(n);
      if (problem !== undefined) {
        line.dataset.problem = "true";
        line.dataset.kind = problem.kind;
        line.title = problem.text;
      }
      if (n === marks.lit) {
        line.dataset.lit = "true";
      }
      lines.push(line);
    }
    gutterLines.replaceChildren(...lines);
  }
  function numberLines() {
    countLines();
    drawGutter();
  }
  // The editor's top, set here and clamped by the browser, until its scroll event says it.
  function scrollEditorTo(top) {
    rulesText.scrollTop = top;
    viewTop = top;
  }
  rulesText.addEventListener("input", numberLines);
  rulesText.addEventListener("scroll", () => {
    viewTop = rulesText.scrollTop;
    drawGutter();
  });
  new ResizeObserver(([entry]) => {
    viewHeight = entry.contentRect.height > 0 ? entry.contentRect.height + 2 * PAD : 600;
    drawGutter();
  }).observe(rulesText);

  // The caret on line `line` and 1-based byte column `column` of the rule file.
  function caretAt(line, column) {
    const lines = rulesText.value.split("\n").slice(0, line - 1);
    const start = lines.reduce((n, text) => n + text.length + 1, 0);
    const at = start + indexOf(rulesText.value.slice(start).split("\n")[0], column);
    rulesText.focus();
    rulesText.setSelectionRange(at, at);
  }
  gutter.addEventListener("click", (event) => {
    const line = event.target.closest("[data-problem]");
    if (line !== null) {
      caretAt(Number(line.dataset.line), 1);
    }
  });

  // The rule of the row shown lit, and scrolled into the editor's view.
  function lightRule() {
    const rule = document.querySelector('#pair:not([hidden]) [data-column="0"] [data-role=rule]') ??
      role("rule");
    const line = rule.closest("[hidden]") === null && rule.dataset.line !== undefined &&
      example().rules !== null ? Number(rule.dataset.line) : 0;
    if (line === marks.lit) {
      return;
    }
    marks.lit = line;
    const top = (line - 1) * LINE;
    if (line > 0 && (top < viewTop || top + LINE > viewTop + viewHeight)) {
      scrollEditorTo(Math.max(0, top - viewHeight / 3));
    }
    drawGutter();
  }

  // ---- Edits kept ------------------------------------------------------------------
  // Each example's edited file, kept while another is shown and in the browser's storage
  // of the page across reloads, with the example last shown.
  const STORE = "stack_aut.playground";
  const edits = new Map();
  let shownExample = null;
  function storeEdits() {
    try {
      localStorage.setItem(STORE, JSON.stringify({example: example().name,
        edits: Object.fromEntries(edits)}));
    } catch (error) {
      // Storage refused (private windows, full): the edits stay for this visit.
    }
  }
  function stored() {
    try {
      const kept = JSON.parse(localStorage.getItem(STORE) ?? "null");
      return kept !== null && typeof kept === "object" ? kept : null;
    } catch (error) {
      return null;
    }
  }
  function keepEdit() {
    const e = shownExample;
    if (e === null || e.rules === null) {
      return;
    }
    if (rulesText.value !== e.rules) {
      edits.set(e.name, rulesText.value);
    } else {
      edits.delete(e.name);
    }
  }
  function nameFile() {
    const e = example();
    const edited = e.rules !== null && rulesText.value !== e.rules;
    rulesName.textContent = edited ? "my rule file (from " + e.name + ")" : e.name;
    resetButton.hidden = !edited || e.blank === true;
  }
  let storing = null;
  rulesText.addEventListener("input", () => {
    nameFile();
    clearTimeout(storing);
    storing = setTimeout(() => {
      keepEdit();
      storeEdits();
    }, 300);
  });
  resetButton.addEventListener("click", () => {
    rulesText.value = example().rules;
    rulesText.dispatchEvent(new Event("input"));
    adoptFileTexts(true);
  });

  function label(id, name, option) {
    document.querySelector("#" + id + " span").textContent = name;
    document.querySelector("#" + id + " input").title = option;
  }

  // A rule file's forms: --word when 2sa offers it, else tokens; its built-in texts.
  function ruleForms(e, read) {
    e.input = read.word ? "--word" : "--input";
    e.stack = "--stack";
    const input = read.input ?? [];
    return {
      input: [read.word ? "Word" : "Input tokens", input.join(read.word ? "" : " ")],
      stack: ["Stack tokens", (read.stack ?? []).join(" ")],
    };
  }

  // The texts last put in the fields from a file's own input and stack lines: a field
  // that still holds them follows the file, so that a new or pasted file runs its own
  // word, or none, and never the last example's.
  const fromFile = {input: null, stack: null};
  function adoptFileTexts(always) {
    const e = example();
    if (e.rules === null) {
      return;
    }
    const rules = readRules(rulesText.value);
    if (rules === null || rules.read.errors > 0) {
      return;
    }
    const texts = ruleForms(e, rules.read);
    label("input-label", texts.input[0], e.input);
    label("stack-label", texts.stack[0], e.stack);
    if (always || inputText.value === fromFile.input) {
      inputText.value = fromFile.input = texts.input[1];
    }
    if (always || stackText.value === fromFile.stack) {
      stackText.value = fromFile.stack = texts.stack[1];
    }
    nameAutomaton(rules.read.name);
  }

  function nameAutomaton(name) {
    document.title = (name || example().name.replace(/\.2sa$/, "")) +
      " \u2014 Two-stack automaton playground";
  }

  function choose() {
    keepEdit();
    const e = example();
    shownExample = e;
    document.getElementById("rules-label").hidden = e.rules === null;
    rulesButton.hidden = e.rules === null;
    let texts = pageData.written[e.name] ?? {};
    let name = "";
    if (e.rules !== null) {
      rulesText.value = edits.get(e.name) ?? e.rules;
      scrollEditorTo(0);
      marks.lit = 0;
      numberLines();
      const rules = readRules(rulesText.value);
      texts = ruleForms(e, rules?.read ?? {});
      name = rules?.read.name ?? "";
    }
    nameFile();
    nameAutomaton(name);
    diagram.chosen(e.rules !== null);
    const [inputName, inputSample] = texts.input ?? [e.input, ""];
    label("input-label", inputName, e.input);
    inputText.value = fromFile.input = inputSample;
    document.getElementById("stack-label").hidden = e.stack === null;
    if (e.stack !== null) {
      const [stackName, stackSample] = texts.stack ?? [e.stack, ""];
      label("stack-label", stackName, e.stack);
      stackText.value = fromFile.stack = stackSample;
    }
    tools?.chose();
    storeEdits();
  }

  // ---- A run ---------------------------------------------------------------------

  // A refused text as the trace tool says it: the piece quoted, cut after 64 bytes, and
  // every byte outside printable ASCII as \xHH; tokens without their option and column.
  const encoder = new TextEncoder();
  function refusalText(refused) {
    let quoted = "";
    const bytes = encoder.encode(refused.text);
    for (const byte of bytes.slice(0, 64)) {
      quoted += byte >= 0x20 && byte < 0x7f ? String.fromCharCode(byte)
        : "\\x" + byte.toString(16).padStart(2, "0");
    }
    const piece = bytes.length === 0 ? "" : " '" + quoted + (bytes.length > 64 ? "...'" : "'");
    if (refused.tokens) {
      return refused.tool + ": " + refused.problem + piece;
    }
    return refused.tool + ": " + refused.option + ": " + refused.problem + piece +
      " at column " + refused.column;
  }

  // The character index of a 1-based byte column of `text`.
  function indexOf(text, column) {
    let bytes = 0;
    let index = 0;
    for (const c of text) {
      if (bytes >= column - 1) {
        break;
      }
      bytes += encoder.encode(c).length;
      index += c.length;
    }
    return index;
  }

  // Messages as the tool writes them, each problem of a rule file an element of its own
  // with its line, which a click puts the caret on, and a mark in the gutter.
  function say(text) {
    const pieces = [];
    for (const line of text.split("\n")) {
      const at = /^[^:\n]+\.2sa:(?:([0-9]+):([0-9]+):)? (error|warning): /.exec(line);
      if (at !== null || pieces.length === 0) {
        pieces.push({line: at && at[1], column: at && at[2], kind: at && at[3], lines: []});
      }
      pieces[pieces.length - 1].lines.push(line);
    }
    problems.replaceChildren();
    marks.problems = new Map();
    for (const piece of pieces) {
      const element = document.createElement("div");
      element.textContent = piece.lines.join("\n");
      if (piece.kind) {
        element.dataset.kind = piece.kind;
      }
      if (piece.line) {
        element.dataset.line = piece.line;
        element.dataset.column = piece.column;
        const line = Number(piece.line);
        // An error's mark wins over a warning's on the same line.
        if (!marks.problems.has(line) || piece.kind === "error") {
          marks.problems.set(line, {kind: piece.kind, text: element.textContent});
        }
      }
      problems.append(element);
    }
    problems.hidden = text === "";
    drawGutter();
  }

  problems.addEventListener("click", (event) => {
    const piece = event.target.closest("[data-line]");
    if (piece !== null && rulesText.closest("[hidden]") === null) {
      caretAt(Number(piece.dataset.line), Number(piece.dataset.column));
    }
  });

  // A refused text leaves nothing to show: the run before is not this text's.
  function showRun(on) {
    for (const part of document.querySelectorAll("div.run")) {
      part.hidden = !on;
    }
    tex.hidden = !on;
    documentButton.hidden = !on;
  }

  let texUrl = null;
  let latest = null; // {asked, status, said, result, long}
  let tools = null; // the batch and the check, once installed

  // A run up to this many steps is the page's own; a longer one goes to the worker.
  const QUICK = 20000;

  // The state diagram: the rule file's, read again as it is edited, else the run's.
  const diagram = traceDiagram.playground({
    element: document.getElementById("diagram-place"),
    program: rulesText,
    read(text) {
      const rules = readRules(text);
      return rules !== null && rules.read.errors === 0 && engine.tsa_diagram() === 1 ? json()
        : null;
    },
  });

  // The rows (or with `whole` the document) of the run shown, as the trace tool prints
  // them: the run once more, since a deep run's are megabytes that showing it does not
  // need; a long run's in the worker, handed to `then`.
  function rowsOf(whole, then) {
    if (!latest.long) {
      return then(calls.run(latest.asked, !whole, whole).rows);
    }
    inWorker("run", {kind: "run", asked: latest.asked, rows: !whole, whole}, (answer) => {
      if (answer.kind === "done" && answer.done !== null) {
        then(answer.done.rows);
      }
    });
    return undefined;
  }

  function refuse(refused, e) {
    say(refusalText(refused));
    problems.dataset.option = refused.option;
    problems.dataset.column = String(refused.column);
    const field = refused.option === e.stack ? stackText : inputText;
    const at = indexOf(field.value, refused.column);
    field.focus();
    field.setSelectionRange(at, at);
  }

  // The engine takes a 32-bit count.
  const budget = () =>
    Math.min(Math.max(1, Math.trunc(Number(budgetField.value)) || 1), 2147483647);

  // What the texts shown ask for, within `steps` where given.
  function asked(steps) {
    const e = example();
    return {
      name: e.name.replace(/\.2sa$/, ""),
      program: e.program,
      rules: e.rules === null ? null : rulesText.value,
      input: inputText.value,
      stack: e.stack === null ? null : stackText.value,
      budget: steps ?? budget(),
    };
  }

  // Runs the texts shown and shows the run; `then(done)` once it is shown, done null
  // when nothing is shown. A short run is shown before this returns.
  function run(then, steps) {
    const after = then ?? (() => {});
    if (job !== null) {
      say("A " + job.what + " is running; run again when it is done, or Stop it.");
      after(null);
      return null;
    }
    adoptFileTexts(false);
    const question = asked(steps);
    const done = calls.run({...question, budget: Math.min(question.budget, QUICK)}, false);
    if (done !== null && question.budget > QUICK && done.result.end?.budget > 0) {
      say("");
      const pieces = traceViewer.reader();
      let growing = false;
      inWorker("run", {kind: "run", asked: question, rows: false}, (answer) => {
        if (answer.kind === "lines") {
          // The rows shown as they come, to step through while the run goes on.
          pieces.add(answer.lines);
          if (growing) {
            traceViewer.grew();
          } else if (answer.head !== undefined && pieces.rows() > 0) {
            growing = true;
            showRun(true);
            tex.hidden = documentButton.hidden = true;
            traceViewer.show({...answer.head, lines: [],
              end: {status: 0, signal: 0, error: "", budget: 0}},
            {at: 0, onRow: stepped, read: pieces, growing: true});
          }
          working.textContent = "A run is under way: " + pieces.rows() + " rows so far...";
        } else if (answer.kind === "stopped") {
          latest = null;
          say(growing ? "Stopped: the run was ended at row " + (pieces.rows() - 1) +
            "; its rows up to there are shown." : "Stopped: the run was ended before its last" +
            " step, so there is nothing to show.");
          showRun(growing);
          tex.hidden = documentButton.hidden = true;
          after(null);
        } else if (answer.kind === "done") {
          after(shown(question, answer.done ?? null, answer.pieces ? pieces : undefined, true));
        }
      });
      return undefined;
    }
    const result = shown(question, done);
    after(result);
    return result;
  }

  // Shows what a run gave: the run, or what stopped it. A long run's records come read,
  // in `pieces`.
  function shown(question, done, pieces, long) {
    const e = example();
    delete problems.dataset.option;
    delete problems.dataset.column;
    if (done === null) {
      say(playgroundEngine.TOO_LONG);
      showRun(false);
      return null;
    }
    const {status, result, said} = done;
    latest = {asked: question, status, said, result, long: long === true};
    if (result.stopped !== undefined || result.problems !== undefined ||
        result.refused !== undefined) {
      if (result.refused !== undefined) {
        refuse(result.refused, e);
      } else {
        say(result.stopped !== undefined ? "The engine stopped: " + result.stopped
          : result.problems.replace(/\n$/, ""));
      }
      showRun(false);
      return null;
    }
    const read = pieces;
    const kept = read?.rows() ??
      result.lines.filter((line) => line.tape === undefined && line.ko === undefined).length;
    say((done.warnings ?? "").replace(/\n$/, "") + (result.cut ? "Only the first " + kept +
      " rows fit the engine's room; the end is that of the whole run." : ""));
    showRun(true);
    // The code panel only where the run emits code.
    role("code").closest("section").hidden = !(read?.code() ?? result.lines.some((l) => l.o));
    traceViewer.show(result, {at: "last", onRow: stepped, read});
    tools?.closePair();
    remember();
    return done;
  }

  function stepped() {
    lightRule();
    remember();
  }

  // After a click on Run: the row shown in view, where one column holds the page.
  function bringIntoView() {
    const row = document.querySelector("#pair:not([hidden])") ?? role("row");
    if (row.closest("[hidden]") !== null) {
      return;
    }
    const box = row.getBoundingClientRect();
    const bar = role("step-bar").getBoundingClientRect();
    const bottom = getComputedStyle(role("step-bar")).position === "fixed" ? bar.top : innerHeight;
    if (box.top < 0 || box.top > bottom - 40) {
      row.scrollIntoView({block: "start"});
    }
  }

  // The rule file's run on a word of a check, within the check's budget of it where
  // given, shown as a run of the page is.
  function runWord(word, steps) {
    inputText.value = word;
    // The check runs the file on its own stack.
    const rules = readRules(rulesText.value);
    stackText.value = rules === null ? "" : (rules.read.stack ?? []).join(" ");
    const done = run(undefined, steps);
    return done === null || done === undefined ? null : {result: done.result};
  }

  // What is saved is made when it is asked for, and handed to the browser as a download.
  function download(name, text, type) {
    if (texUrl !== null) {
      URL.revokeObjectURL(texUrl);
    }
    texUrl = URL.createObjectURL(new Blob([text], {type}));
    const link = document.createElement("a");
    link.href = texUrl;
    link.download = name;
    link.click();
  }
  tex.addEventListener("click", () => {
    if (latest !== null) {
      const name = latest.asked.name + ".tex";
      rowsOf(false, (rows) => download(name, rows, "text/x-tex"));
    }
  });
  documentButton.addEventListener("click", () => {
    if (latest !== null) {
      const name = latest.asked.name + "-document.tex";
      rowsOf(true, (text) => download(name, text, "text/x-tex"));
    }
  });
  rulesButton.addEventListener("click", () => {
    download(example().name, rulesText.value, "text/plain");
  });

  // A rule file's problems as it is typed, once the typing pauses.
  let reading = null;
  function readTyped() {
    clearTimeout(reading);
    reading = setTimeout(() => {
      const rules = readRules(rulesText.value);
      delete problems.dataset.option;
      delete problems.dataset.column;
      say(rules === null ? "The rule file is longer than the engine's room for it."
        : rules.problems.replace(/\n$/, ""));
      adoptFileTexts(false);
      tools?.chose();
    }, 250);
  }
  rulesText.addEventListener("input", readTyped);

  // ---- The address -----------------------------------------------------------------

  // What is shown, for the address: the example, its rule file when edited, the texts,
  // the row, and the tools' own (the reference, the check's length, the batch, the pair).
  function shownState() {
    const e = example();
    const state = {e: e.name, i: inputText.value, t: Math.max(traceViewer.shown(), 0),
      b: budget(), ...tools.state()};
    if (e.rules !== null && rulesText.value !== e.rules) {
      state.r = rulesText.value;
    }
    if (e.stack !== null) {
      state.s = stackText.value;
    }
    return state;
  }

  let remembering = null;
  let opened = false; // whether the address has been read, which comes first
  function remember() {
    if (!opened) {
      return;
    }
    clearTimeout(remembering);
    remembering = setTimeout(async () => {
      const hash = await permalink.encode(shownState());
      if (hash !== location.hash) {
        history.replaceState(null, "", hash);
      }
    }, 150);
  }
  for (const kind of ["click", "keyup", "input", "change"]) {
    document.querySelector("nav").addEventListener(kind, remember);
  }
  document.addEventListener("keyup", remember);

  // A rule file is at most what the reader takes (docs/rule-files.md): a larger one, from
  // a link or pasted, is said in the reader's words and never put into an editor, which
  // could freeze on it; the last file stays.
  const FILE_LIMIT = 262144;
  function tooLarge(text, name) {
    if (text.length * 3 <= FILE_LIMIT || encoder.encode(text).length <= FILE_LIMIT) {
      return false;
    }
    notice.textContent = name + ": error: the file is larger than " + FILE_LIMIT +
      " bytes (the limit of a rule file); the last file is kept.";
    notice.hidden = false;
    return true;
  }
  for (const [editor, name] of [[rulesText, "rules.2sa"], [role("reference"), "reference"]]) {
    editor.addEventListener("beforeinput", (event) => {
      const added = event.dataTransfer?.getData("text/plain") ?? event.data ?? "";
      const text = editor.value;
      if ((text.length + added.length) * 3 > FILE_LIMIT && tooLarge(text.slice(0,
        editor.selectionStart) + added + text.slice(editor.selectionEnd), name)) {
        event.preventDefault();
      }
    });
  }

  // Shows `state`, a link's; `then()` once its run is shown.
  function restoreState(state, then) {
    for (const [key, name] of [["r", "rules.2sa"], ["R", "reference"]]) {
      if (state[key] !== undefined && tooLarge(state[key], name)) {
        delete state[key];
      }
    }
    const i = examples.findIndex((e) => e.name === state.e);
    if (i < 0) {
      throw new Error("it names no example of this page: '" + state.e + "'");
    }
    chooser.value = String(i);
    choose();
    if (state.r !== undefined) {
      rulesText.value = state.r;
      numberLines();
      nameFile();
    }
    inputText.value = state.i ?? inputText.value;
    stackText.value = state.s ?? stackText.value;
    budgetField.value = String(state.b ?? budgetField.value);
    tools.restore(state);
    run(() => {
      if (state.p === undefined || !tools.openPair(state.p)) {
        traceViewer.go(Number(state.t ?? 0));
      } else {
        traceViewer.go(Number(state.t ?? traceViewer.difference()));
      }
      then();
    });
  }

  // A link's state, or the default example with a notice when the link cannot be read.
  async function openAddress() {
    opened = false;
    notice.hidden = true;
    delete document.body.dataset.ready;
    const ready = () => {
      opened = true;
      remember();
      document.body.dataset.ready = "true";
      performance.mark("playground-ready");
    };
    if (location.hash === "" || location.hash === "#") {
      return ready();
    }
    try {
      const state = await permalink.decode(location.hash);
      restoreState(state, ready);
    } catch (error) {
      notice.textContent = "This link is damaged, so the default example is shown instead: " +
        error.message + ".";
      notice.hidden = false;
      chooser.value = "0";
      choose();
      run(ready);
    }
    return undefined;
  }
  // The page writes the address without this event: it is an address typed in.
  window.addEventListener("hashchange", openAddress);
  chooser.addEventListener("change", () => {
    choose();
    remember();
  });
  document.getElementById("ask").addEventListener("submit", (event) => {
    event.preventDefault();
    run(bringIntoView);
  });

  // Hooks for tests: what was asked and shown, the last run's rows and messages as the
  // trace tool writes them.
  window.playground = {
    state: () => ({
      example: example().name,
      rules: example().rules === null ? null : rulesText.value,
      input: inputText.value,
      stack: example().stack === null ? null : stackText.value,
      row: traceViewer.shown(),
    }),
    restore(state) {
      const i = examples.findIndex((e) => e.name === state.example);
      if (i < 0) {
        return false;
      }
      chooser.value = String(i);
      choose();
      rulesText.value = state.rules ?? rulesText.value;
      inputText.value = state.input ?? inputText.value;
      stackText.value = state.stack ?? stackText.value;
      run(() => traceViewer.go(Number(state.row ?? 0)));
      return true;
    },
    latest: () => latest === null ? null : {status: latest.status, said: latest.said,
      rows: latest.long ? null : rowsOf(false, (rows) => rows)},
    document: () => latest === null ? null : rowsOf(true, (text) => text),
    batch: () => tools.lastBatch(),
    check: () => tools.lastCheck(),
    busy: () => job !== null,
    data: pageData,
  };

  // The last visit's edits, and its example where no link names one.
  const kept = stored();
  for (const [name, text] of Object.entries(kept?.edits ?? {})) {
    if (typeof text === "string" && examples.some((e) => e.name === name && e.rules !== null)) {
      edits.set(name, text);
    }
  }
  const first = examples.findIndex((e) => e.name === (location.hash.length > 1 ? null
    : kept?.example ?? pageData.start));
  chooser.value = String(first >= 0 ? first
    : Math.max(examples.findIndex((e) => e.name === pageData.start), 0));
  tools = playgroundTools.install({calls, example, examples, rulesText, inputText, stackText,
    budget, refusalText, runWord, referenceProgram, inWorker, busy: () => job !== null,
    reference: pageData.reference, references: pageData.references, remember, stepped, openRun: (line) => {
      inputText.value = line;
      run(bringIntoView);
    }});
  choose();
  run();
  openAddress();
})();
