#include "formats/path_names.h"

namespace fmt {
NameRules nativeNameRules() { return NameRules::Windows; }
}  // namespace fmt
