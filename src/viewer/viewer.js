// Trace viewer: a run one configuration at a time, with keys, buttons, slider and row field.
"use strict";
// traceViewer.show(data, options) shows the run `data` = {program, states, lines, end}:
// `lines` the trace page's records, `end` {status, signal, error, budget}. Options: `at`
// the row to open at ("last" for the last), `address` to keep the row in the address as
// #t=N, `onRow(t)` called after each row shown. The elements are the page's, found by
// data-role and id.
var traceViewer = (function () {
  // ---- The run --------------------------------------------------------------
  const every = 64;

  // Every row's parts, and the stack every 64 rows, from which any row's is found in a
  // few steps.
  function read(data) {
    const rows = [];
    const stacks = []; // the stack at rows 0, every, 2 * every, ...
    const code = []; // {row, text} of every output
    let tape = {tape: [], cutBefore: false, cutAfter: false};
    let ko = null;
    let stack = [];
    let now = {control: "", user: "", head: 0, input: 0};
    for (const line of data.lines) {
      if (line.tape !== undefined) {
        tape = line;
        continue;
      }
      if (line.ko !== undefined) {
        ko = line.ko;
        continue;
      }
      now = {
        control: line.c ?? now.control,
        user: line.u ?? now.user,
        head: line.h ?? now.head,
        input: line.i ?? now.input,
      };
      const splice = line.s ?? null;
      if (splice !== null) {
        stack.splice(splice[0], splice[1], ...splice.slice(2));
      }
      const output = line.o ?? "";
      if (output !== "") {
        code.push({row: rows.length, text: output});
      }
      rows.push({...now, output, splice});
      if ((rows.length - 1) % every === 0) {
        stacks.push(stack.slice());
      }
    }
    return {data, rows, stacks, code, tape, ko, last: Math.max(rows.length - 1, 0)};
  }

  function stackAt(trace, t) {
    const stack = trace.stacks[Math.floor(t / every)].slice();
    for (let r = t - (t % every) + 1; r <= t; ++r) {
      const s = trace.rows[r].splice;
      if (s !== null) {
        stack.splice(s[0], s[1], ...s.slice(2));
      }
    }
    return stack;
  }

  // ---- Readable symbols -------------------------------------------------------
  const names = {"\\beta": "\u03b2", "\\#": "#", "\\cent": "\u00a2", "\\$": "$"};

  // A symbol's text as it reads: its name for a command, a trailing _N as a subscript.
  function symbolNodes(text) {
    const indexed = /^(.*?)_([0-9]+)$/s.exec(text);
    const base = indexed ? indexed[1] : text;
    const nodes = [names[base] ?? base];
    if (indexed) {
      const sub = document.createElement("sub");
      sub.textContent = indexed[2];
      nodes.push(sub);
    }
    return nodes.filter((n) => n !== "");
  }

  // An output or a message: each \ensuremath{...} unwrapped, the symbol inside readable.
  function outputNodes(text) {
    const nodes = [];
    let at = 0;
    for (const m of text.matchAll(/\\ensuremath\{([^{}]*)\}/g)) {
      nodes.push(text.slice(at, m.index), ...symbolNodes(m[1]));
      at = m.index + m[0].length;
    }
    nodes.push(text.slice(at));
    return nodes.filter((n) => n !== "");
  }

  // ---- Rendering ---------------------------------------------------------------
  const view = {};

  function flag(element, name, on) {
    if (on) {
      element.setAttribute(name, "");
    } else {
      element.removeAttribute(name);
    }
  }

  function make(tag, nodes, className) {
    const element = document.createElement(tag);
    if (className) {
      element.className = className;
    }
    element.append(...nodes);
    return element;
  }

  function cell(text, head, changed, moved) {
    const element = make("span", symbolNodes(text));
    element.dataset.symbol = text;
    flag(element, "data-head", head);
    flag(element, "data-changed", changed);
    flag(element, "data-moved", moved);
    return element;
  }

  function controlNodes(states, control) {
    const nodes = [];
    for (const entry of control === "" ? [] : control.split(",")) {
      // The engine numbers a state from 1, and one outside its table -1.
      const name = entry === "-1" ? "not in the state table" : states[Number(entry) - 1] ?? "";
      const element = make("span", [entry]);
      element.dataset.entry = entry;
      if (name !== "") {
        element.append(" ", make("span", [name], "name"));
      }
      nodes.push(nodes.length === 0 ? "" : " \u203a ", element);
    }
    return nodes.filter((n) => n !== "");
  }

  // How the run ended, from its status, its records and its last row.
  function endKind(trace) {
    const end = trace.data.end;
    const rows = trace.rows;
    const lastControl = rows.length > 0 ? rows[trace.last].control.split(",").pop() : "";
    if (end.signal !== 0) {
      return "signal";
    } else if (trace.ko !== null) {
      return "ko";
    } else if (end.status === 2 && end.error !== "") {
      return "error";
    } else if (end.budget > 0) {
      return "budget";
    } else if (end.status === 0 && lastControl === "OK") {
      return "ok";
    } else if (end.status === 0) {
      return "normal";
    }
    return "status";
  }

  function renderEnd(trace) {
    const end = trace.data.end;
    const kind = endKind(trace);
    const says = {
      normal: () => ["Normal end: the control stack is empty."],
      ok: () => ["OK: the input is accepted."],
      ko: () => ["KO. Error in input: ", ...outputNodes(trace.ko ?? "")],
      error: () => ["Compiler error: " + end.error],
      budget: () => ["The run did not end within " + end.budget + " steps."],
      signal: () => ["The run was stopped by signal " + end.signal + "."],
      status: () => ["The run ended with status " + end.status + "."],
    };
    view.end.dataset.end = kind;
    view.end.dataset.text = kind === "ko" ? trace.ko ?? "" : kind === "error" ? end.error : "";
    view.end.replaceChildren(...(says[kind] ?? says.status)());
  }

  function render(trace, t) {
    const row = trace.rows[t];
    const before = t > 0 ? trace.rows[t - 1] : row;
    const stack = stackAt(trace, t);
    const previous = t > 0 ? stackAt(trace, t - 1) : stack;
    view.row.textContent = String(t);
    view.control.replaceChildren(...controlNodes(trace.data.states, row.control));
    flag(view.control, "data-changed", row.control !== before.control);
    view.user.dataset.text = row.user;
    view.user.replaceChildren(...symbolNodes(row.user));
    flag(view.user, "data-changed", row.user !== before.user);

    const headMoved = row.head !== before.head;
    view.stack.replaceChildren(...stack.map((symbol, i) => cell(symbol, i === row.head - 1,
      t > 0 && (i >= previous.length || previous[i] !== symbol),
      headMoved && i === row.head - 1)));

    const tape = trace.tape;
    const inputMoved = row.input !== before.input;
    const input = tape.tape.map((symbol, i) => cell(symbol, i === row.input, false,
      inputMoved && i === row.input));
    if (row.input === tape.tape.length) {
      const past = make("span", ["\u2038"], "past head");
      past.title = "the input head is past the end of the tape";
      input.push(past);
    }
    for (const [cut, add] of [[tape.cutBefore, "unshift"], [tape.cutAfter, "push"]]) {
      if (cut) {
        const more = make("span", ["\u2026"], "more");
        more.dataset.ellipsis = "";
        input[add](more);
      }
    }
    view.input.replaceChildren(...input);

    view.output.dataset.text = row.output;
    view.output.replaceChildren(...outputNodes(row.output));
    view.code.replaceChildren(...trace.code.filter((c) => c.row <= t).map((c) => {
      const item = make("li", outputNodes(c.text));
      item.dataset.text = c.text;
      return item;
    }));
    view.end.hidden = t !== trace.last;
  }

  // ---- Navigation --------------------------------------------------------------
  let trace = null;
  let options = {};
  let shown = -1;
  let slider = null;
  let field = null;

  function go(t) {
    if (trace === null) {
      return;
    }
    if (trace.rows.length === 0) {
      view.end.hidden = false;
      return;
    }
    const row = Math.min(Math.max(Number.isFinite(t) ? Math.trunc(t) : 0, 0), trace.last);
    if (row !== shown) {
      shown = row;
      render(trace, row);
    }
    slider.value = field.value = String(row);
    if (options.address) {
      const address = "#t=" + row;
      if (location.hash !== address) {
        location.replace(address);
      }
    }
    if (options.onRow) {
      options.onRow(row);
    }
  }

  function fromAddress() {
    const asked = /^#t=([0-9]+)$/.exec(location.hash);
    go(asked ? Number(asked[1]) : Math.max(shown, 0));
  }

  // Typing in a field of the page is no stepping.
  function typing(target) {
    return target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement ||
      target instanceof HTMLSelectElement ||
      (target instanceof HTMLElement && target.isContentEditable);
  }

  function install() {
    for (const element of document.querySelectorAll("[data-role]")) {
      view[element.dataset.role] = element;
    }
    slider = document.getElementById("slider");
    field = document.getElementById("field");
    document.getElementById("first").addEventListener("click", () => go(0));
    document.getElementById("previous").addEventListener("click", () => go(shown - 1));
    document.getElementById("next").addEventListener("click", () => go(shown + 1));
    document.getElementById("last").addEventListener("click", () => go(trace.last));
    slider.addEventListener("input", () => go(Number(slider.value)));
    field.addEventListener("change", () => go(Number(field.value)));
    document.addEventListener("keydown", (event) => {
      if (trace === null || event.altKey || event.ctrlKey || event.metaKey ||
          typing(event.target)) {
        return;
      }
      const to = {ArrowLeft: shown - 1, ArrowRight: shown + 1, Home: 0, End: trace.last}[event.key];
      if (to !== undefined) {
        event.preventDefault();
        go(to);
      }
    });
    window.addEventListener("hashchange", () => {
      if (options.address) {
        fromAddress();
      }
    });
  }

  function show(data, given) {
    if (slider === null) {
      install();
    }
    trace = read(data);
    options = given ?? {};
    shown = -1;
    slider.max = field.max = String(trace.last);
    document.getElementById("count").textContent = String(trace.last);
    renderEnd(trace);
    if (options.at === "last") {
      go(trace.last);
    } else if (options.at !== undefined) {
      go(Number(options.at));
    } else if (options.address) {
      fromAddress();
    } else {
      go(0);
    }
  }

  return {show, go, shown: () => shown};
})();
