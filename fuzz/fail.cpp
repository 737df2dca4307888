/*
 * Prints the message by its length, since a view may lack a terminator, then aborts.
 */
#include "fuzz_target.hpp"

#include <cstdio>
#include <cstdlib>

namespace norvel::fuzz {

void fail(std::string_view what) {
    std::fprintf(stderr, "invariant broken: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

}  // namespace norvel::fuzz
