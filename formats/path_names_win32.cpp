/*
 * Makes the overloads without a rules argument use Windows rules.
 */
#include "formats/path_names.h"

namespace formats {
NameRules nativeNameRules() { return NameRules::Windows; }
}  // namespace formats
