// The shelf view: what each phase puts on the card, the highlighted zone, the zone frames and
// the size it reports, and what its buttons call. Screenshots of every state under Xvfb.

#include "ShelfTestSupport.h"
#include "VeskMac/capture/ShelfView.h"
#include "VeskMac/shell/VeskPalette.h"
#include "VeskMac/shell/VeskStyles.h"
#include "X11CompositorFixtures.h"
#include "platform/desktop/CompositorWatch.h"
#include "platform/imageloader/ImageLoader.h"
#include "tests/VeskMac/Screenshots.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/RunTask.h"
#include "tests/support/TemporaryXdgHome.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

namespace vesk {
namespace {

// Decoded as UTF-8, like the expected texts it is compared with, so that a literal outside ASCII
// would match too.
QStringList strings(const std::vector<const char*>& texts) {
    QStringList out;
    for (const char* text : texts)
        out.append(QString::fromUtf8(text));
    return out;
}

// One model and one view without an image loader. A test changes the model, then reads the
// widgets, the recorded action names in calls and the reported sizes in sizes.
class ShelfViewTest : public testing::Test {
protected:
    ShelfViewTest() {
        ShelfActions actions;
        // Makes an action that appends its name to calls. The inner lambda keeps just the pointer,
        // which is enough because the names are string literals and live as long as the program.
        const auto record = [this](const char* name) {
            return [this, name] { calls.append(QString::fromLatin1(name)); };
        };
        actions.open = record("open");
        actions.undo = record("undo");
        actions.retry = record("retry");
        actions.signIn = record("signIn");
        actions.dismiss = record("dismiss");
        // The chosen list becomes part of the entry: l1 is recorded as "chooseList l1" and no list
        // as "chooseList none".
        actions.chooseList = [this](const std::optional<QString>& id) {
            calls.append(QStringLiteral("chooseList ") + id.value_or(QStringLiteral("none")));
        };
        model.setActions(actions);
        view = std::make_unique<ShelfView>(model, [this](QSizeF size) { sizes.append(size); });
    }
    // Searches the whole tree below the view and gives null when nothing has that name. A refresh
    // can replace the widgets, so tests ask again after changing the model instead of keeping the
    // pointer.
    QWidget* control(const char* identifier) const {
        return view->findChild<QWidget*>(QString::fromLatin1(identifier));
    }
    // The visible texts of the card, in order, for a short comparison.
    QStringList texts() const {
        QStringList out;
        // Visibility is judged relative to the view, because several tests never show the window
        // and plain isVisible() would then be false for every label.
        for (QLabel* label : view->card()->findChildren<QLabel*>()) {
            if (!label->text().isEmpty() && !label->isHidden() &&
                label->parentWidget()->isVisibleTo(view.get()))
                out.append(label->text());
        }
        // Buttons follow after all the labels, wherever they stand on the card, and get brackets
        // so that "[Open]" cannot be mistaken for a label. Unlike labels they are listed even when
        // hidden.
        for (QAbstractButton* button : view->card()->findChildren<QAbstractButton*>()) {
            if (!button->text().isEmpty())
                out.append(QStringLiteral("[") + button->text() + QStringLiteral("]"));
        }
        return out;
    }
    // Delivers the queued events, layout requests among them, and returns without waiting. What
    // takes time, such as a fade or a decoded picture, needs spinUntil instead.
    void settle() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // The order of these members matters. They are destroyed from last to first, so the view goes
    // before the model it refers to and before the lists its callbacks append to; they also exist
    // before the view is built and reports a size.
    ShelfModel model;
    QStringList calls;
    QList<QSizeF> sizes;
    std::unique_ptr<ShelfView> view;
};

// The cases run one after another on the same view, so a control left over from the phase before
// would be noticed as well.
TEST_F(ShelfViewTest, EachPhaseShowsItsTextsAndControls) {
    struct Case {
        const char* name;
        ShelfPhase phase;
        const char* status;
        std::vector<const char*> contains;
        std::vector<const char*> identifiers;
    };
    // The count decides the saving title: 1 gives plain "Saving", while 3 and 0 both take the
    // plural form with the number.
    const Case cases[] = {
        {"ready", ShelfPhase::ready(), "", {"Drop to save", "A link, an image, or a PDF"}, {}},
        {"saving one", ShelfPhase::saving(1), "Saving", {"Saving", "This only takes a moment"}, {}},
        {"saving three", ShelfPhase::saving(3), "Saving", {"Saving 3 Vesks"}, {}},
        {"saving none", ShelfPhase::saving(0), "Saving", {"Saving 0 Vesks"}, {}},
        {"saved",
         ShelfPhase::saved(test::linkBatch()),
         "Saved",
         {"Working out what this is", "[Open]", "[Undo]"},
         {"shelf.saved", "shelf.open", "shelf.undo"}},
        {"rejected",
         ShelfPhase::rejected(QStringLiteral("That file is too big.")),
         "Not saved",
         {"Vesk can't save this yet", "That file is too big.", "[OK]"},
         {"shelf.notSaved", "shelf.ok"}},
        {"failed",
         ShelfPhase::failed(QStringLiteral("You're offline.")),
         "Not saved",
         {"Couldn't save to Vesk", "You're offline.", "[Cancel]", "[Try Again]"},
         {"shelf.notSaved", "shelf.cancel", "shelf.retry"}},
        {"info", ShelfPhase::info(QStringLiteral("Added to Recipes")), "", {"Added to Recipes"}, {}},
        {"removed", ShelfPhase::removed(), "", {"Removed"}, {}},
        {"signed out",
         ShelfPhase::signedOut(),
         {},
         {"Sign in to save", "Vesk can't save until you sign in.", "[Sign In]"},
         {"shelf.close", "shelf.signIn"}},
        {"practiced",
         ShelfPhase::practiced(),
         {},
         {"You found the shelf. Drop anything here to save it."},
         {"shelf.practiced"}},
    };
    // The union of the identifiers. With it each case checks not just that its own controls exist
    // but also that those of other phases do not. The list picker is expected in no case, because
    // the model has no lists here. A new control's identifier belongs in this list too.
    const QStringList everyIdentifier =
        strings({"shelf.saved", "shelf.notSaved", "shelf.close", "shelf.open", "shelf.undo", "shelf.ok",
                 "shelf.cancel", "shelf.retry", "shelf.signIn", "shelf.practiced", "shelf.listPicker"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.setPhase(c.phase);
        settle();
        // A status left as a null pointer turns into a null QString, so the comparison stays valid
        // for the cases that give none.
        EXPECT_EQ(view->headerStatus(), QString::fromUtf8(c.status));
        const QStringList identifiers = strings(c.identifiers);
        const QStringList shown = texts();
        for (const QString& text : strings(c.contains))
            EXPECT_TRUE(shown.contains(text))
                << text.toStdString() << " in " << shown.join(u'|').toStdString();
        for (const QString& identifier : everyIdentifier) {
            // Presence has to equal being listed: for the failed phase shelf.retry must be found
            // and shelf.ok must not.
            EXPECT_EQ(control(identifier.toLatin1().constData()) != nullptr, identifiers.contains(identifier))
                << identifier.toStdString();
        }
        EXPECT_NE(control("shelf.root"), nullptr);
        EXPECT_EQ(view->dropZone() != nullptr,
                  c.phase.kind() == ShelfPhase::Case::ready || c.phase.kind() == ShelfPhase::Case::saving);
        ASSERT_FALSE(sizes.isEmpty());
        // The width is the same in every phase: a card of 300 with a margin of 28 on both sides
        // makes 356. The height depends on the content and is therefore compared with idealSize()
        // instead of a number.
        EXPECT_EQ(sizes.last().width(), 356);
        EXPECT_EQ(sizes.last().toSize(), view->idealSize());
    }
}

TEST_F(ShelfViewTest, TheDropZoneIsHotWhileSavingAndWhenTheModelSaysSo) {
    // No hot zone has been set at this point, so the highlight comes from the saving phase alone
    // and goes away again with the ready phase.
    model.setPhase(ShelfPhase::saving(2));
    EXPECT_TRUE(view->dropZone()->isHot());
    EXPECT_EQ(view->dropZone()->accessibleName(), QStringLiteral("Saving 2 Vesks"));
    model.setPhase(ShelfPhase::ready());
    EXPECT_FALSE(view->dropZone()->isHot());
    EXPECT_EQ(view->dropZone()->accessibleName(),
              QStringLiteral("Drop to save. A link, an image, or a PDF."));
    model.setListTargets(test::someLists());
    ASSERT_EQ(view->listRows().size(), 2);

    struct Case {
        std::optional<DropZone> hot;
        bool zone;
        bool first;
        bool second;
    };
    // At most one zone is lit at a time. A list that has no row, such as "other", lights nothing,
    // not even the main drop zone.
    for (const Case& c : {Case{DropZone::save(), true, false, false},
                          Case{DropZone::list(QStringLiteral("l2")), false, false, true},
                          Case{DropZone::list(QStringLiteral("other")), false, false, false},
                          Case{std::nullopt, false, false, false}}) {
        model.setHotZone(c.hot);
        EXPECT_EQ(view->dropZone()->isHot(), c.zone);
        EXPECT_EQ(view->listRows()[0]->isHot(), c.first);
        EXPECT_EQ(view->listRows()[1]->isHot(), c.second);
    }
}

// A new phase fades in over 0.18 s and a zone's highlight eases over 0.12 s, both ease-out; with
// less motion nothing animates. Either way the shelf ends in the same state.
TEST_F(ShelfViewTest, PhaseAndHotZoneChangesAnimateUnlessMotionIsReduced) {
    const QEasingCurve easeOut = easeOutCurve();
    // Both rounds use the same view and model, so each has to start from a known state: the lists
    // are cleared here and the hot zone at the end of the round.
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "less motion" : "full motion");
        view->setReduceMotion([reduce] { return reduce; });
        model.setListTargets({});
        // The detour through the failed phase makes ready a real change of phase in both rounds.
        // The first round ends in the ready phase, and setting the same kind again would start no
        // fade.
        model.setPhase(ShelfPhase::failed(QStringLiteral("You're offline.")));
        model.setPhase(ShelfPhase::ready());
        QPropertyAnimation* fade = view->phaseAnimation();
        if (reduce) {
            EXPECT_EQ(fade, nullptr);
        } else {
            ASSERT_NE(fade, nullptr);
            EXPECT_EQ(fade->state(), QAbstractAnimation::Running);
            EXPECT_EQ(fade->duration(), 180);
            EXPECT_EQ(fade->easingCurve(), easeOut);
            EXPECT_EQ(fade->propertyName(), QByteArray("opacity"));
        }

        model.setListTargets(test::someLists());
        ASSERT_EQ(view->listRows().size(), 2);
        // Zone and row are fetched after the lists are in, because a refresh can replace widgets
        // and would leave older pointers dangling.
        ShelfDropZone* zone = view->dropZone();
        ShelfListRow* row = view->listRows()[1];
        // With less motion the highlight is there at once.
        const auto expectEasing = [&](const QVariantAnimation& hot, qreal progress) {
            // Called right after the model changes, with no event processed in between, so an
            // animation that was started must still be running. The duration and curve are set
            // with reduced motion too; it just does not run.
            EXPECT_EQ(hot.state() == QAbstractAnimation::Running, !reduce);
            EXPECT_EQ(hot.duration(), 120);
            EXPECT_EQ(hot.easingCurve(), easeOut);
            if (reduce) {
                EXPECT_EQ(progress, 1.0);
            }
        };
        // The highlight moves on at once: the zone is lit and put out again while its first easing
        // has barely begun, and the second row takes over. That is why the zone has to end at 0
        // and the row at 1.
        model.setHotZone(DropZone::save());
        expectEasing(zone->hotAnimation(), zone->hotProgress());
        model.setHotZone(DropZone::list(QStringLiteral("l2")));
        expectEasing(row->hotAnimation(), row->hotProgress());

        // The wait covers all three animations, since the end state below is settled only when the
        // last of them has stopped. With less motion the condition holds straight away.
        ASSERT_TRUE(test::spinUntil([&] {
            return view->phaseAnimation() == nullptr &&
                   zone->hotAnimation().state() == QAbstractAnimation::Stopped &&
                   row->hotAnimation().state() == QAbstractAnimation::Stopped;
        }));
        EXPECT_EQ(zone->hotProgress(), 0.0);
        EXPECT_FALSE(zone->isHot());
        EXPECT_EQ(row->hotProgress(), 1.0);
        EXPECT_TRUE(row->isHot());
        EXPECT_EQ(view->listRows()[0]->hotProgress(), 0.0);
        EXPECT_EQ(zone->parentWidget()->graphicsEffect(), nullptr) << "no fade left on the content";
        model.setHotZone(std::nullopt);
    }
}

// Only a new phase fades in: a saved card refreshed while the item is processed, or new lists,
// show at once. Restarting the fade on every refresh kept the shelf half faded.
TEST_F(ShelfViewTest, ARefreshOfTheSamePhaseShowsAtOnce) {
    // Full motion is set explicitly. With reduced motion the null checks below would hold without
    // showing anything about refreshes.
    view->setReduceMotion([] { return false; });
    model.setPhase(ShelfPhase::saving(1));
    model.setPhase(ShelfPhase::saved(test::linkBatch(1)));
    ASSERT_NE(view->phaseAnimation(), nullptr);
    // The first fade must be over before the refresh, so that an animation found afterwards could
    // only be a new one.
    ASSERT_TRUE(test::spinUntil([&] { return view->phaseAnimation() == nullptr; }));
    // Still the saved phase, but with two items instead of one: the content differs and the kind
    // does not, which counts as a refresh.
    model.setPhase(ShelfPhase::saved(test::linkBatch(2)));
    EXPECT_EQ(view->phaseAnimation(), nullptr);
    model.setListTargets(test::someLists());
    EXPECT_EQ(view->phaseAnimation(), nullptr);
}

TEST_F(ShelfViewTest, ListRowsFollowTheDropZoneInTheModelsOrderAndReportTheirFrames) {
    model.setListTargets(test::someLists());
    view->show();
    // Three frames are expected, the drop zone and two rows. They come from the layout, so the
    // view has to be shown and given time first.
    ASSERT_TRUE(test::spinUntil([&] { return model.zoneFrames().size() == 3; }));
    const QList<ShelfListRow*> rows = view->listRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->listID(), QStringLiteral("l1"));
    EXPECT_EQ(rows[1]->listID(), QStringLiteral("l2"));
    EXPECT_EQ(rows[1]->accessibleName(), QStringLiteral("Drop on Trips & Travel"));
    EXPECT_TRUE(texts().contains(QStringLiteral("Or drop on a list")));

