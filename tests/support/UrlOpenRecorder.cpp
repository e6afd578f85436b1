/*
 * Registers the recorder as the QDesktopServices handler for one scheme, and unregisters it when
 * it goes.
 */
#include "support/UrlOpenRecorder.h"

#include <QDesktopServices>

namespace vorlen::test {

UrlOpenRecorder::UrlOpenRecorder(QString scheme)
    : m_scheme(std::move(scheme))
{
    QDesktopServices::setUrlHandler(m_scheme, this, "open");
}

UrlOpenRecorder::~UrlOpenRecorder()
{
    QDesktopServices::unsetUrlHandler(m_scheme);
}

} // namespace vorlen::test
