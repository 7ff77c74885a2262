// Fuzz target for stackgen: runs it on the input twice and compares each run with what the
// oracle (oracle.h) says it must give; the programs are also run on a model of the stack machine.
// The first run reads the input from a memory file, the second from a socket in messages whose
// sizes the input's bytes choose, so that the reads end elsewhere.
//
// A fault of stackgen aborts as "finding: ...", a failure of this harness as "harness: ...";
// libFuzzer reports either and keeps the input.
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "../stackgen/stackgen.h"
#include "oracle.h"

namespace
{

[[noreturn]] void finding(const std::string &what)
{
	std::fprintf(stderr, "finding: %s\n", what.c_str());
	std::abort();
}

[[noreturn]] void harness(const std::string &what)
{
	std::fprintf(stderr, "harness: %s\n", what.c_str());
	std::abort();
}

std::string error(const char *what)
{
	return std::string(what) + ": " + std::strerror(errno);
}

// A memory file, made once and emptied for each run.
int memory_file(const char *name)
{
	int fd = memfd_create(name, 0);
	if (fd < 0)
		harness(error("memfd_create"));
	return fd;
}

void empty(int fd)
{
	if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0)
		harness(error("cannot empty a memory file"));
}

// What was written to the memory file fd.
std::string contents(int fd)
{
	off_t size = lseek(fd, 0, SEEK_END);
	if (size < 0)
		harness(error("cannot find the size of a memory file"));
	std::string s(size_t(size), '\0');
	if (pread(fd, s.data(), s.size(), 0) != ssize_t(s.size()))
		harness(error("cannot read a memory file"));
	return s;
}

// "line L of the program of case C", for the line of the expected output at which want and got
// first differ, and what each has there.
std::string first_difference(std::string_view want, std::string_view got)
{
	size_t i = 0;
	while (i < want.size() && i < got.size() && want[i] == got[i])
		i++;
	size_t start = want.rfind('\n', i == 0 ? 0 : i - 1);
	start = i == 0 || start == want.npos ? 0 : start + 1;
	size_t c = 1, line = 1;
	for (size_t j = 0; j < start; j++) {
		if (want[j] != '\n')
			continue;
		line++;
		if (j > 0 && want[j - 1] == '\n') { // the empty line after a program
			c++;
			line = 1;
		}
	}
	auto line_at = [&](std::string_view s) {
		if (start >= s.size())
			return std::string("the end of the output");
		size_t nl = s.find('\n', start);
		return "\"" + std::string(s.substr(start, nl == s.npos ? nl : nl - start)) + "\"" +
		       (nl == s.npos ? " without a line feed" : "");
	};
	return "standard output differs at line " + std::to_string(line) +
	       " of the program of case " + std::to_string(c) + ": want " + line_at(want) +
	       ", got " + line_at(got);
}

// Checks what a run printed and returned against what it must. how says how the input came.
void check(const Expected &e, const std::string &how, int status, int out, int err)
{
	std::string os = contents(out), es = contents(err);
	if (status != e.status || es != e.err)
		finding(how + "want status " + std::to_string(e.status) + " and \"" + e.err +
		        "\", got status " + std::to_string(status) + " and \"" + es + "\"");
	if (os != e.out)
		finding(how + first_difference(e.out, os));
}

// The second run reads the input from a SOCK_SEQPACKET socket, where a read returns at most one
// message, so each message boundary is a read boundary that stackgen must carry a number across.
//
// Message j, from 0, holds 1 + b % 64 bytes, b being byte j counted back from the input's last
// byte (there are no more messages than bytes); the last holds what is left. The bytes after
// the closing 0 are never interpreted, so the fuzzer can change them to move the boundaries
// alone. No message is empty: an empty one reads as the end of the input.
std::vector<size_t> message_sizes(std::string_view s)
{
	std::vector<size_t> sizes;
	for (size_t left = s.size(); left > 0; left -= sizes.back()) {
		auto b = static_cast<unsigned char>(s[s.size() - 1 - sizes.size()]);
		sizes.push_back(std::min(left, size_t(1 + b % 64)));
	}
	return sizes;
}

// The sizes, the first ones of many only, for a finding.
std::string joined(const std::vector<size_t> &sizes)
{
	std::string j;
	for (size_t i = 0; i < sizes.size() && i < 64; i++)
		j += (i == 0 ? "" : "+") + std::to_string(sizes[i]);
	if (sizes.size() > 64)
		j += "+... (" + std::to_string(sizes.size()) + " messages)";
	return j;
}

