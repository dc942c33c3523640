// Exercise: the playground made a teacher's exercise from the data block #exercise: the task, a starting rule file, a hidden reference.
"use strict";
(function () {
  const data = document.getElementById("exercise");
  if (data === null) {
    return;
  }
  const exercise = JSON.parse(data.textContent);
  // The starting file is one of the page's rule files, as those it ships with.
  const start = document.createElement("script");
  start.type = "text/plain";
  start.dataset.rules = "exercise.2sa";
  start.textContent = exercise.start;
  document.body.append(start);

  // A task's text: paragraphs, "# " headings, "- " lists, `code`, **strong** and *em*,
  // every piece put in as text.
  function inline(into, text) {
    const pattern = /`([^`]+)`|\*\*([^*]+)\*\*|\*([^*]+)\*/g;
    let at = 0;
    for (const match of text.matchAll(pattern)) {
      into.append(text.slice(at, match.index));
      const tag = match[1] !== undefined ? "code" : match[2] !== undefined ? "strong" : "em";
      const element = document.createElement(tag);
      element.textContent = match[1] ?? match[2] ?? match[3];
      into.append(element);
      at = match.index + match[0].length;
    }
    into.append(text.slice(at));
  }
  function render(into, text) {
    for (const block of text.replace(/\r/g, "").split(/\n\s*\n/)) {
      const lines = block.split("\n").filter((line) => line.trim() !== "");
      if (lines.length === 0) {
        continue;
      }
      if (lines.every((line) => /^\s*- /.test(line))) {
        const list = document.createElement("ul");
        for (const line of lines) {
          const item = document.createElement("li");
          inline(item, line.replace(/^\s*- /, ""));
          list.append(item);
        }
        into.append(list);
        continue;
      }
      const heading = /^#{1,3} /.test(lines[0]);
      const element = document.createElement(heading ? "h2" : "p");
      inline(element, (heading ? lines[0].replace(/^#+ /, "") : lines.join("\n")));
      into.append(element);
      if (heading && lines.length > 1) {
        const rest = document.createElement("p");
        inline(rest, lines.slice(1).join("\n"));
        into.append(rest);
      }
    }
  }

  document.addEventListener("DOMContentLoaded", () => {
    const role = (name) => document.querySelector('[data-role="' + name + '"]');
    const task = document.createElement("section");
    task.dataset.role = "task";
    task.className = "task";
    render(task, exercise.task);
    const symbols = document.createElement("p");
    symbols.dataset.role = "alphabet";
    symbols.textContent = "A word is written with: " + exercise.alphabet.join(" ");
    task.append(symbols);
    document.querySelector("header").after(task);
    // The exercise's file, checked against the reference the page holds out of sight.
    const chooser = role("examples");
    const option = [...chooser.options].find((o) => o.textContent.startsWith("exercise.2sa"));
    if (option !== undefined) {
      chooser.value = option.value;
      chooser.dispatchEvent(new Event("change"));
    }
    chooser.closest("label").hidden = true;
    const against = role("against");
    against.value = "own";
    against.dispatchEvent(new Event("change")); // chosen, so that the page keeps it
    against.closest("label").hidden = true;
    role("reference").value = exercise.reference;
    document.getElementById("budget").value = String(exercise.budget);
    document.getElementById("reference-label").hidden = true;
  });
})();
