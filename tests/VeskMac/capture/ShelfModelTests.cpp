// The shelf model: its first state, phase equality and self-hiding, change notification
// only on real changes, and the list title lookup.

#include "VeskMac/capture/ShelfModel.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace vesk {
namespace {

// Checks ShelfPhase, DropZone and ShelfModel by value and by signal, with no window shown. The two
// builders make batches that differ only in an id, so a test can vary a saved phase's payload and
// nothing else. Phase equality comes first because the notification tests rely on it: they set a
// value, set it again, then set a different one, and count signals with QSignalSpy. Each test
// builds its own model, so no state passes between tests.
SavedVesk savedLink(const QString& id) {
    return SavedVesk{
        id, DropItemKind::link,
        DroppedLink{*Url::parse(QStringLiteral("https://www.example.com/a")), std::nullopt, std::nullopt},
        std::nullopt};
}

// Fields other than the item keep their defaults, so two calls with one id give equal batches and
// two ids give unequal ones.
SavedBatch batchOf(const QString& id) {
    SavedBatch batch;
    batch.vesks.push_back(savedLink(id));
    return batch;
}

TEST(ShelfPhaseTest, EqualityIsTheCaseAndItsPayload) {
    const QString x = QStringLiteral("x");
    EXPECT_EQ(ShelfPhase::rejected(x), ShelfPhase::rejected(x));
    // The text is the same in these comparisons, so only the case can make the phases unequal.
    EXPECT_NE(ShelfPhase::rejected(x), ShelfPhase::failed(x));
    EXPECT_NE(ShelfPhase::rejected(x), ShelfPhase::info(x));
    EXPECT_NE(ShelfPhase::rejected(x), ShelfPhase::rejected(QStringLiteral("y")));
    EXPECT_EQ(ShelfPhase::saving(2), ShelfPhase::saving(2));
    EXPECT_NE(ShelfPhase::saving(2), ShelfPhase::saving(3));
    EXPECT_EQ(ShelfPhase::ready(), ShelfPhase::ready());
    EXPECT_NE(ShelfPhase::removed(), ShelfPhase::practiced());

    SavedBatch a = batchOf(QStringLiteral("v1"));
    // The right side is built separately, so equality has to come from the contents and not from a
    // shared object.
    EXPECT_EQ(ShelfPhase::saved(a), ShelfPhase::saved(batchOf(QStringLiteral("v1"))));
    EXPECT_NE(ShelfPhase::saved(a), ShelfPhase::saved(batchOf(QStringLiteral("v2"))));
    // Each field of the batch takes part.
    SavedBatch b = a;
    b.snapshot =
        VeskSnapshot{QStringLiteral("T"), QStringLiteral("article"), true, std::nullopt, std::nullopt};
    EXPECT_NE(ShelfPhase::saved(a), ShelfPhase::saved(b));
    // Copied from b, so the flag going from true to false is the only difference. If equality
    // skipped it, an item that has just been read would look unchanged.
    SavedBatch processed = b;
    processed.snapshot->isProcessing = false;
    EXPECT_NE(ShelfPhase::saved(b), ShelfPhase::saved(processed));
    // Starting again from a drops the snapshot, which leaves listID as the only difference. The
    // same reset before skippedCount drops the list id.
    b = a;
    b.listID = QStringLiteral("l1");
    EXPECT_NE(a, b);
    SavedBatch failed = b;
    failed.listAddFailed = true;
    EXPECT_NE(b, failed);
    b = a;
    b.skippedCount = 1;
    EXPECT_NE(a, b);
}

TEST(ShelfPhaseTest, AutoHidesPerCase) {
    // Cases with the same kind of payload can still differ: rejected and failed both carry a text,
    // yet only rejected hides by itself.
    const struct {
        ShelfPhase phase;
        bool autoHides;
    } cases[] = {
        {ShelfPhase::saving(1), false},
        {ShelfPhase::saved(batchOf(QStringLiteral("v"))), true},
        {ShelfPhase::rejected(QStringLiteral("r")), true},
        {ShelfPhase::failed(QStringLiteral("f")), false},
        {ShelfPhase::info(QStringLiteral("i")), true},
        {ShelfPhase::ready(), false},
        {ShelfPhase::removed(), true},
        {ShelfPhase::signedOut(), false},
        {ShelfPhase::practiced(), true},
    };
    for (const auto& c : cases) {
        // Rows have no name, so the kind's number identifies a failing one. No kind appears twice
        // in the table.
        SCOPED_TRACE(static_cast<int>(c.phase.kind()));
        EXPECT_EQ(c.phase.autoHides(), c.autoHides);
    }
}

TEST(DropZoneTest, ListZonesWithOneIdentifierAreOneKeyAndSaveIsItsOwn) {
    ShelfZoneFrames frames;
    frames.insert(DropZone::list(QStringLiteral("a")), QRectF(0, 0, 10, 10));
    frames.insert(DropZone::list(QStringLiteral("a")), QRectF(0, 20, 10, 10));
    frames.insert(DropZone::save(), QRectF(0, 40, 10, 10));
    frames.insert(DropZone::list(QString()), QRectF(0, 60, 10, 10));
    // Four inserts leave three keys, because the second "a" replaces the first and its frame at y
    // 20 is the one kept.
    EXPECT_EQ(frames.size(), 3);
    EXPECT_EQ(frames.value(DropZone::list(QStringLiteral("a"))), QRectF(0, 20, 10, 10));
    EXPECT_EQ(frames.value(DropZone::save()), QRectF(0, 40, 10, 10));
    // A list zone with a null identifier must not pass for the save zone, or a drop there would be
    // filed under the wrong key.
    EXPECT_NE(DropZone::save(), DropZone::list(QString()));
}

TEST(ShelfModelTest, StartsReadyAndEmptyWithActionsThatDoNothing) {
    ShelfModel model;
    EXPECT_EQ(model.phase(), ShelfPhase::ready());
    EXPECT_EQ(model.hotZone(), std::nullopt);
    EXPECT_TRUE(model.listTargets().isEmpty());
    EXPECT_TRUE(model.allLists().isEmpty());
    EXPECT_TRUE(model.zoneFrames().isEmpty());
    EXPECT_FALSE(model.isWorkingOnAction());
    // Nothing is expected of these calls beyond returning: a default action must be callable
    // before setActions has run, with and without a list id.
    const ShelfActions& actions = model.actions();
    actions.open();
    actions.undo();
    actions.chooseList(QStringLiteral("l"));
    actions.chooseList(std::nullopt);
    actions.retry();
    actions.signIn();
    actions.dismiss();
}

// Sets a value twice, then a different one: observers hear of the first and the last only.
template <typename Signal, typename Set, typename V>
void expectNotifiesOnlyOnChange(ShelfModel& model, Signal signal, Set set, const V& first, const V& second,
                                const char* name) {
    SCOPED_TRACE(name);
    // The spy is new for each call, so its count starts at zero whatever was set before. The first
    // value must differ from what the model holds at that moment, or the first count would be 0.
    QSignalSpy spy(&model, signal);
    set(first);
    set(first);
    EXPECT_EQ(spy.count(), 1);
    set(second);
    EXPECT_EQ(spy.count(), 2);
    set(second);
    EXPECT_EQ(spy.count(), 2);
}

TEST(ShelfModelTest, NotifiesOnlyWhenAValueChanges) {
    // One model serves all the calls below, so their order matters: the saved batch case starts
    // from saving(3), left by the case before it.
    ShelfModel model;
    expectNotifiesOnlyOnChange(
        model, &ShelfModel::phaseChanged, [&](const ShelfPhase& p) { model.setPhase(p); },
        ShelfPhase::saving(2), ShelfPhase::saving(3), "phase");
    expectNotifiesOnlyOnChange(
        model, &ShelfModel::phaseChanged, [&](const ShelfPhase& p) { model.setPhase(p); },
        ShelfPhase::saved(batchOf(QStringLiteral("v1"))), ShelfPhase::saved(batchOf(QStringLiteral("v2"))),
        "saved batch");
    expectNotifiesOnlyOnChange(
        model, &ShelfModel::hotZoneChanged, [&](const std::optional<DropZone>& z) { model.setHotZone(z); },
        std::optional(DropZone::list(QStringLiteral("a"))),
        std::optional(DropZone::list(QStringLiteral("b"))), "hot zone");
    // The model still holds list zone "b" here, so save is a change, and so is clearing the zone
    // afterwards.
    expectNotifiesOnlyOnChange(
        model, &ShelfModel::hotZoneChanged, [&](const std::optional<DropZone>& z) { model.setHotZone(z); },
        std::optional(DropZone::save()), std::optional<DropZone>(), "hot zone cleared");
    const QList<ListTarget> one{{QStringLiteral("l1"), QStringLiteral("Reading"), 3}};
    // Same id and title, with only the count going from 3 to 4: that alone must reach observers.
    const QList<ListTarget> recounted{{QStringLiteral("l1"), QStringLiteral("Reading"), 4}};
    expectNotifiesOnlyOnChange(
        model, &ShelfModel::listTargetsChanged, [&](const QList<ListTarget>& l) { model.setListTargets(l); },
        one, recounted, "list targets");
    expectNotifiesOnlyOnChange(
        model, &ShelfModel::allListsChanged, [&](const QList<ListTarget>& l) { model.setAllLists(l); }, one,
        QList<ListTarget>{}, "all lists");
    expectNotifiesOnlyOnChange(
        model, &ShelfModel::isWorkingOnActionChanged, [&](bool w) { model.setWorkingOnAction(w); }, true,
        false, "working");
    // Frames compare by value: a move QRectF's fuzzy == would swallow is still a change.
    const ShelfZoneFrames frames{{DropZone::save(), QRectF(0, 100, 300, 120)}};
    // Qt's fuzzy compare scales the difference by 1e12: 1e-11 becomes 10, which is below 100, so
    // the two values count as equal.
    const ShelfZoneFrames nudged{{DropZone::save(), QRectF(0, 100.00000000001, 300, 120)}};
    // Confirms the premise. If QRectF told these apart, the case below would pass without testing
    // anything.
    ASSERT_EQ(frames.value(DropZone::save()), nudged.value(DropZone::save()));
    expectNotifiesOnlyOnChange(
        model, &ShelfModel::zoneFramesChanged, [&](const ShelfZoneFrames& f) { model.setZoneFrames(f); },
        frames, nudged, "zone frames");
}

TEST(ShelfModelTest, SettingActionsAlwaysNotifiesAndInstallsThem) {
    ShelfModel model;
    QSignalSpy spy(&model, &ShelfModel::actionsChanged);
    // Starts as a text so that the empty value expected at the end can only come from the call.
    std::optional<QString> chosen = QStringLiteral("unset");
    int retries = 0;
    ShelfActions actions;
    actions.chooseList = [&](const std::optional<QString>& id) { chosen = id; };
    actions.retry = [&] { ++retries; };
    model.setActions(actions);
    model.setActions(actions);
    // The same actions set twice give two signals, unlike the setters that compare first.
    EXPECT_EQ(spy.count(), 2);
    model.actions().chooseList(std::nullopt);
    model.actions().retry();
    EXPECT_EQ(chosen, std::nullopt);
    EXPECT_EQ(retries, 1);
}

TEST(ShelfModelTest, ListTitleLooksInAllListsFirstThenTheTargets) {
    ShelfModel model;
    // Id "a" has three titles across both lists; the first entry of all lists wins. Id "b" is
    // found only by falling back to the targets.
    model.setAllLists({{QStringLiteral("a"), QStringLiteral("From all"), 1},
                       {QStringLiteral("a"), QStringLiteral("Second of all"), 1}});
    model.setListTargets({{QStringLiteral("a"), QStringLiteral("From targets"), 1},
                          {QStringLiteral("b"), QStringLiteral("Only a target"), 2}});
    EXPECT_EQ(model.listTitle(QStringLiteral("a")), QStringLiteral("From all"));
    EXPECT_EQ(model.listTitle(QStringLiteral("b")), QStringLiteral("Only a target"));
    EXPECT_EQ(model.listTitle(QStringLiteral("c")), std::nullopt);
    EXPECT_EQ(model.listTitle(std::nullopt), std::nullopt);
}

} // namespace
} // namespace vesk
