#pragma once

#include "platform/PanelKeys.h"

namespace vorlen::test {

// Keys the test presses for a panel: press() announces one while they are held.
class FakePanelKeys final : public PanelKeys {
public:
    bool hold(const QList<QKeyCombination>& keys) override
    {
        m_keys = keys;
        return true;
    }
    void release() override { m_keys.clear(); }
    bool isHeld() const override { return !m_keys.isEmpty(); }
    const QList<QKeyCombination>& heldKeys() const { return m_keys; }

    void press(QKeyCombination key, bool autoRepeat = false)
    {
        if (isHeld())
            emit keyPressed(key, autoRepeat);
    }

private:
    QList<QKeyCombination> m_keys;
};

} // namespace vorlen::test
