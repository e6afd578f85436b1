#pragma once

#include "platform/Cancellation.h"
#include "platform/LanguageModel.h"
#include "ui/look/SystemColors.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace vorlen {

class UserPreferences;

// What the AI page says of the local model server: the address and the model
// the actions ask for, and whether the server answers with that model. A look
// is taken when the page asks (on showing it, and "Check Now"), one at a
// time; a look under way is given up when this goes.
class ModelServerStatus final : public QObject {
    Q_OBJECT
public:
    // The badge beside the address.
    struct Badge {
        QString title;
        QString symbolName;
        SystemColor color = SystemColor::secondaryLabel;

        friend bool operator==(const Badge&, const Badge&) = default;
    };

    // Without a model (a desktop without one) a look finds nothing to ask.
    ModelServerStatus(std::shared_ptr<LanguageModel> model, const UserPreferences& preferences, QObject* parent = nullptr);
    ~ModelServerStatus() override;

    void check();
    bool isChecking() const { return m_isChecking; }
    // None before the first look has answered.
    std::optional<LanguageModelAvailability> availability() const { return m_availability; }

    QString serverText() const;
    QString modelText() const;
    Badge badge() const;
    // What to do about it; empty while the server is ready or unknown.
    QString explanation() const;

    static Badge badge(std::optional<LanguageModelAvailability> availability, bool isChecking);
    static QString explanation(std::optional<LanguageModelAvailability> availability);

signals:
    void changed();

private:
    friend struct ModelServerLook;
    void finish(LanguageModelAvailability availability);

    std::shared_ptr<LanguageModel> m_model;
    const UserPreferences& m_preferences;
    Cancellation m_cancellation;
    bool m_isChecking = false;
    std::optional<LanguageModelAvailability> m_availability;
};

} // namespace vorlen
