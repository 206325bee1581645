// The properties of the drop road's events: the kind of a whole drop, error codes, failure
// properties present only when known, and the live seam passing events on unchanged.

#include "VeskAPI/models/RemmetClientError.h"
#include "VeskMac/capture/DropAnalytics.h"
#include "tests/support/RecordingAnalytics.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace Qt::StringLiterals;

// The parse result is dereferenced at once, so the address here must be one that parses.
DropItem link() {
    return DropItem::link(DroppedLink{*Url::parse(u"https://example.com"_s), std::nullopt, std::nullopt});
}
// No file is made at this path; the tests use the item only for its kind.
DropItem image() {
    return DropItem::image(DroppedImage{DropImageSource::file(u"/tmp/a.png"_s), std::nullopt, std::nullopt});
}

// Items of different kinds give "mixed", items of one kind give that kind. Unreadable items count
// as "unsupported", so an unreadable and an unsupported one together are still a single kind. An
// empty drop is "unsupported" too, with a count of 0.
TEST(DropAnalyticsTest, TheKindOfAWholeDrop) {
    struct Case {
        QList<DropItem> items;
        QString kind;
    };
    const std::vector<Case> cases{
        {{link(), image()}, u"mixed"_s},
        {{link(), link()}, u"link"_s},
        {{DropItem::unreadable(u"x.png"_s)}, u"unsupported"_s},
        {{DropItem::unreadable(u"x.png"_s), DropItem::unsupported(std::nullopt, std::nullopt)},
         u"unsupported"_s},
        {{}, u"unsupported"_s},
        {{DropItem::pdf(u"/tmp/a.pdf"_s)}, u"pdf"_s},
    };
    for (const auto& c : cases) {
        const QVariantMap properties = DropAnalytics::received(DropSurface::dock, c.items);
        EXPECT_EQ(properties.value(u"item_kind"_s).toString(), c.kind);
        // The count takes in every item, unreadable ones included: the pair in the fifth case
        // gives 2.
        EXPECT_EQ(properties.value(u"item_count"_s).toInt(), c.items.size());
        EXPECT_EQ(properties.value(u"surface"_s).toString(), u"macos_dock");
    }
}

TEST(DropAnalyticsTest, ErrorCodes) {
    // The first four reasons and the last have fixed codes. A backend reason passes on its own
    // code with its capitals kept, so "Quota_Exceeded" is not turned into lower case.
    const std::vector<std::pair<RejectReason, QString>> cases{
        {RejectReason::unsupportedFile(std::nullopt), u"unsupported_file"_s},
        {RejectReason::lockedPDF(u"a.pdf"_s), u"locked_pdf"_s},
        {RejectReason::unreadableFile(std::nullopt), u"unreadable_file"_s},
        {RejectReason::tooManyItems(21), u"too_many_items"_s},
        {RejectReason::backend(u"Quota_Exceeded"_s, u"msg"_s), u"Quota_Exceeded"_s},
        {RejectReason::textWithoutLink(), u"text_without_link"_s},
    };
    // Surface and item stay the same throughout, so only the reason can change the code.
    for (const auto& [reason, code] : cases)
        EXPECT_EQ(
            DropAnalytics::rejected(DropSurface::shelf, link(), reason).value(u"error_code"_s).toString(),
            code);
}

TEST(DropAnalyticsTest, FailurePropertiesOnlyWhenKnown) {
    const SaveFailure bare(SaveStage::uploading, std::nullopt, std::nullopt, u"d"_s, 1);
    const QVariantMap three = DropAnalytics::failed(DropSurface::shelf, image(), bare);
    // `QVariantMap` returns its keys sorted, so the expected list is alphabetical. Comparing all
    // keys also shows that an unknown status or reason is left out, not sent empty.
    EXPECT_EQ(three.keys(), (QStringList{u"failure_stage"_s, u"item_kind"_s, u"surface"_s}));
    EXPECT_EQ(three.value(u"failure_stage"_s).toString(), u"uploading");

    // Built from a client error, the failure knows more: status 503 is passed on as a number and
    // also gives the reason "temporary_failure".
    const SaveFailure http =
        SaveFailure::from(SaveStage::creating, RemmetClientError::httpError(503, std::nullopt));
    const QVariantMap full = DropAnalytics::failed(DropSurface::window, link(), http);
    EXPECT_EQ(full.value(u"status_code"_s).toInt(), 503);
    EXPECT_EQ(full.value(u"reason"_s).toString(), u"temporary_failure");
    EXPECT_EQ(full.value(u"item_kind"_s).toString(), u"link");
}

TEST(DropAnalyticsTest, AcceptedTakesTheSavedKindAndTheListChoice) {
    const SavedVesk saved{u"v1"_s, DropItemKind::pdf, QByteArray("jpeg"), std::nullopt};
    // No dropped item is passed in, so the kind can come only from the saved record, here pdf.
    const QVariantMap properties = DropAnalytics::accepted(DropSurface::menuBar, saved, true);
    EXPECT_EQ(properties.value(u"item_kind"_s).toString(), u"pdf");
    EXPECT_EQ(properties.value(u"vesk_id"_s).toString(), u"v1");
    EXPECT_EQ(properties.value(u"list_selected"_s).toBool(), true);
    EXPECT_EQ(properties.value(u"surface"_s).toString(), u"macos_menu_bar");
}

TEST(DropAnalyticsTest, TheLiveSeamPassesEventsOnUnchanged) {
    AnalyticsService service(test::switchedOffAnalytics());
    // Attached to the service before anything is tracked, so that it sees the event.
    test::RecordingAnalytics analytics(service);
    LiveDropAnalytics live(service);
    live.track(DropAnalytics::undoCompleted, DropAnalytics::vesk(u"v1"_s));
    ASSERT_EQ(analytics.events().size(), 1);
    EXPECT_EQ(analytics.events()[0].name, u"drop undo completed");
    // The whole map is compared, so a property added on the way would fail the test as much as a
    // lost one.
    EXPECT_EQ(analytics.events()[0].properties, (QVariantMap{{u"vesk_id"_s, u"v1"_s}}));
}

} // namespace
} // namespace vesk
