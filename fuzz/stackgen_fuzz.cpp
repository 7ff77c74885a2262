// Fuzz target for stackgen: runs the whole path from input bytes to output text and checks how
// the run ended against a strict reading of the input of its own. A run either reaches the
// closing 0 with status 0 and writes a correct program for every case, or stops at the first
// bad case with status 1, the one line "stackgen: ..." that names its line, case and fault, and
// correct programs for the cases before it. The same input, split into reads at places that its
// own bytes choose, must then give the same status and the same bytes on both streams. Anything
// else aborts, which libFuzzer reports as a finding.
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../stackgen/stackgen.h"

namespace
{

struct Case {
	int n;
	std::vector<int64_t> args, results;
};

[[noreturn]] void finding(const std::string &what)
{
	std::fprintf(stderr, "finding: %s\n", what.c_str());
	std::abort();
}

bool space(char c)
{
	return c == ' ' || (c >= '\t' && c <= '\r');
}

// The tokens of the input, runs of bytes other than white space: each a whole number, or what
// is wrong with it, the line it stands on and the offset just after it.
struct Token {
	const char *fault; // nullptr for a whole number
	int64_t v;
	size_t line, end;
};

std::vector<Token> tokens(std::string_view s)
{
	std::vector<Token> t;
	size_t i = 0, line = 1;
	while (i < s.size()) {
		if (space(s[i])) {
			line += s[i] == '\n';
			i++;
			continue;
		}
		size_t j = i;
		while (j < s.size() && !space(s[j]))
			j++;
		std::string_view w = s.substr(i, j - i);
		i = j;
		bool neg = w[0] == '-';
		if (w[0] == '-' || w[0] == '+')
			w.remove_prefix(1);
		Token tok{w.empty() ? "not a whole number" : nullptr, 0, line, j};
		for (char c : w) {
			if (c < '0' || c > '9') {
				tok.fault = "not a whole number";
				break;
			}
			if (tok.v < (int64_t(1) << 40))
				tok.v = tok.v * 10 + (c - '0');
		}
		if (neg)
			tok.v = -tok.v;
		if (!tok.fault && (tok.v < INT32_MIN || tok.v > INT32_MAX))
			tok.fault = "number out of the 32-bit range";
		t.push_back(tok);
		if (tok.fault)
			break; // nothing after the first bad token is read
	}
	return t;
}

// Whether every divisor of the case, and its magnitude, fits in 32 bits.
bool divisors_fit(const Case &k)
{
	for (size_t i = 0; i < k.args.size(); i++) {
		__int128 p = 1;
		bool zero = false;
		for (size_t l = 0; l < k.args.size(); l++) {
			int64_t f = k.args[i] - k.args[l];
			if (l == i)
				continue;
			if (f == 0)
				zero = true;
			else if (p < (__int128(1) << 64) && p > -(__int128(1) << 64))
				p *= f;
		}
		if (!zero && (p > INT32_MAX || p < -INT32_MAX))
			return false;
	}
	return true;
}

// Reads the cases of the input: returns the good cases, and sets want to the message the run
// must end with, or to "" when it must reach the closing 0, and then rest to the offset just
// after the 0.
std::vector<Case> cases(std::string_view s, std::string &want, size_t &rest)
{
	std::vector<Token> t = tokens(s);
	std::vector<Case> good;
	size_t at = 0;
	for (;;) {
		std::string c = "case " + std::to_string(good.size() + 1) + ": ";
		// The start of a message about token k of this case.
		auto on = [&](size_t k) {
			return "stackgen: line " + std::to_string(t[k].line) + ": " + c;
		};
		// Whether token k is a whole number; if not, want says why.
		auto number = [&](size_t k) {
			if (k >= t.size())
				want = "stackgen: " + c +
				       "end of input before the closing count 0\n";
			else if (t[k].fault)
				want = on(k) + t[k].fault + "\n";
			return k < t.size() && !t[k].fault;
		};

		size_t count = at;
		if (!number(at++))
			return good;
		Case k{int(t[count].v), {}, {}};
		if (k.n == 0) {
			want = "";
			rest = t[count].end;
			return good;
		}
		if (k.n > cap) {
			want = on(count) + "more than " + std::to_string(cap) + " pairs\n";
			return good;
		}
		for (int i = 0; i < k.n; i++) {
			if (!number(at) || !number(at + 1))
				return good;
			k.args.push_back(t[at++].v);
			k.results.push_back(t[at++].v);
		}
		if (!divisors_fit(k)) {
			want = on(count) + "divisor out of the 32-bit range\n";
			return good;
		}
		good.push_back(k);
	}
}

// Runs a program on the argument x. Addition, subtraction and multiplication wrap around in 64
// bits: at an example argument every term's product is 0 or its divisor, which fits, so the
// result is exact, and so must every division be.
int64_t run(const std::vector<std::string_view> &prog, int64_t x)
{
	std::vector<uint64_t> st{uint64_t(x)};
	for (std::string_view line : prog) {
		if (line.substr(0, 4) == "NUM ") {
			st.push_back(
			        uint64_t(std::strtoll(std::string(line.substr(4)).c_str(), 0, 10)));
			continue;
		}
		if (st.empty())
			finding("stack underflow");
		uint64_t b = st.back();
		if (line == "DUP") {
			st.push_back(b);
		} else if (line == "INV") {
			st.back() = -b;
		} else if (line == "POP") {
			st.pop_back();
		} else if (line == "END") {
			if (st.size() != 1)
				finding("END with a stack of " + std::to_string(st.size()));
			return int64_t(st[0]);
		} else {
			if (st.size() < 2)
				finding("stack underflow");
			if (line == "SWP") {
				std::swap(st[st.size() - 2], st.back());
				continue;
			}
			st.pop_back();
			uint64_t &a = st.back();
			if (line == "ADD") {
				a += b;
			} else if (line == "SUB") {
				a -= b;
			} else if (line == "MUL") {
				a *= b;
			} else { // DIV
				int64_t sa = int64_t(a), sb = int64_t(b);
				if (sb == 0 || (sb == -1 && sa == INT64_MIN) || sa % sb != 0)
					finding("inexact division");
				a = uint64_t(sa / sb);
			}
		}
	}
	finding("program without END");
}

bool canonical(std::string_view v)
{
	std::string_view d = v.substr(v[0] == '-' ? 1 : 0);
	if (d.empty() || d.size() > 10 || (d[0] == '0' && (d.size() > 1 || v[0] == '-')))
		return false;
	for (char c : d)
		if (c < '0' || c > '9')
			return false;
	int64_t x = std::strtoll(std::string(v).c_str(), 0, 10);
	return x >= INT32_MIN && x <= INT32_MAX;
}

// Checks that out holds exactly one correct program for each of the cases.
void check_programs(std::string_view out, const std::vector<Case> &cs)
{
	static const std::string_view keywords[] = {"DUP", "SWP", "POP", "ADD", "SUB",
	                                            "MUL", "DIV", "INV", "END"};
	size_t at = 0;
	for (const Case &k : cs) {
		std::vector<std::string_view> prog;
		for (;;) {
			size_t nl = out.find('\n', at);
			if (nl == out.npos)
				finding("a program is cut short");
			std::string_view line = out.substr(at, nl - at);
			at = nl + 1;
			bool known = line.substr(0, 4) == "NUM " && canonical(line.substr(4));
			for (std::string_view kw : keywords)
				known = known || line == kw;
			if (!known)
				finding("not an instruction: " + std::string(line));
			prog.push_back(line);
			if (line == "END")
				break;
		}
		if (out.substr(at, 1) != "\n")
			finding("END without an empty line after it");
		at++;

		if (k.n < 0 || k.n == 1) {
			int64_t want = k.n < 0 ? 0 : k.results[0];
			if (run(prog, 12345) != want || run(prog, -7) != want)
				finding("wrong constant program");
			continue;
		}
		bool distinct = true;
		for (size_t i = 0; i < k.args.size(); i++)
			for (size_t l = 0; l < i; l++)
				distinct = distinct && k.args[i] != k.args[l];
		if (!distinct)
			continue; // the program divides by 0, as it should
		for (size_t i = 0; i < k.args.size(); i++)
			if (run(prog, k.args[i]) != k.results[i])
				finding("wrong result for case of " + std::to_string(k.n) +
				        " pairs");
	}
	if (at != out.size())
		finding("output after the last program");
}

// A memory file, made once and emptied for each run.
int memory_file(const char *name)
{
	int fd = memfd_create(name, 0);
	if (fd < 0)
		finding("memfd_create failed");
	return fd;
}

void reset(int fd)
{
	if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0)
		finding("cannot empty a memory file");
}

