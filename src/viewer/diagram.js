// State diagram: a run's automaton laid out by Graphviz in the page, its current state and last step lit as the rows are shown.
"use strict";
// The diagram of the --html page and of the playground; both carry this file as it is,
// after the viewer and Graphviz (graphvizModule, which returns its Graphviz class; null in
// a build without it), which the playground carries as a data block instead.
//
// A diagram is drawn from a model: {dot, edges: [{from, to, kind, rules, lines}],
// states: [{name, line}]} as 2sa writes it for a rule file (the data's `diagram`), edge N
// the DOT's id="eN"; or, for a program with no rule text, one made here of its states and
// the steps seen in the run. Drawn, it is an inline svg inside [data-role=diagram]: each
// state's node carries data-state (OK and KO for the ends), each edge data-from, data-to
// and data-lines (its rules' lines, blank-separated). As the viewer shows a row (its
// "tracerow" event), the current state's node and the edge of the rule that made the
// step carry data-lit="true".
//
// traceDiagram.showPage(data) is the --html page's start, before the viewer's.
// traceDiagram.playground({element, program, read}) follows the playground's editor:
// read(text) gives the model of the rule file `text`, null when it has problems (the last
// good diagram stays, greyed), undefined when it cannot be read now.
var traceDiagram = (function () {
  const missing = "No state diagram: this page was built without Graphviz for the pages " +
    "(npm installs it: scripts/deps.sh).";
  let graphviz = null; // the promise of {layOut(dot): a promise of {svg, json}}, once asked for

  // Graphviz's script: the page's own function, or (in the playground) the text of a data
  // block, which nothing parses or compiles before a diagram is asked for. "" where the
  // build had none.
  function graphvizSource() {
    if (typeof graphvizModule === "function") {
      return graphvizModule.toString();
    }
    const text = document.querySelector('script[data-script="graphviz.js"]')?.textContent ?? "";
    return text.includes("function graphvizModule(") ? text : "";
  }

  // Graphviz in a worker made from the page itself, where its policy lets it make one,
  // so that its compiling and a large file's layout hold up nothing; else in the page.
  function inWorker(source) {
    source = "var graphviz = (" + source + ")().load();\n" +
      "onmessage = (event) => graphviz.then((gv) => {\n" +
      "  const {id, dot} = event.data;\n" +
      "  try {\n" +
      "    postMessage({id, svg: gv.dot(dot), json: gv.dot(dot, 'json')});\n" +
      "  } catch (error) {\n" +
      "    postMessage({id, error: String(error?.message ?? error)});\n" +
      "  }\n" +
      "}, (error) => postMessage({id: event.data.id, error: String(error?.message ?? error)}));\n";
    const worker = new Worker(URL.createObjectURL(new Blob([source], {type: "text/javascript"})));
    const waiting = new Map();
    let next = 0;
    worker.onmessage = (event) => {
      const {id, error} = event.data;
      const asked = waiting.get(id);
      waiting.delete(id);
      if (error !== undefined) {
        asked.reject(new Error(error));
      } else {
        asked.resolve(event.data);
      }
    };
    return {
      layOut: (dot) => new Promise((resolve, reject) => {
        waiting.set(next, {resolve, reject});
        worker.postMessage({id: next++, dot});
      }),
    };
  }

  function inPage(source) {
    if (typeof graphvizModule !== "function") {
      const script = document.createElement("script");
      script.textContent = source;
      document.head.append(script);
    }
    return graphvizModule().load().then((gv) => ({
      layOut: (dot) => Promise.resolve({svg: gv.dot(dot), json: gv.dot(dot, "json")}),
    }));
  }

  function layout() {
    if (graphviz === null) {
      const policy = document.querySelector('meta[http-equiv="Content-Security-Policy"]');
      const workers = /(^|;)\s*worker-src[^;]*\bblob:/.test(policy?.content ?? "");
      // The playground's block comes last in the page, read once the page is parsed.
      const parsed = document.readyState !== "loading" ? Promise.resolve()
        : new Promise((resolve) => document.addEventListener("DOMContentLoaded", resolve));
      graphviz = parsed.then(() => {
        const source = graphvizSource();
        return source === "" ? Promise.reject(new Error(missing))
          : workers ? inWorker(source) : inPage(source);
      });
      graphviz.catch(() => {});
    }
    return graphviz;
  }

  // ---- A run's rows ---------------------------------------------------------------
  // The state each row is in (a name, OK or KO; "" for none) and the rule that made its
  // step (0 for none).
  function rowsOf(data) {
    const rows = [];
    let control = "";
    for (const line of data.lines) {
      if (line.tape !== undefined || line.ko !== undefined) {
        continue;
      }
      control = line.c ?? control;
      const entry = control === "" ? "" : control.split(",").pop();
      const state = /^[0-9]+$/.test(entry) ? data.states[Number(entry) - 1] ?? "" : entry;
      rows.push({state: state === "-1" ? "" : state, rule: line.r ?? 0});
    }
    return rows;
  }

  // ---- A model of the steps seen ----------------------------------------------------
  const quoted = (name) => '"' + name.replace(/[\\"]/g, (c) => "\\" + c) + '"';

  // A program's states and each step seen from one to another (or to itself), in the look
  // 2sa gives a rule file's diagram.
  function seenModel(data, rows) {
    const edges = [];
    const index = new Map();
    for (let t = 1; t < rows.length; ++t) {
      const from = rows[t - 1].state;
      const to = rows[t].state;
      const key = JSON.stringify([from, to]);
      if (from !== "" && to !== "" && !index.has(key)) {
        index.set(key, edges.length);
        edges.push({from, to, kind: "go", rules: [], lines: []});
      }
    }
    const ends = ["OK", "KO"].filter((end) => edges.some((e) => e.to === end));
    const dot = ["digraph " + quoted(data.program ?? "run") + " {",
      '  graph [nodesep=0.15, ranksep=0.25, size="13.3,100"];',
      '  node [fontname="Courier", fontsize=14, shape=box, style=rounded, margin="0.06,0.03", ' +
        "width=0.3, height=0.3];",
      '  edge [fontname="Times-Roman", fontsize=12, arrowsize=0.7];',
      '  "(start)" [shape=plaintext, fontname="Times-Roman", label="start"];',
      ...data.states.map((name) => "  " + quoted(name) + ";"),
      ...ends.map((end) => "  " + quoted(end) + " [shape=" +
        (end === "OK" ? "doublecircle" : "circle") + ", style=solid, margin=0.02];"),
      data.states.length > 0 ? '  "(start)" -> ' + quoted(data.states[0]) +
        ' [id="e' + edges.length + '"];' : "",
      ...edges.map((e, n) => "  " + quoted(e.from) + " -> " + quoted(e.to) +
        ' [id="e' + n + '"];'),
      "}"].join("\n");
    return {dot, edges, states: data.states.map((name) => ({name, line: 0})), seen: index};
  }

  // ---- Drawing ----------------------------------------------------------------------
  // The svg Graphviz made of `model`, put into `element` with the marks its nodes and
  // edges carry; the ids Graphviz gave go, as two diagrams may share them.
  function place(element, model, svgText, widths) {
    const holder = document.createElement("div");
    holder.innerHTML = svgText.slice(svgText.indexOf("<svg"));
    const svg = holder.querySelector("svg");
    const width = parseFloat(svg.getAttribute("width")) * 4 / 3; // points to pixels
    svg.removeAttribute("width");
    svg.removeAttribute("height");
    svg.style.maxWidth = width + "px";
    svg.setAttribute("role", "img");
    svg.setAttribute("aria-label", "State diagram");
    svg.querySelector("g.graph > title")?.remove();
    const states = new Set(model.states.map((s) => s.name).concat(["OK", "KO", "return"]));
    for (const node of svg.querySelectorAll("g.node")) {
      const name = node.querySelector("title")?.textContent ?? "";
      fit(node, widths.get("node " + name));
      if (states.has(name)) {
        node.dataset.state = name;
      }
      node.removeAttribute("id");
    }
    for (const edge of svg.querySelectorAll("g.edge")) {
      const n = /^e([0-9]+)$/.exec(edge.id);
      const e = n ? model.edges[Number(n[1])] : undefined;
      fit(edge, widths.get("edge " + edge.id));
      edge.removeAttribute("id");
      if (e === undefined) {
        continue; // the arrow into the first state
      }
      edge.dataset.edge = n[1];
      edge.dataset.from = e.from;
      edge.dataset.to = e.to;
      edge.dataset.lines = e.lines.join(" ");
    }
    for (const title of svg.querySelectorAll("title")) {
      title.remove(); // a tooltip of Graphviz's names, which the page shows anyway
    }
    element.replaceChildren(svg);
    delete element.dataset.stale;
  }

  // The width Graphviz gave each text of each node and edge, in its order: the fonts it
  // measured in may not be the machine's, whose wider texts would overlap.
  function textWidths(layoutJson) {
    const widths = new Map();
    const texts = (drawn) => (drawn ?? []).filter((op) => op.op === "T").map((op) => op.width);
    for (const node of layoutJson.objects ?? []) {
      widths.set("node " + node.name, texts(node._ldraw_));
    }
    for (const edge of layoutJson.edges ?? []) {
      widths.set("edge " + edge.id, texts(edge._ldraw_));
    }
    return widths;
  }

  // The texts of a node or an edge drawn in the widths Graphviz gave them.
  function fit(group, widths) {
    const texts = group.querySelectorAll("text");
    if (widths === undefined || widths.length !== texts.length) {
      return;
    }
    texts.forEach((text, i) => {
      text.setAttribute("textLength", String(widths[i]));
      text.setAttribute("lengthAdjust", "spacingAndGlyphs");
    });
  }

  // Draws `model` into `element`: a promise of whether it was drawn.
  function draw(element, model) {
    return layout().then((gv) => gv.layOut(model.dot)).then((laid) => {
      place(element, model, laid.svg, textWidths(JSON.parse(laid.json)));
      return true;
    }, (error) => {
      element.replaceChildren(error.message);
      element.dataset.missing = "true";
      return false;
    });
  }

  // The marks of row `t`: its state's node, and the edge of the rule that made its step
  // (of a model of steps seen, the step from the row before).
  function light(element, model, rows, t) {
    for (const lit of element.querySelectorAll("[data-lit]")) {
      delete lit.dataset.lit;
    }
    const row = rows[Math.min(t, rows.length - 1)];
    if (row === undefined) {
      return;
    }
    for (const node of element.querySelectorAll("g[data-state]")) {
      if (node.dataset.state === row.state) {
        node.dataset.lit = "true";
      }
    }
    let edge = -1;
    if (model.seen !== undefined && t > 0 && t < rows.length) {
      edge = model.seen.get(JSON.stringify([rows[t - 1].state, row.state])) ?? -1;
    } else if (row.rule > 0) {
      edge = model.edges.findIndex((e) => e.kind !== "then" && e.rules.includes(row.rule));
    }
    const drawn = element.querySelector('g[data-edge="' + edge + '"]');
    if (drawn !== null) {
      drawn.dataset.lit = "true";
    }
  }

  // ---- Following the viewer ------------------------------------------------------------
  // What is drawn for each run shown: {element, data, model, rows, drawn}.
  let diagrams = [];
  let row = 0;

  function relight() {
    for (const d of diagrams) {
      if (d.drawn && d.rows !== null) {
        light(d.element, d.model, d.rows, row);
      }
    }
  }

  document.addEventListener("tracerow", (event) => {
    row = event.detail.row;
    const runs = event.detail.runs;
    diagrams.forEach((d, i) => {
      const data = runs[Math.min(i, runs.length - 1)];
      if (data !== d.data) {
        d.data = data;
        d.rows = rowsOf(data);
        if (d.fromRun) {
          d.model = seenModel(data, d.rows);
          redraw(d);
        } else if (d.onRun) {
          d.onRun(); // the text run may not be the one drawn
        }
      }
    });
    relight();
  });

  // One layout at a time for each diagram, the last model asked for drawn next.
  function redraw(d) {
    if (d.drawing) {
      d.again = true;
      return;
    }
    const model = d.model;
    d.drawing = true;
    draw(d.element, model).then((drawn) => {
      d.drawing = false;
      if (d.again) {
        d.again = false;
        if (d.model !== model) {
          redraw(d);
          return;
        }
      }
      d.drawn = drawn;
      fitBeside(d.element);
      relight();
    });
  }

  // A diagram of run `data` in `element`: from its rule file's model, or from its steps.
  function follow(element, data) {
    const d = {element, data, rows: rowsOf(data), model: data.diagram ?? null,
      fromRun: data.diagram === undefined, drawn: false};
    if (d.fromRun) {
      d.model = seenModel(data, d.rows);
    }
    diagrams.push(d);
    redraw(d);
  }

  function section(title) {
    const part = document.createElement("section");
    part.className = "diagram";
    const heading = document.createElement("h2");
    heading.textContent = title;
    const element = document.createElement("div");
    element.dataset.role = "diagram";
    part.append(heading, element);
    return {part, element};
  }

  function showPage(data) {
    if (!data || data.complete !== true) {
      return;
    }
    const place = document.getElementById("diagrams");
    const runs = data.pair ? data.pair.map((run) => [run.title, run.data]) : [["", data]];
    place.replaceChildren();
    const parts = runs.map(([title, run]) => {
      const {part, element} = section("State diagram" + (title ? " of " + title : ""));
      place.append(part);
      follow(element, run);
      return part;
    });
    place.hidden = false;
    if (data.pair) {
      // Each under its own run, once the viewer has made the pair's columns.
      document.addEventListener("tracerow", () => {
        parts.forEach((part, i) => document.querySelector('#pair [data-column="' + i + '"]')
          ?.append(part));
        place.hidden = true;
      }, {once: true});
    }
  }

  // The --html page's diagram goes beside the configuration where the screen is wide
  // and the diagram is at most 800 pixels wide at its own size (diagram.css).
  function fitBeside(element) {
    const beside = element.closest(".beside");
    const width = parseFloat(element.querySelector("svg")?.style.maxWidth ?? "");
    if (beside !== null && width > 0) {
      beside.style.setProperty("--diagram-width", width + "px");
      beside.dataset.fits = String(width <= 800);
    }
  }

  // ---- The playground ----------------------------------------------------------------
  // The caret at the start of line `line` of `program`.
  function caretTo(program, line) {
    const lines = program.value.split("\n").slice(0, line - 1);
    const at = lines.reduce((n, text) => n + text.length + 1, 0);
    program.focus();
    program.setSelectionRange(at, at);
  }

  function playground(given) {
    const {program, read} = given;
    const {part, element} = section("State diagram");
    // Its place in the page's layout, where the page has one.
    (document.querySelector('[data-role="diagram-slot"]') ?? given.element).append(part);
    const d = {element, data: null, rows: null, model: null, fromRun: false, drawn: false};
    diagrams = [d];
    let fileModel = null; // the rule file's, while a rule file is shown
    let asked = 0;

    // The editor's text read again, once the browser is free: a file with problems
    // leaves the last good diagram, greyed.
    function reread() {
      const mine = ++asked;
      requestAnimationFrame(() => {
        if (mine !== asked || program.closest("[hidden]") !== null) {
          return;
        }
        const model = read(program.value);
        if (model === undefined) {
          setTimeout(reread, 100);
        } else if (model === null) {
          element.dataset.stale = "true";
        } else if (model.dot !== fileModel?.dot) {
          fileModel = model;
          d.model = model;
          d.fromRun = false;
          redraw(d);
        } else {
          delete element.dataset.stale;
        }
      });
    }
    program.addEventListener("input", reread);
    d.onRun = reread;
    element.dataset.picks = "true";

    element.addEventListener("click", (event) => {
      const picked = event.target.closest("g[data-state], g[data-edge]");
      if (picked === null || d.fromRun || d.model === null) {
        return;
      }
      const state = d.model.states.find((s) => s.name === picked.dataset.state);
      const line = picked.dataset.edge !== undefined
        ? d.model.edges[Number(picked.dataset.edge)].lines[0] : state?.line;
      if (line > 0) {
        caretTo(program, line);
      }
    });

    return {
      // The example chosen: a rule file's (its text in the editor), or a program's,
      // drawn from its runs.
      chosen(isRuleFile) {
        if (isRuleFile) {
          fileModel = null;
          d.fromRun = false;
          reread();
        } else {
          d.fromRun = true;
          d.data = null; // its next run is drawn
        }
      },
      reread,
    };
  }

  return {showPage, playground, draw, rowsOf, caretTo};
})();
