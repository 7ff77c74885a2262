// The case driver reads one case at a time into in and out; the emitter writes its program.
#include "stackgen.h"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

static int in[cap];  // the arguments of the current case
static int out[cap]; // the results that belong to them

// The longest piece of output, the lines that go out in one write: the opening of a program of
// cap pairs, up to the first NUM line of term 0. Every other piece is shorter.
static_assert(cap >= 2, "the longest piece is that of a general program");
static constexpr size_t dup_line = sizeof "DUP\n" - 1;
static constexpr size_t longest_value = sizeof "-2147483648\n" - 1;
static constexpr size_t longest_piece = size_t(cap) * dup_line + sizeof "NUM 0\nSWP\n" - 1 +
                                        size_t(cap - 2) * dup_line + sizeof "NUM " - 1 +
                                        longest_value;

// The state of a run is in two structs, the writer's and the reader's, each set anew at the
// start of the run, so that nothing is left over from an earlier run.

// The writer: the programs go to outfd, the message of a failed run to errfd. The first n bytes
// of pending are the lines put since the last write; they go out in one write(2) a piece.
struct writer {
	int outfd, errfd;
	size_t n;
	int error; // the errno of the first failed write, or 0; after it nothing more is written
};
static writer wr;
// Kept apart from wr, so that the compiler need not load wr.n again after every line put.
static char pending[longest_piece];

// Whether a read or write of fd that failed with errno may be made again: after an interrupted
// call, or once poll(2) finds a non-blocking fd ready for the events. The non-blocking flag is
// shared with other processes, so it stays as it is. A failed wait returns false, with its errno.
// Out of line: inlined, its pollfd would make the stack protector guard the callers' every call.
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