    // The numbers follow from the paddings: the zone starts at 28 + 14 = 42, and the same 42 on
    // both sides of the width of 356 leaves 272.
    const QRectF save = model.zoneFrames().value(DropZone::save());
    const QRectF first = model.zoneFrames().value(DropZone::list(QStringLiteral("l1")));
    const QRectF second = model.zoneFrames().value(DropZone::list(QStringLiteral("l2")));
    // Inside the 28-point margin and the card's 14-point padding, from the view's top-left.
    EXPECT_EQ(save.x(), 42);
    EXPECT_EQ(save.width(), 272);
    EXPECT_EQ(save.height(), 148);
    EXPECT_EQ(first.height(), 40);
    EXPECT_GT(first.top(), save.bottom());
    // The bottom of a QRectF is its top plus its height, so the difference is the exact gap
    // between the rows. With a QRect it would come out one larger.
    EXPECT_EQ(second.top() - first.bottom(), 6);
    // The reported frame is the row's rectangle in the coordinates of the view, not of the card. A
    // drag's position can thus be compared with it only after being mapped to the view.
    EXPECT_EQ(QRectF(QPointF(rows[1]->mapTo(view.get(), QPoint(0, 0))), QSizeF(rows[1]->size())), second);

    // Frames of zones no longer drawn stay until the model replaces them.
    model.setPhase(ShelfPhase::saving(1));
    settle();
    EXPECT_EQ(model.zoneFrames().size(), 3);
    EXPECT_EQ(model.zoneFrames().value(DropZone::list(QStringLiteral("l2"))), second);
}

