#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

namespace vorlen::test {

// Takes the place of the desktop's handler of one URL scheme while it lives,
// so that a test sees what a view asked the desktop to open (a file, a geo:
// place) without anything being opened.
class UrlOpenRecorder final : public QObject {
    Q_OBJECT
public:
    explicit UrlOpenRecorder(QString scheme);
    ~UrlOpenRecorder() override;

    const QList<QUrl>& opened() const { return m_opened; }

public slots:
    void open(const QUrl& url) { m_opened.append(url); }

private:
    QString m_scheme;
    QList<QUrl> m_opened;
};

} // namespace vorlen::test
