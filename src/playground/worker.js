// Playground worker: long runs, batches and checks off the page, which a Stop ends by ending the worker.
"use strict";
(function () {
  let calls = null;
  // The page sends the compiled module first, then one job at a time, each with its id.
  self.onmessage = (event) => {
    const job = event.data;
    if (job.module !== undefined) {
      calls = playgroundEngine.start(job.module);
      return;
    }
    const answer = (kind, data) => self.postMessage({id: job.id, kind, ...data});
    if (job.kind === "run" && (job.rows || job.whole)) {
      answer("done", {done: calls.run(job.asked, job.rows, job.whole)});
    } else if (job.kind === "run") {
      // A long run's records in pieces as they are written, each one the page reads
      // before the next comes; those written after the last piece once it ends.
      const done = calls.runStreamed(job.asked, (head, lines) => answer("lines", {head, lines}));
      const lines = done?.result.lines;
      if (lines !== undefined) {
        done.result.lines = [];
        for (let at = 0; at < lines.length; at += 20000) {
          answer("lines", {lines: lines.slice(at, at + 20000)});
        }
      }
      answer("done", {done, pieces: lines !== undefined});
    } else if (job.kind === "batch") {
      answer("done", calls.batch(job, (tsv) => answer("rows", {tsv})));
    } else if (job.kind === "check") {
      answer("done", calls.check(job, (done, total) => answer("progress", {done, total})));
    }
  };
})();
