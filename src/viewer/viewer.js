// Trace viewer: one run, or two side by side, one configuration at a time, with keys, buttons, slider and row field.
"use strict";
// The viewer of the --html page and of the playground; both carry this file as it is.
//
// traceViewer.show(data, options) shows the run `data` = {program, states, lines, end,
// rules}: `lines` the trace page's records, `end` {status, signal, error, budget, loop}, and
// `rules`, where the program names its rules, each {line, text}, rule r at r - 1. The elements
// are the page's, found by data-role (outside any [data-column]) and id.
//
// traceViewer.showPair({title, data}, {title, data}, options) shows two runs side by
// side, stepped together: at row t each column shows its run's row t, or its last row
// when its run is shorter. The columns are built inside `options.container` (default:
// the element with id "pair"), each a [data-column] holding its own data-role elements
// (row, control, user, stack, input, output, rule, end, code) and its title. Above them the
// [data-role=difference] element says "First difference at row N" (data-row N; -1 when
// the rows never differ), N the first row whose shared parts differ (stack, heads,
// input, output, end: two programs' states and user states are their own), with a button
// (id "difference", key D) that goes there, and `options.difference`, where given, says
// what differs there (the --html page's, found as the rows are written); at row N both columns carry
// data-first-difference, and at every row each part that differs from the other
// column's carries data-differs. The runs are compared as shown, not by row numbers.
//
// traceViewer.reader() reads a long run's records piece by piece as they come, so that
// no one piece holds the page; show(data, {read: reader}) then shows it, and with
// {growing: true} shows the rows read so far, its end not yet, traceViewer.grew() then
// taking in the rows read since.
//
// Options of both: `at` the row to open at ("last" for the last, "difference" for the
// first difference), `address` to keep the row in the address as #t=N, `onRow(t)`
// called after each row shown. Both use the page's navigation: the buttons first,
// previous, next, last, the slider, the row field (ids slider, field, count), the keys
// Left, Right, Home, End (and D for a pair). traceViewer.go(t) shows row t,
// traceViewer.shown() the row shown, traceViewer.difference() the pair's first
// difference. showPair unhides its container and show() hides it again; the single
// view's elements are the page's to hide while a pair is shown.
// traceViewer.showPage(data) is the --html page's start. Each row shown is told to the
// document as the event "tracerow", detail {row, runs: the data of each run shown}.
//
// A counterexample, each run as the playground's module writes one (tsa_run's JSON):
//   traceViewer.showPair({title: "rules.2sa on aabbc", data: mine},
//                        {title: "anbncn.2sa on aabbc", data: reference},
//                        {at: "difference"});
var traceViewer = (function () {
  // ---- The run --------------------------------------------------------------
  const every = 64;

  // Every row's parts, and the stack every 64 rows, from which any row's is found in a
  // few steps; read as the records come, in as many pieces as they come in.
  function reading() {
    return {rows: [], stacks: [], code: [], tape: {tape: [], cutBefore: false, cutAfter: false},
      ko: null, stack: [], now: {control: "", user: "", head: 0, input: 0}};
  }

  function readLines(trace, lines) {
    for (const line of lines) {
      if (line.tape !== undefined) {
        trace.tape = line;
        continue;
      }
      if (line.ko !== undefined) {
        trace.ko = line.ko;
        continue;
      }
      const was = trace.now;
      trace.now = {
        control: line.c ?? was.control,
        user: line.u ?? was.user,
        head: line.h ?? was.head,
        input: line.i ?? was.input,
      };
      const splice = line.s ?? null;
      if (splice !== null) {
        trace.stack.splice(splice[0], splice[1], ...splice.slice(2));
      }
      const output = line.o ?? "";
      if (output !== "") {
        trace.code.push({row: trace.rows.length, text: output});
      }
      trace.rows.push({...trace.now, output, splice, rule: line.r ?? 0});
      if ((trace.rows.length - 1) % every === 0) {
        trace.stacks.push(trace.stack.slice());
      }
    }
  }

  // The run `data`; its records already read into `partial` when given.
  function read(data, partial) {
    const trace = partial ?? reading();
    if (partial === undefined) {
      readLines(trace, data.lines);
    }
    trace.data = data;
    trace.last = Math.max(trace.rows.length - 1, 0);
    return trace;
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

  // The engine numbers a state from 1, and one outside its table -1.
  function stateName(states, entry) {
    return entry === "-1" ? "not in the state table" : states[Number(entry) - 1] ?? "";
  }

  function controlNodes(states, control) {
    const nodes = [];
    for (const entry of control === "" ? [] : control.split(",")) {
      const name = stateName(states, entry);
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
    } else if (end.status === 5 && end.loop >= 0) {
      return "loops"; // 5: the tools' status of a run that loops
    } else if (end.budget > 0 || end.status === 4) {
      return "budget"; // 4: the tools' status of a budget spent
    } else if (end.status === 0 && lastControl === "OK") {
      return "ok";
    } else if (end.status === 0) {
      return "normal";
    }
    return "status";
  }

  function endText(trace) {
    const kind = endKind(trace);
    return kind === "ko" ? trace.ko ?? "" : kind === "error" ? trace.data.end.error : "";
  }

  function renderEnd(trace, view) {
    const end = trace.data.end;
    const kind = endKind(trace);
    const says = {
      normal: () => ["Normal end: the control stack is empty."],
      ok: () => ["OK: the input is accepted."],
      ko: () => ["KO. Error in input: ", ...outputNodes(trace.ko ?? "")],
      error: () => ["Compiler error: " + end.error],
      budget: () => ["Step budget spent: the run did not end within " + end.budget + " steps"],
      loops: () => ["the run loops: row " + trace.last + " is row " + end.loop +
        " again, and rows " + end.loop + " to " + (trace.last - 1) + " would repeat forever"],
      signal: () => ["The run was stopped by signal " + end.signal + "."],
      status: () => ["The run ended with status " + end.status + "."],
    };
    view.end.dataset.end = kind;
    view.end.dataset.text = endText(trace);
    view.end.replaceChildren(...(says[kind] ?? says.status)());
  }

  function render(trace, t, view) {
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
    for (const cells of [view.stack, view.input]) {
      headInView(cells);
    }

    view.output.dataset.text = row.output;
    view.output.replaceChildren(...outputNodes(row.output));
    view.code.replaceChildren(...trace.code.filter((c) => c.row <= t).map((c) => {
      const item = make("li", outputNodes(c.text));
      item.dataset.text = c.text;
      return item;
    }));
    renderRule(trace, row, view);
    view.end.hidden = t !== trace.last || trace.growing === true;
  }

  // Where a page lays the cells on one line that scrolls sideways, the head stays in view.
  // It is looked at in the next frame, once the row is laid out anyway: a row shown
  // never waits for a layout of its own, nor a page for one while it loads.
  const toKeepInView = new Set();
  function headInView(cells) {
    if (toKeepInView.size === 0) {
      requestAnimationFrame(() => {
        for (const each of toKeepInView) {
          keepHeadInView(each);
        }
        toKeepInView.clear();
      });
    }
    toKeepInView.add(cells);
  }
  function keepHeadInView(cells) {
    const head = cells.querySelector("[data-head], .past.head");
    if (head === null || cells.scrollWidth <= cells.clientWidth) {
      return;
    }
    const box = cells.getBoundingClientRect();
    const at = head.getBoundingClientRect();
    if (at.left < box.left || at.right > box.right) {
      cells.scrollLeft += at.left - box.left - (box.width - at.width) / 2;
    }
  }

  // The rule that made the row's step, with its line, where the program says which.
  function renderRule(trace, row, view) {
    if (!view.rule) {
      return;
    }
    const rule = (trace.data.rules ?? [])[row.rule - 1];
    if (rule === undefined) {
      view.rule.textContent = "";
      delete view.rule.dataset.line;
      return;
    }
    view.rule.dataset.line = String(rule.line);
    view.rule.replaceChildren(make("span", ["line " + rule.line], "name"), " ",
      make("code", [rule.text.trim()]));
  }

  // ---- Two runs ------------------------------------------------------------------
  // Two programs share their tapes, their outputs and their ends; their states and user
  // states are their own, so a difference there alone is none.
  const compared = ["stack", "input", "output", "end"];

  // What a column shows at row t of the pair, part by part, as texts to compare.
  function shownParts(trace, t) {
    const r = Math.min(t, trace.last);
    const row = trace.rows[r];
    const states = trace.data.states;
    const control = row.control === "" ? [] : row.control.split(",");
    return {
      control: JSON.stringify(control.map((entry) => [entry, stateName(states, entry)])),
      user: row.user,
      stack: JSON.stringify([stackAt(trace, r), row.head]),
      input: JSON.stringify([trace.tape.tape, trace.tape.cutBefore, trace.tape.cutAfter,
        row.input]),
      output: row.output,
      end: r === trace.last ? JSON.stringify([endKind(trace), endText(trace)]) : "",
    };
  }

  function partsDiffering(traces, t) {
    const [a, b] = traces.map((trace) => shownParts(trace, t));
    return compared.filter((part) => a[part] !== b[part]);
  }

  // The first row of the pair whose configurations differ; -1 when none does.
  function firstDifference(traces) {
    const last = Math.max(traces[0].last, traces[1].last);
    if (traces.some((trace) => trace.rows.length === 0)) {
      return traces.every((trace) => trace.rows.length === 0) ? -1 : 0;
    }
    for (let t = 0; t <= last; ++t) {
      if (partsDiffering(traces, t).length > 0) {
        return t;
      }
    }
    return -1;
  }

  // A column's elements, as the single view's, under its title.
  function column(index, title) {
    const element = make("section", [], "column");
    element.dataset.column = String(index);
    const view = {};
    const part = (role, tag, className) => {
      view[role] = make(tag, [], className);
      view[role].dataset.role = role;
      return view[role];
    };
    const label = (text) => make("span", [text], "label");
    const configuration = make("div", [
      label("Row"), part("row", "span"),
      label("Control stack"), part("control", "span"),
      label("User state"), part("user", "span"),
      label("Stack"), part("stack", "div", "cells"),
      label("Input"), part("input", "div", "cells"),
      label("Output"), part("output", "span"),
      label("Rule"), part("rule", "span"),
      part("end", "div"),
    ], "configuration");
    view.end.hidden = true;
    element.append(make("h2", [title], "title"), configuration,
      make("h2", ["Code emitted so far"]), part("code", "ol"));
    return {element, view};
  }

  // ---- Navigation --------------------------------------------------------------
  const view = {}; // the single view's elements
  let panes = []; // {trace, view, element}: one, or the pair's two
  let last = 0;
  let difference = -1; // the pair's first difference
  let pairContainer = null; // where the pair was shown, hidden again by show()
  let options = {};
  let shown = -1;
  let slider = null;
  let field = null;

  // Each pane shows its row t, or its last row when its run is shorter.
  function renderAt(t) {
    for (const pane of panes) {
      if (pane.trace.rows.length === 0) {
        pane.view.end.hidden = false; // a run with no row has only its end to show
        continue;
      }
      render(pane.trace, Math.min(t, pane.trace.last), pane.view);
    }
    if (panes.length === 2 && panes.every((pane) => pane.trace.rows.length > 0)) {
      const differing = partsDiffering(panes.map((pane) => pane.trace), t);
      for (const pane of panes) {
        flag(pane.element, "data-first-difference", t === difference);
        for (const part of compared) {
          flag(pane.view[part], "data-differs", differing.includes(part));
        }
      }
    }
  }

  function go(t) {
    if (panes.length === 0) {
      return;
    }
    if (panes.every((pane) => pane.trace.rows.length === 0)) {
      for (const pane of panes) {
        pane.view.end.hidden = false;
      }
      return;
    }
    const row = Math.min(Math.max(Number.isFinite(t) ? Math.trunc(t) : 0, 0), last);
    if (row !== shown) {
      shown = row;
      renderAt(row);
      // For what else follows the rows, as the state diagram does.
      document.dispatchEvent(new CustomEvent("tracerow",
        {detail: {row, runs: panes.map((pane) => pane.trace.data)}}));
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
      if (element.closest("[data-column]") === null) {
        view[element.dataset.role] = element;
      }
    }
    slider = document.getElementById("slider");
    field = document.getElementById("field");
    document.getElementById("first").addEventListener("click", () => go(0));
    document.getElementById("previous").addEventListener("click", () => go(shown - 1));
    document.getElementById("next").addEventListener("click", () => go(shown + 1));
    document.getElementById("last").addEventListener("click", () => go(last));
    slider.addEventListener("input", () => go(Number(slider.value)));
    field.addEventListener("change", () => go(Number(field.value)));
    document.addEventListener("keydown", (event) => {
      if (panes.length === 0 || event.altKey || event.ctrlKey || event.metaKey ||
          typing(event.target)) {
        return;
      }
      const keys = {ArrowLeft: shown - 1, ArrowRight: shown + 1, Home: 0, End: last};
      if (panes.length === 2 && difference >= 0) {
        keys.d = keys.D = difference;
      }
      const to = keys[event.key];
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

  function start(given) {
    options = given ?? {};
    shown = -1;
    last = Math.max(...panes.map((pane) => pane.trace.last));
    slider.max = field.max = String(last);
    document.getElementById("count").textContent = String(last);
    for (const pane of panes) {
      renderEnd(pane.trace, pane.view);
    }
    if (options.at === "last") {
      go(last);
    } else if (options.at === "difference") {
      go(Math.max(difference, 0));
    } else if (options.at !== undefined) {
      go(Number(options.at));
    } else if (options.address) {
      fromAddress();
    } else {
      go(0);
    }
  }

  function show(data, given) {
    if (slider === null) {
      install();
    }
    if (pairContainer !== null) {
      pairContainer.hidden = true;
    }
    panes = [{trace: read(data, given?.read?.trace), view, element: null}];
    panes[0].trace.growing = given?.growing === true;
    difference = -1;
    start(given);
  }

  function showPair(first, second, given) {
    if (slider === null) {
      install();
    }
    const container = given?.container ?? document.getElementById("pair");
    pairContainer = container;
    const columns = [first, second].map((run, i) => column(i, run.title));
    panes = [first, second].map((run, i) => ({trace: read(run.data), ...columns[i]}));
    difference = firstDifference(panes.map((pane) => pane.trace));
    const button = make("button", ["Go there (D)"]);
    button.type = "button";
    button.id = "difference";
    button.hidden = difference < 0;
    button.addEventListener("click", () => go(difference));
    const what = given?.difference ? ": " + given.difference : "";
    const says = make("p", [difference < 0 ? "The two runs show the same rows." :
      "First difference at row " + difference + what + " ", button], "difference");
    says.dataset.role = "difference";
    says.dataset.row = String(difference);
    container.replaceChildren(says, make("div", columns.map((c) => c.element), "pair"));
    container.hidden = false;
    start(given);
  }

  // The --html page: its data, a run or a pair, in place of the notice that it is cut short.
  function showPage(data) {
    if (!data || data.complete !== true) {
      return; // the notice that the page is cut short stays
    }
    document.getElementById("cut").hidden = true;
    const quoted = (arg) => /^[A-Za-z0-9_.,:=\/+-]+$/.test(arg) ? arg :
      "'" + arg.replace(/'/g, "'\\''") + "'";
    if (data.pair) {
      document.title = data.program + ": " + data.pair.map((run) => run.title).join(" and ");
      document.getElementById("title").replaceChildren(data.program + " ",
        make("span", ["the first disagreement, side by side"]));
      // Where the runs part is what the page is for, unless the address names a row.
      const asked = /^#t=[0-9]+$/.test(location.hash);
      showPair(data.pair[0], data.pair[1], {address: true, at: asked ? undefined : "difference",
        difference: data.difference});
      document.querySelector(".keys").textContent = "Left/Right step, Home/End jump, D first difference";
      return;
    }
    document.title = data.program + " trace";
    document.getElementById("title").replaceChildren(data.program + " ",
      make("span", [data.args.map(quoted).join(" ")]));
    show(data, {address: true});
  }

  // The single run shown with {growing: true} has more rows read into its reader: they
  // can be stepped to, its end not yet shown.
  function grew() {
    const trace = panes[0].trace;
    trace.last = last = Math.max(trace.rows.length - 1, 0);
    slider.max = field.max = String(last);
    document.getElementById("count").textContent = String(last);
  }

  // A run's records read as they come: add(lines) for each piece, then
  // show(data, {read: reader, ...}) with data.lines left empty.
  function reader() {
    const trace = reading();
    return {trace, add: (lines) => readLines(trace, lines), rows: () => trace.rows.length,
      code: () => trace.code.length > 0};
  }

  return {show, showPair, showPage, go, reader, grew, shown: () => shown,
    difference: () => difference};
})();