TEST_F(ShelfViewTest, TheListPickerCutsItsTitleOnlyWhenItDoesNotFit) {
    const QString longTitle =
        QStringLiteral("Weekend getaways, road trips and every cabin worth booking next year");
    // These lists feed the picker of the saved card. The rows to drop on come from setListTargets,
    // which stays unused here.
    model.setAllLists({ListTarget{QStringLiteral("l1"), QStringLiteral("Trips & Travel"), 1},
                       ListTarget{QStringLiteral("l2"), longTitle, 1}});
    view->show();
    struct Case {
        const char* name;
        std::optional<QString> listID;
        QString full;
        bool cut;
    };
    for (const Case& c :
         {Case{"no list chosen", std::nullopt, QStringLiteral("Add to a list"), false},
          Case{"a short title", QStringLiteral("l1"), QStringLiteral("Trips & Travel"), false},
          Case{"a title wider than the shelf", QStringLiteral("l2"), longTitle, true}}) {
        SCOPED_TRACE(c.name);
        model.setPhase(ShelfPhase::saved(test::linkBatch(1, QStringLiteral("A page"), c.listID)));
        settle();
        auto* picker = dynamic_cast<ShelfListPickerButton*>(control("shelf.listPicker"));
        ASSERT_NE(picker, nullptr);
        // The phase change can bring a new picker whose size is not yet final, so the widths are
        // compared only once it is visible and laid out.
        ASSERT_TRUE(test::spinUntil([&] { return picker->isVisible() && picker->width() > 0; }));
        // Laid out inside the shelf, never wider than it.
        EXPECT_LE(picker->geometry().right(), picker->parentWidget()->width());
        if (c.cut) {
            // U+2026 is the ellipsis. The size hint keeps asking for the full title, so a width
            // below it is exactly the case in which the text has to be cut.
            EXPECT_TRUE(picker->shownText().endsWith(QChar(0x2026))) << picker->shownText().toStdString();
            EXPECT_LT(picker->width(), picker->sizeHint().width());
        } else {
            EXPECT_EQ(picker->shownText(), c.full);
            EXPECT_GE(picker->width(), picker->sizeHint().width());
        }
    }
}

