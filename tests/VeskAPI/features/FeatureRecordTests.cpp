/*
 * Checks how JSON becomes typed records: which fields may be absent or null, which values raise
 * DecodingError, and how the results compare, hash and encode again. Many tests take one
 * well-formed object, change a single field with helpers such as without and with, turn it back
 * into bytes with text and pass those to a type's static decode. The unchanged object is decoded
 * as well, so a rejection can be put down to the changed field. The shared fixtures are built
 * afresh or just read, so the tests do not depend on their order.
 */
#include "FeatureTestSupport.h"

#include "VeskAPI/features/AttributeFilter.h"
#include "VeskAPI/features/Attribution.h"
#include "VeskAPI/features/HomeProgression.h"
#include "VeskAPI/features/InstagramLinking.h"
#include "VeskAPI/features/VeskChatMessage.h"
#include "VeskAPI/features/WrappedSummary.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using featuretest::decode;
using featuretest::fails;

// Turns an edited object back into bytes, so it goes through the same parsing as a literal does.
// QJsonObject sorts its keys, so the order in which a test inserted fields is lost here.
QByteArray text(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// --- year in review

QJsonObject summaryJson() {
    // The numbers agree with each other: kinds give 30 + 10 and groups 30 + 10 + 0 + 0 + 0, both
    // equal to totalVesks. Optional fields such as topCreator, a source's label and a city's
    // country are absent, and NestedRules relies on that. A syntax error in the literal would not
    // be reported here; object() would just return an empty object.
    return QJsonDocument::fromJson(R"({"version":1,"year":2025,"timeZone":"Europe/Berlin","periodStart":1.5,
        "periodEnd":2.5,"generatedAt":3,"totalVesks":40,"kindCount":2,
        "kinds":[{"kind":"recipe","count":30},{"kind":"place","count":10}],
        "groups":{"food":30,"places":10,"shopping":0,"culture":0,"other":0},
        "bagType":"grocery_run",
        "sources":{"distinctCount":2,"top":[{"type":"own_images","key":"me","count":3,"topKind":"recipe"}]},
        "places":{"totalWithCity":10,"distinctCities":1,"topCities":[{"city":"Lyon","count":10,"topKind":"place"}],
            "otherCityCount":0,"otherPlaceCount":0},
        "clock":{"hourCounts":[],"peakHour":9,"peakHourCount":4,"busiestDay":{"dateKey":"2025-03-01","count":5,
            "topKind":"recipe"}},
        "bottom":{"looseCount":7}})")
        .object();
}

// Works on its own copy, so the caller's object keeps the field. Removing a key that does not
// exist changes nothing, so a misspelt key leaves a valid object and the expected failure never
// comes.
QJsonObject without(QJsonObject o, const char* key) {
    o.remove(QLatin1String(key));
    return o;
}

// Wraps the summary in a ready envelope and decodes the whole response, so an error deep in the
// summary has to travel out through the outer decoder.
WrappedSummaryResponse responseWith(const QJsonObject& summary) {
    return json::decode<WrappedSummaryResponse>(
        text(QJsonObject{{u"status"_qs, u"ready"_qs}, {u"year"_qs, 2025}, {u"summary"_qs, summary}}),
        &WrappedSummaryResponse::decode);
}

// Counts just DecodingError as a rejection. Any other exception leaves this function and makes the
// calling test fail, rather than passing as an expected refusal.
bool responseFails(const QJsonObject& summary) {
    try {
        (void)responseWith(summary);
        return false;
    } catch (const DecodingError&) {
        return true;
    }
}

TEST(WrappedSummaryTest, ResponseEnvelope) {
    // A status and a year are enough for a response that has no summary yet.
    const auto pending = decode<WrappedSummaryResponse>(R"({"status":"pending","year":2025})");
    EXPECT_EQ(pending.status, WrappedSummaryStatus::pending);
    EXPECT_FALSE(pending.totalVesks || pending.generatedAt || pending.summary);
    // An explicit null summary reads the same as a missing one.
    EXPECT_FALSE(decode<WrappedSummaryResponse>(R"({"status":"none","year":2025,"summary":null})").summary);
    // The year is required whatever the status, and on the next line the capital P shows that
    // status names are matched by exact case.
    EXPECT_TRUE(fails<WrappedSummaryResponse>(R"({"status":"pending"})"));
    EXPECT_TRUE(fails<WrappedSummaryResponse>(R"({"status":"Pending","year":2025})"));
    // The answer to a request uses the same status enum but needs no year.
    EXPECT_EQ(decode<WrappedRequestResponse>(R"({"status":"ineligible"})").status,
              WrappedSummaryStatus::ineligible);
    // Pins the size of the enum list, so adding a bag type means changing this number too.
    EXPECT_EQ(WrappedBagTypeIDs::allCases().size(), 7);
    EXPECT_EQ(rawValue(WrappedBagTypeID::bottomlessVesk), u"bottomless_vesk"_qs);
}

