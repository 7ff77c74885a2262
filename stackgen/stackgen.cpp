// The case driver reads one case at a time into in and out; the emitter writes its program.
#include "stackgen.h"

#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

static int in[cap];  // the arguments of the current case
static int out[cap]; // the results that belong to them

// The longest piece of output, the lines that go out in one write: see the writer below. It
// opens a program of cap pairs: cap DUP lines, "NUM 0" and SWP, the cap - 2 DUP lines of term
// 0 and its first NUM line; every other piece holds fewer lines before its NUM line.
static_assert(cap >= 2, "the longest piece is that of a general program");
static constexpr size_t dup_line = sizeof "DUP\n" - 1;
static constexpr size_t longest_value = sizeof "-2147483648\n" - 1;
static constexpr size_t longest_piece = size_t(cap) * dup_line + sizeof "NUM 0\nSWP\n" - 1 +
                                        size_t(cap - 2) * dup_line + sizeof "NUM " - 1 +
                                        longest_value;

// The state of a run is in two structs, the writer's and the reader's, each set anew at the
// start of the run by one assignment, so that nothing is left over from an earlier run.

// The writer: the programs go to outfd, the message of a failed run to errfd. The first n bytes
// of pending are the lines put since the last write to outfd; they go out in whole pieces, one
// write(2) each, ending at a line that is flushed or at the end of a program.
struct writer {
	int outfd, errfd;
	size_t n;
	int error; // the errno of the first failed write, or 0; after it nothing more is written
};
static writer wr;
// Its bytes past wr.n mean nothing, so pending needs no reset. Kept apart from wr, it cannot be
// taken to overlap wr.n, which the compiler would otherwise load again after every line put.
static char pending[longest_piece];

// Whether a read or write of fd that failed with errno may be made again, after waiting in
// poll(2) for the events when fd is non-blocking and not ready: true when the call was
// interrupted, or once the wait ends. The non-blocking flag belongs to every process sharing the
// descriptor, so it is left as it is. A failed wait returns false, with its own errno.
// Kept out of line, as it is seldom called: inlined, the pollfd whose address poll takes would
// make the stack protector guard refill and write_whole, and check its canary on every call.
[[gnu::noinline, gnu::cold]] static bool wait_to_retry(int fd, short events)
{
	if (errno == EINTR)
		return true;
	if (errno != EAGAIN && errno != EWOULDBLOCK)
		return false;
	pollfd p{fd, events, 0};
	while (poll(&p, 1, -1) < 0)
		if (errno != EINTR)
			return false;
	return true;
}

// Writes the n bytes at p to fd whole, as write_all in stackgen.h says. A write that takes
// nothing of a non-empty buffer would be made again for ever: no Linux pipe, file or terminal
// does that, but a device may, and then this returns ENOSPC, the error of a full disk.
static int write_whole(int fd, const char *p, size_t n)
{
	while (n > 0) {
		ssize_t k = write(fd, p, n);
		if (k <= 0) {
			if (k == 0)
				return ENOSPC;
			if (wait_to_retry(fd, POLLOUT))
				continue;
			return errno;
		}
		p += k;
		n -= size_t(k);
	}
	return 0;
}

// The same loop for the texts of main. The writer calls write_whole itself, which the compiler
// then inlines there: a call for each piece costs 2% more instructions a line.
int write_all(int fd, const char *p, size_t n)
{
	return write_whole(fd, p, n);
}

// Writes the count parts to fd whole, as write_parts in stackgen.h says: one writev(2), then
// what it left, from the first byte that it did not write, with write_whole.
int write_parts(int fd, const iovec *parts, int count)
{
	ssize_t k;
	while ((k = writev(fd, parts, count)) < 0)
		if (!wait_to_retry(fd, POLLOUT))
			return errno;
	size_t written = size_t(k);
	for (int i = 0; i < count; i++) {
		size_t skip = std::min(written, parts[i].iov_len);
		written -= skip;
		if (int error = write_whole(fd, static_cast<const char *>(parts[i].iov_base) + skip,
		                            parts[i].iov_len - skip))
			return error;
	}
	return 0;
}

// Where the next size bytes of pending go. A piece longer than longest_piece would be a fault
// of the writer, which the assertion stops in the checked builds.
static char *room([[maybe_unused]] size_t size)
{
	assert(wr.n + size <= sizeof pending);
	return pending + wr.n;
}

// Adds a line that carries no value, to be written without a flush of its own.
static void put(std::string_view line)
{
	std::memcpy(room(line.size()), line.data(), line.size());
	wr.n += line.size();
}

