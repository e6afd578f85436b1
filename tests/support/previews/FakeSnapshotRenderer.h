#pragma once

#include "previews/SnapshotRenderer.h"

#include <QList>

namespace vorlen::test {

// A renderer that renders nothing but says what it was asked.
class FakeSnapshotRenderer final : public SnapshotRenderer {
public:
    struct Call {
        QString kind; // "page" or "html"
        QUrl url;     // the page, or the base URL
        QString html;
    };

    QCoro::Task<std::optional<QImage>> snapshot(QUrl url) override
    {
        calls.append({ QStringLiteral("page"), url, {} });
        co_return pageImage;
    }
    QCoro::Task<std::optional<QImage>> snapshotHTML(QString html, std::optional<QUrl> baseURL) override
    {
        calls.append({ QStringLiteral("html"), baseURL.value_or(QUrl()), html });
        co_return htmlImage;
    }

    std::optional<QImage> pageImage;
    std::optional<QImage> htmlImage;
    QList<Call> calls;
};

} // namespace vorlen::test
