// sqsearch: prints the first quadruple a b c d of positive whole numbers below 100, in the
// order of the loops, with a² + b² = c² + d² where c, d is not merely a, b again.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

static const char usage[] = "usage: sqsearch [--help | --version]\n";
static const char about[] =
        "Prints the first quadruple a b c d of positive whole numbers below 100, in the order\n"
        "of four nested loops with a outermost, such that a^2 + b^2 = c^2 + d^2 and the pair\n"
        "c d differs from the pair a b in both its smaller and its larger member.\n"
        "See sqsearch(1).\n";

// Writes the n bytes at p to fd, continuing after a short write or an interrupted call, and
// waiting with poll(2) while fd is non-blocking and full: the flag belongs to every process
// that shares the descriptor, so it is left as it is. Returns 0, or the errno of the write, or
// of the wait, that failed.
static int write_all(int fd, const char *p, size_t n)
{
	while (n > 0) {
		ssize_t k = write(fd, p, n);
		if (k >= 0) {
			p += k;
			n -= size_t(k);
			continue;
		}
		if (errno == EINTR)
			continue;
		if (errno != EAGAIN && errno != EWOULDBLOCK)
			return errno;
		pollfd ready{fd, POLLOUT, 0};
		while (poll(&ready, 1, -1) < 0)
			if (errno != EINTR)
				return errno;
	}
	return 0;
}

// The longest argument that a usage error quotes within the one write of its message: Linux
// holds an argument to 32 pages (MAX_ARG_STRLEN), 131,072 bytes where pages are 4 KiB. Where
// they are larger, a longer argument goes out in a write of its own.
constexpr size_t longest_arg = 131072;
// A text of the program, made whole before it is written in one call.
static char text[longest_arg + sizeof usage + 256];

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

// Reports a failed write of standard output, whose errno is error. Returns the exit status.
static int finish(int error)
{
	if (error == 0)
		return 0;
	say(STDERR_FILENO, "sqsearch: write error: %s\n", std::strerror(error));
	return 1;
}

// Reports a usage error for the argument arg, for the reason why ("" for none). Returns the
// exit status.
static int usage_error(const char *arg, const char *why)
{
	const char *colon = *why ? ": " : "";
	if (std::strlen(arg) <= longest_arg) {
		say(STDERR_FILENO, "sqsearch: unexpected argument '%s'%s%s\n%s", arg, colon, why,
		    usage);
	} else {
		say(STDERR_FILENO, "sqsearch: unexpected argument '");
		write_all(STDERR_FILENO, arg, std::strlen(arg));
		say(STDERR_FILENO, "'%s%s\n%s", colon, why, usage);
	}
	return 2;
}

// Answers --help and --version on standard output, the one option that may be given; "--" ends
// the options, and any argument after the options is a usage error, which names the first
// argument not understood. Returns the exit status, or -1 when the search is to run. argc is 0
// when a program is started with an empty argument list.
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
			return usage_error(argv[i], "");
		if (option)
			return usage_error(argv[i], "one option at most");
		option = argv[i];
	}
	if (!option)
		return -1;
	if (std::string_view(option) == "--help")
		return finish(say(STDOUT_FILENO, "%s%s", usage, about));
	return finish(say(STDOUT_FILENO, "sqsearch %s\n", VERSION));
}

int main(int argc, char **argv)
{
	if (int status = command(argc, argv); status >= 0)
		return status;
	// 99⁴ and 2 × 99² are well inside 32 bits, so no product or sum below can overflow.
	for (int a = 0; a < 100; a++)
		for (int b = 0; b < 100; b++)
			for (int c = 0; c < 100; c++)
				for (int d = 0; d < 100; d++) {
					if (a * b * c * d == 0)
						continue;
					if (std::min(c, d) == std::min(a, b))
						continue;
					if (std::max(c, d) == std::max(a, b))
						continue;
					if (c * c + d * d != a * a + b * b)
						continue;
					return finish(
					        say(STDOUT_FILENO, "%d %d %d %d\n", a, b, c, d));
				}
	return 0;
}
