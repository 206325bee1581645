#include "VeskMac/library/LibraryModel.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vesk;

TEST(LibraryModelTest, StartsEmptyAndCallbacksDoNothing) {
    LibraryModel model;
    EXPECT_EQ(model.route(), LibraryRoute::recents());
    EXPECT_TRUE(model.lists().isEmpty());
    EXPECT_FALSE(model.hotZone().has_value());
    EXPECT_TRUE(model.zoneFrames().isEmpty());
    EXPECT_FALSE(model.isEmpty());
    EXPECT_FALSE(model.savingStarterID().has_value());
    EXPECT_FALSE(model.gettingStartedCompleted().has_value());
    EXPECT_FALSE(model.readyUpdate().has_value());
    EXPECT_FALSE(model.isRestartingForUpdate());
    model.onSelectRoute(LibraryRoute::map());
    model.onSearch();
    model.onShowSettings();
    model.onRestartToUpdate();
    model.emptyActions.saveStarter(RecentStarterVesk::glacier());
    model.emptyActions.chooseFile();
    model.emptyActions.paste();
    model.emptyActions.signOut();
    EXPECT_EQ(model.route(), LibraryRoute::recents());
}

TEST(LibraryModelTest, NotifiesOnlyOnChange) {
    LibraryModel model;
    QSignalSpy route(&model, &LibraryModel::routeChanged);
    QSignalSpy lists(&model, &LibraryModel::listsChanged);
    QSignalSpy hot(&model, &LibraryModel::hotZoneChanged);
    QSignalSpy frames(&model, &LibraryModel::zoneFramesChanged);
    QSignalSpy update(&model, &LibraryModel::readyUpdateChanged);

    model.setRoute(LibraryRoute::recents());
    model.setRoute(LibraryRoute::list(QStringLiteral("a")));
    model.setRoute(LibraryRoute::list(QStringLiteral("a")));
    model.setRoute(LibraryRoute::vesk(QStringLiteral("a")));
    EXPECT_EQ(route.count(), 2);

    const QList<ListTarget> targets{{QStringLiteral("a"), QStringLiteral("Dinner"), 3}};
    model.setLists(targets);
    model.setLists(targets);
    model.setLists({{QStringLiteral("a"), QStringLiteral("Dinner"), 4}});
    EXPECT_EQ(lists.count(), 2);

    model.setHotZone(DropZone::list(QStringLiteral("a")));
    model.setHotZone(DropZone::save());
    model.setHotZone(DropZone::save());
    model.setHotZone(std::nullopt);
    model.setHotZone(std::nullopt);
    EXPECT_EQ(hot.count(), 3);

    const LibraryZoneFrames map{{DropZone::list(QStringLiteral("a")), QRectF(0, 0, 10, 10)}};
    model.setZoneFrames(map);
    model.setZoneFrames(map);
    EXPECT_EQ(frames.count(), 1);
    // The rows' in-place write notifies even when the frame is the same.
    model.setZoneFrame(DropZone::list(QStringLiteral("a")), QRectF(0, 0, 10, 10));
    EXPECT_EQ(frames.count(), 2);

    model.setReadyUpdate(AppVersion{QStringLiteral("2.0"), QStringLiteral("20")});
    model.setReadyUpdate(AppVersion{QStringLiteral("2.0"), QStringLiteral("20")});
    model.setReadyUpdate(std::nullopt);
    EXPECT_EQ(update.count(), 2);
}

TEST(LibraryModelTest, TitleFollowsRouteAndLists) {
    LibraryModel model;
    struct Case {
        LibraryRoute route;
        const char* title;
        // A window list shows only this: the program's name must be in it.
        const char* windowTitle;
    };
    const Case cases[] = {
        {LibraryRoute::recents(), "Recents", "Recents — Vesk"},
        {LibraryRoute::map(), "Map", "Map — Vesk"},
        {LibraryRoute::upcoming(), "Upcoming", "Upcoming — Vesk"},
        {LibraryRoute::search(), "Search", "Search — Vesk"},
        {LibraryRoute::vesk(QStringLiteral("v")), "Vesk", "Vesk"},
        {LibraryRoute::list(QStringLiteral("x")), "List", "List — Vesk"},
    };
    for (const Case& c : cases) {
        model.setRoute(c.route);
        EXPECT_EQ(model.title(), QString::fromUtf8(c.title));
        EXPECT_EQ(model.windowTitle(), QString::fromUtf8(c.windowTitle));
    }
    // The list's own title, unchanged, once it arrives; the first match wins.
    model.setLists({{QStringLiteral("y"), QStringLiteral("Other"), 1},
                    {QStringLiteral("x"), QStringLiteral("Recents"), 1},
                    {QStringLiteral("x"), QStringLiteral("Second"), 1}});
    EXPECT_EQ(model.title(), QStringLiteral("Recents"));
    EXPECT_EQ(model.windowTitle(), QStringLiteral("Recents — Vesk"));
    // A list that happens to be called as the program still names its page.
    model.setLists({{QStringLiteral("x"), QStringLiteral("Vesk"), 1}});
    EXPECT_EQ(model.windowTitle(), QStringLiteral("Vesk — Vesk"));
}
