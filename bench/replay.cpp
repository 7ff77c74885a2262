// replay: the floor under stackgen's running time, which makes stackgen's write calls, with the
// same bytes, and nothing else. Standard input is the pieces that bench.py recorded from a run,
// each a 4-byte length in host order and that many bytes; each goes out in one write(2).
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

int main()
{
	struct stat st;
	if (fstat(0, &st) != 0 || st.st_size == 0)
		return 1;
	size_t size = size_t(st.st_size);
	void *map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, 0, 0);
	if (map == MAP_FAILED)
		return 1;
	const char *p = static_cast<const char *>(map);
	for (size_t at = 0; at + 4 <= size;) {
		uint32_t len;
		std::memcpy(&len, p + at, 4);
		at += 4;
		if (write(1, p + at, len) != ssize_t(len)) {
			std::perror("replay: write");
			return 1;
		}
		at += len;
	}
	return 0;
}
