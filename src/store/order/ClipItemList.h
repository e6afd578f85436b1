#pragma once

#include <QList>

#include <memory>

namespace vorlen {

class ClipItem;

// A live clip record. The model context owns every record object (one per
// row); the store and its callers hold them by this handle. Code that acts on
// a clip while the store may republish its list keeps a handle of its own:
// a reference into the published list dangles once the list is replaced.
using ClipItemPtr = std::shared_ptr<ClipItem>;
using ClipItemList = QList<ClipItemPtr>;

} // namespace vorlen