TEST_F(ShelfViewTest, TheSavedPhasesButtonsListPickerAndHints) {
    model.setPhase(ShelfPhase::saved(test::linkBatch(1, QStringLiteral("A page"), QStringLiteral("l2"))));
    // No lists at all: no picker, even though the batch names one.
    EXPECT_EQ(control("shelf.listPicker"), nullptr);
    EXPECT_EQ(control("shelf.undo")->accessibleDescription(), QStringLiteral("Removes this Vesk"));
    EXPECT_EQ(control("shelf.open")->accessibleDescription(),
              QStringLiteral("Opens this Vesk in the Vesk window"));

    model.setAllLists(test::someLists());
    auto* picker = qobject_cast<QPushButton*>(control("shelf.listPicker"));
    ASSERT_NE(picker, nullptr);
    // Qt draws a doubled ampersand on a button as a single one. The accessible description is read
    // out rather than drawn, so it holds the plain title.
    EXPECT_EQ(picker->text(), QStringLiteral("Trips && Travel"));
    EXPECT_EQ(picker->accessibleName(), QStringLiteral("List"));
    EXPECT_EQ(picker->accessibleDescription(), QStringLiteral("Trips & Travel"));
    ASSERT_NE(picker->menu(), nullptr);
    QStringList entries;
    for (QAction* action : picker->menu()->actions())
        entries.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    // A title's "&" is shown, not taken for a shortcut.
    EXPECT_EQ(entries, strings({"No List", "-", "Recipes", "Trips && Travel"}));
    // Entry 0 is "No List", 1 the separator and 2 "Recipes", which is recorded as no list and as
    // l1. The action here only records, so the batch's own list stays l2.
    picker->menu()->actions()[0]->trigger();
    picker->menu()->actions()[2]->trigger();

    // The batch names a list that is not among the known ones, and the picker then reads as if
    // none were chosen. With two items the hint for Undo changes to the plural.
    model.setPhase(ShelfPhase::saved(test::linkBatch(2, std::nullopt, QStringLiteral("gone"))));
    // Fetched again, because the new batch may have replaced the earlier picker.
    picker = qobject_cast<QPushButton*>(control("shelf.listPicker"));
    EXPECT_EQ(picker->text(), QStringLiteral("Add to a list"));
    EXPECT_EQ(picker->accessibleDescription(), QStringLiteral("None"));
    EXPECT_EQ(control("shelf.undo")->accessibleDescription(), QStringLiteral("Removes these Vesks"));

    qobject_cast<QAbstractButton*>(control("shelf.open"))->click();
    qobject_cast<QAbstractButton*>(control("shelf.undo"))->click();
    ShelfSavedCard* card = view->savedCard();
    model.setWorkingOnAction(true);
    // The same card: a running action does not rebuild it.
    EXPECT_EQ(view->savedCard(), card);
    EXPECT_FALSE(control("shelf.open")->isEnabled());
    EXPECT_FALSE(control("shelf.undo")->isEnabled());
    EXPECT_FALSE(control("shelf.listPicker")->isEnabled());
    // A click on a disabled button does nothing. The comparison below covers the whole test, so a
    // single "undo" in it shows that this second click was ignored.
    qobject_cast<QAbstractButton*>(control("shelf.undo"))->click();
    EXPECT_EQ(calls, strings({"chooseList none", "chooseList l1", "open", "undo"}));
    model.setWorkingOnAction(false);
    EXPECT_TRUE(control("shelf.undo")->isEnabled());
}

