// stackgen's command line: --help, --version and usage errors; without arguments, the job.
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
        "Reads cases from standard input, whole numbers separated by white space: a\n"
        "count n, then n pairs of an argument and its result, at most 6; a count of 0\n"
        "ends the input, and a negative count reads no pairs. Writes, for each case, a\n"
        "stack-machine program that turns each argument into its result when the case's\n"
        "arguments are distinct.\n"
        "See stackgen(1).\n";

// The text of --help or --version, made whole before it is written in one call.
static char text[sizeof usage + sizeof about];

// Writes what printf makes of fmt and the arguments to fd. Returns 0, or the write's errno.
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

// Reports a usage error: its first line, which quotes the argument at fault whole, and the
// usage line. Returns the exit status.
template <size_t count> static int usage_error(const std::string_view (&line)[count])
{
	iovec parts[count + 1];
	for (size_t i = 0; i < count; i++)
		parts[i] = part(line[i]);
	parts[count] = part(usage);
	write_parts(STDERR_FILENO, parts, int(std::size(parts)));
	return 2;
}

// The options, each of which is given alone and takes no value.
constexpr std::string_view options[] = {"--help", "--version"};

// Answers the one option that may be given; any other argument is a usage error, which names the
// first at fault. Returns the exit status, or -1 when the job is to be done.
static int command(int argc, char **argv)
{
	const char *option = nullptr;
	bool reading_options = true; // until "--"
	for (int i = 1; i < argc; i++) {
		std::string_view arg = argv[i];
		if (reading_options && arg == "--") {
			reading_options = false;
			continue;
		}
		if (!reading_options || arg.substr(0, 1) != "-" || arg == "-")
			return usage_error({"stackgen: unexpected argument '", arg,
			                    "': the cases are read from standard input\n"});
		// An option's name is what comes before an "=", which would give it a value.
		std::string_view name = arg.substr(0, arg.find('='));
		if (std::find(std::begin(options), std::end(options), name) == std::end(options))
			return usage_error({"stackgen: unknown option '", arg, "'\n"});
		if (name.size() < arg.size())
			return usage_error({"stackgen: option '", name, "' takes no value, given '",
			                    arg, "'\n"});
		if (option)
			return usage_error({"stackgen: unexpected argument '", arg,
			                    "': one option at most\n"});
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