TEST(WrappedSummaryTest, NestedRules) {
    // Held by value because the response is a temporary that dies at the end of this statement; a
    // reference into it would dangle.
    const auto summary = *responseWith(summaryJson()).summary;
    EXPECT_EQ(summary.bagType, WrappedBagTypeID::groceryRun);
    EXPECT_EQ(summary.periodStart, 1.5);
    EXPECT_EQ(summary.sources.top.first().type, WrappedSourceType::ownImages);
    EXPECT_FALSE(summary.sources.top.first().label.has_value());
    EXPECT_FALSE(summary.topCreator.has_value());
    EXPECT_FALSE(summary.places->topCities.first().country.has_value());
    EXPECT_FALSE(summary.places->topCities.first().topDay.has_value());
    // The hour list may be empty although peakHour is 9 with a count of 4. The decoder neither
    // asks for a fixed length nor compares the list with the peak.
    EXPECT_TRUE(summary.clock.hourCounts.isEmpty());
    // The fixture's bottom object has just looseCount, so its other three members must read as
    // empty.
    EXPECT_FALSE(summary.bottom.oldestLoose || summary.bottom.mostRepeated || summary.bottom.loneliestSource);
    EXPECT_EQ(summary.bottom.looseCount, 7);

    // Places may be missing altogether, unlike clock and bottom, whose absence is a failure in the
    // table below.
    EXPECT_FALSE(responseWith(without(summaryJson(), "places")).summary->places.has_value());
    QJsonObject emptyCities = summaryJson();
    // toObject returns a copy, so the nested object is edited on its own and has to be stored back
    // into its parent for the change to count.
    QJsonObject places = emptyCities[u"places"_qs].toObject();
    places[u"topCities"_qs] = QJsonArray();
    emptyCities[u"places"_qs] = places;
    // An empty city list is a valid value and keeps places present, which differs from leaving
    // places out.
    EXPECT_TRUE(responseWith(emptyCities).summary->places->topCities.isEmpty());

    // Each entry spoils one thing in an otherwise valid summary, and its text is printed when that
    // summary is wrongly accepted.
    const struct {
        const char* what;
        QJsonObject summary;
    } failing[] = {
        {"no clock", without(summaryJson(), "clock")},
        {"no bottom", without(summaryJson(), "bottom")},
        {"bad bag",
         [] {
             auto o = summaryJson();
             // A bag type outside the enum is an error; it is not mapped to a default.
             o[u"bagType"_qs] = u"tote"_qs;
             return o;
         }()},
        {"source without topKind",
         [] {
             auto o = summaryJson();
             // Replaces the whole sources object. Its single entry also has no label, but the base
             // fixture shows that a missing label is accepted, so topKind is what fails.
             o[u"sources"_qs] = QJsonObject{
                 {u"distinctCount"_qs, 1},
                 {u"top"_qs, QJsonArray{QJsonObject{
                                 {u"type"_qs, u"domain"_qs}, {u"key"_qs, u"k"_qs}, {u"count"_qs, 1}}}}};
             return o;
         }()},
        {"fractional count",
         [] {
             auto o = summaryJson();
             // A count with a fraction is refused, not cut down to 4.
             o[u"totalVesks"_qs] = 4.5;
             return o;
         }()},
    };
    for (const auto& f : failing)
        EXPECT_TRUE(responseFails(f.summary)) << f.what;

    // One count deep inside makes another value.
    auto other = summaryJson();
    auto groups = other[u"groups"_qs].toObject();
    // The groups now add up to 30 + 10 + 0 + 0 + 1 = 41 while totalVesks stays 40. Decoding still
    // succeeds, so the sums are not checked against each other.
    groups[u"other"_qs] = 1;
    other[u"groups"_qs] = groups;
    EXPECT_NE(responseWith(other), responseWith(summaryJson()));
    EXPECT_EQ(responseWith(summaryJson()), responseWith(summaryJson()));
}

// --- chat

const char* kMessage = R"({"id":"m1","key":"k","role":"assistant","text":"Hi","status":"streaming",
    "order":3,"stepOrder":0.5,"creationTime":1700000000000})";

