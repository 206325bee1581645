#pragma once
// Views read their colours as they are built; a light/dark switch while they are open must
// reach them. Each case builds a view under a light application palette, checks one colour,
// switches the palette to dark and checks it again.

#include "VeskMac/shell/VeskPalette.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <span>

namespace vesk::test {

struct ViewColourCase {
    const char* name;
    std::function<std::unique_ptr<QWidget>()> build;
    std::function<QColor(QWidget*)> probe;
    const DynamicColor& expected;
};

inline QPalette appearancePalette(const QColor& window, const QColor& text) {
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    return palette;
}

inline void expectColoursFollowASwitchFromLightToDark(std::span<const ViewColourCase> cases) {
    const QPalette original = QApplication::palette();
    for (const ViewColourCase& c : cases) {
        SCOPED_TRACE(c.name);
        QApplication::setPalette(appearancePalette(QColor(0xF0, 0xF0, 0xF0), Qt::black));
        const std::unique_ptr<QWidget> view = c.build();
        EXPECT_EQ(c.probe(view.get()), c.expected.light());
        QApplication::setPalette(appearancePalette(QColor(0x20, 0x20, 0x20), Qt::white));
        QCoreApplication::processEvents();
        EXPECT_EQ(c.probe(view.get()), c.expected.dark());
    }
    QApplication::setPalette(original);
}

inline QLabel* labelWithText(QWidget* view, const QString& text) {
    for (QLabel* label : view->findChildren<QLabel*>()) {
        if (label->text() == text)
            return label;
    }
    return nullptr;
}

inline QColor textColourOf(QWidget* view, const QString& text) {
    QLabel* label = labelWithText(view, text);
    return label ? label->palette().color(QPalette::WindowText) : QColor();
}

} // namespace vesk::test
