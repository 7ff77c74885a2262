// stackgen: writes, for every case of example pairs, a stack-machine program that maps each
// example argument to its result.
#ifndef STACKGEN_H
#define STACKGEN_H

#include <sys/uio.h>

#include <cstddef>

constexpr int cap = 6; // example pairs per case

// Reads the cases from the file descriptor input with read(2), up to the closing count 0, and
// writes their programs to the descriptor output with write(2): every NUM line of an argument,
// a result or a divisor is written at once with the lines before it, and the rest of a program
// before the next count is read. The first bad input or failed read or write ends the run at
// once with one line "stackgen: ..." on the descriptor errors. After the closing 0, what was
// read past it is given back to a seekable input by moving its offset to just after the 0.
// Returns the exit status, 0 or 1.
int stackgen(int input, int output, int errors);

// Writes the n bytes at p to fd, continuing after a short write or an interrupted call, and
// waiting while fd is non-blocking and full, its flags left as they are. Returns 0, or the
// errno of the write, or of the wait, that failed; ENOSPC, as for a full disk, when a write
// takes none of the bytes, which would otherwise be offered again for ever.
int write_all(int fd, const char *p, size_t n);

// Writes the count parts to fd as write_all does, in one writev(2) call where fd takes them
// whole, so that a message whose parts lie apart, of any length, is not cut between its parts.
// What a short or interrupted call leaves, all of it after a call that writes nothing, goes out
// after it as write_all writes it, and nothing twice. Returns 0, or the error as write_all
// returns it.
int write_parts(int fd, const iovec *parts, int count);

#endif
