#include "store/PublishedClips.h"

namespace vorlen {

PublishedClips::PublishedClips(QObject* parent)
    : QObject(parent)
{
}

} // namespace vorlen
