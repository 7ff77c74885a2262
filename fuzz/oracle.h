// What stackgen must do with an input, read strictly and independently of stackgen's own
// reader and emitter: the status, the exact bytes on standard output and standard error, and
// where a successful run leaves the input. Used by the fuzz target.
#ifndef ORACLE_H
#define ORACLE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A case that was read whole and passed every check: its count and, for a positive count, its
// pairs.
struct Case {
	int n;
	std::vector<int64_t> args, results;
};

struct Expected {
	int status;              // 0 when the closing 0 is reached, else 1
	std::string out;         // the programs of the good cases, line for line
	std::string err;         // "" or the one line "stackgen: ...\n"
	size_t rest;             // for status 0, the offset just after the closing 0
	std::vector<Case> cases; // the good cases, in input order
};

// Reads the input s as the manual page describes it and writes the programs it must give.
Expected expect(std::string_view s);

// Runs each program of out, one a case, on a model of the stack machine at each example
// argument, and checks that it gives the example's result (0 at an argument that stands twice),
// divides exactly, leaves one value at END, and has the stack depth and the line count that the
// manual page gives. Returns "" or what is wrong.
std::string run_programs(std::string_view out, const std::vector<Case> &cases);

#endif
