#pragma once

namespace vorlen {

// Hands the pages of freed blocks back to the system. The allocator keeps
// them for the process otherwise, so a pass that built large lists once (a
// look over the whole history, a showing of the shelf) would hold its peak for
// the rest of a run that lasts weeks. Costs a walk over the heap: call it once
// such a pass ends, never per copy or per frame.
void returnFreedMemory();

} // namespace vorlen
