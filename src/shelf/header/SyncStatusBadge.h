#pragma once

#include "shelf/header/SyncStatusAppearance.h"

#include <QAbstractButton>

namespace vorlen {

// The header's sync badge: a cloud in a round face with a small coloured dot
// at its top-trailing corner telling the phase. A plain button; its owner
// toggles the details popover on click.
class SyncStatusBadge final : public QAbstractButton {
    Q_OBJECT
public:
    explicit SyncStatusBadge(QWidget* parent = nullptr);

    void setAppearance(const SyncStatusAppearance& appearance);
    const SyncStatusAppearance& appearance() const { return m_appearance; }

    // The face is 32 points; the dot reaches 1.5 points past its top and trailing edges.
    static constexpr double dotOverhang = 1.5;
    static constexpr double dotSide = 13;
    static QRectF faceFrame() { return { 0, dotOverhang, 32, 32 }; }
    static QRectF dotFrame() { return { 32 + dotOverhang - dotSide, 0, dotSide, dotSide }; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    SyncStatusAppearance m_appearance;
};

// The content of the details popover: the phase's headline and sentence,
// the five rows of figures and the closing note, 292 points wide.
class SyncDetailsView final : public QWidget {
    Q_OBJECT
public:
    explicit SyncDetailsView(QWidget* parent = nullptr);

    void setContent(const SyncStatusAppearance& appearance, const QList<SyncStatusRow>& rows);
    const QList<SyncStatusRow>& rows() const { return m_rows; }

    static constexpr double width = 292;
    static constexpr double padding = 14;
    static constexpr double spacing = 12;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    double designHeight() const;
    double headerHeight() const;
    double footnoteHeight() const;

    SyncStatusAppearance m_appearance;
    QList<SyncStatusRow> m_rows;
};

} // namespace vorlen
