/*
 * Defines a stateless function that returns NameRules::Posix whatever the circumstances.
 */
#include "formats/path_names.h"

namespace fmt {
NameRules nativeNameRules() { return NameRules::Posix; }
}  // namespace fmt