TEST(VeskChatMessageTest, DecodingAndEncoding) {
    const auto m = decode<VeskChatMessage>(kMessage);
    EXPECT_EQ(m.role, VeskChatRole::assistant);
    EXPECT_FALSE(m.agentName.has_value());
    JsonObjectWriter w;
    m.encode(w);
    // Comparing bytes also pins the order in which encode writes its fields. It shows that an
    // empty agentName is left out instead of written as null, and that the large creationTime
    // keeps all its digits with no exponent.
    EXPECT_EQ(w.toJson(),
              QByteArray(R"({"id":"m1","key":"k","role":"assistant","text":"Hi","status":"streaming",)"
                         R"("order":3,"stepOrder":0.5,"creationTime":1700000000000})"));
    auto o = QJsonDocument::fromJson(kMessage).object();
    // A null agentName decodes like a missing one.
    o[u"agentName"_qs] = QJsonValue::Null;
    EXPECT_FALSE(json::decode<VeskChatMessage>(text(o), &VeskChatMessage::decode).agentName);
    o[u"order"_qs] = 3.0;
    // Status becomes the one decoded difference from m, since a null agentName reads as absent and
    // order is still 3. The inequality below therefore comes from status alone, with the id
    // unchanged.
    o[u"status"_qs] = u"success"_qs;
    const auto later = json::decode<VeskChatMessage>(text(o), &VeskChatMessage::decode);
    EXPECT_EQ(later.order, m.order);
    EXPECT_NE(later, m);
    EXPECT_EQ(later.id, m.id);
    // The object is parsed anew in each pass, so just one of the two enum fields is wrong at a
    // time.
    for (const char* key : {"role", "status"}) {
        auto bad = QJsonDocument::fromJson(kMessage).object();
        bad[QLatin1String(key)] = u"narrator"_qs;
        EXPECT_THROW((void)json::decode<VeskChatMessage>(text(bad), &VeskChatMessage::decode), DecodingError)
            << key;
    }
    // These are required fields. agentName is not among them because the fixture decodes without
    // it.
    for (const char* key : {"id", "key", "text", "order", "stepOrder", "creationTime"})
        EXPECT_THROW(
            (void)json::decode<VeskChatMessage>(
                text(without(QJsonDocument::fromJson(kMessage).object(), key)), &VeskChatMessage::decode),
            DecodingError)
            << key;
}

// --- Instagram

TEST(InstagramLinkingTest, TokenStatesAndPreviews) {
    using S = InstagramAppConnectTokenState;
    // The username is kept for linked alone: waiting with "ada" decodes to an empty name, without
    // an error. A linked state with a null or missing name is still valid.
    const struct {
        const char* json;
        S expected;
    } states[] = {
        {R"({"state":"linked"})", {S::Case::linked, std::nullopt}},
        {R"({"state":"linked","username":null})", {S::Case::linked, std::nullopt}},
        {R"({"state":"linked","username":"ada"})", {S::Case::linked, u"ada"_qs}},
        {R"({"state":"waiting","username":"ada"})", {S::Case::waiting, std::nullopt}},
        {R"({"state":"confirming"})", {S::Case::confirming, std::nullopt}},
        {R"({"state":"expired"})", {S::Case::expired, std::nullopt}},
    };
    // Compares the whole value, so a name left over on the wrong state would fail here as well as
    // a wrong state.
    for (const auto& c : states)
        EXPECT_EQ(decode<S>(c.json), c.expected) << c.json;
    EXPECT_EQ(decode<S>(R"({"state":"confirming"})").analyticsValue(), u"confirming"_qs);
    // An unknown state and a missing state are both refused, so there is no fallback case.
    EXPECT_TRUE(fails<S>(R"({"state":"done"})"));
    EXPECT_TRUE(fails<S>(R"({})"));

    using P = InstagramDmLinkTokenPreview;
    // The wire name has an underscore, and the camel-case spelling of the enumerator is refused
    // further down.
    EXPECT_EQ(decode<P>(R"({"status":"not_found"})").status, P::Case::notFound);
    EXPECT_EQ(decode<P>(R"({"status":"valid","username":"ada"})"), (P{P::Case::valid, u"ada"_qs}));
    // Follows the same rule as the token states: a name sent with a status other than valid is
    // dropped here, not rejected.
    EXPECT_EQ(decode<P>(R"({"status":"used","username":"ada"})"), (P{P::Case::used, std::nullopt}));
    EXPECT_TRUE(fails<P>(R"({"status":"notFound"})"));
}

