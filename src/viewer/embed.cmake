# Viewer text: writes viewer.js and viewer.css into a header of raw string literals for the trace page.
# cmake -DSCRIPT=viewer.js -DSTYLE=viewer.css -DOUT=viewer_text.h -P embed.cmake
file(READ ${SCRIPT} script)
file(READ ${STYLE} style)
# A literal ends at its first )viewer_text" and an element at its first end tag: neither
# may stand in the text. <!-- would change how a script element's end is found.
foreach(pair "script;${SCRIPT};</script" "style;${STYLE};</style")
  list(GET pair 0 name)
  list(GET pair 1 path)
  list(GET pair 2 end_tag)
  string(TOLOWER "${${name}}" lower)
  foreach(bad ")viewer_text\"" "${end_tag}" "<!--")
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

} // namespace viewer_text
")
file(WRITE ${OUT} "${text}")
