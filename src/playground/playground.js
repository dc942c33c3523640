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

  // Writes `text` into the engine's room `slot`; its length in bytes, or null when it
  // does not fit.
  function put(slot, text) {
    const room = new Uint8Array(engine.memory.buffer, engine.tsa_text(slot),
      engine.tsa_text_capacity());
    const written = encoder.encodeInto(text, room);
    return written.read === text.length ? written.written : null;
  }

  // ---- The examples --------------------------------------------------------------
  engine.tsa_examples();
  const examples = json();
  // What people write for each example, as the built-in run of its trace tool.
  const written = {
    assignment: {
      input: ["Statement", "XY := JK"],
      stack: ["Declarations", "real XY; integer JK; boolean IK"],
    },
    anbncn: {input: ["Word", "aaabbbccc"]},
  };
  const chooser = role("examples");
  const inputText = role("input-text");
  const stackText = role("stack-text");
  const problems = role("problems");
  const tex = document.getElementById("tex");
  const budgetField = document.getElementById("budget");
  for (const [i, example] of examples.entries()) {
    const option = document.createElement("option");
    option.value = String(i);
    option.textContent = example.name + " (" + example.tool + ")";
    chooser.append(option);
  }

  const example = () => examples[Number(chooser.value)];
  function choose() {
    const e = example();
    const texts = written[e.name] ?? {};
    const [inputName, inputSample] = texts.input ?? [e.input, ""];
    document.querySelector("#input-label span").textContent = inputName;
    inputText.title = e.input;
    inputText.value = inputSample;
    document.getElementById("stack-label").hidden = e.stack === null;
    if (e.stack !== null) {
      const [stackName, stackSample] = texts.stack ?? [e.stack, ""];
      document.querySelector("#stack-label span").textContent = stackName;
      stackText.title = e.stack;
      stackText.value = stackSample;
    }
  }

  // ---- A run ---------------------------------------------------------------------

  // A refused text as the trace tool says it: the piece quoted, cut after 64 bytes, and
  // every byte outside printable ASCII as \xHH.
  function refusalText(refused) {
    let quoted = "";
    const bytes = encoder.encode(refused.text);
    for (const byte of bytes.slice(0, 64)) {
      quoted += byte >= 0x20 && byte < 0x7f ? String.fromCharCode(byte)
        : "\\x" + byte.toString(16).padStart(2, "0");
    }
    const piece = bytes.length === 0 ? "" : " '" + quoted + (bytes.length > 64 ? "...'" : "'");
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
    const input = put(0, asked.input);
    const stack = asked.stack === null ? -1 : put(1, asked.stack);
    if (input === null || stack === null) {
      return null;
    }
    try {
      const status = engine.tsa_run(asked.example, input, stack, asked.budget, rows ? 1 : 0);
      return {status, result: json(), rows: shim.take(1), said: shim.take(2)};
    } catch (error) {
      // A trap or an exit inside the engine: the run has no end to show.
      shim.take(1);
      return {status: null, result: {stopped: String(error.message)}, rows: "", said: shim.take(2)};
    }
  }

  // The rows of the run shown, as the trace tool prints them: the run once more, since
  // a deep run's are megabytes that showing it does not need.
  const rowsShown = () => runAsked(latest.asked, true).rows;

  function run() {
    const e = example();
    const asked = {
      example: Number(chooser.value),
      input: inputText.value,
      stack: e.stack === null ? null : stackText.value,
      // The engine takes a 32-bit count.
      budget: Math.min(Math.max(1, Math.trunc(Number(budgetField.value)) || 1), 2147483647),
    };
    const done = runAsked(asked, false);
    if (done === null) {
      say("The text is longer than the engine's room of " + engine.tsa_text_capacity() + " bytes.");
      return;
    }
    const {status, result, said} = done;
    latest = {asked, status, said, result};
    if (result.stopped !== undefined) {
      say("The engine stopped: " + result.stopped);
      showRun(false);
      return;
    }
    if (result.refused !== undefined) {
      say(refusalText(result.refused));
      problems.dataset.option = result.refused.option;
      problems.dataset.column = String(result.refused.column);
      const field = result.refused.option === e.stack ? stackText : inputText;
      const at = indexOf(field.value, result.refused.column);
      field.focus();
      field.setSelectionRange(at, at);
      showRun(false);
      return;
    }
    delete problems.dataset.option;
    delete problems.dataset.column;
    const kept = result.lines.filter((line) => line.tape === undefined && line.ko === undefined);
    say(result.cut ? "Only the first " + kept.length +
      " rows fit the engine's room; the end is that of the whole run." : "");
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
    link.download = examples[latest.asked.example].name + ".tex";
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
    state: () => ({example: example().name, input: inputText.value,
      stack: example().stack === null ? null : stackText.value, row: traceViewer.shown()}),
    restore(state) {
      const i = examples.findIndex((e) => e.name === state.example);
      if (i < 0) {
        return false;
      }
      chooser.value = String(i);
      choose();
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