TEST(InstagramLinkingTest, RecordsAndDates) {
    const auto token = decode<InstagramAppConnectToken>(
        R"({"tokenId":"t","url":"https://ig.example/c?t=1","expiresAt":1500.5})");
    // expiresAt is in milliseconds and may have a fraction: 1500.5 / 1000 gives 1.5005 seconds.
    EXPECT_EQ(token.expiresAtDate(), Instant::fromSecondsSince1970(1.5005));
    EXPECT_TRUE(token.isSafeToOpen());
    // Decoding accepts this URL, and just isSafeToOpen turns it down. A caller must therefore ask
    // before opening it, because a decoded token says nothing about the scheme. Plain http is
    // turned down in the same way.
    EXPECT_FALSE(
        decode<InstagramAppConnectToken>(R"({"tokenId":"t","url":"file:///etc/passwd","expiresAt":1})")
            .isSafeToOpen());
    EXPECT_FALSE(
        decode<InstagramAppConnectToken>(R"({"tokenId":"t","url":"http://ig.example/","expiresAt":1})")
            .isSafeToOpen());
    // Text that does not parse as a URL already fails in decode, before isSafeToOpen could be
    // asked.
    EXPECT_TRUE(fails<InstagramAppConnectToken>(R"({"tokenId":"t","url":"not a url","expiresAt":1})"));
    EXPECT_TRUE(fails<InstagramAppConnectToken>(R"({"tokenId":"t","expiresAt":1})"));
    EXPECT_EQ(decode<InstagramLink>(R"({"linkId":"l","linkedAt":2000})").username, std::nullopt);
    // 2000 milliseconds give 2 seconds, the same unit as the token's expiresAt.
    EXPECT_EQ(decode<InstagramLink>(R"({"linkId":"l","linkedAt":2000})").linkedDate(),
              Instant::fromSecondsSince1970(2));
    EXPECT_TRUE(fails<InstagramLink>(R"({"linkId":"l"})"));
    // The middle member, the username, may be missing, while moved has to be sent, as the next
    // check shows.
    EXPECT_EQ(decode<InstagramDmLinkRedeemResult>(R"({"linkId":"l","moved":true})"),
              (InstagramDmLinkRedeemResult{u"l"_qs, std::nullopt, true}));
    EXPECT_TRUE(fails<InstagramDmLinkRedeemResult>(R"({"linkId":"l"})"));
    EXPECT_TRUE(decode<InstagramUnlinkResponse>(R"({"unlinked":true})").unlinked);
}

// --- home progression

const char* kState = R"({"is_hidden":false,"is_complete":false,"completed_at":null,"total_vesk_count":2,
    "has_external_save":true,"steps":[{"step":"first_vesk","status":"complete","counter_label":"1/1"},
    {"step":"save_five_vesks","status":"current"}]})";

TEST(HomeProgressionTest, StateDecoding) {
    const auto state = decode<HomeProgressionStatePayload>(kState);
    // The fixture sends completed_at as null and leaves out the keys of the other three. It does
    // send has_external_save as true, which must not end up in hasEverExternalSave.
    EXPECT_FALSE(state.activeStep || state.completedAt || state.hasEverExternalSave ||
                 state.shareSetupCompleted);
    ASSERT_EQ(state.steps.size(), 2);
    // The second step in the fixture has no counter_label and still decodes, so the label is
    // optional for each step.
    EXPECT_EQ(state.steps[0].counterLabel, u"1/1"_qs);
    EXPECT_EQ(state.steps[1].step, HomeProgressionStepKey::saveFiveVesks);
    EXPECT_EQ(state.steps[1].status, HomeProgressionStepStatusKey::current);

    const auto base = QJsonDocument::fromJson(kState).object();
    // Every call copies base first, so changes from different calls never add up. Assigning
    // through the key replaces an existing field or adds a new one, which is how active_step gets
    // in.
    const auto with = [&base](const char* key, const QJsonValue& value) {
        QJsonObject o = base;
        o[QLatin1String(key)] = value;
        return text(o);
    };
    // Replaces both fixture steps by the single one given.
    const auto stepsWith = [&](const QJsonObject& step) { return with("steps", QJsonArray{step}); };
    // active_step may be absent, but once sent it must be a known key; a bad value is not quietly
    // read as empty. A null total_vesk_count fails as well, although the key is there.
    const QByteArray failing[] = {
        with("active_step", u"First_vesk"_qs),
        stepsWith(QJsonObject{{u"step"_qs, u"share"_qs}, {u"status"_qs, u"current"_qs}}),
        stepsWith(QJsonObject{{u"step"_qs, u"first_vesk"_qs}, {u"status"_qs, u"done"_qs}}),
        with("total_vesk_count", QJsonValue::Null),
        text(without(base, "steps")),
    };
    for (const QByteArray& bad : failing)
        EXPECT_THROW(
            (void)json::decode<HomeProgressionStatePayload>(bad, &HomeProgressionStatePayload::decode),
            DecodingError)
            << bad.constData();
    // An empty step list is valid, whereas leaving the steps key out is one of the failures above.
    EXPECT_TRUE(json::decode<HomeProgressionStatePayload>(with("steps", QJsonArray()),
                                                          &HomeProgressionStatePayload::decode)
                    .steps.isEmpty());
    EXPECT_EQ(json::decode<HomeProgressionStatePayload>(with("active_step", u"share_to_vesk"_qs),
                                                        &HomeProgressionStatePayload::decode)
                  .activeStep,
              HomeProgressionStepKey::shareToVesk);
    // The lookup itself reports an unknown name as nullopt; it is the decoder that turns this into
    // a DecodingError.
    EXPECT_EQ(fromRawValue<HomeProgressionStepKey>(u"First_vesk"_qs), std::nullopt);
}

TEST(HomeProgressionTest, CompletionResponses) {
    EXPECT_EQ(
        decode<HomeProgressionCompletionResponse>(R"({"ok":true,"already_completed":false,"completed_at":5})")
            .completedAt,
        5);
    // The timestamp is required even when the step had already been completed earlier.
    EXPECT_TRUE(fails<HomeProgressionCompletionResponse>(R"({"ok":true,"already_completed":true})"));
    // The milestone reply follows the same rule but names its timestamp achieved_at.
    EXPECT_EQ(decode<LifecycleMilestoneCompletionResponse>(
                  R"({"ok":true,"already_completed":true,"achieved_at":9})")
                  .achievedAt,
              9);
    EXPECT_TRUE(fails<LifecycleMilestoneCompletionResponse>(R"({"ok":true,"already_completed":true})"));
}

// --- attribute filters

TEST(AttributeFilterTest, ValueDecodingOrder) {
    // The list mixes JSON types to show that each value keeps its own: true becomes a boolean and
    // not 1, 3 and 2.5 become numbers, and the quoted "3" stays a string.
    const auto field = decode<AttributeOptionField>(R"({"key":"k","display_name":"K","field_type":"enum_list",
        "values":[true,3,2.5,"3"],"user_values":["a"]})");
    EXPECT_EQ(field.fieldType, AttributeOptionFieldType::enumList);
    EXPECT_EQ(field.values, (QList<AttributeOptionValue>{
                                AttributeOptionValue::boolean(true), AttributeOptionValue::number(3),
                                AttributeOptionValue::number(2.5), AttributeOptionValue::string(u"3"_qs)}));
    EXPECT_NE(AttributeOptionValue::number(3), AttributeOptionValue::string(u"3"_qs));
    EXPECT_EQ(AttributeOptionValue::number(0.0), AttributeOptionValue::number(-0.0));
    // The two zeros compare equal but differ in their sign bit. Equal values must have equal
    // hashes, or a QSet or QHash could hold both as separate entries.
    EXPECT_EQ(qHash(AttributeOptionValue::number(0.0)), qHash(AttributeOptionValue::number(-0.0)));
    // Written out instead of using fails, because the kind, the message and the path of the error
    // are checked too.
    try {
        (void)decode<AttributeOptionField>(
            R"({"key":"k","display_name":"K","field_type":"enum","values":["a",null],"user_values":[]})");
        // Without this line the test would pass silently if the decode did not throw, since the
        // checks sit in the catch block.
        ADD_FAILURE() << "decoded";
    } catch (const DecodingError& e) {
        EXPECT_EQ(e.kind(), DecodingError::Kind::typeMismatch);
        EXPECT_EQ(e.debugDescription(), u"Unsupported attribute option value type."_qs);
        // Indexes in the path start at 0, so the null in second place is values[1].
        EXPECT_EQ(codingPathText(e.codingPath()), u"values[1]"_qs);
    }
    for (const char* type : {"enum", "enum_list", "boolean", "string", "number"})
        EXPECT_TRUE(fromRawValue<AttributeOptionFieldType>(QString::fromLatin1(type)).has_value()) << type;
    // "date" is not a known field type, and one such field makes the whole response fail instead
    // of being skipped.
    EXPECT_TRUE(
        fails<AttributeOptionsResponse>(R"({"content_kind":"recipe","fields":[{"key":"k","display_name":"K",
        "field_type":"date","values":[],"user_values":[]}]})"));
    EXPECT_TRUE(
        decode<AttributeOptionsResponse>(R"({"content_kind":"recipe","fields":[]})").fields.isEmpty());
}

