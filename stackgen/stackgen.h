// stackgen: writes, for every case of example pairs, a stack-machine program that maps each
// example argument to its result.
#ifndef STACKGEN_H
#define STACKGEN_H

#include <sys/uio.h>

#include <cstddef>

constexpr int cap = 6; // example pairs per case

// Reads the cases from input up to the closing count 0 and writes their programs to output,
// each NUM line of a value at once with the lines before it, and the rest of a program before the
// next count is read. The first bad input or failed read or write ends the run with one line
// "stackgen: ..." on errors. A seekable input is left just after the 0. Returns the exit status.
int stackgen(int input, int output, int errors);

// Writes the n bytes at p to fd whole, after short writes and interrupted calls, and waiting
// while a non-blocking fd is full. Returns 0, or the errno of the write or wait that failed:
// ENOSPC for a write that takes nothing, which would otherwise be made again for ever.
int write_all(int fd, const char *p, size_t n);

// Writes the count parts to fd as write_all does, in one writev(2) where fd takes them whole, so
// that a message is not cut between its parts.
int write_parts(int fd, const iovec *parts, int count);

#endif
