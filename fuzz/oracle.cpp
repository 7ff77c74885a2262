// A second reading of stackgen's input and a second writing of its programs, kept as plain and
// as close to the manual page as possible, and a model of the stack machine that checks the
// programs by what they compute rather than by how they are spelled.
#include "oracle.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "../stackgen/stackgen.h"

namespace
{

bool space(char c)
{
	return c == ' ' || (c >= '\t' && c <= '\r');
}

// A token of the input, a run of bytes other than white space: a whole number, or what is
// wrong with it, with the line it stands on and the offset just after it.
struct Token {
	const char *fault; // nullptr for a whole number
	int64_t v;
	size_t line, end;
	std::string_view text; // the whole token, for the message of a bad one
};

// How a message shows a bad token: its first 24 bytes in single quotes, then "..." if it has
// more. Inside the quotes a printable ASCII byte stands as it is, \ and ' with a backslash
// before them, and every other byte as \x and two lower-case hexadecimal digits.
std::string quoted(std::string_view w)
{
	std::string q = "'";
	for (char c : w.substr(0, 24)) {
		auto b = static_cast<unsigned char>(c);
		if (c == '\\' || c == '\'') {
			q += '\\';
			q += c;
		} else if (b >= 0x20 && b <= 0x7e) {
			q += c;
		} else {
			char hex[5];
			std::snprintf(hex, sizeof hex, "\\x%02x", b);
			q += hex;
		}
	}
	q += '\'';
	if (w.size() > 24)
		q += "...";
	return q;
}

// The tokens of s up to the first bad one, which ends the reading: nothing after it is read.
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
		Token tok{nullptr, 0, line, j, w};
		bool neg = w[0] == '-';
		if (w[0] == '-' || w[0] == '+')
			w.remove_prefix(1);
		if (w.empty())
			tok.fault = "not a whole number";
		for (char c : w) {
			if (c < '0' || c > '9') {
				tok.fault = "not a whole number";
				break;
			}
			if (tok.v < (int64_t(1) << 40)) // far out of range already, and stays so
				tok.v = tok.v * 10 + (c - '0');
		}
		if (neg)
			tok.v = -tok.v;
		if (!tok.fault && (tok.v < INT32_MIN || tok.v > INT32_MAX))
			tok.fault = "number out of the 32-bit range";
		t.push_back(tok);
		if (tok.fault)
			break;
	}
	return t;
}

// The divisor of term i, the product of args[i] - args[l] over every other l: 0 when a factor is
// 0; else it stops growing past 2^64 in magnitude, far out of range already, and as each factor
// is below 2^33 it fits in 128 bits.
__int128 divisor(const Case &k, size_t i)
{
	const __int128 far = __int128(1) << 64;
	__int128 d = 1;
	for (size_t l = 0; l < k.args.size(); l++) {
		if (l == i)
			continue;
		if (k.args[i] == k.args[l])
			return 0;
		if (d < far && d > -far)
			d *= k.args[i] - k.args[l];
	}
	return d;
}

// The first pair, counted from 0, whose divisor is beyond the 32-bit range in magnitude, or
// the count of pairs when every divisor fits.
size_t pair_too_far(const Case &k)
{
	size_t i = 0;
	while (i < k.args.size() && divisor(k, i) <= INT32_MAX && divisor(k, i) >= -INT32_MAX)
		i++;
	return i;
}

std::string num(int64_t v)
{
	return "NUM " + std::to_string(v) + "\n";
}

// The program of a case, line for line as the manual page lists them.
std::string program(const Case &k)
{
	if (k.n == 1)
		return "POP\n" + num(k.results[0]) + "END\n\n";
	// A negative count gives no DUP lines and no terms: the constant 0.
	int n = std::max(k.n, 0);
	std::string p;
	for (int j = 0; j < n; j++)
		p += "DUP\n";
	p += "NUM 0\nSWP\n";
	for (int i = 0; i < n; i++) {
		for (int j = 0; j < n - 2; j++)
			p += "DUP\n";
		bool first = true;
		for (int f = 0; f < n; f++) {
			if (f == i)
				continue;
			if (first)
				p += num(k.args[size_t(f)]) + "SUB\n";
			else
				p += "SWP\n" + num(k.args[size_t(f)]) + "SUB\nMUL\n";
			first = false;
		}
		auto d = int64_t(divisor(k, size_t(i)));
		p += d < 0 ? num(-d) + "INV\n" : num(d);
		p += "DIV\n" + num(k.results[size_t(i)]) + "MUL\nADD\nSWP\n";
	}
	return p + "POP\nEND\n\n";
}

