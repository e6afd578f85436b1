#include "ai/IntelligenceInputs.h"

namespace vorlen {

QCoro::Task<QString> IntelligenceInputs::build(IntelligenceInputSource, ClipItemPtr clip)
{
    co_return m_store.plainText(*clip);
}

} // namespace vorlen
