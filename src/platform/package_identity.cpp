/*
 * Answers with a constant; it queries nothing and cannot fail.
 */
#include "platform/package_identity.hpp"

namespace norvel {

bool is_packaged_app() { return false; }

}  // namespace norvel
