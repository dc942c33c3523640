// Playground: the engine in WebAssembly run on the texts typed in, its run shown by the viewer.
"use strict";
(function () {
  const role = (name) => document.querySelector('[data-role="' + name + '"]');

  // ---- The engine ---------------------------------------------------------------
  let engine;
  let shim;
  try {
    const base64 = document.getElementById("engine").textContent.trim();
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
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
  const examples = programs.filter((p) => p.name !== "rule file")
    .map((p, i) => ({...p, program: i, label: p.name + " (" + p.tool + ")", rules: null}));
  const interpreter = programs.findIndex((p) => p.name === "rule file");
  for (const block of document.querySelectorAll("script[data-rules]")) {
    examples.push({name: block.dataset.rules, tool: "2sa", program: interpreter,
      label: block.dataset.rules + " (2sa)", rules: block.textContent, input: "", stack: ""});
  }

  const chooser = role("examples");
  const rulesText = role("program");
  const inputText = role("input-text");
  const stackText = role("stack-text");
  const problems = role("problems");
  const tex = document.getElementById("tex");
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
    let texts = written[e.name] ?? {};
    if (e.rules !== null) {
      rulesText.value = e.rules;
      texts = ruleForms(e, readRules(e.rules).read);
    }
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

  function say(text) {
    problems.textContent = text;
    problems.hidden = text === "";
  }

  // A refused text leaves nothing to show: the run before is not this text's.
  function showRun(on) {
    for (const part of document.querySelectorAll(".run")) {
      part.hidden = !on;
    }
    tex.hidden = !on;
  }

  let texUrl = null;
  let latest = null;

  // Runs what was asked; with `rows` the LaTeX rows are written too. Null when a text
  // does not fit the engine's room.
  function runAsked(asked, rows) {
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
      const status = engine.tsa_run(asked.program, input, stack, asked.budget, rows ? 1 : 0);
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

  function run() {
    const e = example();
    const asked = {
      name: e.name.replace(/\.2sa$/, ""),
      program: e.program,
      rules: e.rules === null ? null : rulesText.value,
      input: inputText.value,
      stack: e.stack === null ? null : stackText.value,
      // The engine takes a 32-bit count.
      budget: Math.min(Math.max(1, Math.trunc(Number(budgetField.value)) || 1), 2147483647),
    };
    const done = runAsked(asked, false);
    delete problems.dataset.option;
    delete problems.dataset.column;
    if (done === null) {
      say("A text is longer than the engine's room for it.");
      showRun(false);
      return;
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
      return;
    }
    const kept = result.lines.filter((line) => line.tape === undefined && line.ko === undefined);
    say((done.warnings ?? "").replace(/\n$/, "") + (result.cut ? "Only the first " + kept.length +
      " rows fit the engine's room; the end is that of the whole run." : ""));
    showRun(true);
    traceViewer.show(result, {at: "last"});
  }

  // The rows are made when they are asked for, and handed to the browser as a download.
  tex.addEventListener("click", () => {
    if (latest === null) {
      return;
    }
    if (texUrl !== null) {
      URL.revokeObjectURL(texUrl);
    }
    texUrl = URL.createObjectURL(new Blob([rowsShown()], {type: "text/x-tex"}));
    const link = document.createElement("a");
    link.href = texUrl;
    link.download = latest.asked.name + ".tex";
    link.click();
  });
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
  };

  choose();
  run();
})();