TEST(AttributeFilterTest, FilterArguments) {
    const RemmetAttributeFilter a{u"cuisine"_qs, AttributeOptionValue::number(3)};
    // The number goes into the map as a JSON number, not as text.
    EXPECT_EQ(a.argumentMap(), (QJsonObject{{u"fieldKey"_qs, u"cuisine"_qs}, {u"value"_qs, 3.0}}));
    // A false value has to stay in the map as a boolean. If it were treated as unset, the lookup
    // would give null or undefined and not equal false.
    EXPECT_EQ(
        (RemmetAttributeFilter{u"k"_qs, AttributeOptionValue::boolean(false)}).argumentMap()[u"value"_qs],
        QJsonValue(false));
    const RemmetAttributeFilter b{u"cuisine"_qs, AttributeOptionValue::number(3)};
    EXPECT_EQ(a, b);
    // Filters that compare equal must hash alike to work as keys in QHash or members of QSet.
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_NE(a, (RemmetAttributeFilter{u"cuisine"_qs, AttributeOptionValue::string(u"3"_qs)}));
}

// --- attribution

TEST(AttributionTest, AnalyticsProperties) {
    EXPECT_TRUE(AttributionPayload{}.postHogProperties().isEmpty());
    EXPECT_TRUE(AttributionPayload{}.isEmpty());
    AttributionPayload launch;
    // False is still a set value: it yields a property and makes the payload non-empty.
    launch.isFirstLaunch = false;
    EXPECT_EQ(launch.postHogProperties(), (QVariantMap{{u"attribution_is_first_launch"_qs, false}}));
    // Checked apart from the map comparison because QVariant can compare a bool and a number as
    // equal, so 0 in place of false could slip through above.
    EXPECT_EQ(launch.postHogProperties().value(u"attribution_is_first_launch"_qs).typeId(), QMetaType::Bool);
    EXPECT_FALSE(launch.isEmpty());
    AttributionPayload full;
    // campaign is set but holds a default-constructed string. Its property still appears below, so
    // what counts is whether the member is set, not its text.
    full.campaign = QString();
    full.ctaSurface = u"hero"_qs;
    full.appsFlyerId = u"af"_qs;
    // The surface goes out under a signup_acquisition_ key while the other two start with
    // attribution_, so property names cannot be derived from one common prefix.
    EXPECT_EQ(full.postHogProperties(), (QVariantMap{{u"attribution_campaign"_qs, QString()},
                                                     {u"signup_acquisition_cta_surface"_qs, u"hero"_qs},
                                                     {u"attribution_appsflyer_id"_qs, u"af"_qs}}));
}

