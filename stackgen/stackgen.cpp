// The case driver reads one case at a time into in and out; the emitter writes its program.
#include "stackgen.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <ostream>
#include <string_view>

int in[cap];
int out[cap];

// The lines written since the output was last handed to the stream. They go to it in whole
// pieces, each ending at a line that is flushed or at the end of a program: the longest, at
// the start of a program of 6 pairs, is 6 DUP, NUM 0, SWP, 4 DUP and a NUM line, 66 bytes.
static char pending[128];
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
	if (os && (sb->sputn(pending, npending) != std::streamsize(npending) ||
	           (flush && sb->pubsync() != 0)))
		os.setstate(std::ios::badbit);
	npending = 0;
}

// Writes the line "NUM v" and flushes it, so that every value is out as soon as it is written.
static void num(std::ostream &os, int v)
{
	std::memcpy(pending + npending, "NUM ", 4);
	char *end = std::to_chars(pending + npending + 4, pending + sizeof pending, v).ptr;
	*end++ = '\n';
	npending = end - pending;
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
// DUP and brings each to the top with SWP, below the running sum.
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

// Reads the next number into v. Returns 0 on success, else what is wrong with the input.
static const char *get(std::istream &is, int &v)
{
	v = 1; // kept when the input ends before a number begins
	if (is >> v) {
		// The token must end where the number does: "12abc" and "3.5" are not numbers.
		if (is.eof())
			return nullptr;
		int c = is.rdbuf()->sgetc();
		return c == ' ' || (c >= '\t' && c <= '\r') ? nullptr : "not a whole number";
	}
	// A failed extraction stores 0 for a token that is not a number and the nearest limit for
	// one out of range.
	if (is.bad())
		return "read error";
	if (v == 1)
		return "end of input before the closing count 0";
	if (v == 0)
		return "not a whole number";
	return "number out of the 32-bit range";
}

// Appends s to the text between p and end, as much as fits, and returns the new end.
static char *cat(char *p, char *end, std::string_view s)
{
	size_t k = s.size() < size_t(end - p) ? s.size() : size_t(end - p);
	std::memcpy(p, s.data(), k);
	return p + k;
}

// Ends the run: flushes what is written, then reports a failed write or else the bad input
// what of case c (with the reason errnum, if not 0) as one line on es. Returns the exit status.
static int finish(std::ostream &os, std::ostream &es, uint64_t c, const char *what, int errnum)
{
	if (!os.flush()) {
		c = 0;
		what = "write error";
		errnum = errno;
	}
	if (!what)
		return 0;

	char msg[256];
	char *p = msg, *end = msg + sizeof msg - 1; // room for the line feed
	p = cat(p, end, "stackgen: ");
	if (c) {
		p = cat(p, end, "case ");
		p = std::to_chars(p, end, c).ptr;
		p = cat(p, end, ": ");
	}
	p = cat(p, end, what);
	if (errnum) {
		p = cat(p, end, ": ");
		p = cat(p, end, std::strerror(errnum));
	}
	*p++ = '\n';
	es.write(msg, p - msg);
	es.flush();
	return 1;
}

int stackgen(std::istream &is, std::ostream &os, std::ostream &es)
{
	for (uint64_t c = 1;; c++) {
		int n;
		const char *err = get(is, n); // flushes the end of the last program first
		if (!os)
			return finish(os, es, c, nullptr, 0);
		if (!err && n > cap)
			err = "more than 6 pairs";
		for (int i = 0; !err && i < n; i++) {
			err = get(is, in[i]);
			if (!err)
				err = get(is, out[i]);
		}
		if (err)
			return finish(os, es, c, err, is.bad() ? errno : 0);
		if (n == 0)
			return finish(os, es, c, nullptr, 0);

		int div[cap];
		for (int i = 0; i < n; i++)
			if (!divisor(n, i, div[i]))
				return finish(os, es, c, "divisor out of the 32-bit range", 0);
		emit(os, n, div);
		if (!os)
			return finish(os, es, c, nullptr, 0);
	}
}
