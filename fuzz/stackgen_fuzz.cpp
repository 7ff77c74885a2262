// Fuzz target for stackgen: runs the whole path from input bytes to output text and checks how
// the run ended against a strict reading of the input of its own. A run either reaches the
// closing 0 with status 0 and writes a correct program for every case, or stops at the first
// bad case with status 1, the one line "stackgen: ..." that names its line, case and fault, and
// correct programs for the cases before it. Anything else aborts, which libFuzzer reports as a
// finding.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
	std::string es = contents(err);
	if (status != (want.empty() ? 0 : 1) || es != want)
		finding("want status " + std::to_string(want.empty() ? 0 : 1) + " and \"" + want +
		        "\", got status " + std::to_string(status) + " and \"" + es + "\"");
	// A run that reaches the 0 leaves the input's offset just after it.
	if (status == 0 && lseek(in, 0, SEEK_CUR) != off_t(rest))
		finding("the input is left at " + std::to_string(lseek(in, 0, SEEK_CUR)) +
		        ", not just after the closing 0 at " + std::to_string(rest));
	check_programs(contents(out), cs);
	return 0;
}
