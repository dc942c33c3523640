// Playground engine calls: the WebAssembly module's texts, rule files, runs, batches and checks, for the page and its worker alike.
"use strict";
var playgroundEngine = (function () {
  const RULE_FILE = 2; // the engine's room for a rule file
  const TOO_LONG = "A text is longer than the engine's room for it.";

  // The module's bytes from the page's base64 block, decoded with a plain loop.
  function bytesOf(base64) {
    const binary = atob(base64.trim());
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) {
      bytes[i] = binary.charCodeAt(i);
    }
    return bytes;
  }

  // An instance of the compiled `module` and what is called on it.
  function start(module) {
    const shim = wasiShim.create();
    let written = null; // told how far a run's JSON is written, while a run is streamed
    const engine = new WebAssembly.Instance(module, {wasi_snapshot_preview1: shim.imports,
      env: {tsa_written: (length) => written?.(length)}}).exports;
    shim.attach(engine.memory);
    engine._initialize();
    const decoder = new TextDecoder();
    const encoder = new TextEncoder();
    const json = () => JSON.parse(decoder.decode(
      new Uint8Array(engine.memory.buffer, engine.tsa_json(), engine.tsa_json_length())));

    // Writes `text` into room `slot`; its length in bytes, or null when it does not fit.
    function put(slot, text) {
      const room = new Uint8Array(engine.memory.buffer, engine.tsa_text(slot),
        engine.tsa_text_capacity(slot));
      const written = encoder.encodeInto(text, room);
      return written.read === text.length ? written.written : null;
    }

    // A rule file read: its problems as 2sa writes them and what tsa_read_rules gives;
    // null when it does not fit.
    function readRules(text) {
      const length = put(RULE_FILE, text);
      if (length === null) {
        return null;
      }
      shim.take(2);
      engine.tsa_read_rules(length);
      return {read: json(), problems: shim.take(2)};
    }

    // The reference of a check read: its problems, "" when it has no error, null when
    // it does not fit.
    function readReference(text, name) {
      const length = put(3, text);
      const nameLength = put(4, name);
      if (length === null || nameLength === null) {
        return null;
      }
      shim.take(2);
      const errors = engine.tsa_read_reference(length, nameLength);
      const said = shim.take(2);
      return errors > 0 ? said.trimEnd() : "";
    }

    // Runs `asked` {program, rules, input, stack, budget}; with `rows` the LaTeX rows too,
    // with `whole` the document instead. Null when a text does not fit.
    function run(asked, rows, whole, result = json) {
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
        const status = whole ? engine.tsa_document(asked.program, input, stack, asked.budget)
          : engine.tsa_run(asked.program, input, stack, asked.budget, rows ? 1 : 0);
        return {status, result: result(), rows: shim.take(1), warnings,
          said: warnings + shim.take(2)};
      } catch (error) {
        // A trap or an exit inside the engine: the run has no end to show.
        shim.take(1);
        return {status: null, result: {stopped: String(error.message)}, rows: "",
          said: shim.take(2)};
      }
    }

    // A run as run() makes it, `on(head, lines)` told of the records written so far every
    // few thousand steps while it goes on: the head is the JSON before its records.
    function runStreamed(asked, on) {
      const decoder = new TextDecoder();
      let head = null;
      let from = 0;
      const bytesTo = (length) =>
        new Uint8Array(engine.memory.buffer, engine.tsa_json(), length);
      written = (length) => {
        const bytes = bytesTo(length);
        if (head === null) {
          const start = engine.tsa_json_records();
          head = JSON.parse(decoder.decode(bytes.subarray(0, start - ',"lines":['.length)) +
            "}");
          from = start;
        }
        const text = decoder.decode(bytes.subarray(from, length)).replace(/^,/, "");
        from = length;
        if (text !== "") {
          on(head, JSON.parse("[" + text + "]"));
        }
      };
      // At the end only what came after the last piece is read, with the head: the
      // records written after it and the end.
      const rest = () => {
        if (head === null) {
          return json();
        }
        const tail = decoder.decode(bytesTo(engine.tsa_json_length()).subarray(from));
        return {...head, ...JSON.parse('{"lines":[' + tail.replace(/^,/, ""))};
      };
      try {
        return run(asked, false, false, rest);
      } finally {
        written = null;
      }
    }

    // The reference read by the check run on `word`, with its rows; null when it cannot.
    function runReference(program, word, budget) {
      const input = put(0, word);
      if (input === null) {
        return null;
      }
      shim.take(1);
      shim.take(2);
      try {
        engine.tsa_run(program, input, -1, budget, 1);
      } catch (error) {
        shim.take(1);
        shim.take(2);
        return null;
      }
      const result = json();
      shim.take(2);
      return result.lines === undefined ? null : {result, rows: shim.take(1)};
    }

    // What first differs in the runs of the rule file (within `budget` steps) and the
    // reference read by the check (within `referenceBudget`) on `word`, in the words of the
    // pair page: {row, sentence}; null when either cannot run.
    function difference(word, budget, referenceBudget) {
      const input = put(0, word);
      if (input === null) {
        return null;
      }
      engine.tsa_difference(input, budget, referenceBudget);
      shim.take(1);
      shim.take(2);
      return json();
    }

    // A batch of `job` {program, rules, lines, stack, budget}: `rows(tsv)` called with
    // each piece of the table as it comes; what --batch says at the end.
    function batch(job, rows) {
      if (job.rules !== null) {
        const rules = readRules(job.rules);
        if (rules === null) {
          return {said: TOO_LONG};
        }
        if (rules.read.errors > 0) {
          return {said: rules.problems.trimEnd()};
        }
      }
      const lines = put(0, job.lines);
      const stack = job.stack === null ? -1 : put(1, job.stack);
      if (lines === null || stack === null) {
        return {said: TOO_LONG};
      }
      shim.take(1);
      shim.take(2);
      try {
        let status = engine.tsa_batch(job.program, lines, stack, job.budget);
        const head = json();
        if (head.refused !== undefined) {
          shim.take(1);
          shim.take(2);
          return {head};
        }
        while (status === 0 && engine.tsa_batch_some(20000) === 1) {
          rows(shim.take(1));
        }
        rows(shim.take(1));
        status = status === 0 ? engine.tsa_batch_end() : status;
        return {status, head, counts: shim.take(2)};
      } catch (error) {
        shim.take(1);
        shim.take(2);
        return {said: "The engine stopped: " + error.message};
      }
    }

    // A check of `job` {rules, reference, name, upTo, budget}: `progress(done, total)`
    // called every tenth of a second; the report, or what stops the check.
    function check(job, progress) {
      const rules = readRules(job.rules);
      if (rules === null) {
        return {said: TOO_LONG};
      }
      if (rules.read.errors > 0) {
        return {said: rules.problems.trimEnd()};
      }
      const reference = readReference(job.reference, job.name);
      if (reference === null || reference !== "") {
        return {said: reference ?? TOO_LONG};
      }
      shim.take(2);
      const total = engine.tsa_check_start(job.upTo, job.budget);
      if (total < 0) {
        return {said: shim.take(2).trimEnd()};
      }
      try {
        let done = 0;
        let words = 16;
        let told = Date.now();
        while (done < total) {
          // As many words a call as take a few milliseconds: a word may run long.
          const before = Date.now();
          done = engine.tsa_check_some(words);
          const spent = Date.now() - before;
          words = spent < 5 ? words * 2 : spent > 20 ? Math.max(1, words >> 1) : words;
          if (Date.now() - told >= 100 && done < total) {
            told = Date.now();
            progress(done, total);
          }
        }
        const status = engine.tsa_check_report();
        return {status, report: shim.take(1), summary: json(), total};
      } catch (error) {
        shim.take(1);
        shim.take(2);
        return {said: "The engine stopped: " + error.message};
      }
    }

    return {engine, shim, json, put, readRules, readReference, run, runStreamed, runReference, difference,
      batch, check};
  }

  return {bytesOf, start, TOO_LONG};
})();
