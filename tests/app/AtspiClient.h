#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace vorlen::test {

// One object on the accessibility bus.
struct AtspiNode {
    QString service;
    QString path;
    bool isValid() const { return !service.isEmpty() && !path.isEmpty(); }
    friend bool operator==(const AtspiNode&, const AtspiNode&) = default;
};

// An event a reader hears, as it came over the bus.
struct AtspiEvent {
    QString type; // "object:state-changed:focused", "object:property-change:accessible-name", ...
    int detail1 = 0;
    AtspiNode source;
    // The source's name as the event came: what a reader, who asks at once,
    // speaks for a notification that shows. Kept for showing events only.
    QString name;
};

// A key press or release a keystroke listener was told of.
struct AtspiKeystroke {
    bool isPress = false;
    int keysym = 0;
    QString text;
    // The X server's modifier bits held as the key came: Shift 1, Control 4.
    quint32 modifiers = 0;
};

// Reads and drives programs the way a screen reader does: over the
// accessibility bus of the session, from the registry down. Calls block
// with a time-out, as a reader's do.
class AtspiClient final : public QObject {
    Q_OBJECT
public:
    // Role numbers (AT-SPI's) and state bits the tests look for.
    static constexpr quint32 roleCheckBox = 7;
    static constexpr quint32 roleLabel = 29;
    static constexpr quint32 rolePageTab = 37;
    static constexpr quint32 rolePageTabList = 38;
    static constexpr quint32 rolePushButton = 43;
    static constexpr quint32 roleRadioButton = 44;
    static constexpr quint32 roleSlider = 51;
    static constexpr quint32 roleText = 61;
    static constexpr quint32 roleComboBox = 11;
    static constexpr quint32 roleDialog = 16;

    static constexpr quint32 stateChecked = 4;
    static constexpr quint32 stateExpanded = 10;

    // The accessibility bus of the session (started on demand, as a reader
    // starts it); empty when the session has none to give.
    static QString busAddress();

    explicit AtspiClient(const QString& address);
    ~AtspiClient() override;

    // A reader on the session's accessibility bus. Null, with `whyNot` said,
    // when the session has no bus to give or it does not answer: the tests'
    // world is installed wherever they run, so that fails them.
    static std::unique_ptr<AtspiClient> connectToSession(QString* whyNot);

    bool isConnected() const { return m_bus.isConnected(); }
    // The applications the registry knows, waiting up to `milliseconds` for one named `name`.
    std::optional<AtspiNode> application(const QString& name, int milliseconds = 20000);

    QList<AtspiNode> children(const AtspiNode& node) const;
    QString name(const AtspiNode& node) const;
    QString description(const AtspiNode& node) const;
    quint32 role(const AtspiNode& node) const;
    bool hasState(const AtspiNode& node, quint32 state) const;
    // The first node at or below `from` (depth first) that `matches`.
    std::optional<AtspiNode> find(const AtspiNode& from, const std::function<bool(const AtspiNode&)>& matches,
        int depth = 16) const;
    std::optional<AtspiNode> find(const AtspiNode& from, quint32 role, const QString& name) const;

    QStringList actionNames(const AtspiNode& node) const;
    bool doAction(const AtspiNode& node, const QString& actionName) const;

    // The whole text of a text object; the text at an offset by AT-SPI's
    // boundary type (0 character, 1 word start, 3 sentence start, 5 line
    // start); nullopt when the call gets no answer in time.
    QString text(const AtspiNode& node) const;
    std::optional<QString> textAtOffset(const AtspiNode& node, int offset, quint32 boundary, int milliseconds) const;
    // Where a text object's caret stands.
    std::optional<int> caretOffset(const AtspiNode& node) const;

    std::optional<double> currentValue(const AtspiNode& node) const;

    // Tells the registry a reader listens to `eventType` ("object:",
    // "window:", ...), as a reader does on start; the program's bridge then
    // sends those events and hands its keys to keystroke listeners.
    void listenTo(const QString& eventType);
    const QList<AtspiEvent>& events() const { return m_events; }
    void clearEvents() { m_events.clear(); }

    // Registers a synchronous, pre-emptive keystroke listener for every key,
    // as a reader's. `consumes` says which presses and releases it keeps.
    bool listenToKeys(std::function<bool(const AtspiKeystroke&)> consumes);
    QList<AtspiKeystroke> keystrokes() const;
    // The listener answers each key this long after it came, as a busy reader does.
    void setAnswerDelay(int milliseconds);

private slots:
    void receiveEvent(const QDBusMessage& message);

private:
    QDBusMessage call(const AtspiNode& node, const QString& interface, const QString& method,
        const QVariantList& arguments = {}, int milliseconds = 5000) const;
    QVariant property(const AtspiNode& node, const QString& interface, const QString& name) const;

    QString m_connectionName;
    QDBusConnection m_bus;
    QList<AtspiEvent> m_events;
    QStringList m_listenedTo;
    class KeystrokeListener;
    std::unique_ptr<QThread> m_listenerThread;
    KeystrokeListener* m_listener = nullptr;
};

} // namespace vorlen::test
