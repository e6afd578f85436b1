/*
 * Asks the language model whether its configured server can be used and turns the answer into a
 * badge and an explanation. check starts a coroutine and does not wait for it; finish later stores
 * the answer. Both announce the new state through changed, after which a listener can read the
 * texts again. The texts depend on two shared fields, the checking flag and the last answer.
 */
#include "settings/ModelServerStatus.h"

#include "model/UserPreferences.h"

#include <QPointer>

namespace vorlen {

// One look at the server; it tells the status only while the status is there.
struct ModelServerLook {
    // The parameters are taken by value because the coroutine can outlive the call that started
    // it; the shared pointer keeps the model alive across the wait.
    static QCoro::Task<> run(QPointer<ModelServerStatus> status, std::shared_ptr<LanguageModel> model,
        LanguageModelEndpoint endpoint, Cancellation cancellation)
    {
        const LanguageModelAvailability availability = co_await model->availability(endpoint, cancellation);
        // The status may have been destroyed during the wait, in which case the QPointer is null.
        if (status && !cancellation.isCancelled())
            status->finish(availability);
    }
};

ModelServerStatus::ModelServerStatus(std::shared_ptr<LanguageModel> model, const UserPreferences& preferences,
    QObject* parent)
    : QObject(parent)
    , m_model(std::move(model))
    , m_preferences(preferences)
{
}

ModelServerStatus::~ModelServerStatus()
{
    // The QPointer is cleared only later, in QObject's destructor. Until then the cancellation
    // check is what keeps a resumed look from calling finish on an object being destroyed.
    m_cancellation.cancel();
}

void ModelServerStatus::check()
{
    // Without a model the answer is given at once: changed is emitted before check returns.
    if (!m_model) {
        finish(LanguageModelAvailability::unavailable);
        return;
    }
    // A call during a running look is dropped, not queued, so an endpoint changed meanwhile is
    // asked about only at the next check.
    if (m_isChecking)
        return;
    // Must be set before the look starts: if the answer comes without a wait, finish runs inside
    // this call, and setting the flag afterwards would leave it on for good.
    m_isChecking = true;
    emit changed();
    ModelServerLook::run(QPointer<ModelServerStatus>(this), m_model, m_preferences.aiModelEndpoint(), m_cancellation);
}

void ModelServerStatus::finish(LanguageModelAvailability availability)
{
    // Cleared before the signal, so listeners see the result and may start another check.
    m_isChecking = false;
    m_availability = availability;
    emit changed();
}

QString ModelServerStatus::serverText() const
{
    // toDisplayString also leaves out a password contained in the URL.
    return m_preferences.aiModelEndpoint().serverURL.toDisplayString(QUrl::StripTrailingSlash);
}

QString ModelServerStatus::modelText() const
{
    return m_preferences.aiModelEndpoint().modelName;
}

ModelServerStatus::Badge ModelServerStatus::badge() const
{
    return badge(m_availability, m_isChecking);
}

QString ModelServerStatus::explanation() const
{
    // The previous answer is kept during a new look, so its explanation is held back until the
    // look ends.
    return m_isChecking ? QString() : explanation(m_availability);
}

ModelServerStatus::Badge ModelServerStatus::badge(std::optional<LanguageModelAvailability> availability, bool isChecking)
{
    const QString problem = QStringLiteral("exclamationmark.circle.fill");
    // A status never checked looks the same as one being checked.
    if (isChecking || !availability)
        return { QStringLiteral("Checking…"), QStringLiteral("arrow.triangle.2.circlepath"), SystemColor::secondaryLabel };
    switch (*availability) {
    case LanguageModelAvailability::available:
        return { QStringLiteral("Ready"), QStringLiteral("checkmark.circle.fill"), SystemColor::green };
    case LanguageModelAvailability::notEligible:
        return { QStringLiteral("Not on this computer"), problem, SystemColor::red };
    case LanguageModelAvailability::notTurnedOn:
        return { QStringLiteral("Not running"), problem, SystemColor::orange };
    case LanguageModelAvailability::modelNotInstalled:
        return { QStringLiteral("Model missing"), problem, SystemColor::orange };
    case LanguageModelAvailability::modelLoading:
        return { QStringLiteral("Loading"), problem, SystemColor::orange };
    // Leaves the switch for the shared fallback below, which also covers a value that matches no
    // case.
    case LanguageModelAvailability::unavailable:
        break;
    }
    return { QStringLiteral("No answer"), problem, SystemColor::orange };
}

QString ModelServerStatus::explanation(std::optional<LanguageModelAvailability> availability)
{
    if (!availability)
        return {};
    switch (*availability) {
    case LanguageModelAvailability::available:
        // Empty as for a missing answer: a usable server needs no advice.
        return {};
    case LanguageModelAvailability::notEligible:
        return QStringLiteral("Only a server on this computer is used, so clipboard content never leaves it.");
    case LanguageModelAvailability::notTurnedOn:
        return QStringLiteral("Nothing answers at this address. Start the model server, then check again.");
    case LanguageModelAvailability::modelNotInstalled:
        return QStringLiteral("The server answers but does not have this model. Download it with the server, then check again.");
    case LanguageModelAvailability::modelLoading:
        return QStringLiteral("The server is still loading. Check again in a moment.");
    case LanguageModelAvailability::unavailable:
        break;
    }
    return QStringLiteral("The server at this address gave an answer Vorlen cannot use.");
}

} // namespace vorlen
