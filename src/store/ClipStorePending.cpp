#include "store/ClipStore.h"

// Launch steps whose full versions are still to come; each is removed from
// here when it is implemented in its own file.

namespace vorlen {

} // namespace vorlen
