#pragma once

namespace vorlen {

// The state of a card's preview image: drawn (`ready`), still being made
// (`loading`), or known not to exist (`unavailable`).
enum class ClipPreviewState { ready, loading, unavailable };

} // namespace vorlen
