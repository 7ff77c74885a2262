#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

#include "stackgen.h"

static const char usage[] = "usage: stackgen [--help | --version] [--] < cases\n";
static const char about[] =
        "Reads cases from standard input, whole numbers separated by white space: a count n,\n"
        "then n pairs of an argument and its result, at most 6; a count of 0 ends the input,\n"
        "and a negative count reads no pairs. Writes, for each case, a stack-machine program\n"
        "that turns each argument into its result when the case's arguments are distinct.\n"
        "See stackgen(1).\n";

// A text of the command line other than a usage error, made whole before it is written in one
// call: --help's is the longest.
static char text[sizeof usage + sizeof about];

// Writes the text that fmt and the arguments make, as printf does, to fd. Returns 0 when it is
// written whole, else the errno of the write that failed.
[[gnu::format(printf, 2, 3)]] static int say(int fd, const char *fmt, ...)
{
	std::va_list ap;
	va_start(ap, fmt);
	int k = std::vsnprintf(text, sizeof text, fmt, ap);
	va_end(ap);
	return write_all(fd, text, std::min(size_t(std::max(k, 0)), sizeof text - 1));
}

// One part of a text written by write_parts.
static iovec part(std::string_view s)
{
	return {const_cast<char *>(s.data()), s.size()};
}

// Reports a usage error for the argument arg, which it quotes whole, however long, followed by
// why, and then the usage line. Returns the exit status.
static int usage_error(const char *arg, const char *why)
{
	iovec parts[] = {part("stackgen: unexpected argument '"),
	                 part(arg),
	                 part("'"),
	                 part(why),
	                 part("\n"),
	                 part(usage)};
	write_parts(STDERR_FILENO, parts, std::size(parts));
	return 2;
}

// Answers --help and --version on standard output, the one option that may be given; "--" ends
// the options, and any argument after the options is a usage error, which names the first
// argument not understood. Returns the exit status, or -1 when the job is to be done. argc is
// 0 when a program is started with an empty argument list.
static int command(int argc, char **argv)
{
	const char *option = nullptr;
	bool options = true; // until "--"
	for (int i = 1; i < argc; i++) {
		std::string_view arg = argv[i];
		if (options && arg == "--") {
			options = false;
			continue;
		}
		bool known = options && (arg == "--help" || arg == "--version");
		if (!known)
			return usage_error(argv[i], ": the cases are read from standard input");
		if (option)
			return usage_error(argv[i], ": one option at most");
		option = argv[i];
	}
	if (!option)
		return -1;
	int error = std::string_view(option) == "--help"
	                    ? say(STDOUT_FILENO, "%s%s", usage, about)
	                    : say(STDOUT_FILENO, "stackgen %s\n", VERSION);
	if (error == 0)
		return 0;
	say(STDERR_FILENO, "stackgen: write error: %s\n", std::strerror(error));
	return 1;
}

int main(int argc, char **argv)
{
	if (int status = command(argc, argv); status >= 0)
		return status;
	return stackgen(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
}
