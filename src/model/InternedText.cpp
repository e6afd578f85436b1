#include "model/InternedText.h"

#include <QHash>
#include <QMutex>

#include <memory>

namespace vorlen {

const QString& InternedText::intern(const QString& text)
{
    // A thread's last answer, asked again for the same string data (the
    // launch's reads hand neighbouring rows one shared string), needs no lock.
    thread_local const QString* last = nullptr;
    if (last && last->constData() == text.constData() && last->size() == text.size())
        return *last;
    static QMutex mutex;
    // Never freed: records of the run point into it until its very end.
    static auto* copies = new QHash<QString, std::shared_ptr<const QString>>();
    QMutexLocker locked(&mutex);
    auto found = copies->constFind(text);
    if (found == copies->cend())
        found = copies->insert(text, std::make_shared<const QString>(text));
    last = found->get();
    return *last;
}

} // namespace vorlen
