// sqsearch: prints the first quadruple a b c d of positive whole numbers below 100, in the
// order of the loops, with a² + b² = c² + d² where c, d is not merely a, b again.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

// Flushes standard output and reports a failed write. Returns the exit status.
static int finish()
{
	if (std::fflush(stdout) == 0 && !std::ferror(stdout))
		return 0;
	std::fprintf(stderr, "sqsearch: write error: %s\n", std::strerror(errno));
	return 1;
}

int main()
{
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