// Writes the pending lines, unless an earlier write has failed.
static void send()
{
	if (wr.error == 0)
		wr.error = write_whole(wr.outfd, pending, wr.n);
	wr.n = 0;
}

// Writes the line "NUM v" at once, so that every value is out as soon as it is written.
static void num(int v)
{
	constexpr size_t keyword = sizeof "NUM " - 1;
	char *p = room(keyword + longest_value);
	std::memcpy(p, "NUM ", keyword);
	// The last byte is kept for the line feed.
	char *end = std::to_chars(p + keyword, p + keyword + longest_value - 1, v).ptr;
	*end++ = '\n';
	wr.n = size_t(end - pending);
	send();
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
// DUP and brings each to the top with SWP, below the running sum. The program is written whole
// before the function returns.
static void emit(int n, const int *div)
{
	if (n == 1) {
		put("POP\n");
		num(out[0]);
		put("END\n\n");
		send();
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
			num(in[k]);
			put("SUB\n");
			if (!first)
				put("MUL\n");
			first = false;
		}
		// A divisor is written as its magnitude, then negated on the machine.
		num(div[i] < 0 ? -div[i] : div[i]);
		if (div[i] < 0)
			put("INV\n");
		put("DIV\n");
		num(out[i]);
		put("MUL\nADD\nSWP\n");
	}
	put("POP\nEND\n\n");
	send();
}

// White space, which separates the numbers: blank, and \t to \r.
static bool space(int c)
{
	return c == ' ' || (c >= '\t' && c <= '\r');
}

// The bytes of a bad token that its message quotes; one more is read, when the token has it, to
// tell whether the quote shows it whole.
constexpr size_t shown = 24;

// The reader: the cases are read from fd into buf, where buf[at] to buf[end - 1] are the bytes
// not yet taken. At the end of the input eof is set, and no more reads are made.
struct reader {
	int fd;
	size_t at, end;
	bool eof;
	// The errno of a failed read, taken at once, as what runs before the message is formatted
	// may change errno.
	int error;
	char buf[65536];
	// The first bytes, at most shown + 1, of the token that the last block ended inside, for
	// the message of a bad token that began in an earlier block; none when the block ended in
	// white space. Kept by refill, once a block, so that taking a byte costs nothing more.
	size_t carried;
	char carry[shown + 1];
};
static reader rd;

// What peek returns when a read fails.
constexpr int failed = EOF - 1;

// Where in buf the token that holds the byte before end begins: back from end to white space,
// before which the token starts, or to the block's start, before which it may have begun.
static size_t token_start(size_t end)
{
	while (end > 0 && !space(static_cast<unsigned char>(rd.buf[end - 1])))
		end--;
	return end;
}

// Keeps in carry the start of the token that the block in buf ends inside, before the next
// block takes its place: the token's first bytes in this block, or, when the whole block is
// inside the token, what was carried before and then the block's first bytes.
static void carry_token()
{
	size_t start = token_start(rd.end);
	// Unless the whole block lies inside the token, what was carried before is of another one.
	if (start > 0)
		rd.carried = 0;
	size_t k = std::min(rd.end - start, sizeof rd.carry - rd.carried);
	std::memcpy(rd.carry + rd.carried, rd.buf + start, k);
	rd.carried += k;
}

// Reads the next block, once every byte read has been taken. Returns its first byte, EOF at the
// end of the input, or failed. Kept out of line, so that peek, which runs for every byte, does
// not save and restore the registers that the read needs. At the end of the input the buffer is
// left empty, so that the token at the end of the last block is found in carry alone.
[[gnu::noinline]] static int refill()
{
	if (rd.eof)
		return EOF;
	carry_token();
	ssize_t k;
	do
		k = read(rd.fd, rd.buf, sizeof rd.buf);
	while (k < 0 && wait_to_retry(rd.fd, POLLIN));
	if (k < 0) {
		rd.error = errno;
		return failed;
	}
	rd.eof = k == 0;
	rd.at = 0;
	rd.end = size_t(k);
	if (rd.eof)
		return EOF;
	return static_cast<unsigned char>(rd.buf[0]);
}

// Returns the byte at the read position, reading the next block when every byte read has been
// taken: EOF at the end of the input, or failed.
static int peek()
{
	if (rd.at == rd.end)
		return refill();
	return static_cast<unsigned char>(rd.buf[rd.at]);
}

