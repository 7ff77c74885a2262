// sqsearch: prints the first quadruple a b c d of positive whole numbers below 100, in the
// order of the loops, with a² + b² = c² + d² where c, d is not merely a, b again.
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

static const char usage[] = "usage: sqsearch [--help | --version] [--]\n";
static const char about[] =
        "Prints the first quadruple a b c d of positive whole numbers below 100, in the\n"
        "order of four nested loops with a outermost, such that a^2 + b^2 = c^2 + d^2\n"
        "and the pair c d differs from the pair a b in both its smaller and its larger\n"
        "member.\n"
        "See sqsearch(1).\n";

// Whether a write of fd that failed with errno may be made again: after an interrupted call, or
// once poll(2) finds a non-blocking fd ready for more. The non-blocking flag is shared with other
// processes, so it stays as it is. A failed wait returns false, with its errno.
static bool wait_to_retry(int fd)
{
	if (errno == EINTR)
		return true;
	if (errno != EAGAIN && errno != EWOULDBLOCK)
		return false;
	pollfd p{fd, POLLOUT, 0};
	while (poll(&p, 1, -1) < 0)
		if (errno != EINTR)
			return false;
	return true;
}

// Writes the n bytes at p to fd whole, after short writes and interrupted calls, and waiting
// while a non-blocking fd is full. Returns 0, or the errno of the write or wait that failed:
// ENOSPC for a write that takes nothing, which would otherwise be made again for ever.
static int write_all(int fd, const char *p, size_t n)
{
	while (n > 0) {
		ssize_t k = write(fd, p, n);
		if (k <= 0) {
			if (k == 0)
				return ENOSPC;
			if (wait_to_retry(fd))
				continue;
			return errno;
		}
		p += k;
		n -= size_t(k);
	}
	return 0;
}

// Writes the count parts to fd as write_all does, in one writev(2) where fd takes them whole, so
// that a message is not cut between its parts.
static int write_parts(int fd, const iovec *parts, int count)
{
	ssize_t k;
	while ((k = writev(fd, parts, count)) < 0)
		if (!wait_to_retry(fd))
			return errno;
	size_t written = size_t(k);
	for (int i = 0; i < count; i++) {
		size_t skip = std::min(written, parts[i].iov_len);
		written -= skip;
		if (int error = write_all(fd, static_cast<const char *>(parts[i].iov_base) + skip,
		                          parts[i].iov_len - skip))
			return error;
	}
	return 0;
}

// The text of --help, --version or the search's line, made whole to be written in one call.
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

// Reports a failed write of standard output, whose errno is error. Returns the exit status.
static int finish(int error)
{
	if (error == 0)
		return 0;
	say(STDERR_FILENO, "sqsearch: write error: %s\n", std::strerror(error));
	return 1;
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
// first at fault. Returns the exit status, or -1 when the search is to run.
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
			return usage_error({"sqsearch: unexpected argument '", arg, "'\n"});
		// An option's name is what comes before an "=", which would give it a value.
		std::string_view name = arg.substr(0, arg.find('='));
		if (std::find(std::begin(options), std::end(options), name) == std::end(options))
			return usage_error({"sqsearch: unknown option '", arg, "'\n"});
		if (name.size() < arg.size())
			return usage_error({"sqsearch: option '", name, "' takes no value, given '",
			                    arg, "'\n"});
		if (option)
			return usage_error({"sqsearch: unexpected argument '", arg,
			                    "': one option at most\n"});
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