// The writer thread sends the messages with blocking sends while stackgen reads them, then shuts
// its end for writing: the end of the input. When stackgen stops early, its end is closed and
// the next send fails (EPIPE, without the signal) rather than blocking. After any other failed
// send the writer shuts its end all the same, so that stackgen does not wait for ever. One
// thread serves every run, as a thread a run costs more than the run under AddressSanitizer; it
// is never stopped nor freed, as libFuzzer may end the process at any time.
struct Writer {
	std::mutex m;
	std::condition_variable cv;
	bool busy = false; // a run is given and not yet done
	int fd = -1;
	std::string_view s;
	const std::vector<size_t> *sizes = nullptr;
	std::atomic<bool> reader_closed{false};
	std::string failure;
};

void write_messages(Writer &w)
{
	size_t at = 0;
	for (size_t k : *w.sizes) {
		ssize_t sent;
		do
			sent = send(w.fd, w.s.data() + at, k, MSG_NOSIGNAL);
		while (sent < 0 && errno == EINTR);
		if (sent < 0 && w.reader_closed)
			return;
		if (sent < 0)
			w.failure = error("send");
		else if (size_t(sent) != k)
			w.failure = "send took " + std::to_string(sent) + " of " +
			            std::to_string(k) + " bytes";
		if (!w.failure.empty())
			break;
		at += k;
	}
	if (shutdown(w.fd, SHUT_WR) != 0 && !w.reader_closed && w.failure.empty())
		w.failure = error("shutdown");
}

[[noreturn]] void serve(Writer *w)
{
	for (;;) {
		std::unique_lock<std::mutex> lock(w->m);
		w->cv.wait(lock, [w] { return w->busy; });
		lock.unlock();
		write_messages(*w);
		lock.lock();
		w->busy = false;
		w->cv.notify_all();
	}
}

Writer &writer()
{
	static Writer *w = [] {
		auto *made = new Writer;
		try {
			std::thread(serve, made).detach();
		} catch (const std::system_error &x) {
			harness(std::string("cannot start the writer thread: ") + x.what());
		}
		return made;
	}();
	return *w;
}

// Runs stackgen on s delivered as messages of the given sizes through a socket, its output and
// errors to the memory files out and err. Returns its status.
int through_socket(std::string_view s, const std::vector<size_t> &sizes, int out, int err)
{
	Writer &w = writer();
	int sv[2];
	if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv) != 0)
		harness(error("socketpair"));
	{
		std::lock_guard<std::mutex> lock(w.m);
		w.fd = sv[1];
		w.s = s;
		w.sizes = &sizes;
		w.reader_closed = false;
		w.failure.clear();
		w.busy = true;
	}
	w.cv.notify_all();
	int status = stackgen(sv[0], out, err);
	w.reader_closed = true;
	close(sv[0]);
	{
		std::unique_lock<std::mutex> lock(w.m);
		w.cv.wait(lock, [&w] { return !w.busy; });
	}
	close(sv[1]);
	if (!w.failure.empty())
		harness("the writer, in messages of " + joined(sizes) + ": " + w.failure);
	return status;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static const int in = memory_file("in"), out = memory_file("out"), err = memory_file("err");
	std::string_view text(reinterpret_cast<const char *>(data), size);
	Expected e = expect(text);

	for (int fd : {in, out, err})
		empty(fd);
	if (write(in, text.data(), text.size()) != ssize_t(text.size()) ||
	    lseek(in, 0, SEEK_SET) != 0)
		harness(error("cannot write the input to a memory file"));
	int status = stackgen(in, out, err);
	check(e, "", status, out, err);
	// A run that reaches the 0 leaves the input's offset just after it.
	off_t offset = lseek(in, 0, SEEK_CUR);
	if (status == 0 && offset != off_t(e.rest))
		finding("the input is left at " + std::to_string(offset) +
		        ", not just after the closing 0 at " + std::to_string(e.rest));
	// The text is as it must be; the model checks it by what it computes.
	std::string wrong = run_programs(e.out, e.cases);
	if (!wrong.empty())
		finding("on the machine, " + wrong);

	std::vector<size_t> sizes = message_sizes(text);
	empty(out);
	empty(err);
	status = through_socket(text, sizes, out, err);
	check(e, "in messages of " + joined(sizes) + ": ", status, out, err);
	return 0;
}