// Takes the byte at the read position and returns the one after it, as peek does.
static int next()
{
	rd.at++;
	return peek();
}

// What stops get from reading a number. A number read is none, which is no fault and so no
// enumerator: bad() names every enumerator, and -Wswitch tells of one that it leaves out.
enum fault { end_of_input = 1, read_error, not_number, out_of_range };
constexpr fault none{};

// Reads the next number into v: white space, then an optional sign and decimal digits, which
// must end at white space or at the end of the input. Adds to line the line feeds it passes,
// so that line is then the line of the number. The byte after the number stays untaken.
// Returns none when it has read a number, else what stopped it.
static fault get(int &v, unsigned long long &line)
{
	int c;
	for (c = peek(); space(c); c = next())
		line += c == '\n';
	if (c == EOF)
		return end_of_input;
	bool minus = c == '-';
	if (c == '-' || c == '+')
		c = next();
	// The magnitude stops growing once it passes 2^31, that of INT32_MIN: it is then out of
	// range whatever the sign, and it stays well within 64 bits.
	constexpr int64_t most = int64_t(INT32_MAX) + 1;
	int64_t m = 0;
	bool digits = false;
	for (; c >= '0' && c <= '9'; c = next()) {
		if (m <= most)
			m = m * 10 + (c - '0');
		digits = true;
	}
	if (c == failed)
		return read_error;
	if (!digits || (c != EOF && !space(c)))
		return not_number;
	if (m > int64_t(INT32_MAX) + minus)
		return out_of_range;
	v = int(minus ? -m : m);
	return none;
}

// Gathers into t the first bytes, at most shown + 1, of the bad token that holds the read
// position: back from there in the block to white space, before which the token starts, or to
// the block's start, before which come the bytes that refill carried; then on from there until
// white space or the end of the input ends the token, or a read fails, which leaves its errno
// in rd.error. No byte is read that the quote does not need. Returns how many it gathered.
[[gnu::noinline, gnu::cold]] static size_t bad_token(char *t)
{
	size_t start = token_start(rd.at);
	size_t k = 0;
	if (start == 0) {
		k = rd.carried;
		std::memcpy(t, rd.carry, k);
	}
	for (size_t i = start; k <= shown && i < rd.at; i++)
		t[k++] = rd.buf[i];
	while (k <= shown) {
		int c = peek();
		if (c == EOF || c == failed || space(c))
			break;
		t[k++] = char(c);
		rd.at++;
	}
	return k;
}

// The longest quote of a token: its first shown bytes, each written as \xHH, in quotes, and
// the "..." that tells of more.
constexpr size_t longest_quote = sizeof "''..." - 1 + shown * (sizeof "\\xHH" - 1);

// Writes into q the n bytes at t, of which shown at most, in single quotes, and "..." after the
// quote when n is above shown or the token was cut, its end not read: a byte from blank to ~
// as it is, but for \ and ' with a backslash before them, and any other byte as \x and two
// lower-case hexadecimal digits.
static void quote(char *q, const char *t, size_t n, bool cut)
{
	*q++ = '\'';
	for (size_t i = 0; i < n && i < shown; i++) {
		auto b = static_cast<unsigned char>(t[i]);
		if (b == '\\' || b == '\'') {
			*q++ = '\\';
			*q++ = char(b);
		} else if (b >= ' ' && b <= '~') {
			*q++ = char(b);
		} else {
			*q++ = '\\';
			*q++ = 'x';
			*q++ = "0123456789abcdef"[b >> 4];
			*q++ = "0123456789abcdef"[b & 15];
		}
	}
	*q++ = '\'';
	if (n > shown || cut)
		q = std::copy_n("...", 3, q);
	*q = '\0';
}

// The decimal digits of n, which is not negative.
static constexpr size_t digits(int n)
{
	size_t k = 1;
	for (; n >= 10; n /= 10)
		k++;
	return k;
}

// The longest text of strerror in the GNU C library, that of EILSEQ; that of an unknown errno,
// "Unknown error " and a number, is shorter.
constexpr size_t longest_reason = sizeof "Invalid or incomplete multibyte or wide character" - 1;

// The room for a message, which holds the longest whole, with the byte that ends it: on the
// line and in the case of the largest count, a token quoted at its longest after the longer of
// the two reasons that quote one, and then the longest reason of a read that failed inside it;
// or the last pair, cap, and an argument of the most digits.
constexpr size_t longest_count = sizeof "18446744073709551615" - 1;
constexpr size_t longest_token_message =
        sizeof "stackgen: line : case : number out of the 32-bit range: : read error: \n" - 1 +
        2 * longest_count + longest_quote + longest_reason;
