// A recorded combination in the words GNOME's keybindings take.
#include "platform/linux/GnomeShellBridge.h"
#include "support/NamedCase.h"

#include <gtest/gtest.h>

namespace vorlen {
namespace {

struct AcceleratorCase {
    const char* name;
    QKeyCombination combination;
    QString accelerator;
};

class GnomeAccelerators : public ::testing::TestWithParam<AcceleratorCase> { };

TEST_P(GnomeAccelerators, NameTheKeysAsGnomeDoes)
{
    EXPECT_EQ(gnomeAccelerator(GetParam().combination), GetParam().accelerator);
}

INSTANTIATE_TEST_SUITE_P(Cases, GnomeAccelerators,
    ::testing::Values(
        // Qt's Meta is the Super key; letters are lower case whatever Shift says.
        AcceleratorCase { "allModifiers", QKeyCombination(Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier, Qt::Key_L),
            QStringLiteral("<Shift><Control><Alt><Super>l") },
        AcceleratorCase { "digit", QKeyCombination(Qt::ControlModifier, Qt::Key_1), QStringLiteral("<Control>1") },
        AcceleratorCase { "functionKey", QKeyCombination(Qt::NoModifier, Qt::Key_F9), QStringLiteral("F9") },
        AcceleratorCase { "namedKey", QKeyCombination(Qt::MetaModifier, Qt::Key_Space), QStringLiteral("<Super>space") },
        AcceleratorCase { "punctuation", QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Period),
            QStringLiteral("<Shift><Control>period") },
        // A key GNOME has no name for here binds nothing rather than a wrong key.
        AcceleratorCase { "unnamedKey", QKeyCombination(Qt::ControlModifier, Qt::Key_MediaPlay), QString() }),
    test::caseName);

} // namespace
} // namespace vorlen
