// The case driver reads one case at a time into in and out; the emitter writes its program.
#include "stackgen.h"

#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <ostream>
#include <string_view>

static int in[cap];  // the arguments of the current case
static int out[cap]; // the results that belong to them

// The lines written since the output was last handed to the stream. They go to it in whole
// pieces, each ending at a line that is flushed or at the end of a program. The longest piece
// opens a program of cap pairs: cap DUP lines, "NUM 0" and SWP, the cap - 2 DUP lines of term
// 0 and its first NUM line; every other piece holds fewer lines before its NUM line.
static_assert(cap >= 2, "the longest piece is that of a general program");
static constexpr size_t dup = sizeof "DUP\n" - 1;
static constexpr size_t longest_num = sizeof "NUM -2147483648\n" - 1;
static char pending[size_t(cap) * dup + sizeof "NUM 0\nSWP\n" - 1 + size_t(cap - 2) * dup +
                    longest_num];
static size_t npending;

// Adds a line that carries no value, to be written without a flush of its own.
static void put(std::string_view line)
{
	std::memcpy(pending + npending, line.data(), line.size());
	npending += line.size();
}

// Hands the pending lines to the stream's buffer, and flushes it if flush. The stream is used
// through its buffer alone, which is all a write needs. A failure marks the stream bad, and
// nothing more is written after it.
static void send(std::ostream &os, bool flush)
{
	std::streambuf *sb = os.rdbuf();
	if (os && (sb->sputn(pending, std::streamsize(npending)) != std::streamsize(npending) ||
	           (flush && sb->pubsync() != 0)))
		os.setstate(std::ios::badbit);
	npending = 0;
}

// Writes the line "NUM v" and flushes it, so that every value is out as soon as it is written.
static void num(std::ostream &os, int v)
{
	put("NUM ");
	char *end = std::to_chars(pending + npending, pending + sizeof pending, v).ptr;
	*end++ = '\n';
	npending = size_t(end - pending);
	send(os, true);
}

// Computes into d the divisor of term i, the product of in[i] - in[l] over every l other than
// i. Returns false when the divisor or its magnitude does not fit in 32 bits.
static bool divisor(int n, int i, int &d)
{
	int64_t p = 1;
	for (int l = 0; l < n; l++) {
		if (l == i)
			continue;
		int64_t f = int64_t(in[i]) - in[l];
		if (f == 0) { // equal arguments: the divisor is 0, however large the other factors
			d = 0;
			return true;
		}
		// Every factor is at least 1 in magnitude, so once the product is too large it
		// stays too large. Below that |p| < 2^31 and |f| < 2^32, so p * f fits in 64 bits.
		if (std::llabs(p) <= INT32_MAX)
			p *= f;
	}
	if (std::llabs(p) > INT32_MAX)
		return false;
	d = int(p);
	return true;
}

// Writes the program of a case of n pairs whose divisors are div[0] to div[n - 1]: the constant
// out[0] for one pair, else the interpolation polynomial, which is the constant 0 for n < 0.
// The stack starts as the argument x; the program makes the copies of x that the terms use with
// DUP and brings each to the top with SWP, below the running sum. The lines after the last NUM
// line are left in the stream's buffer.
static void emit(std::ostream &os, int n, const int *div)
{
	if (n == 1) {
		put("POP\n");
		num(os, out[0]);
		put("END\n\n");
		send(os, false);
		return;
	}
	for (int j = 0; j < n; j++)
		put("DUP\n");
	put("NUM 0\nSWP\n");
	for (int i = 0; i < n; i++) {
		for (int j = 0; j < n - 2; j++)
			put("DUP\n");
		// The product of x - in[k] over every k other than i, a copy of x a factor.
		bool first = true;
		for (int k = 0; k < n; k++) {
			if (k == i)
				continue;
			if (!first)
				put("SWP\n");
			num(os, in[k]);
			put("SUB\n");
			if (!first)
				put("MUL\n");
			first = false;
		}
		// A divisor is written as its magnitude, then negated on the machine.
		num(os, div[i] < 0 ? -div[i] : div[i]);
		if (div[i] < 0)
			put("INV\n");
		put("DIV\n");
		num(os, out[i]);
		put("MUL\nADD\nSWP\n");
	}
	put("POP\nEND\n\n");
	send(os, false);
}

// What reading a number found.
enum found { number, end_of_input, read_error, not_number, out_of_range };

