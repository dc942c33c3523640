// Class sheet: the table of a class check's page, each first counterexample a button that opens both runs side by side in the viewer.
"use strict";
var classSheet = (function () {
  function cell(row, text) {
    const element = document.createElement("td");
    element.textContent = text;
    row.append(element);
    return element;
  }

  function show(data) {
    if (!data || data.complete !== true) {
      return; // the notice that the page is cut short stays
    }
    document.getElementById("cut").hidden = true;
    document.title = data.program + ": a class against " + data.reference;
    const title = document.getElementById("title");
    const span = document.createElement("span");
    span.textContent = "a class against " + data.reference;
    title.replaceChildren(data.program + " ", span);
    const nav = document.querySelector("header nav");
    nav.hidden = true;
    const body = document.querySelector("#sheet tbody");
    const rows = [];
    for (const file of data.files) {
      const row = document.createElement("tr");
      row.dataset.role = "file";
      row.dataset.verdict = file.verdict;
      cell(row, file.file);
      cell(row, file.verdict);
      cell(row, file.line);
      const last = cell(row, "");
      if (file.pair !== null) {
        const button = document.createElement("button");
        button.type = "button";
        button.dataset.role = "counterexample";
        button.dataset.word = file.word;
        button.textContent = file.word === "" ? "the empty word" : file.word;
        button.addEventListener("click", () => {
          for (const other of rows) {
            delete other.dataset.shown;
          }
          row.dataset.shown = "true";
          nav.hidden = false;
          traceViewer.showPair(file.pair[0], file.pair[1], {at: "difference"});
          document.querySelector(".keys").textContent =
            "Left/Right step, Home/End jump, D first difference";
        });
        last.append(button);
      }
      rows.push(row);
      body.append(row);
    }
    document.getElementById("summary").textContent = data.summary;
  }

  return {show};
})();