constexpr size_t longest_divisor_message =
        sizeof "stackgen: line : case : arguments too far apart: pair  (argument ) "
               "has a divisor beyond the 32-bit range\n" -
        1 + 2 * longest_count + digits(cap) + longest_value - 1;
constexpr size_t message_room = 320;
static_assert(longest_token_message < message_room, "the message of a bad token fits");
static_assert(longest_divisor_message < message_room, "the message of a divisor fits");

// Writes "stackgen: ", then the message that fmt and the arguments make as printf does, and a
// line feed to errfd, in one write. Returns 1, the exit status of a failed run.
[[gnu::format(printf, 1, 2)]] static int fail(const char *fmt, ...)
{
	char msg[message_room] = "stackgen: ";
	size_t k = std::strlen(msg);
	std::va_list ap;
	va_start(ap, fmt);
	std::vsnprintf(msg + k, sizeof msg - k - 1, fmt, ap); // leaves room for the line feed
	va_end(ap);
	k = std::strlen(msg);
	msg[k++] = '\n';
	write_whole(wr.errfd, msg, k); // nowhere left to report a failure of this write
	return 1;
}

// Reports what stopped get from reading a number of case c on line line, quoting the token at
// fault, which holds the read position. A read that fails while the token is gathered cuts its
// quote short: the message says so, after the quote, with the read's reason.
static int bad(fault why, unsigned long long line, unsigned long long c)
{
	const char *what = "";
	switch (why) {
	case end_of_input:
		return fail("case %llu: end of input before the closing count 0", c);
	case read_error:
		return fail("case %llu: read error: %s", c, std::strerror(rd.error));
	case not_number:
		what = "not a whole number";
		break;
	case out_of_range:
		what = "number out of the 32-bit range";
		break;
	}
	char t[shown + 1];
	char q[longest_quote + 1];
	size_t n = bad_token(t);
	// rd.error is 0 until a read fails, which get reports itself when it meets it.
	bool cut = rd.error != 0;
	quote(q, t, n, cut);
	if (cut)
		return fail("line %llu: case %llu: %s: %s: read error: %s", line, c, what, q,
		            std::strerror(rd.error));
	return fail("line %llu: case %llu: %s: %s", line, c, what, q);
}

// Reports an input that ends inside case c, whose count n stands on line line: at pair i, which
// the end cuts short or comes before. The 0 meant to close the input may have been read as a
// number of the case, so the closing 0 that is missing is not named.
static int cut_short(unsigned long long line, unsigned long long c, int i, int n)
{
	return fail("line %llu: case %llu: end of input at pair %d of %d", line, c, i, n);
}

int stackgen(int input, int output, int errors)
{
	rd = {};
	rd.fd = input;
	wr = {};
	wr.outfd = output;
	wr.errfd = errors;

	unsigned long long line = 1; // lines and cases count from 1
	for (unsigned long long c = 1;; c++) {
		int n;
		fault why = get(n, line);
		if (why != none)
			return bad(why, line, c);
		if (n == 0)
			break;
		unsigned long long countline = line;
		if (n > cap)
			return fail("line %llu: case %llu: more than %d pairs", countline, c, cap);
		for (int i = 0; i < n; i++)
			if ((why = get(in[i], line)) != none || (why = get(out[i], line)) != none)
				return why == end_of_input ? cut_short(countline, c, i + 1, n)
				                           : bad(why, line, c);

		// A divisor that does not fit is told by its pair, the first in input order, and by
		// the argument of that pair, which lies too far from the others.
		int div[cap];
		for (int i = 0; i < n; i++)
			if (!divisor(n, i, div[i]))
				return fail(
				        "line %llu: case %llu: arguments too far apart: pair %d "
				        "(argument %d) has a divisor beyond the 32-bit range",
				        countline, c, i + 1, in[i]);
		// The whole program is out before the next count is read, and a failed write ends
		// the run at once.
		emit(n, div);
		if (wr.error != 0)
			return fail("write error: %s", std::strerror(wr.error));
	}
	// As stdio does at exit, what was read past the closing 0 goes back to a seekable input,
	// a file that the next reader shares: its offset moves to just after the 0. A pipe or a
	// terminal cannot take anything back, and the failed seek is of no matter.
	if (rd.at < rd.end)
		lseek(rd.fd, -off_t(rd.end - rd.at), SEEK_CUR);
	return 0;
}
