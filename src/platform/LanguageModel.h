#pragma once

#include "platform/Cancellation.h"
#include "platform/Error.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

namespace vorlen {

// Where the local model server listens and which of its models answers.
struct LanguageModelEndpoint {
    QUrl serverURL;
    QString modelName;
};

// Whether the model can answer now, and if not, why.
enum class LanguageModelAvailability {
    available,
    // The address is not on this computer: nothing is sent there.
    notEligible,
    // Nothing answers at the address.
    notTurnedOn,
    // The server runs but does not have the model.
    modelNotInstalled,
    // The server is still loading (it answers 503).
    modelLoading,
    // Any other failure.
    unavailable,
};

// One exchange with a fresh session: no conversation is carried over.
struct LanguageModelRequest {
    QString instructions;
    QString prompt;
    double temperature = 0;
};

// The on-device language model. Both calls are asynchronous and run on the
// main thread's event loop; a cancelled call ends promptly. The object must
// outlive its calls: callers hold it by a shared pointer while they wait.
class LanguageModel {
public:
    static inline const QString errorDomain = QStringLiteral("LanguageModelError");

    virtual ~LanguageModel() = default;

    virtual QCoro::Task<LanguageModelAvailability> availability(LanguageModelEndpoint endpoint,
        Cancellation cancellation) = 0;
    // The complete answer. A failure carries the model's own error text when
    // it sent one; the code is "cancelled" for a cancelled call.
    virtual QCoro::Task<Expected<QString>> respond(LanguageModelEndpoint endpoint, LanguageModelRequest request,
        Cancellation cancellation) = 0;
};

} // namespace vorlen
