// Batch: many inputs in one run, in a few worker processes, one line of a table for each.
#pragma once

#include "trace_tool.h"

#include <cstddef>

namespace batch {

// A line of a batch file, without its "\n" or "\r\n".
struct File_line {
    const char* text;
    std::size_t length;
    std::size_t number; // from 1
    bool cut;           // longer than the buffer: `text` holds its first bytes only
};

// Reads a file line by line into a buffer that the caller owns, which bounds a line: it
// holds at most `size` - 2 bytes, so that one that long still fits with its "\r\n".
class Line_reader {
  public:
    Line_reader(int fd, char* buffer, std::size_t size);

    enum class Got { line, wait, end };
    // Hands out the next line of what has been read, valid until the next call: `wait`
    // when more is to be read first (by fill), `end` at the end of the file and on a read
    // error, which `failed` then tells (with errno set). Never blocks.
    Got take(File_line& line);
    // Reads what has come of the file; blocks only when nothing has, which poll tells.
    void fill();
    // take and fill until a line or the end: false at the end.
    bool next(File_line& line);

    int fd() const { return fd_; }
    bool failed() const { return failed_; }

  private:
    Got hand_out(File_line& line, std::size_t from, std::size_t length);

    int fd_;
    char* buffer_;
    std::size_t size_;
    std::size_t start_ = 0; // the unread bytes are [start_, end_)
    std::size_t end_ = 0;
    std::size_t number_ = 0;
    bool skipping_ = false; // the rest of a cut line is still to come
    bool ended_ = false;
    bool failed_ = false;
};

// Runs the input of every line of `path` ("-": standard input) that is not skipped, as
// batch_line runs a line: read with the program's input reader, on the stack that
// `load_stack` pushes, each within `max_steps` steps, and prints a table of the results
// (tab-separated with `tsv`), each line's as soon as it and the lines before it are
// done. Returns the exit status: 0, 65 when a line could not be read, 66 when the file
// could not be read, 3 when the table could not be written, 71 when no worker process
// could be had.
int run_batch(const trace_driver::Program& program, const char* path, bool tsv,
              void (*load_stack)(), long max_steps);

} // namespace batch