// What was written to the memory file fd.
std::string contents(int fd)
{
	std::string s(size_t(lseek(fd, 0, SEEK_END)), '\0');
	if (pread(fd, s.data(), s.size(), 0) != ssize_t(s.size()))
		finding("cannot read a memory file");
	return s;
}

// The second run reads the input from a socket of the kind SOCK_SEQPACKET, where a read returns
// at most one message, so each message boundary is a read boundary that stackgen's reader must
// carry a number, or the white space after it, across.
//
// Message j, counting from 0, holds 1 + b % 64 bytes, where b is byte j counted back from the
// input's last byte. Whatever follows the closing 0 is never interpreted, so there the fuzzer
// can change bytes to move the boundaries and nothing else, and sizes of 1 to 64 can put a
// boundary after any byte, or after every byte of a number. After most_messages messages the
// rest goes in one last message. A message is never empty: an empty one reads as the end of the
// input.
//
// All the messages are sent before stackgen runs, in one sendmmsg(2) that must not block. The
// socket's send buffer, measured on Linux 6.18, takes 768 bytes for a message of up to 64 bytes
// and 69,888 for one of 65,536, so most_messages short messages and a last one of up to
// most_bytes take at most 168,192 of the 212,992 bytes that SO_SNDBUF is set to here, whatever
// the system's default. Each message must also fit in one read, as a read drops what does not
// fit, and stackgen reads up to 65,536 bytes at once. Longer inputs, which the campaign makes
// only from longer seeds, go through the memory file alone.
constexpr size_t most_messages = 128;
constexpr size_t most_bytes = 65536;
constexpr int send_buffer = 106496; // the kernel doubles it, for its own bookkeeping

