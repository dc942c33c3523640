# Viewer text: writes viewer.js, viewer.css, run.html, step_bar.html, diagram.js and diagram.css into a header of raw string literals for the trace page.
# cmake -DSCRIPT=viewer.js -DSTYLE=viewer.css -DMARKUP=run.html -DBAR=step_bar.html
#       -DDIAGRAM_SCRIPT=diagram.js -DDIAGRAM_STYLE=diagram.css -DOUT=viewer_text.h -P embed.cmake
cmake_minimum_required(VERSION 3.25)
# A literal ends at its first )viewer_text" and an element at its first end tag: neither
# may stand in the text. <!-- would change how a script element's end is found. The
# markup is elements, and its first line, a comment, is its own and not the page's.
foreach(piece "script;${SCRIPT}" "style;${STYLE}" "run;${MARKUP}" "step_bar;${BAR}"
              "diagram_script;${DIAGRAM_SCRIPT}" "diagram_style;${DIAGRAM_STYLE}")
  list(GET piece 0 name)
  list(GET piece 1 path)
  file(READ ${path} ${name})
  if(name STREQUAL "run" OR name STREQUAL "step_bar")
    string(REGEX REPLACE "^<!--[^\n]*-->\n" "" ${name} "${${name}}")
    set(refused ")viewer_text\"")
  else()
    string(REGEX REPLACE "^diagram_" "" tag ${name})
    set(refused ")viewer_text\"" "</${tag}" "<!--")
  endif()
  string(TOLOWER "${${name}}" lower)
  foreach(bad ${refused})
    string(FIND "${lower}" "${bad}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${path}: holds '${bad}', which would end its text early")
    endif()
  endforeach()
endforeach()
set(text "// Viewer text: generated from src/viewer by embed.cmake; the trace page carries it as it is.
#pragma once

namespace viewer_text {

constexpr char script[] = R\"viewer_text(${script})viewer_text\";
constexpr char style[] = R\"viewer_text(${style})viewer_text\";
constexpr char run[] = R\"viewer_text(${run})viewer_text\";
constexpr char step_bar[] = R\"viewer_text(${step_bar})viewer_text\";
constexpr char diagram_script[] = R\"viewer_text(${diagram_script})viewer_text\";
constexpr char diagram_style[] = R\"viewer_text(${diagram_style})viewer_text\";

} // namespace viewer_text
")
file(WRITE ${OUT} "${text}")
