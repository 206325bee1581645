/*
 * Checks the session value type: expiry, display name, JSON writing and reading, changes to the
 * user details, and equality. Apart from the decoding test, which reads literal JSON, each test
 * starts from a minimal session built around a fixed present moment and changes only the fields it
 * is about, so results don't depend on the real clock.
 */
#include "VeskAPI/auth/AuthSession.h"

#include "platform/foundation/DecodingError.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace vesk {
namespace {

const Instant kNow(1'700'000'000.0);

AuthSession makeSession() {
    AuthSession s;
    s.accessToken = QStringLiteral("access");
    s.refreshToken = QStringLiteral("refresh");
    // The quarter second has an exact binary form, so a writer that dropped fractions would show
    // up in the key test below.
    s.expiresAt = kNow + 3600.25;
    s.userId = QStringLiteral("user-1");
    return s;
}

TEST(AuthSession, ExpiryCountsTheLeewayAsExpired) {
    AuthSession s = makeSession();
    // With exactly 600 seconds left the session already counts as expired, and with 601 it
    // doesn't, which pins the boundary as inclusive.
    s.expiresAt = kNow + 600;
    EXPECT_TRUE(s.isExpired(kNow));
    s.expiresAt = kNow + 601;
    EXPECT_FALSE(s.isExpired(kNow));
    s.expiresAt = kNow - 1;
    EXPECT_TRUE(s.isExpired(kNow));
}

TEST(AuthSession, UserNameTrimsAndJoins) {
    struct Case {
        std::optional<QString> first, last, expected;
    };
    // Each part is trimmed before joining, and a part with nothing left adds no separator. When
    // neither part has text the result is no value, not an empty string.
    const Case cases[] = {
        {QStringLiteral("  Ann "), std::nullopt, QStringLiteral("Ann")},
        {QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("Ann Lee")},
        {std::nullopt, QStringLiteral("Lee\n"), QStringLiteral("Lee")},
        {QStringLiteral(""), QStringLiteral("  "), std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        AuthSession s = makeSession();
        s.userFirstName = c.first;
        s.userLastName = c.last;
        EXPECT_EQ(s.userName(), c.expected);
    }
}

TEST(AuthSession, MinimalSessionWritesExactlyFiveKeys) {
    const QJsonObject object = QJsonDocument::fromJson(makeSession().toJson()).object();
    // QJsonObject returns its keys sorted, so this list must stay alphabetical. Unset optionals
    // are left out instead of written as null, while isAdmin is written even when false.
    EXPECT_EQ(object.keys(), (QStringList{QStringLiteral("accessToken"), QStringLiteral("expiresAt"),
                                          QStringLiteral("isAdmin"), QStringLiteral("refreshToken"),
                                          QStringLiteral("userId")}));
    // Seconds since 2001, not 1970.
    EXPECT_DOUBLE_EQ(object.value(QLatin1String("expiresAt")).toDouble(), 1'700'003'600.25 - 978'307'200.0);
}

TEST(AuthSession, RoundTripKeepsEveryFieldAndFractions) {
    AuthSession s = makeSession();
    s.refreshSessionId = QStringLiteral("rs-1");
    // The comparison below is exact, so both the shift between the 1970 and 2001 epochs and the
    // decimal text must keep the digits after the point.
    s.refreshExpiresAt = kNow + 86400.123456;
    s.userEmail = QStringLiteral("a@b.example");
    s.userFirstName = QStringLiteral("Ann");
    s.userLastName = QStringLiteral("Lee");
    s.isAdmin = true;
    EXPECT_EQ(AuthSession::fromJson(s.toJson()), s);
}

TEST(AuthSession, DecodingRules) {
    // A null optional reads as unset, an unknown key is ignored and a missing isAdmin means false.
    // The date 1.5 counts from 2001, giving 978307200 + 1.5 since 1970.
    const AuthSession s = AuthSession::fromJson(
        R"({"accessToken":"a","refreshToken":"r","expiresAt":1.5,"userId":"u","refreshSessionId":null,"extra":1})");
    EXPECT_FALSE(s.isAdmin);
    EXPECT_FALSE(s.refreshSessionId.has_value());
    EXPECT_EQ(s.expiresAt, Instant(978'307'201.5));

    // A required key must be present and of the right type: a missing expiresAt throws, and so
    // does a string in its place.
    EXPECT_THROW(AuthSession::fromJson(R"({"accessToken":"a","refreshToken":"r","userId":"u"})"),
                 DecodingError);
    EXPECT_THROW(
        AuthSession::fromJson(R"({"accessToken":"a","refreshToken":"r","expiresAt":"x","userId":"u"})"),
        DecodingError);
}

TEST(AuthSession, UpdatingUserKeepsOrReplaces) {
    AuthSession s = makeSession();
    s.userEmail = QStringLiteral("old@x.example");
    s.isAdmin = true;
    s.userFirstName = QStringLiteral("Ann");
    s.userLastName = QStringLiteral("Lee");
    // Passing no email or admin flag keeps the old one, but the names are replaced as given, so
    // the missing first name clears "Ann".
    const AuthSession kept = s.updatingUser(std::nullopt, std::nullopt, QStringLiteral("Li"), std::nullopt);
    EXPECT_EQ(kept.userEmail, s.userEmail);
    EXPECT_TRUE(kept.isAdmin);
    EXPECT_FALSE(kept.userFirstName.has_value());
    EXPECT_EQ(kept.userLastName, QStringLiteral("Li"));
    EXPECT_EQ(kept.accessToken, s.accessToken);

    const AuthSession changed =
        s.updatingUser(QStringLiteral("new@x.example"), std::nullopt, std::nullopt, false);
    EXPECT_EQ(changed.userEmail, QStringLiteral("new@x.example"));
    EXPECT_FALSE(changed.isAdmin);
}

TEST(AuthSession, EqualityCoversOptionalDates) {
    AuthSession a = makeSession();
    AuthSession b = a;
    b.refreshExpiresAt = kNow;
    EXPECT_NE(a, b);
}

} // namespace
} // namespace vesk