TEST(AttributionTest, WebsiteSignup) {
    AttributionPayload p;
    // The source is matched by exact case, so the capital W gives no website attribution at all.
    p.websiteSource = u"Website"_qs;
    EXPECT_FALSE(p.websiteSignupAttribution().has_value());
    p.websiteSource = u"website"_qs;
    const auto site = p.websiteSignupAttribution();
    ASSERT_TRUE(site.has_value());
    EXPECT_FALSE(site->isEmpty());
    JsonObjectWriter w;
    site->encode(w);
    // The provider is filled in by websiteSignupAttribution; nothing in this test sets it on p.
    // Unset members are left out of the JSON.
    EXPECT_EQ(w.toJson(), QByteArray(R"({"provider":"appsflyer","website_source":"website"})"));
    p.isFirstLaunch = false;
    p.channel = u"c"_qs;
    // A second writer is needed because the first already holds the earlier fields.
    JsonObjectWriter w2;
    p.websiteSignupAttribution()->encode(w2);
    // channel and is_first_launch come between the two earlier fields because encode writes in a
    // fixed order, not in the order of assignment. The false flag is written, not skipped.
    EXPECT_EQ(
        w2.toJson(),
        QByteArray(
            R"({"provider":"appsflyer","channel":"c","is_first_launch":false,"website_source":"website"})"));
    WebsiteSignupAttributionPayload bare;
    bare.provider = u"appsflyer"_qs;
    // A provider alone does not count as content, so isEmpty still returns true.
    EXPECT_TRUE(bare.isEmpty());
    // has_second_vesk must be sent, even for a user with a count of 1.
    EXPECT_TRUE(
        fails<AttributionMilestones>(R"({"user_created_processed_vesk_count":1,"has_first_vesk":true})"));
    EXPECT_TRUE(decode<AttributionMilestones>(
                    R"({"user_created_processed_vesk_count":2,"has_first_vesk":true,"has_second_vesk":true})")
                    .hasSecondVesk);
    EXPECT_EQ((AttributionDeviceContext{std::nullopt, u"12"_qs, 3}),
              (AttributionDeviceContext{std::nullopt, u"12"_qs, 3}));
}

} // namespace
} // namespace vesk

