// The program's own painted controls reached from the keyboard: Tab moves through them in
// order, a click does not take focus, and a focused control paints differently.

#include "VeskMac/onboarding/OnboardingComponents.h"
#include "VeskMac/shell/SettingsRows.h"
#include "VeskMac/shell/VeskStyles.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace vesk {
namespace {

struct Control {
    const char* name;
    std::function<QAbstractButton*()> make;
};

TEST(KeyboardFocusTest, TabReachesEachControlAndItsRingShows) {
    const Control controls[] = {
        {"primary button", [] { return new VeskPrimaryButton(QStringLiteral("Continue")); }},
        {"secondary button", [] { return new VeskSecondaryButton(QStringLiteral("Open")); }},
        {"quiet button", [] { return new OnboardingQuietButton(QStringLiteral("Maybe later")); }},
        {"settings tab", [] { return new SettingsTabButton(SettingsTab::general, false, [] {}); }},
        {"selected settings tab", [] { return new SettingsTabButton(SettingsTab::account, true, [] {}); }},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        QAbstractButton* first = c.make();
        QAbstractButton* second = c.make();
        layout->addWidget(first);
        layout->addWidget(second);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // An activated window hands focus to its first control; start from none.
        if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();

        EXPECT_TRUE(first->focusPolicy() & Qt::TabFocus);
        EXPECT_FALSE(first->focusPolicy() & Qt::ClickFocus);
        const QImage unfocused = first->grab().toImage();
        // A click presses the control without taking focus.
        QTest::mouseClick(first, Qt::LeftButton);
        EXPECT_FALSE(first->hasFocus());

        first->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(first->hasFocus());
        EXPECT_NE(first->grab().toImage(), unfocused);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(second->hasFocus());
        EXPECT_EQ(first->grab().toImage(), unfocused);
    }
}

} // namespace
} // namespace vesk
