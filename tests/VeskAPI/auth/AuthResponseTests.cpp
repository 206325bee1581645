// Sign-in and refresh replies as the auth server sends them, the account inside them, and the
// session each reply turns into.

#include "VeskAPI/auth/AuthAPIError.h"
#include "VeskAPI/auth/AuthResponse.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace vesk {
namespace {

const Instant kNow(1'700'000'000.0);
const QString kGivenFirst = QStringLiteral("Given");
const QString kGivenLast = QStringLiteral("Family");

AuthSession session(std::optional<QString> userId = std::nullopt) {
    AuthSession s;
    s.accessToken = QStringLiteral("a");
    s.refreshToken = QStringLiteral("r");
    s.expiresAt = kNow + 3600;
    s.userId = userId.value_or(QString());
    s.userFirstName = kGivenFirst;
    s.userLastName = kGivenLast;
    return s;
}

QJsonObject object(const QByteArray& json) {
    return QJsonDocument::fromJson(json).object();
}

TEST(AuthResponseTest, RepliesTheirAccountsAndTheSessionsTheyMake) {
    struct Case {
        const char* name;
        QByteArray reply;
        // None: toSession throws missingSession.
        std::optional<AuthSession> expected;
        // The user as it encodes again; none when the reply has no user.
        QByteArray userEncoded;
    };
    const QByteArray tokens = R"("accessToken":"a","refreshToken":"r","expiresIn":3600)";
    const auto reply = [&](const char* rest) -> QByteArray { return "{" + tokens + rest + "}"; };
    const QByteArray defaults = R"("auto_event_reminders_enabled":true,"engagement_push_enabled":true,)"
                                R"("preferSourceImage":true)";

    AuthSession withUser = session(QStringLiteral("u1"));
    AuthSession admin = withUser;
    admin.isAdmin = true;
    AuthSession ownNames = withUser;
    ownNames.userFirstName = QStringLiteral("Ann");
    ownNames.userLastName = QStringLiteral("Lee");
    ownNames.userEmail = QStringLiteral("ann@example.com");
    AuthSession expiredAtOnce = session();
    expiredAtOnce.expiresAt = kNow;
    AuthSession fractions = session();
    fractions.expiresAt = kNow + 3600.5;
    fractions.refreshExpiresAt = kNow + 7200.25;
    fractions.refreshSessionId = QStringLiteral("rs");
    AuthSession emptyToken = session();
    emptyToken.accessToken = QString();

    const Case cases[] = {
        {"user without settings: all three are true", reply(R"(,"user":{"id":"u1"})"), withUser,
         R"({"id":"u1",)" + defaults + "}"},
        {"settings null read as true",
         reply(R"(,"user":{"id":"u1","auto_event_reminders_enabled":null,"engagement_push_enabled":null,)"
               R"("preferSourceImage":null})"),
         withUser, R"({"id":"u1",)" + defaults + "}"},
        {"settings false stay false",
         reply(R"(,"user":{"id":"u1","auto_event_reminders_enabled":false,"engagement_push_enabled":false,)"
               R"("preferSourceImage":false})"),
         withUser,
         R"({"id":"u1","auto_event_reminders_enabled":false,"engagement_push_enabled":false,)"
         R"("preferSourceImage":false})"},
        {"is_admin in snake case is not the flag", reply(R"(,"user":{"id":"u1","is_admin":true})"), withUser,
         R"({"id":"u1",)" + defaults + "}"},
        {"isAdmin as written is", reply(R"(,"user":{"id":"u1","isAdmin":true})"), admin,
         R"({"id":"u1","isAdmin":true,)" + defaults + "}"},
        {"the user's own names win over the arguments",
         reply(R"(,"user":{"id":"u1","email":"ann@example.com","first_name":"Ann","last_name":"Lee",)"
               R"("created_at":1700000000000})"),
         ownNames,
         R"({"id":"u1","email":"ann@example.com","first_name":"Ann","last_name":"Lee",)"
         R"("created_at":1700000000000,)" +
             defaults + "}"},
        {"null names fall back to the arguments",
         reply(R"(,"user":{"id":"u1","first_name":null,"last_name":null})"), withUser,
         R"({"id":"u1",)" + defaults + "}"},
        {"null user", reply(R"(,"user":null)"), session(), {}},
        {"no user", reply(""), session(), {}},
        {"expiresIn 0 is expired at once",
         R"({"accessToken":"a","refreshToken":"r","expiresIn":0})",
         expiredAtOnce,
         {}},
        {"fractions kept, refresh lifetime and session id copied",
         R"({"accessToken":"a","refreshToken":"r","expiresIn":3600.5,"refreshExpiresIn":7200.25,)"
         R"("refreshSessionId":"rs"})",
         fractions,
         {}},
        {"an empty access token is accepted",
         R"({"accessToken":"","refreshToken":"r","expiresIn":3600})",
         emptyToken,
         {}},
        {"no expiresIn",
         R"({"accessToken":"a","refreshToken":"r","refreshExpiresIn":7200})",
         std::nullopt,
         {}},
        {"expiresIn null", R"({"accessToken":"a","refreshToken":"r","expiresIn":null})", std::nullopt, {}},
        {"no refresh token", R"({"accessToken":"a","expiresIn":3600})", std::nullopt, {}},
        {"no access token", R"({"refreshToken":"r","expiresIn":3600})", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AuthResponse response = AuthResponse::fromJson(c.reply);
        EXPECT_EQ(response.user.has_value(), !c.userEncoded.isEmpty());
        if (response.user) {
            // Encoding writes "id" and the three settings always, the rest only when present.
            EXPECT_EQ(object(response.user->toJson()), object(c.userEncoded));
            EXPECT_EQ(AuthUser::fromJson(response.user->toJson()), *response.user);
        }
        if (!c.expected) {
            try {
                (void)response.toSession(kNow, kGivenFirst, kGivenLast);
                ADD_FAILURE() << "made a session";
            } catch (const AuthAPIError& error) {
                EXPECT_EQ(error.kind(), AuthAPIError::Case::missingSession);
            }
            continue;
        }
        const AuthSession made = response.toSession(kNow, kGivenFirst, kGivenLast);
        EXPECT_EQ(made, *c.expected) << made.toJson().toStdString();
        EXPECT_EQ(made.isExpired(kNow), made.expiresAt == kNow)
            << "only the expiresIn 0 reply starts expired";
    }
}

} // namespace
} // namespace vesk
