// stackgen: writes, for every case of example pairs, a stack-machine program that maps each
// example argument to its result.
#ifndef STACKGEN_H
#define STACKGEN_H

#include <iosfwd>

constexpr int cap = 6; // example pairs per case

// Reads the cases from is up to the closing count 0 and writes their programs to os, each
// flushed before the next count is read. The first bad input or failed write ends the run at
// once with one line on es. At the closing 0 the byte after it is left unread in is, or, when
// the input ends there, the eof state of is is set. Returns the exit status.
int stackgen(std::istream &is, std::ostream &os, std::ostream &es);

#endif