static bool space(int c)
{
	return c == ' ' || (c >= '\t' && c <= '\r');
}

// The errno of a failed read, taken in the handler, where it is still the read's: what runs
// after it, before the message is formatted, may change errno.
static int read_errno;

// Reads the next number into v: white space, then an optional sign and decimal digits, which
// must end at white space or at the end of the input. Adds to line the line feeds it passes,
// so that line is then the line of the number. The byte after the number stays unread.
//
// The stream's buffer is read directly, a byte at a time. Two of its ways are relied on: the
// file buffer reports a failed read by throwing, and, with stdio synchronisation off, what it
// holds beyond the read position is its read-ahead and nothing else. At the end of the input
// the reader sets the stream's eof state: main then knows that nothing is buffered and gives
// nothing back.
static found get(std::istream &is, int &v, unsigned long long &line)
{
	std::streambuf *sb = is.rdbuf();
	int c;
	bool minus = false, digits = false;
	// The magnitude stops growing once it passes 2^31, that of INT32_MIN: it is then out of
	// range whatever the sign, and it stays well within 64 bits.
	constexpr int64_t most = int64_t(INT32_MAX) + 1;
	int64_t m = 0;
	try {
		for (c = sb->sgetc(); space(c); c = sb->snextc())
			line += c == '\n';
		if (c == EOF) {
			is.setstate(std::ios::eofbit);
			return end_of_input;
		}
		minus = c == '-';
		if (c == '-' || c == '+')
			c = sb->snextc();
		for (; c >= '0' && c <= '9'; c = sb->snextc()) {
			if (m <= most)
				m = m * 10 + (c - '0');
			digits = true;
		}
	} catch (...) {
		read_errno = errno;
		return read_error;
	}
	if (c == EOF)
		is.setstate(std::ios::eofbit);
	if (!digits || (c != EOF && !space(c)))
		return not_number;
	if (m > int64_t(INT32_MAX) + minus)
		return out_of_range;
	v = int(minus ? -m : m);
	return number;
}

// Writes "stackgen: ", then the message that fmt and the arguments make as printf does, and a
// line feed to es, as one piece. Returns 1, the exit status of a failed run.
[[gnu::format(printf, 2, 3)]] static int fail(std::ostream &es, const char *fmt, ...)
{
	char msg[256] = "stackgen: ";
	size_t k = std::strlen(msg);
	std::va_list ap;
	va_start(ap, fmt);
	std::vsnprintf(msg + k, sizeof msg - k - 1, fmt, ap); // leaves room for the line feed
	va_end(ap);
	k = std::strlen(msg);
	msg[k++] = '\n';
	es.write(msg, std::streamsize(k)).flush();
	return 1;
}

// Reports what get found in place of a number of case c on line line.
static int bad(std::ostream &es, found f, unsigned long long line, unsigned long long c)
{
	switch (f) {
	case end_of_input:
		return fail(es, "case %llu: end of input before the closing count 0", c);
	case read_error:
		return fail(es, "case %llu: read error: %s", c, std::strerror(read_errno));
	case not_number:
		return fail(es, "line %llu: case %llu: not a whole number", line, c);
	default:
		return fail(es, "line %llu: case %llu: number out of the 32-bit range", line, c);
	}
}

int stackgen(std::istream &is, std::ostream &os, std::ostream &es)
{
	unsigned long long line = 1; // lines and cases count from 1
	for (unsigned long long c = 1;; c++) {
		int n;
		found f = get(is, n, line);
		if (f != number)
			return bad(es, f, line, c);
		if (n == 0)
			return 0;
		unsigned long long countline = line;
		if (n > cap)
			return fail(es, "line %llu: case %llu: more than %d pairs", countline, c,
			            cap);
		for (int i = 0; i < n; i++)
			if ((f = get(is, in[i], line)) != number ||
			    (f = get(is, out[i], line)) != number)
				return bad(es, f, line, c);

		int div[cap];
		for (int i = 0; i < n; i++)
			if (!divisor(n, i, div[i]))
				return fail(es,
				            "line %llu: case %llu: divisor out of the 32-bit range",
				            countline, c);
		emit(os, n, div);
		// The end of the program goes out now, before the next count is read, and a failed
		// write ends the run at once. Nothing since the failure has touched errno.
		if (!os.flush())
			return fail(es, "write error: %s", std::strerror(errno));
	}
}
