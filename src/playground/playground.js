// Playground: the engine in WebAssembly run on the texts typed in, its run shown by the viewer.
"use strict";
(function () {
  const role = (name) => document.querySelector('[data-role="' + name + '"]');

  // ---- The engine ---------------------------------------------------------------
  let engine;
  let shim;
  try {
    const binary = atob(document.getElementById("engine").textContent.trim());
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) {
      bytes[i] = binary.charCodeAt(i);
    }
    shim = wasiShim.create();
    const instance = new WebAssembly.Instance(new WebAssembly.Module(bytes),
      {wasi_snapshot_preview1: shim.imports});
    engine = instance.exports;
    shim.attach(engine.memory);
    engine._initialize();
  } catch (error) {
    document.getElementById("cut").textContent =
      "The engine could not be started in this browser: " + error.message;
    return; // the notice stays
  }
  document.getElementById("cut").hidden = true;

  const decoder = new TextDecoder();
  const encoder = new TextEncoder();
  const json = () => JSON.parse(decoder.decode(
    new Uint8Array(engine.memory.buffer, engine.tsa_json(), engine.tsa_json_length())));
  const RULE_FILE = 2; // the engine's text for a rule file

  // Writes `text` into the engine's room `slot`; its length in bytes, or null when it
  // does not fit.
  function put(slot, text) {
    const room = new Uint8Array(engine.memory.buffer, engine.tsa_text(slot),
      engine.tsa_text_capacity(slot));
    const written = encoder.encodeInto(text, room);
    return written.read === text.length ? written.written : null;
  }

  // Reads a rule file into the engine: its problems as 2sa writes them, and what it
  // gives (JSON of tsa_read_rules); null when it does not fit.
  function readRules(text) {
    const length = put(RULE_FILE, text);
    if (length === null) {
      return null;
    }
    shim.take(2);
    engine.tsa_read_rules(length);
    return {read: json(), problems: shim.take(2)};
  }

  // ---- The examples --------------------------------------------------------------
  engine.tsa_examples();
  const programs = json();
  // What people write for each program, as the built-in run of its trace tool.
  const written = {
    assignment: {
      input: ["Statement", "XY := JK"],
      stack: ["Declarations", "real XY; integer JK; boolean IK"],
    },
    anbncn: {input: ["Word", "aaabbbccc"]},
  };
  // The shipped programs, then each rule file the page holds, run by the interpreter.
  const examples = programs.filter((p) => p.name !== "rule file" && p.name !== "reference")
    .map((p, i) => ({...p, program: i, label: p.name + " (" + p.tool + ")", rules: null}));
  const interpreter = programs.findIndex((p) => p.name === "rule file");
  const referenceProgram = programs.findIndex((p) => p.name === "reference");
  for (const block of document.querySelectorAll("script[data-rules]")) {
    examples.push({name: block.dataset.rules, tool: "2sa", program: interpreter,
      label: block.dataset.rules + " (2sa)", rules: block.textContent, input: "", stack: ""});
  }

  const chooser = role("examples");
  const rulesText = role("program");

  // The rule file's line numbers beside it, the numbers its problems name.
  const gutter = document.querySelector(".gutter");
  function numberLines() {
    const count = rulesText.value.split("\n").length;
    if (gutter.dataset.lines !== String(count)) {
      gutter.dataset.lines = String(count);
      gutter.textContent = Array.from({length: count}, (_, i) => String(i + 1)).join("\n");
    }
    gutter.scrollTop = rulesText.scrollTop;
  }
  rulesText.addEventListener("input", numberLines);
  rulesText.addEventListener("scroll", numberLines);
  const inputText = role("input-text");
  const stackText = role("stack-text");
  const problems = role("problems");
  const notice = role("notice");
  const tex = document.getElementById("tex");
  const documentButton = document.getElementById("document");
  const rulesButton = document.getElementById("rules-file");
  const budgetField = document.getElementById("budget");
  for (const [i, example] of examples.entries()) {
    const option = document.createElement("option");
    option.value = String(i);
    option.textContent = example.label;
    chooser.append(option);
  }

  const example = () => examples[Number(chooser.value)];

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

  function choose() {
    const e = example();
    document.getElementById("rules-label").hidden = e.rules === null;
    rulesButton.hidden = e.rules === null;
    let texts = written[e.name] ?? {};
    if (e.rules !== null) {
      rulesText.value = e.rules;
      numberLines();
      texts = ruleForms(e, readRules(e.rules).read);
    }
    diagram.chosen(e.rules !== null);
    const [inputName, inputSample] = texts.input ?? [e.input, ""];
    label("input-label", inputName, e.input);
    inputText.value = inputSample;
    document.getElementById("stack-label").hidden = e.stack === null;
    if (e.stack !== null) {
      const [stackName, stackSample] = texts.stack ?? [e.stack, ""];
      label("stack-label", stackName, e.stack);
      stackText.value = stackSample;
    }
  }

  // ---- A run ---------------------------------------------------------------------

  // A refused text as the trace tool says it: the piece quoted, cut after 64 bytes, and
  // every byte outside printable ASCII as \xHH; tokens without their option and column.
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
  // with its line, which a click puts the caret on.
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
    for (const piece of pieces) {
      const element = document.createElement("div");
      element.textContent = piece.lines.join("\n");
      if (piece.kind) {
        element.dataset.kind = piece.kind;
      }
      if (piece.line) {
        element.dataset.line = piece.line;
        element.dataset.column = piece.column;
      }
      problems.append(element);
    }
    problems.hidden = text === "";
  }

  // The caret on a problem's line and column of the rule file.
  problems.addEventListener("click", (event) => {
    const piece = event.target.closest("[data-line]");
    if (piece === null || rulesText.closest("[hidden]") !== null) {
      return;
    }
    const lines = rulesText.value.split("\n").slice(0, Number(piece.dataset.line) - 1);
    const start = lines.reduce((n, line) => n + line.length + 1, 0);
    const at = start + indexOf(rulesText.value.slice(start).split("\n")[0],
      Number(piece.dataset.column));
    rulesText.focus();
    rulesText.setSelectionRange(at, at);
  });

  // A refused text leaves nothing to show: the run before is not this text's.
  function showRun(on) {
    for (const part of document.querySelectorAll(".run")) {
      part.hidden = !on;
    }
    tex.hidden = !on;
    documentButton.hidden = !on;
  }

  let texUrl = null;
  let latest = null;
  let tools = null; // the batch and the check, once installed

  // The state diagram: the rule file's, read again as it is edited, else the run's.
  const diagram = traceDiagram.playground({
    element: document.getElementById("diagram-place"),
    program: rulesText,
    read(text) {
      if (tools !== null && tools.busy()) {
        return undefined;
      }
      const rules = readRules(text);
      return rules !== null && rules.read.errors === 0 && engine.tsa_diagram() === 1 ? json() : null;
    },
  });

  // Runs what was asked; with `rows` the LaTeX rows are written too. Null when a text
  // does not fit the engine's room.
  function runAsked(asked, rows, whole) {
    let warnings = "";
    if (asked.rules !== null) {
      const rules = readRules(asked.rules);
      if (rules === null) {
        return null;
      }
      if (rules.read.errors > 0) {
        return {status: 65, result: {problems: rules.problems}, rows: "", said: rules.problems};
      }
      warnings = rules.problems;
    }
    const input = put(0, asked.input);
    const stack = asked.stack === null ? -1 : put(1, asked.stack);
    if (input === null || stack === null) {
      return null;
    }
    try {
      // `whole`: the document --document writes, instead of the run's records.
      const status = whole ? engine.tsa_document(asked.program, input, stack, asked.budget)
        : engine.tsa_run(asked.program, input, stack, asked.budget, rows ? 1 : 0);
      return {status, result: json(), rows: shim.take(1), warnings,
        said: warnings + shim.take(2)};
    } catch (error) {
      // A trap or an exit inside the engine: the run has no end to show.
      shim.take(1);
      return {status: null, result: {stopped: String(error.message)}, rows: "", said: shim.take(2)};
    }
  }

  // The rows of the run shown, as the trace tool prints them: the run once more, since
  // a deep run's are megabytes that showing it does not need.
  const rowsShown = () => runAsked(latest.asked, true).rows;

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

  // Runs the texts shown and shows the run, within `steps` where given: what it gave, null
  // when nothing is shown.
  function run(steps) {
    numberLines();
    if (tools !== null && tools.busy()) {
      say("A check is running; run again when it is done.");
      return null;
    }
    const e = example();
    const asked = {
      name: e.name.replace(/\.2sa$/, ""),
      program: e.program,
      rules: e.rules === null ? null : rulesText.value,
      input: inputText.value,
      stack: e.stack === null ? null : stackText.value,
      budget: steps ?? budget(),
    };
    const done = runAsked(asked, false);
    delete problems.dataset.option;
    delete problems.dataset.column;
    if (done === null) {
      say("A text is longer than the engine's room for it.");
      showRun(false);
      return null;
    }
    const {status, result, said} = done;
    latest = {asked, status, said, result};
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
    const kept = result.lines.filter((line) => line.tape === undefined && line.ko === undefined);
    say((done.warnings ?? "").replace(/\n$/, "") + (result.cut ? "Only the first " + kept.length +
      " rows fit the engine's room; the end is that of the whole run." : ""));
    showRun(true);
    traceViewer.show(result, {at: "last"});
    remember();
    return done;
  }

  // The rule file's run on a word of a check, within the check's budget of it, shown as a
  // run of the page is.
  function runWord(word, steps) {
    inputText.value = word;
    // The check runs the file on its own stack.
    const rules = readRules(rulesText.value);
    stackText.value = rules === null ? "" : (rules.read.stack ?? []).join(" ");
    const done = run(steps);
    return done === null ? null : {result: done.result, rows: rowsShown()};
  }

  // The reference read by the check on the same word, with its rows.
  function runReference(word) {
    const input = put(0, word);
    if (input === null) {
      return null;
    }
    shim.take(1);
    shim.take(2);
    try {
      engine.tsa_run(referenceProgram, input, -1, budget(), 1);
    } catch (error) {
      shim.take(1);
      shim.take(2);
      return null;
    }
    const result = json();
    shim.take(2);
    return result.lines === undefined ? null : {result, rows: shim.take(1)};
  }

  // The document of the run shown, as --document writes it.
  const documentShown = () => runAsked(latest.asked, false, true).rows;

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
      download(latest.asked.name + ".tex", rowsShown(), "text/x-tex");
    }
  });
  documentButton.addEventListener("click", () => {
    if (latest !== null) {
      download(latest.asked.name + "-document.tex", documentShown(), "text/x-tex");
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
      if (tools !== null && tools.busy()) {
        readTyped();
        return;
      }
      const rules = readRules(rulesText.value);
      delete problems.dataset.option;
      delete problems.dataset.column;
      say(rules === null ? "The rule file is longer than the engine's room for it."
        : rules.problems.replace(/\n$/, ""));
    }, 250);
  }
  rulesText.addEventListener("input", readTyped);

  // ---- The address -----------------------------------------------------------------

  // What is shown, for the address: the example, its rule file when edited, the texts and
  // the row.
  function shownState() {
    const e = example();
    const state = {e: e.name, i: inputText.value, t: Math.max(traceViewer.shown(), 0),
      b: budget()};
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
  // Stepping is the viewer's: the row it leaves shown goes into the address.
  for (const kind of ["click", "keyup", "input", "change"]) {
    document.querySelector("nav").addEventListener(kind, remember);
  }
  document.addEventListener("keyup", remember);

  function restoreState(state) {
    const i = examples.findIndex((e) => e.name === state.e);
    if (i < 0) {
      throw new Error("it names no example of this page: '" + state.e + "'");
    }
    chooser.value = String(i);
    choose();
    rulesText.value = state.r ?? rulesText.value;
    inputText.value = state.i ?? inputText.value;
    stackText.value = state.s ?? stackText.value;
    budgetField.value = String(state.b ?? budgetField.value);
    run();
    traceViewer.go(Number(state.t ?? 0));
  }

  // A link's state, or the default example with a notice when the link cannot be read.
  async function openAddress() {
    opened = false;
    notice.hidden = true;
    delete document.body.dataset.ready;
    if (location.hash !== "" && location.hash !== "#") {
      try {
        const state = await permalink.decode(location.hash);
        restoreState(state);
      } catch (error) {
        notice.textContent = "This link could not be read (" + error.message +
          "); the default example is shown instead.";
        notice.hidden = false;
        chooser.value = "0";
        choose();
        run();
      }
    }
    opened = true;
    remember();
    document.body.dataset.ready = "true";
  }
  // The page writes the address without this event: it is an address typed in.
  window.addEventListener("hashchange", openAddress);
  chooser.addEventListener("change", choose);
  document.getElementById("ask").addEventListener("submit", (event) => {
    event.preventDefault();
    run();
  });

  // Hooks for the address that will hold a run, and for tests: what was asked and
  // shown, the last run's rows and messages as the trace tool writes them.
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
      run();
      traceViewer.go(Number(state.row ?? 0));
      return true;
    },
    latest: () => latest === null ? null : {status: latest.status, said: latest.said,
      rows: rowsShown()},
    document: () => latest === null ? null : documentShown(),
    batch: () => tools.lastBatch(),
    check: () => tools.lastCheck(),
  };

  chooser.addEventListener("change", remember);
  choose();
  run();
  tools = playgroundTools.install({engine, shim, json, put, readRules, example, examples, rulesText,
    stackText, budget, refusalText, runWord, runReference});
  openAddress();
})();
