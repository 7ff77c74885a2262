#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string_view>

#include "stackgen.h"

static const char usage[] = "usage: stackgen [--help | --version] < cases\n";
static const char about[] =
        "Reads cases from standard input, whole numbers separated by white space: a count n,\n"
        "then n pairs of an argument and its result, at most 6; a count of 0 ends the input.\n"
        "Writes, for each case, a stack-machine program that turns every argument into its\n"
        "result. See stackgen(1).\n";

// Answers --help and --version on standard output; any other command line but none is a usage
// error. Returns the exit status, or -1 when there are no arguments and the job is to be done.
static int command(int argc, char **argv)
{
	if (argc == 1)
		return -1;
	std::string_view arg = argv[1];
	if (argc > 2 || (arg != "--help" && arg != "--version")) {
		std::fputs(usage, stderr);
		return 2;
	}
	if (arg == "--help")
		std::printf("%s%s", usage, about);
	else
		std::puts("stackgen " VERSION);
	// On a terminal the write happens, and fails, inside printf, which the error flag keeps.
	if (std::fflush(stdout) == 0 && !std::ferror(stdout))
		return 0;
	std::fprintf(stderr, "stackgen: write error: %s\n", std::strerror(errno));
	return 1;
}

int main(int argc, char **argv)
{
	if (int status = command(argc, argv); status >= 0)
		return status;
	// The streams do all the input and output, so they need not keep in step with stdio; and
	// the driver flushes each program itself, so the input need not be tied to the output.
	std::ios::sync_with_stdio(false);
	std::cin.tie(nullptr);
	int status = stackgen(std::cin, std::cout, std::cerr);
	// As stdio does at exit: what was read past the closing 0 goes back to a seekable input,
	// a file that the next reader shares, by moving its offset to just after the 0. Unless the
	// input ended at the 0 (the eof state), the byte after it has been peeked at, so the buffer
	// is not empty and in_avail() is what it holds; with nothing buffered, in_avail() would ask
	// the file how much is left to read, which is not ours to give back. A pipe or terminal
	// cannot take anything back, and the failed seek is of no matter.
	if (status == 0 && !std::cin.eof())
		lseek(0, -off_t(std::cin.rdbuf()->in_avail()), SEEK_CUR);
	return status;
}
