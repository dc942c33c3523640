// Trace page: the page around a run's steps, its style, and the script that shows and navigates.
#include "page.h"

#include "text.h"

#include "js_text.h"
#include "latex_rows.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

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
[data-role=end] { grid-column: 1 / -1; padding: .5rem .75rem; border-radius: .3rem; background: #e5f2e7; }
[data-role=end][data-end=ko], [data-role=end][data-end=error], [data-role=end][data-end=budget], [data-role=end][data-end=signal], [data-role=end][data-end=status] { background: #fbe6e6; }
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
    } else if (end.budget > 0) {
      kind = "budget";
      nodes = ["The run did not end within " + end.budget + " steps."];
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

// ---- Writing --------------------------------------------------------------

// The page goes to its own descriptor, a copy of standard output, through this buffer;
// the first failed write stays on record in `write_failed` and ends the writing.
int page_fd = -1;
// Bytes waiting to be written; only the first out_length of them count. Nothing reaches page_fd
// until the buffer is full and more is to come, or write() flushes it at the end.
char out[1 << 16];
// Stays between 0 and sizeof out, so the room left, sizeof out - out_length, cannot wrap around.
std::size_t out_length;
int write_failed; // the errno of the first failed write, or 0

// Empties the buffer into page_fd, in as many writes as the descriptor needs. Once write_failed is
// set the loop is not entered again: later output is dropped, while the run itself goes on to its
// end.
void flush_out() {
    const char* at = out;
    while (out_length > 0 && write_failed == 0) {
        const ssize_t n = ::write(page_fd, at, out_length);
        // Interrupted by a signal before a byte was taken: the same bytes are offered again, and
        // the failure is not recorded.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write of 0 bytes sets no errno, so EIO is recorded in its place; without this branch
        // the loop would repeat for as long as the descriptor takes nothing.
        if (n <= 0) {
            write_failed = n < 0 ? errno : EIO;
            break;
        }
        // A write may take only part. With 65536 bytes pending and 4096 taken, the next one starts
        // at out + 4096 with 61440 left.
        at += n;
        out_length -= static_cast<std::size_t>(n);
    }
    // Reset after a failure too, which discards what was left. put_past_room relies on it: with
    // the buffer still full its room would stay 0 and its loop would not end.
    out_length = 0;
}

// Fills the buffer to the brim, flushes, and goes on until the rest fits. With 65530 bytes held
// and 10 to add, 6 are copied and flushed out with the others, and the last 4 start the empty
// buffer. A rest that fits exactly leaves the buffer full, and the next piece flushes it.
void put_past_room(const char* bytes, std::size_t length) {
    while (length > sizeof out - out_length) {
        const std::size_t room = sizeof out - out_length;
        std::memcpy(out + out_length, bytes, room);
        out_length += room;
        bytes += room;
        length -= room;
        flush_out();
    }
    std::memcpy(out + out_length, bytes, length);
    out_length += length;
}

// Inline: most pieces are a few bytes of a literal, a step's record a handful of them.
inline void put(const char* bytes, std::size_t length) {
    // Compared with the room left instead of adding the two lengths, so a huge length cannot
    // overflow the sum. It is the same test as in put_past_room, so that loop runs at least once
    // when called from here.
    if (length > sizeof out - out_length) {
        put_past_room(bytes, length);
        return;
    }
    std::memcpy(out + out_length, bytes, length);
    out_length += length;
}

// Lets a literal be passed alone: its length is taken up to the terminating zero, so text with a
// zero byte inside must come as a view with its own length.
inline void put(std::string_view text) { put(text.data(), text.size()); }

// Used for text that comes from outside the page's own literals, such as names, arguments and
// symbols, while put copies bytes unchanged. As put is overloaded, the parameter type of
// js_text::put_string selects which of the two is passed.
void put_string(std::string_view text) { js_text::put_string(text, put); }

void put_number(long n) {
    char digits[24];
    // The result's error code needs no check: a 64-bit long takes at most 20 characters with its
    // sign, and there is room for 24. to_chars writes no terminating zero, so the length comes
    // from r.ptr.
    const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, n);
    put(digits, static_cast<std::size_t>(r.ptr - digits));
}

// ---- Steps ----------------------------------------------------------------

// The row before, as far as a record needs it to say what changed.
int shown_control[stack_aut::control_depth];
// How many entries of shown_control are valid; what lies beyond is left from an earlier, deeper
// control stack.
int shown_entries;
// Room for as much user state as a rule program linked in by name can show.
char shown_user[1 << 16];
// Length of the kept text, which is stored without a terminating zero.
std::size_t shown_user_length;
bool shown_user_whole; // false: the text did not fit, and the next one counts as changed
// Mirrors the stack that the page's script has after replaying the splices so far. put_splice
// compares against it and brings it up to date, so skipping a step there would make later splices
// wrong.
stack_aut::Symbol shown_stack[stack_aut::stack_capacity];
int shown_height;
int shown_SP;
int shown_IP;

// Compares the counts first: a control stack that went from 1,4 to 1,4,7 is changed without a look
// at its entries, and with equal counts the comparison stays inside the valid part of
// shown_control.
bool control_changed(const stack_aut::Step& step) {
    if (step.entries != shown_entries) {
        return true;
    }
    return !std::equal(step.control, step.control + step.entries, shown_control);
}

// A text that did not fit was kept only in part, so it cannot prove equality; the next one is then
// written even if it is the same, which costs a few bytes but loses no change.
bool user_changed(std::string_view user) {
    return !shown_user_whole || user != std::string_view(shown_user, shown_user_length);
}

// Takes a copy, so the next comparison does not depend on the storage behind the view. A text of
// exactly 65536 bytes still counts as whole; one byte more keeps the first 65536 and clears the
// flag.
void keep_user(std::string_view user) {
    shown_user_whole = user.size() <= sizeof shown_user;
    shown_user_length = std::min(user.size(), sizeof shown_user);
    std::memcpy(shown_user, user.data(), shown_user_length);
}

// Starts the next field of a record: `name` is ",NAME:", without its comma in first place.
void field(bool& first, std::string_view name) {
    // When only the two heads changed, the record reads {h:4,i:7}: ",h:" loses its comma because
    // it comes first, ",i:" keeps it.
    put(first ? text::part(name, 1) : name);
    first = false;
}

// Writes the control stack as one string with commas between entries, such as "1,12,OK". The
// script splits it at the commas and takes the last part to tell an accepted input. Digits, a
// minus sign, commas and the two words need no escaping, so the quotes are put directly. No
// entries give "", which the page shows as a dash.
void put_control(const stack_aut::Step& step) {
    put("\"");
    for (int i = 0; i < step.entries; ++i) {
        put(i == 0 ? "" : ",");
        const int entry = step.control[i];
        // The two special entries are tested before the number is printed; otherwise they would
        // appear as plain numbers, and the script's comparison with "OK" would not match.
        if (entry == stack_aut::entry_OK) {
            put("OK");
        } else if (entry == stack_aut::entry_KO) {
            put("KO");
        } else {
            put_number(entry);
        }
    }
    put("\"");
}

// The script knows this record by its tape key and does not count it as a row. It has to hold the
// symbols in order, since each row's input head is an index into them; a head equal to their
// number is shown past the end. The two flags put an ellipsis before or after the cells.
void put_tape(const stack_aut::Step& step) {
    put("{tape:[");
    for (int i = 0; i < step.length; ++i) {
        put(i == 0 ? "" : ",");
        put_string(step.input[i]);
    }
    put("],cutBefore:");
    put(step.cut_before ? "true" : "false");
    put(",cutAfter:");
    put(step.cut_after ? "true" : "false");
    // Records end with a comma, the last one included, because a JavaScript array literal allows a
    // trailing one. No writer then has to know whether another record follows.
    put("},\n");
}

// The stack as a splice of the row before's: the slots below `stack_from` are as they
// were, so the symbols are compared from there up and from the top down, by address.
void put_splice(bool& first, const stack_aut::Step& step) {
    const stack_aut::Symbol* now = step.stack;
    // Capped by both heights, so that neither array is read above its top; after a pop, stack_from
    // may not be a slot of the shorter stack.
    int from = std::min({step.stack_from, shown_height, step.height});
    // stack_from is only a lower bound for the change: a slot that was written again with the same
    // symbol is passed over and stays out of the record.
    while (from < shown_height && from < step.height && shown_stack[from] == now[from]) {
        ++from;
    }
    int was_end = shown_height;
    int now_end = step.height;
    // Drops the symbols both stacks share at the top. From A B C to A D E C with from at 1, C is
    // dropped, leaving was_end 2 and now_end 3, and the field is s:[1,1,"D","E"]: at slot 1 remove
    // one, insert two. Stopping at from keeps a symbol from being counted in both the bottom and
    // the top part: A A to A gives s:[1,1].
    while (was_end > from && now_end > from && shown_stack[was_end - 1] == now[now_end - 1]) {
        --was_end;
        --now_end;
    }
    // Equal stacks leave both ranges empty and write no field, which the script reads as no
    // splice. A plain push has only the second range, as in s:[2,0,"X"], and a plain pop only the
    // first, as in s:[2,1].
    if (was_end > from || now_end > from) {
        field(first, ",s:[");
        put_number(from);
        put(",");
        put_number(was_end - from);
        for (int i = from; i < now_end; ++i) {
            put(",");
            put_string(now[i]);
        }
        put("]");
    }
    // Copies up to the new height and not just to now_end, because the shared top part may have
    // moved to other slots. The slots below from are already equal.
    std::copy(now + from, now + step.height, shown_stack + from);
    shown_height = step.height;
}

// Writes every step as the record of what changed since the row before; everything in
// the first. KO's error row becomes a record of its own.
class Steps final : public stack_aut::Observer {
  public:
    // Writes one record per step. Each field is compared with the shown_ variables first and
    // stored in them afterwards, so a record holds only differences, and the script carries the
    // last value of an absent field forward. Steps must therefore arrive in order, starting with t
    // 0.
    void step(const stack_aut::Step& step) override {
        // At t 0 the shown_ variables describe no row yet. As all is tested first in the
        // conditions below, they are not compared before they are set.
        const bool all = step.t == 0;
        if (all) {
            put_tape(step);
            // With a height of 0 the whole stack counts as inserted, as in s:[0,0,"A","B"]. That
            // matches the script, which begins its replay with an empty array.
            shown_height = 0;
        }
        bool first = true;
        put("{");
        if (all || control_changed(step)) {
            field(first, ",c:");
            put_control(step);
            shown_entries = step.entries;
            std::copy(step.control, step.control + step.entries, shown_control);
        }
        const std::string_view user = step.user;
        if (all || user_changed(user)) {
            field(first, ",u:");
            put_string(user);
            keep_user(user);
        }
        // Called without a condition: it decides itself whether a field is needed, and keeps
        // shown_stack and shown_height current.
        put_splice(first, step);
        // The script marks slot SP - 1 as the stack head, so SP 3 marks the third symbol from the
        // bottom. IP below is used as an index from 0 without that shift.
        if (all || step.SP != shown_SP) {
            field(first, ",h:");
            put_number(step.SP);
            shown_SP = step.SP;
        }
        if (all || step.IP != shown_IP) {
            field(first, ",i:");
            put_number(step.IP);
            shown_IP = step.IP;
        }
        // Output belongs to its own step and is not compared with the row before: two steps with
        // the same output both carry it. The script takes a missing field as no output instead of
        // carrying the last one forward, so an empty text can be left out.
        if (step.output != nullptr) {
            const std::string_view output = latex_rows::output_text(step.output, step.operand);
            if (!output.empty()) {
                field(first, ",o:");
                put_string(output);
            }
        }
        // A step that changed nothing still writes {}, because the script numbers rows by counting
        // records; leaving one out would shift the rows after it.
        put("},\n");
    }

    // Only KO adds a record here, after the last row; the script takes its text as the closing
    // message and adds no row. The other endings are told by the end object that write() puts
    // after the lines.
    void end(const stack_aut::End& end) override {
        if (end.how == stack_aut::Ending::ko) {
            put("{ko:");
            put_string(latex_rows::output_text(end.format, end.operand));
            put("},\n");
        }
    }
};

// For the run, descriptor 1 is standard error's, so that what a rule program writes to
// standard output cannot break the page; without standard error, nowhere.
bool set_aside_standard_output() {
    // Asking for 3 or above keeps the page off the three standard descriptors even if one of them
    // is closed. Close-on-exec keeps a program started during the run from inheriting it.
    page_fd = fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (page_fd < 0) {
        return false;
    }
    // Flushed while descriptor 1 is still the real standard output; text already buffered would
    // otherwise come out on standard error.
    std::fflush(stdout);
    // Unbuffered: a rule program's lines reach standard error in turn with the rest.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // Fails when descriptor 2 is closed. Leaving it at that would keep descriptor 1 on the page's
    // own output, hence the null device.
    if (dup2(2, 1) < 0) {
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        // Descriptor 1 is still open at this point, so open returned a different number, and
        // closing that one leaves the copy on 1 in place.
        if (null >= 0) {
            dup2(null, 1);
            close(null);
        }
    }
    return true;
}

// The flush comes first, so that text still held by stdout goes where the run's output went and
// not into the page. page_fd stays open, since the rest of the page is still written through it.
void restore_standard_output() {
    std::fflush(stdout);
    dup2(page_fd, 1);
}

} // namespace

