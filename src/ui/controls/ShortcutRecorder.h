#pragma once

#include "platform/GlobalShortcuts.h"

#include <QPointer>
#include <QWidget>

namespace vorlen {

// The control the settings and onboarding rows use to record a shortcut: click
// it and type a combination. Escape gives up, Backspace or Delete clears the
// shortcut. A combination needs Ctrl, Alt or Super (a function key may stand
// alone), so plain typing never becomes a system-wide shortcut. While it
// records, the program's own grabs are lifted so their keys reach it.
class ShortcutRecorder final : public QWidget {
    Q_OBJECT
public:
    ShortcutRecorder(GlobalShortcuts& shortcuts, QString name, QWidget* parent = nullptr);
    ~ShortcutRecorder() override;

    const QString& name() const { return m_name; }
    bool isRecording() const { return m_recording; }
    // What the control shows now.
    QString displayedText() const;
    // Why the recorded combination does not work, if it does not.
    const QString& problem() const { return m_problem; }

    void startRecording();
    void stopRecording();

    QSize sizeHint() const override;

signals:
    void recordingChanged(bool recording);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void record(std::optional<QKeyCombination> combination);
    void refreshProblem();

    QPointer<GlobalShortcuts> m_shortcuts;
    QString m_name;
    bool m_recording = false;
    Qt::KeyboardModifiers m_heldModifiers;
    QString m_problem;
};

} // namespace vorlen
