// Trace page: the page around a run's steps, its style, and the script that shows and navigates.
#include "page.h"

#include "child.h"
#include "js_text.h"
#include "steps.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace trace_page {

namespace {

// Everything the page needs is in it: no request leaves it, as the policy says.
constexpr char page_start[] = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; img-src data:">
<link rel="icon" href="data:,">
<title>Trace</title>
<style>
:root { --ink: #1d2733; --muted: #5d6978; --line: #d3d9e1; --head: #b3121f; --changed: #ffe98a; --moved: #1f5fbf; }
body { margin: 0; color: var(--ink); background: #f4f6f8; font: 15px/1.4 system-ui, sans-serif; }
header { position: sticky; top: 0; z-index: 1; display: flex; flex-wrap: wrap; align-items: center; gap: .5rem 1.5rem; padding: .6rem 1rem; background: #fff; border-bottom: 1px solid var(--line); }
h1 { margin: 0; font-size: 1rem; font-weight: 600; }
h1 span { font: 400 .9rem ui-monospace, monospace; color: var(--muted); }
nav { display: flex; flex-wrap: wrap; align-items: center; gap: .35rem; }
nav input[type=range] { width: min(40vw, 26rem); }
nav input[type=number] { width: 5em; font: inherit; }
button { min-width: 2.3rem; padding: .15rem .5rem; font: inherit; color: inherit; background: #fff; border: 1px solid var(--line); border-radius: .3rem; cursor: pointer; }
button:hover { background: #eef2f6; }
.keys { color: var(--muted); font-size: .85rem; }
main { display: grid; grid-template-columns: minmax(0, 1fr) 15rem; gap: 1rem; padding: 1rem; }
@media (max-width: 48rem) { main { grid-template-columns: 1fr; } }
section { padding: .9rem 1rem; background: #fff; border: 1px solid var(--line); border-radius: .4rem; }
.configuration { display: grid; grid-template-columns: 6.5rem minmax(0, 1fr); gap: .6rem 1rem; align-items: baseline; justify-items: start; }
.label { color: var(--muted); font-size: .85rem; }
h2 { margin: 0 0 .5rem; color: var(--muted); font-size: .85rem; font-weight: 400; }
[data-role=row] { font-weight: 600; }
[data-role=control] [data-entry] { font-family: ui-monospace, monospace; }
[data-role=control] .name { color: var(--muted); }
[data-role=user], [data-role=output] { font-family: ui-monospace, monospace; }
[data-role=user]:empty::before, [data-role=output]:empty::before, [data-role=control]:empty::before, ol[data-role=code]:empty::before { content: "\2014"; color: var(--muted); }
[data-role=control][data-changed], [data-role=user][data-changed] { padding: 0 .25rem; margin: 0 -.25rem; background: var(--changed); border-radius: 2px; }
.cells { display: flex; flex-wrap: wrap; gap: 3px; font-family: ui-monospace, monospace; }
.cells > span { min-width: 1.2rem; padding: .05rem .3rem; text-align: center; background: #fff; border: 1px solid var(--line); border-radius: 2px; }
.cells > .more, .cells > .past { color: var(--muted); border-color: transparent; background: none; }
.cells > [data-head], .cells > .past.head { border-color: var(--head); box-shadow: inset 0 -3px 0 var(--head); font-weight: 700; }
.cells > [data-changed] { background: var(--changed); }
.cells > [data-moved] { outline: 2px solid var(--moved); outline-offset: 1px; }
pre[data-role=raw] { margin: 0; white-space: pre-wrap; grid-column: 1 / -1; }
[data-role=end] { grid-column: 1 / -1; padding: .5rem .75rem; border-radius: .3rem; background: #e5f2e7; }
[data-role=end][data-end=ko], [data-role=end][data-end=error], [data-role=end][data-end=signal], [data-role=end][data-end=status] { background: #fbe6e6; }
ol[data-role=code] { margin: 0; padding-left: 1.6rem; font-family: ui-monospace, monospace; }
#cut { margin: 0; padding: .6rem 1rem; color: #fff; background: var(--head); }
[hidden] { display: none !important; }
</style>
</head>
<body>
<p id="cut">This page is cut short: its end is missing, so it cannot show the run.</p>
<header>
<h1 id="title">Trace</h1>
<nav>
<button type="button" id="first" title="First row (Home)">&#xAB;</button>
<button type="button" id="previous" title="Previous row (Left)">&#x2039;</button>
<input type="range" id="slider" min="0" max="0" value="0" aria-label="Row">
<button type="button" id="next" title="Next row (Right)">&#x203A;</button>
<button type="button" id="last" title="Last row (End)">&#xBB;</button>
<label>Row <input type="number" id="field" min="0" max="0" value="0"> of <span id="count">0</span></label>
<span class="keys">Left/Right step, Home/End jump</span>
</nav>
</header>
<main>
<section class="configuration">
<span class="label">Row</span><span data-role="row"></span>
<pre data-role="raw" hidden></pre>
<span class="label">Control stack</span><span data-role="control"></span>
<span class="label">User state</span><span data-role="user"></span>
<span class="label">Stack</span><div class="cells" data-role="stack"></div>
<span class="label">Input</span><div class="cells" data-role="input"></div>
<span class="label">Output</span><span data-role="output"></span>
<div data-role="end" hidden></div>
</section>
<section>
<h2>Code emitted so far</h2>
<ol data-role="code"></ol>
</section>
</main>
<script>
var traceData = {
)html";

// Reading the run's steps: every row's parts, and the stack every 64 rows, from which
// any row's is found in a few steps. Rendering: render(t) alone puts a row into the
// page. Navigation: go(t) alone changes the row shown, and keeps the address with it.
constexpr char page_script[] = R"js(</script>
<script>
"use strict";
(function () {
  const data = window.traceData;
  if (!data || data.complete !== true) {
    return; // the notice that the page is cut short stays
  }
  document.getElementById("cut").hidden = true;

  // ---- The run --------------------------------------------------------------
  const every = 64;
  const rows = [];
  const stacks = []; // the stack at rows 0, every, 2 * every, ...
  const code = []; // {row, text} of every output
  let tape = {tape: [], cutBefore: false, cutAfter: false};
  let ko = null;
  {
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
      // A line that is no row at all goes with the row before it; one that is a row
      // but does not read as one stands for that row.
      if (line.x !== undefined && !line.x.startsWith("$t_{") && rows.length > 0) {
        const before = rows[rows.length - 1];
        before.raw = before.raw === null ? line.x : before.raw + "\n" + line.x;
        continue;
      }
      let splice = null;
      if (line.x === undefined) {
        now = {
          control: line.c ?? now.control,
          user: line.u ?? now.user,
          head: line.h ?? now.head,
          input: line.i ?? now.input,
        };
        splice = line.s ?? null;
        if (splice !== null) {
          stack.splice(splice[0], splice[1], ...splice.slice(2));
        }
      }
      const output = line.o ?? "";
      if (output !== "") {
        code.push({row: rows.length, text: output});
      }
      rows.push({...now, output, splice, raw: line.x ?? null});
      if ((rows.length - 1) % every === 0) {
        stacks.push(stack.slice());
      }
    }
  }
  const last = Math.max(rows.length - 1, 0);

  function stackAt(t) {
    const stack = stacks[Math.floor(t / every)].slice();
    for (let r = t - (t % every) + 1; r <= t; ++r) {
      const s = rows[r].splice;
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
  for (const element of document.querySelectorAll("[data-role]")) {
    view[element.dataset.role] = element;
  }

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

  function controlNodes(control) {
    const nodes = [];
    for (const entry of control === "" ? [] : control.split(",")) {
      // The engine numbers a state from 1, and one outside its table -1.
      const name = entry === "-1" ? "not in the state table" : data.states[Number(entry) - 1] ?? "";
      const element = make("span", [entry]);
      element.dataset.entry = entry;
      if (name !== "") {
        element.append(" ", make("span", [name], "name"));
      }
      nodes.push(nodes.length === 0 ? "" : " \u203a ", element);
    }
    return nodes.filter((n) => n !== "");
  }

  function renderEnd() {
    const end = data.end;
    const lastControl = rows.length > 0 ? rows[last].control.split(",").pop() : "";
    let kind = "status";
    let exact = "";
    let nodes = ["The run ended with status " + end.status + "."];
    if (end.signal !== 0) {
      kind = "signal";
      nodes = ["The run was stopped by signal " + end.signal + "."];
    } else if (ko !== null) {
      kind = "ko";
      exact = ko;
      nodes = ["KO. Error in input: ", ...outputNodes(ko)];
    } else if (end.status === 2 && end.error !== "") {
      kind = "error";
      exact = end.error;
      nodes = ["Compiler error: " + end.error];
    } else if (end.status === 0 && lastControl === "OK") {
      kind = "ok";
      nodes = ["OK: the input is accepted."];
    } else if (end.status === 0) {
      kind = "normal";
      nodes = ["Normal end: the control stack is empty."];
    }
    view.end.dataset.end = kind;
    view.end.dataset.text = exact;
    view.end.replaceChildren(...nodes);
  }

  function render(t) {
    const row = rows[t];
    const before = t > 0 ? rows[t - 1] : row;
    const stack = stackAt(t);
    const previous = t > 0 ? stackAt(t - 1) : stack;
    view.row.textContent = String(t);
    view.raw.hidden = row.raw === null;
    view.raw.textContent = row.raw ?? "";
    view.control.replaceChildren(...controlNodes(row.control));
    flag(view.control, "data-changed", row.control !== before.control);
    view.user.dataset.text = row.user;
    view.user.replaceChildren(...symbolNodes(row.user));
    flag(view.user, "data-changed", row.user !== before.user);

    const headMoved = row.head !== before.head;
    view.stack.replaceChildren(...stack.map((symbol, i) => cell(symbol, i === row.head - 1,
      t > 0 && (i >= previous.length || previous[i] !== symbol),
      headMoved && i === row.head - 1)));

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
    view.code.replaceChildren(...code.filter((c) => c.row <= t).map((c) => {
      const item = make("li", outputNodes(c.text));
      item.dataset.text = c.text;
      return item;
    }));
    view.end.hidden = t !== last;
  }

  // ---- Navigation --------------------------------------------------------------
  const slider = document.getElementById("slider");
  const field = document.getElementById("field");
  slider.max = field.max = String(last);
  document.getElementById("count").textContent = String(last);
  let shown = -1;

  function go(t) {
    if (rows.length === 0) {
      view.end.hidden = false;
      return;
    }
    const row = Math.min(Math.max(Number.isFinite(t) ? Math.trunc(t) : 0, 0), last);
    if (row !== shown) {
      shown = row;
      render(row);
    }
    slider.value = field.value = String(row);
    const address = "#t=" + row;
    if (location.hash !== address) {
      location.replace(address);
    }
  }

  function fromAddress() {
    const asked = /^#t=([0-9]+)$/.exec(location.hash);
    go(asked ? Number(asked[1]) : Math.max(shown, 0));
  }

  document.getElementById("first").addEventListener("click", () => go(0));
  document.getElementById("previous").addEventListener("click", () => go(shown - 1));
  document.getElementById("next").addEventListener("click", () => go(shown + 1));
  document.getElementById("last").addEventListener("click", () => go(last));
  slider.addEventListener("input", () => go(Number(slider.value)));
  field.addEventListener("change", () => go(Number(field.value)));
  // The slider and the row field take their own keys.
  document.addEventListener("keydown", (event) => {
    if (event.altKey || event.ctrlKey || event.metaKey || event.target instanceof HTMLInputElement) {
      return;
    }
    const to = {ArrowLeft: shown - 1, ArrowRight: shown + 1, Home: 0, End: last}[event.key];
    if (to !== undefined) {
      event.preventDefault();
      go(to);
    }
  });
  window.addEventListener("hashchange", fromAddress);

  const quoted = (arg) => /^[A-Za-z0-9_.,:=\/+-]+$/.test(arg) ? arg : "'" + arg.replace(/'/g, "'\\''") + "'";
  document.title = data.program + " trace";
  document.getElementById("title").replaceChildren(data.program + " ",
    make("span", [data.args.map(quoted).join(" ")]));
  renderEnd();
  fromAddress();
})();
</script>
</body>
</html>
)js";

char stdout_buffer[1 << 16];

// An empty text may have no bytes at all, which fwrite must not be given.
void put(const char* bytes, std::size_t length) {
    if (length > 0) {
        std::fwrite(bytes, 1, length, stdout);
    }
}
void put(std::string_view text) { put(text.data(), text.size()); }
void put_string(std::string_view text) { js_text::put_string(text, put); }

// The steps after their last newline: a record is copied only once it is whole, since
// a run stopped by a signal may leave one cut off.
char tail[1 << 20];
std::size_t tail_length;

void copy_steps(const char* chunk, std::size_t n) {
    std::size_t whole = n;
    while (whole > 0 && chunk[whole - 1] != '\n') {
        --whole;
    }
    const std::size_t rest = n - whole;
    // A record longer than the tail holds goes out in pieces, as it comes.
    if (whole > 0 || rest > sizeof tail - tail_length) {
        put(tail, tail_length);
        tail_length = 0;
        put(chunk, whole);
    }
    if (rest > sizeof tail) {
        put(chunk + whole, rest);
        return;
    }
    std::memcpy(tail + tail_length, chunk + whole, rest);
    tail_length += rest;
}

const trace_driver::Program* program;
void (*program_run)();

// The run's side: its rows become steps as they are written.
void run_as_steps() {
    if (!steps::install(program->vocabulary)) {
        std::fprintf(stderr, "%s: no stream for the rows: %s\n", program->name,
                     std::strerror(errno));
        std::exit(71);
    }
    program_run();
}

} // namespace

int write(const trace_driver::Program& described, void (*run)(), char* const* args, int count) {
    if (!child::output_open()) {
        return 3;
    }
    program = &described;
    program_run = run;
    child::start(described.name, run_as_steps, child::Errors::hold);
    std::setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
    put(page_start);
    put("program: ");
    put_string(described.name);
    put(",\nargs: [");
    for (int i = 0; i < count; ++i) {
        put(i == 0 ? "" : ", ");
        put_string(args[i]);
    }
    put("],\nstates: [");
    for (const char* const* name = described.state_names; name != nullptr && *name != nullptr;
         ++name) {
        put(name == described.state_names ? "" : ", ");
        put_string(*name);
    }
    put("],\nlines: [\n");
    const child::End end = child::finish(copy_steps);
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "],\nend: {status: %d, signal: %d, error: ", end.status,
                  end.signal);
    put(numbers);
    put_string(child::compiler_error());
    put("},\ncomplete: true};\n");
    put(page_script);
    return child::conclude(described.name, end);
}

} // namespace trace_page
