/*
 * Holds one open-or-closed flag and signals only when it flips.
 */
#include "shelf/core/SyncDetailsShowing.h"

namespace vorlen {

void SyncDetailsShowing::setShown(bool shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    emit shownChanged();
}

} // namespace vorlen
