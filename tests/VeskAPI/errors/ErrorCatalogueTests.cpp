#include "VeskAPI/errors/ProcessingError.h"
#include "VeskAPI/errors/PublicNetworkErrorPayload.h"
#include "VeskAPI/errors/UserDisplayMessage.h"
#include "VeskAPI/models/RemmetClientError.h"
#include "platform/convex/ConvexClientError.h"
#include "platform/foundation/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

namespace vesk {
namespace {

QString compact(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonObject payloadObject(QJsonValue status, QString message = QStringLiteral("Backend says no."),
                          std::optional<QJsonValue> presentation = std::nullopt) {
    QJsonObject object{{QStringLiteral("statusCode"), status},
                       {QStringLiteral("internalMessage"), QStringLiteral("internal detail")},
                       {QStringLiteral("userDisplayMessage"), message}};
    if (presentation) {
        object.insert(QStringLiteral("presentation"), *presentation);
    }
    return object;
}

PublicErrorPresentation readPresentation(const QJsonValue& value) {
    const json::detail::PathNode root;
    return PublicErrorPresentation::decode(JsonValueReader(value, &root));
}

class TextError final : public Error {
public:
    explicit TextError(QString text, std::optional<QString> own = std::nullopt)
        : m_text(std::move(text)), m_own(std::move(own)) {}
    QString typeName() const override { return QStringLiteral("TextError"); }
    QString description() const override { return m_text; }
    std::optional<QString> errorDescription() const override { return m_own; }
    QString localizedDescription() const override { return m_own ? *m_own : m_text; }

private:
    QString m_text;
    std::optional<QString> m_own;
};

TEST(PublicErrorPlainCode, CatalogueShape) {
    const auto& all = PublicErrorPlainCodes::allCases();
    ASSERT_EQ(all.size(), 200);
    QSet<QString> codes;
    QSet<QString> namespaces;
    for (const auto code : all) {
        const QString raw = rawValue(code);
        codes.insert(raw);
        namespaces.insert(raw.section(u'.', 0, 0));
        EXPECT_EQ(fromRawValue<PublicErrorPlainCode>(raw), code);
        EXPECT_FALSE(localizedMessage(code).isEmpty()) << raw.toStdString();
    }
    EXPECT_EQ(codes.size(), 200);
    EXPECT_EQ(namespaces.size(), 27);
    EXPECT_EQ(rawValue(all.first()), QStringLiteral("request.generic"));
    EXPECT_EQ(rawValue(all.last()), QStringLiteral("admin.review_explanation_required"));
    EXPECT_EQ(rawValue(PublicErrorPlainCode::joinLinkViewOnly), QStringLiteral("join_link.view_only"));
    EXPECT_EQ(rawValue(PublicErrorPlainCode::structuredContentImageUrlInvalid),
              QStringLiteral("structured_content.image_url_invalid"));
    EXPECT_EQ(rawValue(PublicErrorPlainCode::adminR2UploadRequired),
              QStringLiteral("admin.r2_upload_required"));
    EXPECT_EQ(fromRawValue<PublicErrorPlainCode>(QStringLiteral(" request.generic")), std::nullopt);
    EXPECT_EQ(fromRawValue<PublicErrorPlainCode>(QStringLiteral("Request.generic")), std::nullopt);
    EXPECT_EQ(localizedMessage(PublicErrorPlainCode::requestGeneric),
              QStringLiteral("Something went wrong. Please try again."));
    EXPECT_EQ(localizedMessage(PublicErrorPlainCode::reminderMinimumLead),
              QStringLiteral("Reminders must be at least 15 minutes before the event."));
    // The two sign-in texts the program shows word for word.
    EXPECT_EQ(localizedMessage(PublicErrorPlainCode::authSignInUnavailable),
              QStringLiteral("Sign in isn't available right now. Please try again."));
    EXPECT_EQ(localizedMessage(PublicErrorPlainCode::authSignInFailed),
              QStringLiteral("Vesk couldn't sign you in. Please try again."));
    EXPECT_TRUE(localizedMessage(PublicErrorPlainCode::instagramLinkUsed).contains(QStringLiteral("@vesk")));
    EXPECT_FALSE(localizedMessage(PublicErrorPlainCode::authExtensionHandoffExpired).contains(u'%'));
}

TEST(PublicErrorPresentation, ReadsEveryShapeAndRefusesTheRest) {
    const auto args = [](const char* code, QJsonObject arguments) {
        return QJsonObject{{QStringLiteral("code"), QString::fromLatin1(code)},
                           {QStringLiteral("args"), arguments}};
    };
    EXPECT_EQ(readPresentation(QJsonObject{{QStringLiteral("code"), QStringLiteral("list.not_found")}}),
              PublicErrorPresentation::plain(PublicErrorPlainCode::listNotFound));
    const auto limit = readPresentation(args("list.addition_limit", {{QStringLiteral("maxVesks"), 5.0}}));
    EXPECT_EQ(limit, PublicErrorPresentation::withLimit(PublicErrorPresentation::Case::listAdditionLimit, 5));
    EXPECT_EQ(limit.localizedMessage(),
              QStringLiteral("You can add up to 5 Vesks at a time. Select fewer Vesks and try again."));
    EXPECT_EQ(readPresentation(args("draft_list.overlaps_existing_list",
                                    {{QStringLiteral("listTitle"), QStringLiteral("Tacos")}}))
                  .localizedMessage(),
              QStringLiteral(
                  "This suggested list overlaps with existing list \"Tacos\". Review that concept instead of "
                  "creating another list."));
    EXPECT_EQ(readPresentation(
                  args("admin.invalid_urls",
                       {{QStringLiteral("urls"), QJsonArray{QStringLiteral("a"), QStringLiteral("b")}}}))
                  .localizedMessage(),
              QStringLiteral("These URLs are not valid http(s) URLs: a, b"));

    struct Refused {
        QJsonObject object;
        QString message; // empty: the reader's own error
    };
    const QString fields = QStringLiteral("Unexpected public error presentation fields");
    const QString limitText =
        QStringLiteral("Public error presentation limit is not a positive whole number");
    const std::vector<Refused> refused{
        {QJsonObject{{QStringLiteral("code"), QStringLiteral("request.generic")},
                     {QStringLiteral("args"), QJsonObject{}}},
         fields},
        {args("list.addition_limit", {{QStringLiteral("maxVesks"), 0}}), limitText},
        {args("list.addition_limit", {{QStringLiteral("maxVesks"), -3}}), limitText},
        {args("list.addition_limit", {{QStringLiteral("maxVesks"), 2.5}}), limitText},
        {args("list.addition_limit", {{QStringLiteral("maxVesks"), 1e30}}), limitText},
        {args("list.addition_limit", {{QStringLiteral("maxVesks"), 5}, {QStringLiteral("extra"), 1}}),
         fields},
        {args("admin.invalid_urls", {{QStringLiteral("urls"), QJsonArray{}}}),
         QStringLiteral("Public error presentation list argument is empty")},
        {args("no.such_code", {{QStringLiteral("x"), 1}}),
         QStringLiteral("Unknown public error presentation code")},
        {QJsonObject{{QStringLiteral("code"), 3}}, QString()},
    };
    for (const auto& r : refused) {
        try {
            readPresentation(r.object);
            ADD_FAILURE() << compact(r.object).toStdString();
        } catch (const DecodingError& error) {
            if (!r.message.isEmpty()) {
                EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted)
                    << compact(r.object).toStdString();
                EXPECT_EQ(error.debugDescription(), r.message) << compact(r.object).toStdString();
            }
        }
    }
}

TEST(PublicNetworkErrorPayload, StatusAndSentenceRules) {
    const auto parse = [](const QJsonObject& o) { return PublicNetworkErrorParser::decode(compact(o)); };
    EXPECT_EQ(parse(payloadObject(401.0))->statusCode, 401);
    for (const QJsonValue& status :
         {QJsonValue(401.5), QJsonValue(99), QJsonValue(600), QJsonValue(QStringLiteral("401"))}) {
        EXPECT_FALSE(parse(payloadObject(status)).has_value());
    }
    const auto padded = parse(payloadObject(400, QStringLiteral("  Keep it short.\n")));
    ASSERT_TRUE(padded);
    EXPECT_EQ(padded->presentation,
              PublicErrorPresentationState::serverEnglish(QStringLiteral("Keep it short.")));
    EXPECT_EQ(padded->userDisplayMessage(), QStringLiteral("Keep it short."));
    EXPECT_EQ(padded->legacyUserDisplayMessage, QStringLiteral("  Keep it short.\n"));

    const QJsonObject badPresentation{{QStringLiteral("code"), QStringLiteral("request.generic")},
                                      {QStringLiteral("args"), QJsonObject{}}};
    EXPECT_EQ(parse(payloadObject(400, QStringLiteral("Fallback."), badPresentation))->userDisplayMessage(),
              QStringLiteral("Fallback."));
    EXPECT_EQ(parse(payloadObject(400, QStringLiteral("  "), badPresentation))->userDisplayMessage(),
              QStringLiteral("Invalid server response."));
    const QJsonObject good{{QStringLiteral("code"), QStringLiteral("list.not_found")}};
    EXPECT_EQ(parse(payloadObject(404, QStringLiteral("x"), good))->userDisplayMessage(),
              QStringLiteral("That list couldn't be found."));

    QJsonObject blocked = payloadObject(403);
    blocked.insert(QStringLiteral("blockedReason"), QStringLiteral("sign_in_required"));
    EXPECT_EQ(parse(blocked)->blockedReason(), VeskCreateFailureReason::signInRequired);
    blocked.insert(QStringLiteral("blockedReason"), QStringLiteral("SIGN_IN_REQUIRED"));
    EXPECT_EQ(parse(blocked)->blockedReason(), std::nullopt);
}

TEST(PublicNetworkErrorParser, FindsPayloadsInTexts) {
    const QString payload = compact(payloadObject(409));
    const auto escaped = [](const QString& text) {
        const QString quoted =
            QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
        return quoted.mid(2, quoted.size() - 4); // drop [" and "]
    };
    const QString once = escaped(payload);
    const QString twice = escaped(QStringLiteral("inner \"") + once + QStringLiteral("\" end"));
    for (const QString& text :
         QStringList{payload, QStringLiteral("Uncaught error: ") + payload + QStringLiteral(" at handler"),
                     QStringLiteral("Server error \"") + once + QStringLiteral("\" (wrapped)"),
                     QStringLiteral("outer \"") + twice + QStringLiteral("\"")}) {
        const auto found = PublicNetworkErrorParser::decode(text);
        ASSERT_TRUE(found) << text.toStdString();
        EXPECT_EQ(found->statusCode, 409);
    }
    for (const QString& text : QStringList{QString(), QStringLiteral(" \n\t "), QStringLiteral("{ no end"),
                                           QStringLiteral("} before {"), QStringLiteral("words {} more")}) {
        EXPECT_FALSE(PublicNetworkErrorParser::decode(text)) << text.toStdString();
    }
    // Deep nesting is searched in a loop, not by recursion.
    QString deep = payload;
    for (int i = 0; i < 12; ++i) {
        deep = QStringLiteral("level \"") + escaped(deep) + u'"';
    }
    EXPECT_TRUE(PublicNetworkErrorParser::decode(deep));
    EXPECT_FALSE(PublicNetworkErrorParser::decode(QByteArray(" ") + payload.toUtf8() + "x"));
    EXPECT_TRUE(PublicNetworkErrorParser::decode(payload.toUtf8()));
}

TEST(UserDisplayMessage, RulesInOrder) {
    const QString payloadWithPresentation =
        compact(payloadObject(401, QStringLiteral("x"),
                              QJsonObject{{QStringLiteral("code"), QStringLiteral("auth.session_expired")}}));
    struct Case {
        std::function<std::exception_ptr()> make;
        QString expected;
    };
    const auto ptr = [](auto error) { return std::make_exception_ptr(error); };
    const std::vector<Case> cases{
        {[&] { return ptr(ConvexClientError::application(payloadWithPresentation)); },
         QStringLiteral("Your session expired. Please sign in again.")},
        {[&] {
             return ptr(
                 ConvexClientError::server(QStringLiteral("x: Connection lost while action was in flight")));
         },
         QStringLiteral("Network error. Please try again.")},
        {[&] {
             return ptr(
                 ConvexClientError::server(QStringLiteral("Connection lost while action was in flight ") +
                                           compact(payloadObject(500, QStringLiteral("Try later.")))));
         },
         QStringLiteral("Try later.")},
        {[&] { return ptr(ConvexClientError::application(QStringLiteral("\"oops\""))); },
         QStringLiteral("Invalid server response.")},
        {[&] { return ptr(UrlError(UrlError::TimedOut)); },
         QStringLiteral("The request timed out. Please try again.")},
        {[&] { return ptr(UrlError(UrlError::NotConnectedToInternet)); },
         QStringLiteral("You're offline. Check your connection and try again.")},
        {[&] { return ptr(UrlError(UrlError::DNSLookupFailed)); },
         QStringLiteral("Network error. Please try again.")},
        {[&] { return ptr(UrlError(UrlError::Cancelled)); },
         *UrlError(UrlError::Cancelled).errorDescription()},
        {[&] { return ptr(ProcessingError(ProcessingError::Case::photoSaveDenied)); },
         QStringLiteral("Photo library access was not granted.")},
        {[&] { return ptr(TextError(QStringLiteral("  "))); },
         QStringLiteral("Something went wrong. Please try again.")},
        // An empty sentence of the error's own falls through to the generic one.
        {[&] { return ptr(TextError(QStringLiteral("x"), QString())); },
         QStringLiteral("Something went wrong. Please try again.")},
        {[&] { return ptr(TextError(QStringLiteral(" described \n"))); }, QStringLiteral("described")},
        {[&] { return ptr(TextError(QStringLiteral("wrapped ") + payloadWithPresentation)); },
         QStringLiteral("Your session expired. Please sign in again.")},
        {[&] { return ptr(RemmetClientError::unauthorized()); },
         QStringLiteral("Your session expired. Please sign in again.")},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(userDisplayMessage(cases[i].make()), cases[i].expected) << i;
    }
}

} // namespace
} // namespace vesk
