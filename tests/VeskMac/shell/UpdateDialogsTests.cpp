/*
 * Puts UpdateDialogs into each of its states and checks what the user would read, by looking at
 * the live widgets rather than at the object itself. A test calls one of the show methods,
 * updateBox then finds the box among the application's top-level windows, and shownTexts collects
 * its visible words. The expected title and sentence come from the message functions of
 * UpdateUserDriving, so the tests hold the box to those texts without repeating them.
 */
#include "VeskMac/shell/UpdateUserDriver.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace vesk {
namespace {

// Skips a box that exists but is hidden. The result is null when no such window is visible, or
// when the widget with that name is not a QMessageBox, so callers assert on it before using it.
QMessageBox* updateBox() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("updates.checkWindow") && widget->isVisible()) {
            return qobject_cast<QMessageBox*>(widget);
        }
    }
    return nullptr;
}

// The texts the box shows, in its labels, one per line.
std::string shownTexts(const QMessageBox& box) {
    QStringList texts;
    for (const QLabel* label : box.findChildren<QLabel*>()) {
        // A QMessageBox has labels besides its text, such as the one for its icon. With the hidden
        // and textless ones dropped, the result can be compared with the message exactly, and a
        // title repeated inside the box would fail that comparison.
        if (label->isVisible() && !label->text().isEmpty()) {
            texts.append(label->text());
        }
    }
    return texts.join(u'\n').toStdString();
}

// Each state's box says its title once, in the title bar, and its sentence whole; a short
// sentence keeps to one line, the box as wide as it needs.
TEST(UpdateDialogsTest, TheBoxSaysItsTitleOnceAndFitsItsSentence) {
    const AppVersion running{QStringLiteral("1.4"), QStringLiteral("57")};
    const AppVersion update{QStringLiteral("1.5"), QStringLiteral("60")};
    using Message = UpdateUserDriving::Message;
    struct Case {
        const char* name;
        std::function<void(UpdateDialogs&)> show;
        Message message;
        bool oneLine;
    };
    const Case cases[] = {
        {"unavailable", [](UpdateDialogs& d) { d.showUnavailable(); },
         UpdateUserDriving::unavailableMessage(), true},
        {"checking", [](UpdateDialogs& d) { d.showChecking(); }, UpdateUserDriving::checkingMessage(), true},
        {"up to date", [&](UpdateDialogs& d) { d.showUpToDate(running); },
         UpdateUserDriving::upToDateMessage(running), true},
        {"installing", [&](UpdateDialogs& d) { d.showInstalling(update); },
         UpdateUserDriving::installingMessage(update), true},
        {"ready", [&](UpdateDialogs& d) { d.showReady(update); }, UpdateUserDriving::readyMessage(update),
         false},
        {"failure",
         [](UpdateDialogs& d) { d.showFailure(QStringLiteral("The update's signature is wrong.")); },
         UpdateUserDriving::failureMessage(QStringLiteral("The update's signature is wrong.")), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateDialogs dialogs;
        c.show(dialogs);
        QMessageBox* box = updateBox();
        ASSERT_NE(box, nullptr);
        // Sizes are read from the labels below, and they are not settled until the window has been
        // laid out and shown.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
        EXPECT_EQ(box->windowTitle().toStdString(), c.message.title.toStdString());
        EXPECT_EQ(shownTexts(*box), c.message.text.toStdString());
        if (!c.oneLine) {
            continue;
        }
        const auto labels = box->findChildren<QLabel*>();
        const auto sentence = std::find_if(labels.begin(), labels.end(), [&](const QLabel* label) {
            return label->text() == c.message.text;
        });
        ASSERT_NE(sentence, labels.end());
        const QFontMetrics metrics = (*sentence)->fontMetrics();
        // One line means two things: the label is at least as wide as the unwrapped sentence, and
        // it is lower than two lines. With a line spacing of 16, a height of 31 passes and 32
        // fails.
        EXPECT_GE((*sentence)->contentsRect().width(), metrics.horizontalAdvance(c.message.text));
        EXPECT_LT((*sentence)->height(), 2 * metrics.lineSpacing());
    }
}

// The same box goes from state to state with the new state's words only.
TEST(UpdateDialogsTest, OneBoxFollowsTheCheck) {
    UpdateDialogs dialogs;
    dialogs.showChecking();
    QMessageBox* box = updateBox();
    ASSERT_NE(box, nullptr);
    const AppVersion running{QStringLiteral("1.4"), QStringLiteral("57")};
    dialogs.showUpToDate(running);
    EXPECT_EQ(updateBox(), box);
    EXPECT_EQ(box->windowTitle().toStdString(),
              UpdateUserDriving::upToDateMessage(running).title.toStdString());
    EXPECT_EQ(shownTexts(*box), UpdateUserDriving::upToDateMessage(running).text.toStdString());
}

} // namespace
} // namespace vesk
