/*
 * Lets the application state run without opening a window: the shelf, paste helper and onboarding
 * controllers become plain fields that tests read. Tests also write them, for example setting
 * visible to start with an open shelf without adding to showCount.
 */
#pragma once

#include "onboarding/OnboardingWindowControlling.h"
#include "panels/PasteHelperPanelControlling.h"
#include "panels/ShelfPanelControlling.h"

#include <QStringList>

#include <optional>

namespace vorlen::test {

// Window controllers that only record what the application state asked of them.
class RecordingShelfPanel final : public ShelfPanelControlling {
public:
    bool visible = false;
    int showCount = 0;
    int hideCount = 0;
    std::optional<double> lastShowHeight;
    std::optional<ShelfAnimationStyle> lastStyle;
    QList<double> heightUpdates;
    // Reported only while the shelf is visible, so a screen set here can stay in place across a
    // hide.
    std::optional<QRect> screen;

    bool isVisible() const override { return visible; }
    std::optional<QRect> shownScreen() const override { return visible ? screen : std::nullopt; }
    // The view maker is left untouched, so showing the shelf builds no view.
    void show(ShelfAnimationStyle style, bool, bool, double height, ShelfViewMaking&) override
    {
        ++showCount;
        visible = true;
        lastStyle = style;
        lastShowHeight = height;
    }
    void hide(ShelfAnimationStyle style) override
    {
        ++hideCount;
        visible = false;
        // Shared with show, so it holds the style of whichever call came last.
        lastStyle = style;
    }
    void updateHeight(double height) override { heightUpdates.append(height); }
    void releaseHiddenRootView() override
    {
        // Counts only requests made while hidden; one made while the shelf is showing leaves the
        // count as it was.
        if (!visible)
            ++rootViewReleases;
    }
    int rootViewReleases = 0;
};

class RecordingPasteHelperPanel final : public PasteHelperPanelControlling {
public:
    bool visible = false;
    bool isVisible() const override { return visible; }
    void show(const ClipItemList&, PasteHelperViewMaking&, QPointF) override { visible = true; }
    void hide() override { visible = false; }
};

class RecordingOnboardingWindow final : public OnboardingWindowControlling {
public:
    bool open = false;
    int showCount = 0;
    int closeCount = 0;
    void show(OnboardingHosting&) override
    {
        ++showCount;
        open = true;
    }
    void close() override
    {
        ++closeCount;
        open = false;
    }
};

} // namespace vorlen::test