// Writes the page front to back around the run: the opening literal ends inside an unfinished
// object, the fields and records fill it, and the script literal follows. Each piece has to come
// in this order, as the output is a stream that is not revisited. Returns the status for how the
// run ended, or exit_write_error when output could not be set up or written.
int write(const trace_driver::Program& program, const stack_aut::Run& run, char* const* args,
          int count) {
    if (!set_aside_standard_output()) {
        // Copied before anything else is called, since a later library call may change errno.
        const int reason = errno;
        std::fprintf(stderr, "write error: %s\n", std::strerror(reason));
        return stack_aut::exit_write_error;
    }
    put(page_start);
    put("program: ");
    put_string(program.name);
    put(",\nargs: [");
    for (int i = 0; i < count; ++i) {
        put(i == 0 ? "" : ", ");
        put_string(args[i]);
    }
    put("],\nstates: [");
    // The table ends with a null pointer, and a program without a table gives an empty list. The
    // order must stay as it is: the script finds the name of state 1 at index 0.
    for (const char* const* name = program.state_names; name != nullptr && *name != nullptr;
         ++name) {
        put(name == program.state_names ? "" : ", ");
        put_string(*name);
    }
    put("],\nlines: [\n");
    Steps steps;
    // The run calls steps.step() as it goes, so records are written while it proceeds; what is
    // returned tells how it ended.
    const stack_aut::End end = stack_aut::run(run, steps);
    std::fflush(stdout); // what the rules wrote comes before what the end says
    // Comes before descriptor 1 is given back, so that anything it prints to standard output
    // cannot land among the page's data.
    latex_rows::say_end(end);
    restore_standard_output();
    // The same number goes into the page and back to the caller, so the two agree unless writing
    // fails.
    const int status = stack_aut::status_of(end.how);
    put("],\nend: {status: ");
    put_number(status);
    // The signal is a constant 0 because the run shares this process: a signal that kills it also
    // stops the writing, and this object is never reached.
    put(", signal: 0, error: ");
    // The text is asked for only when a compiler error ended the run; the script shows it only
    // together with status 2 and when it is not empty.
    put_string(end.how == stack_aut::Ending::compiler_error
                   ? latex_rows::message_text(end.format, end.operand)
                   : "");
    put(", budget: ");
    // 0 means that the budget did not end the run. The script tests for a number above 0 and then
    // names it as the count of steps.
    put_number(end.how == stack_aut::Ending::budget_spent ? end.steps : 0);
    // Has to be the last field: the script shows the run only if complete is true. Data cut off
    // before this point does not parse, so the notice about a cut page stays visible.
    put("},\ncomplete: true};\n");
    // Begins by closing the script element that holds the data, so the data is evaluated before
    // the code that reads it.
    put(page_script);
    // The last bytes may still be in the buffer, and a failure to write them shows only here, so
    // this must come before write_failed is tested.
    flush_out();
    close(page_fd);
    // A failed write outranks the run's own status: even an accepted input returns
    // exit_write_error when its page is incomplete.
    if (write_failed != 0) {
        std::fprintf(stderr, "write error: %s\n", std::strerror(write_failed));
        return stack_aut::exit_write_error;
    }
    return status;
}

} // namespace trace_page