// A click on a saved card's button while the card refreshes under the pointer (the backend's
// reading of the item, the lists coming in): the press went to a button that the refresh
// replaced, its release to none, and Undo did nothing.
TEST_F(ShelfViewTest, AClickOnTheSavedCardLandsWhileTheCardRefreshes) {
    // The refresh runs between press and release. The first case refreshes nothing and proves that
    // the way of clicking works by itself; the others bring in a snapshot, the picker's lists or
    // the drop targets.
    struct Case {
        const char* name;
        const char* button;
        std::function<void()> refresh;
        const char* call;
    };
    const Case cases[] = {
        {"nothing new", "shelf.undo", [] {}, "undo"},
        {"the item read", "shelf.undo",
         [&] { model.setPhase(ShelfPhase::saved(test::linkBatch(1, QStringLiteral("A page")))); }, "undo"},
        {"the lists in", "shelf.undo", [&] { model.setAllLists(test::someLists()); }, "undo"},
        {"the drop targets in", "shelf.open", [&] { model.setListTargets(test::someLists()); }, "open"},
    };
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the same plain card: no lists, no snapshot. Without this the
        // refresh of an earlier case would still be in place and the next one might change
        // nothing.
        model.setAllLists({});
        model.setListTargets({});
        model.setPhase(ShelfPhase::saved(test::linkBatch(1)));
        settle();
        calls.clear();
        auto* button = qobject_cast<QAbstractButton*>(control(c.button));
        ASSERT_NE(button, nullptr);
        // Through the window, as the display server's events come: the release goes to the
        // widget the press went to.
        QWindow* window = view->windowHandle();
        ASSERT_NE(window, nullptr);
        // The middle of the button in the view's coordinates. The release uses the same point,
        // even if the card below it has changed in the meantime.
        const QPoint at = button->mapTo(view.get(), button->rect().center());
        QTest::mousePress(window, Qt::LeftButton, {}, at);
        c.refresh();
        // Gives the refresh its chance to replace the button while the mouse is still down, which
        // is the moment under test.
        settle();
        QTest::mouseRelease(window, Qt::LeftButton, {}, at);
        settle();
        // The whole list is compared, so a click that is lost and one that fires twice both fail.
        EXPECT_EQ(calls, strings({c.call}));
        // Once let go, the card shows what came in.
        if (c.name != std::string_view("nothing new")) {
            // The refresh held back during the press has to happen after the release. The old
            // pointer is merely compared here, as its button may be gone by now.
            EXPECT_TRUE(test::spinUntil([&] { return control(c.button) != button; }));
        }
    }
}

