#include <iostream>

#include "stackgen.h"

int main()
{
	// The streams do all the input and output, so they need not keep in step with stdio.
	std::ios::sync_with_stdio(false);
	return stackgen(std::cin, std::cout, std::cerr);
}
