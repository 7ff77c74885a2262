#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "stackgen.h"

static const char usage[] = "usage: stackgen [--help | --version] < cases\n";
static const char about[] =
        "Reads cases from standard input, whole numbers separated by white space: a count n,\n"
        "then n pairs of an argument and its result, at most 6; a count of 0 ends the input.\n"
        "Writes, for each case, a stack-machine program that turns every argument into its\n"
        "result. See stackgen(1).\n";

// Answers --help and --version on standard output; any other command line but none is a usage
// error, which names the first argument not understood. Returns the exit status, or -1 when
// there are no arguments (argc is 0 when a program is started with an empty argument list) and
// the job is to be done.
static int command(int argc, char **argv)
{
	if (argc <= 1)
		return -1;
	std::string_view arg = argv[1];
	if (argc > 2 || (arg != "--help" && arg != "--version")) {
		const char *bad = arg == "--help" || arg == "--version" ? argv[2] : argv[1];
		std::fprintf(stderr,
		             "stackgen: unexpected argument '%s': the cases are read from standard "
		             "input\n%s",
		             bad, usage);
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
	return stackgen(0, 1, 2);
}