TEST_F(ShelfViewTest, MessageButtonsCallTheirActions) {
    struct Case {
        ShelfPhase phase;
        const char* identifier;
        const char* call;
    };
    // The recorded actions leave the phase as it is, so the card stays up after a click. Both ways
    // out of a message, OK or Cancel and the close button, lead to the same dismiss action.
    for (const Case& c : {Case{ShelfPhase::rejected(QStringLiteral("x")), "shelf.ok", "dismiss"},
                          Case{ShelfPhase::failed(QStringLiteral("x")), "shelf.cancel", "dismiss"},
                          Case{ShelfPhase::failed(QStringLiteral("x")), "shelf.retry", "retry"},
                          Case{ShelfPhase::signedOut(), "shelf.signIn", "signIn"},
                          Case{ShelfPhase::signedOut(), "shelf.close", "dismiss"}}) {
        SCOPED_TRACE(c.identifier);
        calls.clear();
        model.setPhase(c.phase);
        auto* button = qobject_cast<QAbstractButton*>(control(c.identifier));
        ASSERT_NE(button, nullptr);
        button->click();
        EXPECT_EQ(calls, QStringList{QString::fromLatin1(c.call)});
    }
    // The last case left the signed-out phase on the card, so its close button can still be looked
    // up here.
    EXPECT_EQ(control("shelf.close")->accessibleName(), QStringLiteral("Close"));
}

// A shelf with an image loader, its saved link's thumbnail on a server of its own.
class ShelfViewThumbnailTest : public ShelfViewTest {
protected:
    // Shows a saved link whose thumbnail is a red PNG of that size; the card's picture once the
    // loader has brought it in, or a null image.
    QImage shownThumbnail(QSize size) {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        picture.save(&png, "PNG");
        // The reply must be registered before the phase is set, because the request can go out as
        // soon as the card exists.
        server.on("GET", QStringLiteral("/thumb.png"), test::FakeHttpReply::with(200, png.data()));

        // The title is what makes linkBatch add a snapshot, and the next line writes the
        // thumbnail's address into it.
        SavedBatch batch = test::linkBatch(1, QStringLiteral("A page"));
        batch.snapshot->thumbnailURL = Url::parse(server.url(QStringLiteral("/thumb.png")).toString());
        model.setPhase(ShelfPhase::saved(batch));
        if (!withLoader.savedCard()) {
            // ASSERT macros return nothing and cannot be used in a function with a result. The
            // failure is added by hand instead, and the caller gets a null image.
            ADD_FAILURE() << "no saved card";
            return {};
        }
        // The card is looked up anew on each round, since a refresh in the meantime may have
        // replaced it.
        if (!test::spinUntil([&] { return !withLoader.savedCard()->previewImage().isNull(); })) {
            ADD_FAILURE() << "the thumbnail never came";
            return {};
        }
        return withLoader.savedCard()->previewImage();
    }

    // Declared in the order of dependence: the temporary home is in place before the loader is
    // created, and the loader outlives the view that holds a pointer to it. This view shares the
    // model with the fixture's own view, so a phase appears in both.
    test::TemporaryXdgHome home;
    test::FakeHttpServer server;
    ImageLoader loader;
    ShelfView withLoader{model, {}, &loader};
};

TEST_F(ShelfViewThumbnailTest, TheSavedCardsThumbnailComesThroughTheLoader) {
    const QImage shown = shownThumbnail(QSize(8, 8));
    ASSERT_FALSE(shown.isNull());
    // PNG keeps colours exactly, so the red can be compared without a tolerance.
    EXPECT_EQ(shown.pixelColor(0, 0), QColor(Qt::red));
}

