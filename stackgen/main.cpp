#include <unistd.h>

#include <iostream>

#include "stackgen.h"

int main()
{
	// The streams do all the input and output, so they need not keep in step with stdio; and
	// the driver flushes each program itself, so the input need not be tied to the output.
	std::ios::sync_with_stdio(false);
	std::cin.tie(nullptr);
	int status = stackgen(std::cin, std::cout, std::cerr);
	// As stdio does at exit: what was read past the closing 0 goes back to a seekable input,
	// a file that the next reader shares, by moving its offset to just after the 0. The byte
	// after the 0 is in the buffer unless the input ended there. A pipe or terminal cannot
	// take anything back, and the failed seek is of no matter.
	if (status == 0 && !std::cin.eof())
		lseek(0, -off_t(std::cin.rdbuf()->in_avail()), SEEK_CUR);
	return status;
}
