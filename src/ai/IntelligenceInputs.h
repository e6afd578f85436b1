#pragma once

#include "ai/IntelligenceAction.h"
#include "store/ClipStore.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace vorlen {

// Builds the text an action works on from its clip, by the action's input
// source. What is read from the clip and the store is read at once, on the
// main thread, when the action starts; work that takes time (decoding a
// document, recognising text) may finish later off the main thread, so the
// caller awaits the text. The clip's plain text stands in for every source
// until documents, images, links and colours have readers of their own.
class IntelligenceInputs final {
public:
    explicit IntelligenceInputs(ClipStore& store)
        : m_store(store)
    {
    }

    QCoro::Task<QString> build(IntelligenceInputSource source, ClipItemPtr clip);

private:
    ClipStore& m_store;
};

} // namespace vorlen