// The dropped photo's picture is decoded off the GUI thread: the card comes up without it, shows
// it a moment later no larger than its frame needs, and shows it at once when built again for
// the item's next snapshot. Bytes that are no picture leave the placeholder.
TEST_F(ShelfViewTest, TheSavedCardDecodesTheDroppedPictureThroughTheLoader) {
    // The fixture's view has no loader: it would decode the picture here, first.
    view.reset();
    test::TemporaryXdgHome home;
    ImageLoader loader;
    ShelfView withLoader(model, {}, &loader);
    // A picture no other test drops: the card keeps the last drop's picture once decoded.
    QImage photo(2048, 1536, QImage::Format_RGB32);
    // JPEG changes colours slightly, so the channels are later checked with a tolerance of 8 and
    // not for equality.
    photo.fill(QColor(20, 160, 40));
    QBuffer jpeg;
    jpeg.open(QIODevice::WriteOnly);
    photo.save(&jpeg, "JPEG", 90);
    SavedBatch batch;
    batch.vesks.push_back(SavedVesk{QStringLiteral("p"), DropItemKind::image, jpeg.data(), std::nullopt});

    model.setPhase(ShelfPhase::saved(batch));
    const ShelfSavedCard* card = withLoader.savedCard();
    ASSERT_NE(card, nullptr);
    // Nothing has run the event loop since the phase was set, so a picture found here could only
    // have been decoded while the card was being built.
    EXPECT_TRUE(card->previewImage().isNull()) << "decoded on the GUI thread as the card was built";
    ASSERT_NE(card->placeholderView(), nullptr);
    // The placeholder exists but stays hidden while the picture is being decoded, so it does not
    // flash up before a good photo. It appears only when decoding fails, as the broken bytes below
    // show.
    EXPECT_TRUE(card->placeholderView()->isHidden());
    ASSERT_TRUE(test::spinUntil([&] { return !card->previewImage().isNull(); }));
    // To cover 600 by 240 the larger scale counts: 600 / 2048 is about 0.293 and 240 / 1536 about
    // 0.156. The first gives 600 by 450, and the surplus height is cut off in drawing.
    EXPECT_EQ(card->previewImage().size(), QSize(600, 450));
    const QColor shown = card->previewImage().pixelColor(300, 225);
    EXPECT_NEAR(shown.green(), 160, 8);
    EXPECT_NEAR(shown.red(), 20, 8);
    EXPECT_TRUE(card->placeholderView()->isHidden());

    VeskSnapshot read;
    read.title = QStringLiteral("Harbour at dusk");
    read.kind = QStringLiteral("image");
    batch.snapshot = read;
    // The snapshot makes the view build another card. Its picture is checked without waiting: it
    // has to come from what was kept of the first decoding, or the photo would blink out at every
    // refresh.
    model.setPhase(ShelfPhase::saved(batch));
    ASSERT_NE(withLoader.savedCard(), card);
    EXPECT_EQ(withLoader.savedCard()->previewImage().size(), QSize(600, 450));

    SavedBatch broken;
    broken.vesks.push_back(SavedVesk{QStringLiteral("b"), DropItemKind::image, "no picture", std::nullopt});
    model.setPhase(ShelfPhase::saved(broken));
    const ShelfSavedCard* brokenCard = withLoader.savedCard();
    ASSERT_NE(brokenCard->placeholderView(), nullptr);
    // The failure too is known only after the decoder has run, so the placeholder has to be waited
    // for.
    EXPECT_TRUE(test::spinUntil([&] { return !brokenCard->placeholderView()->isHidden(); }));
    EXPECT_TRUE(brokenCard->previewImage().isNull());
    // The decoders' threads end with the test, not while the process exits under the leak check.
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
}

// Under Xvfb no compositor runs: the margin must not be left see-through, which the X server
// would show black. A second connection that owns the compositor's selection stands in for one
// that starts, and its going for one that stops.
TEST(ShelfViewX11Test, WithoutACompositorTheMarginIsPaintedAndItFollowsOne) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the X server";
    ShelfModel model;
    CompositorWatch compositor;
    ShelfView view(model, {}, nullptr, &compositor);
    // A precondition of the test: with a compositor already running the margin would be
    // see-through from the start.
    ASSERT_FALSE(compositor.isCompositing());
    EXPECT_TRUE(view.hasOpaqueMargin());
    view.resize(view.idealSize());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // The mask drops the alpha byte, so that just red, green and blue are compared with the pixel
    // from the screen.
    const QRgb background = VeskPalette::background().current().rgb() & 0xFFFFFF;
    const auto marginOnScreen = [&] {
        // Taken from the screen and not with QWidget::grab(), which would draw the widget afresh
        // and miss what the X server really shows. Pixel 4, 4 lies well inside the margin of 28. A
        // failed shot counts as black and is tried again by the wait below.
        const QImage shot = view.screen()->grabWindow(view.winId()).toImage();
        return shot.isNull() ? QRgb(0) : (shot.pixel(4, 4) & 0xFFFFFF);
    };
    EXPECT_TRUE(test::spinUntil([&] { return marginOnScreen() == background; }))
        << std::hex << marginOnScreen() << " instead of " << background;

    test::CompositorStandIn other;
    ASSERT_TRUE(other.isConnected());
    other.take();
    // The change of the selection's owner reaches the view as an event, so it takes a run of the
    // event loop before the margin follows.
    EXPECT_TRUE(test::spinUntil([&] { return !view.hasOpaqueMargin(); }));
    EXPECT_TRUE(compositor.isCompositing());

    // The compositor goes away with its connection.
    other.leave();
    EXPECT_TRUE(test::spinUntil([&] { return view.hasOpaqueMargin(); }));
    EXPECT_FALSE(compositor.isCompositing());
}