#include "VeskAPI/features/AutoListDraft.h"
#include "VeskAPI/features/NearbyRemmets.h"

namespace vesk {
namespace {

using featuretest::decode;
using featuretest::fails;

TEST(NearbyRemmetsTest, DecodingRules) {
    // content_kind is kept as plain text, so an unknown kind such as "volcano" decodes, unlike the
    // enum fields tested above. Whole numbers are accepted for the floating-point radius and
    // longitude.
    const auto r =
        decode<NearbyRemmetsResponse>(R"({"used_radius_m":1500,"items":[{"id":"a","content_kind":"volcano",
        "location":{"location_lat":1.5,"location_lng":-2},"distance_m":12.5}]})");
    EXPECT_EQ(r.usedRadiusMeters, 1500.0);
    ASSERT_EQ(r.items.size(), 1);
    EXPECT_EQ(r.items[0].contentKind, u"volcano"_qs);
    EXPECT_FALSE(r.items[0].title || r.items[0].previewImageURL);
    EXPECT_EQ(r.items[0].location.locationLng, -2.0);
    EXPECT_EQ(decode<NearbyRemmetsResponse>(R"({"used_radius_m":1500.0,"items":[]})"),
              (NearbyRemmetsResponse{1500, {}}));
    // Each failing item lacks one field: first location_lat, then distance_m. Neither gets a
    // default of 0.
    EXPECT_TRUE(fails<NearbyRemmetsResponse>(R"({"used_radius_m":1,"items":[{"id":"a","content_kind":"k",
        "location":{"location_lng":2},"distance_m":1}]})"));
    EXPECT_TRUE(fails<NearbyRemmetsResponse>(R"({"used_radius_m":1,"items":[{"id":"a","content_kind":"k",
        "location":{"location_lat":1,"location_lng":2}}]})"));
    // The radius is required even when there are no items.
    EXPECT_TRUE(fails<NearbyRemmetsResponse>(R"({"items":[]})"));
}

TEST(AutoListDraftTest, StatusAndItem) {
    EXPECT_EQ(fromRawValue<AutoListDraftStatus>(u"dismissed"_qs), AutoListDraftStatus::dismissed);
    EXPECT_EQ(fromRawValue<AutoListDraftStatus>(u"Pending"_qs), std::nullopt);
    const auto item = decode<AutoListDraftRemmet>(R"({"id":"r","title":"T","contentKind":"recipe",
        "primaryImageURL":"https://a.example/x"})");
    // The camel-case key is ignored as unknown and raises no error, so the image just stays empty.
    // The record expects primary_image_url, although its contentKind key is camel case.
    EXPECT_EQ(item.primaryImageURL, std::nullopt);
    EXPECT_EQ(decode<AutoListDraftRemmet>(R"({"id":"r","title":"T","contentKind":"recipe",
        "primary_image_url":"https://a.example/x"})")
                  .primaryImageURL,
              u"https://a.example/x"_qs);
    EXPECT_TRUE(fails<AutoListDraftRemmet>(R"({"id":"r","title":"T"})"));
}

} // namespace
} // namespace vesk

namespace vesk {
namespace {

using featuretest::decode;
using featuretest::fails;

// Both dates mean the same moment, createdAt in seconds and updatedAt in milliseconds:
// 1700000000000 / 1000 = 1700000000. The decoder has to tell the units apart by size, as nothing
// else in the object names them.
QJsonObject draftSummary() {
    return QJsonDocument::fromJson(R"({"id":"d1","title":"Weekend","status":"pending","confidenceScore":0.8,
        "remmetCount":4,"pendingSuggestionCount":1,"createdAt":1700000000,"updatedAt":1700000000000})")
        .object();
}

// updatedAt sits exactly on the limit between the two units. The lists of remmets and pending
// suggestions are absent, while signals is there because it is required.
QJsonObject draftDetail() {
    return QJsonDocument::fromJson(R"({"id":"d1","title":"Weekend","status":"accepted","confidenceScore":0.8,
        "signals":"place,park","createdAt":1700000000,"updatedAt":100000000000})")
        .object();
}

// T needs a static decode function, which is passed on as a pointer.
template <class T> T decodeObject(const QJsonObject& o) {
    return json::decode<T>(text(o), &T::decode);
}

// Does for an edited object what fails does for a literal; exceptions other than DecodingError
// pass through.
template <class T> bool objectFails(const QJsonObject& o) {
    try {
        (void)decodeObject<T>(o);
        return false;
    } catch (const DecodingError&) {
        return true;
    }
}

