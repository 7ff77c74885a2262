// sqsearch: prints the first quadruple a b c d of positive whole numbers below 100, in the
// order of the loops, with a² + b² = c² + d² where c, d is not merely a, b again.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

static const char usage[] = "usage: sqsearch [--help | --version]\n";
static const char about[] =
        "Prints the first quadruple a b c d of positive whole numbers below 100, in the order\n"
        "of four nested loops with a outermost, such that a^2 + b^2 = c^2 + d^2 and the pair\n"
        "c d differs from the pair a b in both its smaller and its larger member.\n"
        "See sqsearch(1).\n";

// Flushes standard output and reports a failed write. Returns the exit status.
static int finish()
{
	if (std::fflush(stdout) == 0 && !std::ferror(stdout))
		return 0;
	std::fprintf(stderr, "sqsearch: write error: %s\n", std::strerror(errno));
	return 1;
}

// Answers --help and --version on standard output; any other command line but none is a usage
// error, which names the first argument not understood. Returns the exit status, or -1 when
// there are no arguments (argc is 0 when a program is started with an empty argument list) and
// the search is to run.
static int command(int argc, char **argv)
{
	if (argc <= 1)
		return -1;
	std::string_view arg = argv[1];
	if (argc > 2 || (arg != "--help" && arg != "--version")) {
		const char *bad = arg == "--help" || arg == "--version" ? argv[2] : argv[1];
		std::fprintf(stderr, "sqsearch: unexpected argument '%s'\n%s", bad, usage);
		return 2;
	}
	if (arg == "--help")
		std::printf("%s%s", usage, about);
	else
		std::puts("sqsearch " VERSION);
	return finish();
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
					std::printf("%d %d %d %d\n", a, b, c, d);
					return finish();
				}
	return finish();
}
