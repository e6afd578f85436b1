#pragma once

#include "settings/SettingsBinding.h"
#include "ui/look/SystemColors.h"
#include "ui/look/SystemFont.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QVBoxLayout;

namespace vorlen {

class GlobalShortcuts;
class ShortcutRecorder;
class TamrixSwitch;

// Text drawn with the system font at a design size: one line (elided) or
// wrapped onto as many lines as it needs, never cut off.
class SettingsText final : public QWidget {
    Q_OBJECT
public:
    SettingsText(const QString& text, SystemFont font, bool wraps, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return m_text; }
    // The colour: a system colour at an opacity (follows the scheme), or a fixed one.
    void setColor(SystemColor color, double opacity = 1);
    void setFixedColor(const QColor& color);
    void setAlignment(Qt::Alignment alignment);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_wraps; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor currentColor() const;

    QString m_text;
    SystemFont m_font;
    bool m_wraps;
    SystemColor m_color = SystemColor::label;
    double m_opacity = 1;
    std::optional<QColor> m_fixedColor;
    Qt::Alignment m_alignment = Qt::AlignLeft;
};

// The rounded-square symbol badge (or the AI badge) at a side length.
class SettingsSymbolBadge final : public QWidget {
    Q_OBJECT
public:
    enum class Style { standard, intelligence };
    SettingsSymbolBadge(const QString& symbolName, double size, QWidget* parent = nullptr);

    void setActive(bool active);
    void setAccentColor(std::optional<QColor> color);
    void setStyle(Style style);
    const std::optional<QColor>& accentColor() const { return m_accentColor; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbolName;
    double m_size;
    bool m_isActive = false;
    std::optional<QColor> m_accentColor;
    Style m_style = Style::standard;
};

// The scrolling page of one pane: its sections in a column, the pane's accent
// handed down to them. Title and subtitle are what a screen reader announces;
// nothing draws them.
class SettingsPage final : public QScrollArea {
    Q_OBJECT
public:
    SettingsPage(const QString& symbolName, const QString& title, const QString& subtitle,
        std::optional<QColor> accentColor, QWidget* parent = nullptr);

    void addContent(QWidget* content);
    QWidget* body() const { return m_body; }
    static std::optional<QColor> accentColorAbove(const QWidget& widget);

private:
    QWidget* m_body;
    QVBoxLayout* m_layout;
};

// A titled card of rows: a symbol badge in the page's accent and a title
// above a translucent rounded card.
class SettingsGlassSection final : public QWidget {
    Q_OBJECT
public:
    SettingsGlassSection(const QString& title, const QString& symbolName, QWidget* parent = nullptr);

    void addRow(QWidget* row);
    void addDivider();
    QVBoxLayout& cardLayout() const { return *m_cardLayout; }
    SettingsSymbolBadge& badge() const { return *m_badge; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QRectF cardRect() const;

    SettingsSymbolBadge* m_badge;
    QWidget* m_card;
    QVBoxLayout* m_cardLayout;
};

// Title and wrapping detail on the left, the control in a 214-point column on
// the right; at least 48 points high.
class SettingsRow : public QWidget {
    Q_OBJECT
public:
    SettingsRow(const QString& title, const QString& detail, QWidget* trailing, QWidget* parent = nullptr);

    static constexpr double trailingWidth = 214;
    static constexpr double minimumHeight = 48;

    void setDetail(const QString& detail);
    QString detail() const;
    QString title() const;
    QWidget* trailing() const { return m_trailing; }

private:
    SettingsText* m_title;
    SettingsText* m_detail;
    QWidget* m_trailing;
};

class SettingsToggleRow final : public SettingsRow {
    Q_OBJECT
public:
    SettingsToggleRow(const QString& title, const QString& detail, SettingsBinding<bool> binding,
        QWidget* parent = nullptr);

    TamrixSwitch& toggle() const { return *m_switch; }
    // Reads the bound value again.
    void refresh();

private:
    TamrixSwitch* m_switch;
};

class SettingsShortcutRow final : public SettingsRow {
    Q_OBJECT
public:
    SettingsShortcutRow(const QString& title, const QString& detail, GlobalShortcuts& shortcuts, const QString& name,
        QWidget* parent = nullptr);
    ShortcutRecorder& recorder() const { return *m_recorder; }

private:
    ShortcutRecorder* m_recorder;
};

// A large badge beside a title and detail: an explanation, not a control.
class SettingsInfoRow final : public QWidget {
    Q_OBJECT
public:
    enum class IconStyle { standard, appleIntelligence };
    SettingsInfoRow(const QString& symbolName, IconStyle iconStyle, const QString& title, const QString& detail,
        QWidget* parent = nullptr);
};

// A capsule with text: a permission state in its colour, or a value.
class SettingsBadge final : public QWidget {
    Q_OBJECT
public:
    enum class Kind { permission, value };
    // A permission badge: the symbol and title in `color`, taken in the
    // badge's own colour scheme whenever it paints.
    SettingsBadge(const QString& title, const QString& symbolName, SystemColor color, QWidget* parent = nullptr);
    // A value badge in the primary colour with tabular digits.
    explicit SettingsBadge(const QString& text, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return m_text; }
    void setPermission(const QString& title, const QString& symbolName, SystemColor color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SystemFont font() const;

    Kind m_kind;
    QString m_text;
    QString m_symbolName;
    SystemColor m_color = SystemColor::secondaryLabel;
};

class SettingsDivider final : public QWidget {
    Q_OBJECT
public:
    explicit SettingsDivider(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A one-line result or error under the rows, in 12 pt medium, wrapping.
SettingsText* makeSettingsStatusText(const QString& text, QWidget* parent = nullptr);

} // namespace vorlen