TEST_F(ShelfViewThumbnailTest, TheSavedCardKeepsItsThumbnailOnlyAsLargeAsItsPictureIsDrawn) {
    // A thumbnail as large as the uploaded picture: 12 MiB once decoded in full.
    const QImage shown = shownThumbnail(QSize(2048, 1536));
    ASSERT_FALSE(shown.isNull());
    // Just covers the card's picture frame (600 x 240 pixels).
    EXPECT_EQ(shown.size(), QSize(600, 450));
}

// Renders every state of the shelf into PNGs:
//   VESK_TEST_QPA_PLATFORM=xcb VESK_SCREENSHOT_DIR=$PWD/docs/screenshots
//     bash tools/with-test-services.sh build/dev/bin/VeskMac_capture_tests --gtest_filter='*ShelfScreenshot*'
TEST_F(ShelfViewTest, ShelfScreenshot) {
    VESK_SCREENSHOT_FOLDER(folder);

    // The sample image is encoded once here and dropped as an item of its own. With the snapshot's
    // title and list l2 it fills the saved card completely.
    QImage image(QSize(320, 200), QImage::Format_RGB32);
    image.fill(QColor(0x5B8DEF));
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    image.save(&png, "PNG");
    SavedBatch withImage;
    withImage.vesks.push_back(SavedVesk{QStringLiteral("i"), DropItemKind::image, png.data(), std::nullopt});
    VeskSnapshot read;
    read.title = QStringLiteral("Lisbon tram at dusk");
    read.kind = QStringLiteral("image");
    withImage.snapshot = read;
    withImage.listID = QStringLiteral("l2");

    struct Shot {
        const char* file;
        std::function<void()> set;
    };
    // The order counts, because a shot changes only part of the model and inherits the rest. The
    // drag-over shot needs the lists and the ready phase of the one before it, and the saved shot
    // takes the picker's lists from the processing shot.
    const Shot shots[] = {
        {"shelf-ready", [&] { model.setPhase(ShelfPhase::ready()); }},
        {"shelf-ready-lists",
         [&] {
             model.setListTargets(test::someLists());
             model.setPhase(ShelfPhase::ready());
         }},
        {"shelf-drag-over", [&] { model.setHotZone(DropZone::list(QStringLiteral("l1"))); }},
        {"shelf-saving", [&] { model.setPhase(ShelfPhase::saving(3)); }},
        {"shelf-saved-processing",
         [&] {
             model.setAllLists(test::someLists());
             model.setPhase(ShelfPhase::saved(test::linkBatch(1)));
         }},
        {"shelf-saved", [&] { model.setPhase(ShelfPhase::saved(withImage)); }},
        {"shelf-rejected",
         [&] {
             model.setPhase(ShelfPhase::rejected(QStringLiteral("Vesk needs a link, an image, or a PDF.")));
         }},
        {"shelf-failed",
         [&] {
             model.setPhase(ShelfPhase::failed(QStringLiteral("You're offline. Check your connection.")));
         }},
        {"shelf-info", [&] { model.setPhase(ShelfPhase::info(QStringLiteral("Added to Recipes"))); }},
        {"shelf-removed", [&] { model.setPhase(ShelfPhase::removed()); }},
        {"shelf-signed-out", [&] { model.setPhase(ShelfPhase::signedOut()); }},
        {"shelf-practiced", [&] { model.setPhase(ShelfPhase::practiced()); }},
    };
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.file);
        shot.set();
        settle();
        // The fixture's size callback just records, so the window has to be brought to the ideal
        // size here. The second settle lets the layout follow before the picture is taken.
        view->resize(view->idealSize());
        settle();
        // The picture of the phase once its content has faded in.
        ASSERT_TRUE(test::spinUntil([&] { return view->phaseAnimation() == nullptr; }));
        const QImage grabbed = view->grab().toImage();
        // The grab is in device pixels: at a ratio of 1.5 the width of 356 becomes 534.
        EXPECT_EQ(grabbed.width(), qRound(356 * view->devicePixelRatioF()));
        // save() reports a folder that is missing or cannot be written by returning false, which
        // ends the test at the first such picture.
        ASSERT_TRUE(grabbed.save(folder + QLatin1Char('/') + QString::fromLatin1(shot.file) +
                                 QStringLiteral(".png")));
    }
}

} // namespace
} // namespace vesk