// Changes a copy, so calls can be nested to set several fields while the original stays as it was.
QJsonObject with(QJsonObject o, const char* key, const QJsonValue& value) {
    o[QLatin1String(key)] = value;
    return o;
}

TEST(AutoListDraftTest, SummaryDecodingRules) {
    const auto s = decodeObject<AutoListDraftSummary>(draftSummary());
    // Seconds and the same instant in milliseconds read alike.
    EXPECT_EQ(s.createdAt, s.updatedAt);
    EXPECT_EQ(s.createdAt, Instant::fromSecondsSince1970(1700000000));
    EXPECT_TRUE(s.previewRemmets.isEmpty());
    EXPECT_FALSE(s.description.has_value());
    // A null preview list reads as empty, just like the missing one above.
    EXPECT_TRUE(decodeObject<AutoListDraftSummary>(with(draftSummary(), "previewRemmets", QJsonValue::Null))
                    .previewRemmets.isEmpty());
    // A preview with nothing but a title is accepted.
    const auto previews = decodeObject<AutoListDraftSummary>(
        with(draftSummary(), "previewRemmets", QJsonArray{QJsonObject{{u"title"_qs, u"A"_qs}}}));
    ASSERT_EQ(previews.previewRemmets.size(), 1);
    EXPECT_EQ(previews.previewRemmets[0].title, u"A"_qs);
    for (const char* status : {"Pending", "archived"})
        EXPECT_TRUE(
            objectFails<AutoListDraftSummary>(with(draftSummary(), "status", QString::fromLatin1(status))))
            << status;
    // A date sent as text is refused, not parsed.
    EXPECT_TRUE(objectFails<AutoListDraftSummary>(with(draftSummary(), "createdAt", u"2024"_qs)));
    // Hash by id only; still unequal.
    const auto other = decodeObject<AutoListDraftSummary>(with(draftSummary(), "pendingSuggestionCount", 3));
    // Both records have the id d1 and differ in pendingSuggestionCount, 3 against 1. Unequal
    // values may share a hash; a container then tells them apart by equality.
    EXPECT_NE(other, s);
    EXPECT_EQ(qHash(other), qHash(s));
}

TEST(AutoListDraftTest, DetailDecodingRules) {
    const auto d = decodeObject<AutoListDraftDetail>(draftDetail());
    // 1e11 itself still counts as seconds.
    EXPECT_EQ(d.updatedAt, Instant::fromSecondsSince1970(100000000000.0));
    EXPECT_TRUE(d.remmets.isEmpty());
    EXPECT_TRUE(d.pendingSuggestions.isEmpty());
    EXPECT_EQ(d.status, AutoListDraftStatus::accepted);
    QJsonObject noSignals = draftDetail();
    noSignals.remove(u"signals"_qs);
    EXPECT_TRUE(objectFails<AutoListDraftDetail>(noSignals));
    // signals is one string, such as "place,park", and a JSON array is not accepted in its place.
    EXPECT_TRUE(objectFails<AutoListDraftDetail>(with(draftDetail(), "signals", QJsonArray{u"a"_qs})));
    const QJsonObject suggestion{{u"id"_qs, u"s1"_qs},
                                 {u"confidenceScore"_qs, 0.5},
                                 {u"matchType"_qs, u"llm"_qs},
                                 {u"reason"_qs, u"similar"_qs}};
    // The inner call adds the suggestions and the outer one the remmets, so both lists are decoded
    // in one record.
    const auto full = decodeObject<AutoListDraftDetail>(
        with(with(draftDetail(), "pendingSuggestions", QJsonArray{suggestion}), "remmets",
             QJsonArray{QJsonObject{
                 {u"id"_qs, u"r"_qs}, {u"title"_qs, u"T"_qs}, {u"contentKind"_qs, u"place"_qs}}}));
    EXPECT_EQ(full.pendingSuggestions.size(), 1);
    EXPECT_EQ(full.remmets.size(), 1);
    // One bad element fails the whole detail.
    EXPECT_TRUE(objectFails<AutoListDraftDetail>(with(
        draftDetail(), "remmets", QJsonArray{QJsonObject{{u"id"_qs, u"r"_qs}, {u"title"_qs, u"T"_qs}}})));
    // matchType is matched by exact case: "llm" decodes above and "LLM" fails, taking the whole
    // detail with it.
    EXPECT_TRUE(objectFails<AutoListDraftDetail>(
        with(draftDetail(), "pendingSuggestions", QJsonArray{with(suggestion, "matchType", u"LLM"_qs)})));
}

} // namespace
} // namespace vesk
