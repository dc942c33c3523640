# Embed one: writes a script of the tree into a header as a raw string literal, for a page written in C++.
# cmake -DIN=class_sheet.js -DNAME=class_sheet -DOUT=class_sheet_text.h -P embed_one.cmake
cmake_minimum_required(VERSION 3.25)
file(READ ${IN} text)
string(TOLOWER "${text}" lower)
foreach(bad ")${NAME}_text\"" "</script" "<!--")
  string(FIND "${lower}" "${bad}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${IN}: holds '${bad}', which would end its text early")
  endif()
endforeach()
file(WRITE ${OUT} "// ${NAME}: generated from ${IN} by embed_one.cmake; the page carries it as it is.
#pragma once

namespace ${NAME}_text {

constexpr char script[] = R\"${NAME}_text(${text})${NAME}_text\";

} // namespace ${NAME}_text
")