// write_all's loop, which the writer calls itself so that the compiler inlines it there. It makes
// the system call write(2) through syscall(): glibc 2.41's write() passes through the bookkeeping
// of thread cancellation, some 20 instructions more a call, which a program of one thread does not
// need. The call is the same, and so are its result and errno.
static int write_whole(int fd, const char *p, size_t n)
{
	while (n > 0) {
		ssize_t k = syscall(SYS_write, fd, p, n);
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

int write_all(int fd, const char *p, size_t n)
{
	return write_whole(fd, p, n);
}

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

// Where the next size bytes of pending go; the checked builds assert that they fit.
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

// The two digits of each number below 100, "00" to "99".
static constexpr auto digit_pairs = [] {
	std::array<char, 200> pairs{};
	for (size_t i = 0; i < 100; i++) {
		pairs[2 * i] = char('0' + i / 10);
		pairs[2 * i + 1] = char('0' + i % 10);
	}
	return pairs;
}();

// Writes v in decimal at p, as std::to_chars does, and returns the end: g++ 14's std::to_chars
// copies its table of digit pairs onto the stack at every call, a third more instructions a line.
static char *decimal(char *p, int v)
{
	uint32_t u = uint32_t(v);
	if (v < 0) {
		*p++ = '-';
		u = 0 - u;
	}
	size_t length = 1;
	for (uint32_t rest = u;; rest /= 10000, length += 4) {
		if (rest < 10)
			break;
		if (rest < 100) {
			length += 1;
			break;
		}
		if (rest < 1000) {
			length += 2;
			break;
		}
		if (rest < 10000) {
			length += 3;
			break;
		}
	}
	char *end = p + length;
	for (p = end; u >= 100; u /= 100) {
		p -= 2;
		std::memcpy(p, &digit_pairs[2 * size_t(u % 100)], 2);
	}
	if (u >= 10)
		std::memcpy(p - 2, &digit_pairs[2 * size_t(u)], 2);
	else
		p[-1] = char('0' + u);
	return end;
}

// Writes the line "NUM v" at once, with the lines before it.
static void num(int v)
{
	constexpr size_t keyword = sizeof "NUM " - 1;
	char *p = room(keyword + longest_value);
	std::memcpy(p, "NUM ", keyword);
	char *end = decimal(p + keyword, v);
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

// Writes the whole program of a case of n pairs whose divisors are div[0] to div[n - 1]: the
// constant out[0] for one pair, else the interpolation polynomial, which is 0 for n < 0. The
// copies of the argument x that the terms use are made with DUP and brought up with SWP.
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

// The bytes of a bad token that its message quotes; one more tells whether the quote is whole.
constexpr size_t shown = 24;

// The reader: buf[at] to buf[end - 1] are the bytes read from fd and not yet taken. Once the end
// of the input is read, eof is set and no more reads are made.
struct reader {
	int fd;
	size_t at, end;
	bool eof;
	int error; // the errno of a failed read, kept before anything else can change errno
	char buf[65536];
	// The first bytes of the token that the last block ended inside, for the quote of a bad
	// token that began in an earlier block. refill keeps them, so taking a byte costs nothing.
	size_t carried;
	char carry[shown + 1];
};
static reader rd;

// What peek returns when a read fails.
constexpr int failed = EOF - 1;

// Where in buf the token that holds the byte before end begins, or 0: it may have begun before.
static size_t token_start(size_t end)
{
	while (end > 0 && !space(static_cast<unsigned char>(rd.buf[end - 1])))
		end--;
	return end;
}

// Keeps in carry the start of the token that the block ends inside, before the next block
// takes its place.
static void carry_token()
{
	size_t start = token_start(rd.end);
	// Unless the whole block lies inside the token, what was carried is of another one.
	if (start > 0)
		rd.carried = 0;
	size_t k = std::min(rd.end - start, sizeof rd.carry - rd.carried);
	std::memcpy(rd.carry + rd.carried, rd.buf + start, k);
	rd.carried += k;
}

// Reads the next block; returns its first byte, EOF at the end of the input, or failed. Out of
// line, so that peek, which runs for every byte, saves no registers for the read. At the end the
// buffer is left empty, and the last token is in carry alone.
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

// Returns the byte at the read position, reading on where needed: EOF at the end, or failed.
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

// What stops get from reading a number. none is no enumerator, so that -Wswitch tells where
// bad() leaves out a fault.
enum fault { end_of_input = 1, read_error, not_number, out_of_range };
constexpr fault none{};

// Reads the next number into v: white space, then an optional sign and decimal digits, which
// end at white space or at the end of the input. Counts in line the line feeds that it passes.
// Returns none, or what stopped it.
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
	// Once past 2^31 the magnitude is out of range whatever the sign, and stops growing.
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
// position, reading on no further than the quote needs; a failed read leaves its errno in
// rd.error. Returns how many it gathered.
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

// The longest quote: shown bytes of \xHH each, in quotes, and "...".
constexpr size_t longest_quote = sizeof "''..." - 1 + shown * (sizeof "\\xHH" - 1);

// Writes into q the first shown of the n bytes at t in single quotes, then "..." when there are
// more or the token was cut: a byte from blank to ~ as it is, but \ and ' with a backslash before
// them, and any other byte as \xHH.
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

// The messages of a failed run, each after "stackgen: " on a line of its own.
constexpr char no_zero_msg[] = "case %llu: end of input before the closing count 0";
constexpr char read_msg[] = "case %llu: read error: %s";
constexpr char token_msg[] = "line %llu: case %llu: %s: %s";
constexpr char token_cut_msg[] = "line %llu: case %llu: %s: %s: read error: %s";
constexpr char inside_msg[] = "line %llu: case %llu: end of input at pair %d of %d";
constexpr char many_msg[] = "line %llu: case %llu: more than %d pairs";
constexpr char far_msg[] = "line %llu: case %llu: arguments too far apart: pair %d (argument %d) "
                           "has a divisor beyond the 32-bit range";
constexpr char write_msg[] = "write error: %s";
// What token_msg says of a bad token.
constexpr char nan_text[] = "not a whole number";
constexpr char range_text[] = "number out of the 32-bit range";

// The longest text of strerror in the GNU C library, that of EILSEQ.
constexpr size_t longest_reason = sizeof "Invalid or incomplete multibyte or wide character" - 1;
// The longest text that a message's %s stands for: a quote, a reason, or what a token is.
constexpr size_t longest_text =
        std::max({longest_quote, longest_reason, sizeof nan_text - 1, sizeof range_text - 1});

// The most bytes that printf makes of fmt, a message above: a %llu is a line or case count, a %d a
// number of the input, a %s at most longest_text. Another conversion fails the compilation.
constexpr size_t most(std::string_view fmt)
{
	size_t k = 0;
	for (size_t i = 0; i < fmt.size(); i++) {
		if (fmt[i] != '%') {
			k++;
		} else if (fmt.substr(i, 4) == "%llu") {
			k += sizeof "18446744073709551615" - 1;
			i += 3;
		} else if (fmt.substr(i, 2) == "%d") {
			k += longest_value - 1;
			i++;
		} else if (fmt.substr(i, 2) == "%s") {
			k += longest_text;
			i++;
		} else {
			throw "a conversion that most() does not know";
		}
	}
	return k;
}

constexpr char prefix[] = "stackgen: ";
// The room for a message: the prefix, the longest message, its line feed and the ending NUL. Every
// format of fail() stands in this list; the checked builds assert that a message fits.
constexpr size_t message_room =
        sizeof prefix - 1 +
        std::max({most(no_zero_msg), most(read_msg), most(token_msg), most(token_cut_msg),
                  most(inside_msg), most(many_msg), most(far_msg), most(write_msg)}) +
        2;

// Writes the prefix, the message that fmt, one of those above, makes with the arguments, and a
// line feed to errfd, in one write. Returns 1, the exit status of a failed run.
[[gnu::format(printf, 1, 2)]] static int fail(const char *fmt, ...)
{
	char msg[message_room] = {};
	size_t k = sizeof prefix - 1;
	std::memcpy(msg, prefix, k);
	std::va_list ap;
	va_start(ap, fmt);
	[[maybe_unused]] int n = std::vsnprintf(msg + k, sizeof msg - k - 1, fmt, ap);
	va_end(ap);
	assert(n >= 0 && size_t(n) < sizeof msg - k - 1); // a format left out of message_room
	k = std::strlen(msg);
	msg[k++] = '\n';
	write_whole(wr.errfd, msg, k); // nowhere left to report a failure of this write
	return 1;
}

// Reports what stopped get from reading a number of case c on line line, quoting the token at
// fault. A read that fails while the token is gathered cuts the quote, and adds its reason.
static int bad(fault why, unsigned long long line, unsigned long long c)
{
	const char *what = "";
	switch (why) {
	case end_of_input:
		return fail(no_zero_msg, c);
	case read_error:
		return fail(read_msg, c, std::strerror(rd.error));
	case not_number:
		what = nan_text;
		break;
	case out_of_range:
		what = range_text;
		break;
	}
	char t[shown + 1];
	char q[longest_quote + 1];
	size_t n = bad_token(t);
	// rd.error is 0 until a read fails, which get reports itself when it meets it.
	bool cut = rd.error != 0;
	quote(q, t, n, cut);
	if (cut)
		return fail(token_cut_msg, line, c, what, q, std::strerror(rd.error));
	return fail(token_msg, line, c, what, q);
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
			return fail(many_msg, countline, c, cap);
		for (int i = 0; i < n; i++)
			// The 0 meant to close the input may have been read as a number of the
			// case, so the message names the pair that the end cut short.
			if ((why = get(in[i], line)) != none || (why = get(out[i], line)) != none)
				return why == end_of_input
				               ? fail(inside_msg, countline, c, i + 1, n)
				               : bad(why, line, c);

		// A divisor that does not fit is told by its pair, the first in input order, and by
		// the argument of that pair, which lies too far from the others.
		int div[cap];
		for (int i = 0; i < n; i++)
			if (!divisor(n, i, div[i]))
				return fail(far_msg, countline, c, i + 1, in[i]);
		// The whole program is out before the next count is read, and a failed write ends
		// the run at once.
		emit(n, div);
		if (wr.error != 0)
			return fail(write_msg, std::strerror(wr.error));
	}
	// As stdio does at exit, what was read past the closing 0 goes back to a seekable input,
	// a file that the next reader shares: its offset moves to just after the 0. A pipe or a
	// terminal cannot take anything back, and the failed seek is of no matter.
	if (rd.at < rd.end)
		lseek(rd.fd, -off_t(rd.end - rd.at), SEEK_CUR);
	return 0;
}