// The message of a run that stops in case c, on line line when that is not 0.
std::string message(size_t line, size_t c, std::string_view why)
{
	std::string m = "stackgen: ";
	if (line != 0)
		m += "line " + std::to_string(line) + ": ";
	return m + "case " + std::to_string(c) + ": " + std::string(why) + "\n";
}

// The reason given for a bad token: what is wrong with it, and the token.
std::string reason(const Token &tok)
{
	return std::string(tok.fault) + ": " + quoted(tok.text);
}

// The reason given for a case whose pair i, counted from 0, with the argument a, has a divisor
// beyond the 32-bit range.
std::string too_far(size_t i, int64_t a)
{
	return "arguments too far apart: pair " + std::to_string(i + 1) + " (argument " +
	       std::to_string(a) + ") has a divisor beyond the 32-bit range";
}

// The reason given for an input that ends inside a case of n pairs, after i pairs came whole.
std::string cut_short(int i, int n)
{
	return "end of input at pair " + std::to_string(i + 1) + " of " + std::to_string(n);
}

} // namespace

Expected expect(std::string_view s)
{
	std::vector<Token> t = tokens(s);
	Expected e{1, "", "", 0, {}};
	size_t at = 0;
	for (;;) {
		size_t c = e.cases.size() + 1;
		auto fail = [&](size_t line, std::string_view why) {
			e.err = message(line, c, why);
			return e;
		};
		// A token that is not a whole number ends the run where it stands.
		auto bad = [&](size_t k) { return k < t.size() && t[k].fault; };

		if (at == t.size())
			return fail(0, "end of input before the closing count 0");
		if (bad(at))
			return fail(t[at].line, reason(t[at]));
		const Token &count = t[at++];
		Case k{int(count.v), {}, {}};
		if (k.n == 0) {
			e.status = 0;
			e.rest = count.end;
			return e;
		}
		if (k.n > cap)
			return fail(count.line, "more than " + std::to_string(cap) + " pairs");
		for (int i = 0; i < k.n; i++) {
			for (size_t j = at; j < at + 2; j++) {
				if (j == t.size())
					return fail(count.line, cut_short(i, k.n));
				if (bad(j))
					return fail(t[j].line, reason(t[j]));
			}
			k.args.push_back(t[at++].v);
			k.results.push_back(t[at++].v);
		}
		if (size_t i = pair_too_far(k); i < k.args.size())
			return fail(count.line, too_far(i, k.args[i]));
		e.out += program(k);
		e.cases.push_back(k);
	}
}

