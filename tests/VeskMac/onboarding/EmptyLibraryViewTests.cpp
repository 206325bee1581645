// The empty-library view: five starters in order with dividers between them, the host line,
// one starter saving at a time (its indicator, every Save disabled, all back afterwards), the
// actions to their callbacks; and its screenshot.

#include "VeskMac/onboarding/EmptyLibraryView.h"
#include "tests/VeskMac/Screenshots.h"

#include <QAbstractButton>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace Qt::StringLiterals;

const QStringList starterIDs{u"starter_el_farolito"_s, u"starter_glacier"_s, u"starter_stanley"_s,
                             u"starter_mit_ai"_s, u"starter_sf_events"_s};

class EmptyLibraryViewTest : public ::testing::Test {
protected:
    QAbstractButton* save(const QString& id) const {
        return view.findChild<QAbstractButton*>(u"empty.starter."_s + id);
    }
    QWidget* indicator(const QString& id) const {
        return view.findChild<StarterRow*>(u"empty.row."_s + id)->findChild<QWidget*>(u"empty.saving"_s);
    }

    EmptyLibraryView view;
};

TEST_F(EmptyLibraryViewTest, FiveStartersInOrderWithDividersBetween) {
    EXPECT_EQ(view.objectName(), u"library.empty");
    QStringList ids;
    QStringList titles;
    for (StarterRow* row : view.rows()) {
        ids << row->starter().id;
        titles << row->starter().title;
        EXPECT_EQ(row->height(), StarterRow::rowHeight);
        // Every starter names its page's host on its second line.
        EXPECT_FALSE(StarterRow::hostLine(row->starter().url).isEmpty()) << row->starter().id.toStdString();
        const auto labels = row->findChildren<QLabel*>();
        ASSERT_EQ(labels.size(), 2);
        EXPECT_EQ(labels.at(1)->text(), StarterRow::hostLine(row->starter().url));
        ASSERT_NE(save(row->starter().id), nullptr);
    }
    EXPECT_EQ(ids, starterIDs);
    EXPECT_EQ(titles, (QStringList{u"El Farolito"_s, u"Glacier National Park"_s, u"Stanley Quencher"_s,
                                   u"What's next for AI"_s, u"SF Events Calendar"_s}));
    EXPECT_EQ(view.findChildren<QWidget*>(u"empty.divider"_s).size(), 4);
}

TEST_F(EmptyLibraryViewTest, TheHostLineIsTheHostAsWrittenAndEncoded) {
    struct Case {
        const char* url;
        const char* line;
    };
    for (const auto& c : {Case{"https://www.example.com/page", "www.example.com"},
                          Case{"https://Example.COM/x", "Example.COM"},
                          Case{"https://caf%C3%A9.example/menu", "caf%C3%A9.example"},
                          Case{"mailto:someone@example.com", ""}, Case{"file:///tmp/a", ""}}) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(StarterRow::hostLine(*Url::parse(QString::fromUtf8(c.url))), QString::fromUtf8(c.line));
    }
}

TEST_F(EmptyLibraryViewTest, OneStarterSavesAtATime) {
    std::vector<QString> saved;
    view.onSaveStarter = [&](const RecentStarterVesk& starter) { saved.push_back(starter.id); };
    QTest::mouseClick(save(u"starter_glacier"_s), Qt::LeftButton);
    ASSERT_EQ(saved, std::vector<QString>{u"starter_glacier"_s});

    view.setSavingStarterID(u"starter_glacier"_s);
    for (const QString& id : starterIDs) {
        SCOPED_TRACE(id.toStdString());
        const bool saving = id == u"starter_glacier";
        EXPECT_EQ(!indicator(id)->isHidden(), saving);
        EXPECT_EQ(!save(id)->isHidden(), !saving);
        EXPECT_FALSE(save(id)->isEnabled());
    }
    QTest::mouseClick(save(u"starter_stanley"_s), Qt::LeftButton);
    EXPECT_EQ(saved.size(), 1u);

    view.setSavingStarterID(std::nullopt);
    for (const QString& id : starterIDs) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_TRUE(indicator(id)->isHidden());
        EXPECT_FALSE(save(id)->isHidden());
        EXPECT_TRUE(save(id)->isEnabled());
    }
    // An id of no starter shows no indicator but still holds every row back.
    view.setSavingStarterID(u"starter_cajun_pasta"_s);
    for (const QString& id : starterIDs) {
        EXPECT_TRUE(indicator(id)->isHidden());
        EXPECT_FALSE(save(id)->isEnabled());
    }
}

TEST_F(EmptyLibraryViewTest, TheOtherActionsGoToTheirCallbacks) {
    QStringList calls;
    view.onChooseFile = [&] { calls << u"choose"_s; };
    view.onPaste = [&] { calls << u"paste"_s; };
    view.onSignOut = [&] { calls << u"signOut"_s; };
    for (const char* name : {"empty.chooseFile", "empty.pasteLink", "empty.signOut"})
        QTest::mouseClick(view.findChild<QAbstractButton*>(QLatin1String(name)), Qt::LeftButton);
    EXPECT_EQ(calls, (QStringList{u"choose"_s, u"paste"_s, u"signOut"_s}));
    EXPECT_EQ(view.findChild<QAbstractButton*>(u"empty.chooseFile"_s)->text(), u"Choose a File\u2026");
}

TEST_F(EmptyLibraryViewTest, EmptyLibraryScreenshot) {
    VESK_SCREENSHOT_FOLDER(folder);
    view.resize(900, 640);
    view.setSavingStarterID(u"starter_glacier"_s);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QImage image = view.grab().toImage();
    EXPECT_EQ(image.pixelColor(2, 2), QColor(0xFCFBFE));
    ASSERT_TRUE(image.save(folder + u"/empty-library.png"_s));
}

} // namespace
} // namespace vesk