// The sizes of the messages that carry s.
std::vector<size_t> message_sizes(std::string_view s)
{
	std::vector<size_t> sizes;
	for (size_t left = s.size(); left > 0; left -= sizes.back()) {
		size_t k = left;
		if (sizes.size() < most_messages) {
			auto b = static_cast<unsigned char>(s[s.size() - 1 - sizes.size()]);
			k = std::min(left, size_t(1 + b % 64));
		}
		sizes.push_back(k);
	}
	return sizes;
}

std::string joined(const std::vector<size_t> &sizes)
{
	std::string j;
	for (size_t k : sizes)
		j += (j.empty() ? "" : "+") + std::to_string(k);
	return j;
}

// Runs stackgen on s delivered as messages of the given sizes through a socket, its output and
// errors to the memory files out and err. Returns its status.
int through_socket(std::string_view s, const std::vector<size_t> &sizes, int out, int err)
{
	int sv[2];
	if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv) != 0)
		finding(std::string("socketpair failed: ") + std::strerror(errno));
	if (setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer) != 0)
		finding(std::string("cannot set SO_SNDBUF: ") + std::strerror(errno));
	static iovec iov[most_messages + 1];
	static mmsghdr msgs[most_messages + 1];
	size_t at = 0;
	for (size_t j = 0; j < sizes.size(); j++) {
		iov[j] = {const_cast<char *>(s.data() + at), sizes[j]};
		msgs[j] = {};
		msgs[j].msg_hdr.msg_iov = &iov[j];
		msgs[j].msg_hdr.msg_iovlen = 1;
		at += sizes[j];
	}
	// A full buffer fails the call at once instead of blocking for a reader that never comes.
	int sent = sendmmsg(sv[1], msgs, unsigned(sizes.size()), MSG_DONTWAIT);
	if (sent < 0)
		finding(std::string("sendmmsg failed: ") + std::strerror(errno) +
		        ", with messages of " + joined(sizes));
	if (size_t(sent) != sizes.size())
		finding("the socket took only " + std::to_string(sent) + " of the messages " +
		        joined(sizes) + " without blocking");
	if (shutdown(sv[1], SHUT_WR) != 0)
		finding(std::string("cannot shut the socket down: ") + std::strerror(errno));
	int status = stackgen(sv[0], out, err);
	close(sv[0]);
	close(sv[1]);
	return status;
}

// Where a and b first differ, for a finding.
std::string first_difference(std::string_view a, std::string_view b)
{
	size_t i = 0;
	while (i < a.size() && i < b.size() && a[i] == b[i])
		i++;
	return "differs from byte " + std::to_string(i) + " (" + std::to_string(b.size()) +
	       " bytes, not " + std::to_string(a.size()) + ")";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static const int in = memory_file("in"), out = memory_file("out"), err = memory_file("err");
	std::string text(reinterpret_cast<const char *>(data), size);
	std::string want;
	size_t rest = 0;
	std::vector<Case> cs = cases(text, want, rest);

	for (int fd : {in, out, err})
		reset(fd);
	if (write(in, text.data(), text.size()) != ssize_t(text.size()) ||
	    lseek(in, 0, SEEK_SET) != 0)
		finding("cannot write the input to a memory file");
	int status = stackgen(in, out, err);
	std::string os = contents(out), es = contents(err);
	if (status != (want.empty() ? 0 : 1) || es != want)
		finding("want status " + std::to_string(want.empty() ? 0 : 1) + " and \"" + want +
		        "\", got status " + std::to_string(status) + " and \"" + es + "\"");
	// A run that reaches the 0 leaves the input's offset just after it.
	if (status == 0 && lseek(in, 0, SEEK_CUR) != off_t(rest))
		finding("the input is left at " + std::to_string(lseek(in, 0, SEEK_CUR)) +
		        ", not just after the closing 0 at " + std::to_string(rest));
	check_programs(os, cs);

	if (text.size() > most_bytes)
		return 0;
	std::vector<size_t> sizes = message_sizes(text);
	reset(out);
	reset(err);
	int split_status = through_socket(text, sizes, out, err);
	std::string split_os = contents(out), split_es = contents(err);
	auto in_messages = [&] { return "in messages of " + joined(sizes) + ": "; };
	if (split_status != status)
		finding(in_messages() + "status " + std::to_string(split_status) + ", not " +
		        std::to_string(status) + ", and \"" + split_es + "\"");
	if (split_es != es)
		finding(in_messages() + "\"" + split_es + "\", not \"" + es + "\"");
	if (split_os != os)
		finding(in_messages() + "standard output " + first_difference(os, split_os));
	return 0;
}