namespace
{

// The keywords, in the order of their codes.
enum Code { NUM, DUP, SWP, POP, ADD, SUB, MUL, DIV, INV, END, none };
const char *const keywords[] = {"NUM", "DUP", "SWP", "POP", "ADD",
                                "SUB", "MUL", "DIV", "INV", "END"};
// The values each takes from the stack.
const size_t needs[] = {0, 1, 2, 1, 2, 2, 2, 2, 1, 0};

// A line of a program, decoded once to be run at every example argument: the keyword, and the
// operand of NUM.
struct Op {
	Code code;
	int64_t v;
};

Op decode(std::string_view line)
{
	if (line.substr(0, 4) == "NUM ")
		return {NUM, std::strtoll(std::string(line.substr(4)).c_str(), nullptr, 10)};
	for (int i = DUP; i < none; i++)
		if (line == keywords[i])
			return {Code(i), 0};
	return {none, 0};
}

// Runs prog, one program without its empty line, on the argument x; sets result and depth (the
// most values the stack held), or returns what went wrong. Arithmetic wraps in 64 bits, which
// never matters at an example argument: every product divided is 0 or its divisor. A division
// by 0 gives 0, so that cases with equal arguments run too.
std::string run(const std::vector<Op> &prog, int64_t x, int64_t &result, size_t &depth)
{
	std::vector<uint64_t> st{uint64_t(x)};
	st.reserve(2 * cap + 2);
	depth = 1;
	for (const Op &op : prog) {
		if (op.code == none)
			return "not an instruction";
		if (st.size() < needs[op.code])
			return std::string(keywords[op.code]) + " on a stack of " +
			       std::to_string(st.size()) + " values";
		uint64_t b = st.empty() ? 0 : st.back();
		switch (op.code) {
		case NUM:
			st.push_back(uint64_t(op.v));
			break;
		case DUP:
			st.push_back(b);
			break;
		case SWP:
			std::swap(st[st.size() - 2], st.back());
			break;
		case POP:
			st.pop_back();
			break;
		case INV:
			st.back() = -b;
			break;
		case END:
			if (st.size() != 1)
				return "END with " + std::to_string(st.size()) +
				       " values on the stack";
			result = int64_t(st[0]);
			return "";
		default: { // ADD, SUB, MUL and DIV
			st.pop_back();
			uint64_t &a = st.back();
			auto sa = int64_t(a), sb = int64_t(b);
			if (op.code == ADD) {
				a += b;
			} else if (op.code == SUB) {
				a -= b;
			} else if (op.code == MUL) {
				a *= b;
			} else if (sb == 0 && sa != 0) {
				return "DIV of " + std::to_string(sa) + " by 0";
			} else if (sb != 0 && ((sb == -1 && sa == INT64_MIN) || sa % sb != 0)) {
				return "inexact DIV of " + std::to_string(sa) + " by " +
				       std::to_string(sb);
			} else {
				a = sb == 0 ? 0 : uint64_t(sa / sb);
			}
		}
		}
		depth = std::max(depth, st.size());
	}
	return "no END";
}

} // namespace

std::string run_programs(std::string_view out, const std::vector<Case> &cases)
{
	size_t at = 0;
	for (size_t c = 0; c < cases.size(); c++) {
		const Case &k = cases[c];
		std::string which = "case " + std::to_string(c + 1) + ": ";
		size_t stop = out.find("END\n\n", at);
		if (stop == out.npos)
			return which + "no END and empty line";
		std::vector<Op> prog;
		for (size_t nl; at < stop + 4; at = nl + 1) {
			nl = out.find('\n', at);
			prog.push_back(decode(out.substr(at, nl - at)));
		}
		at++; // the empty line

		// The lines, and the deepest stack, that a program of its count has.
		size_t n = size_t(std::max(k.n, 0)), lines = 4, most = 2;
		if (k.n == 1) {
			lines = 3;
			most = 1;
		} else if (k.n >= 2) {
			lines = 5 * n * n - n + 4;
			for (size_t i = 0; i < n; i++)
				lines += divisor(k, i) < 0;
			most = 2 * n + 1;
		}
		if (prog.size() != lines)
			return which + std::to_string(prog.size()) + " lines, not " +
			       std::to_string(lines);

		// The arguments to try: those of the examples, or any two for a constant.
		std::vector<int64_t> xs = k.args;
		if (k.n < 0)
			xs = {12345, -7};
		for (size_t j = 0; j < xs.size(); j++) {
			int64_t want = k.n < 0 ? 0 : k.results[j];
			if (k.n >= 2 && std::count(xs.begin(), xs.end(), xs[j]) > 1)
				want = 0; // every term is 0 there
			int64_t got = 0;
			size_t depth = 0;
			std::string fault = run(prog, xs[j], got, depth);
			auto there = [&] { return which + "at " + std::to_string(xs[j]) + ": "; };
			if (!fault.empty())
				return there() + fault;
			if (got != want)
				return there() + "result " + std::to_string(got) + ", not " +
				       std::to_string(want);
			if (depth != most)
				return there() + "a stack of " + std::to_string(depth) +
				       " values at most, not " + std::to_string(most);
		}
	}
	if (at != out.size())
		return "output after the last program";
	return "";
}
