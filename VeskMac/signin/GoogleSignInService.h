#pragma once
// Google sign-in: configures the Google sign-in client with the current environment's client
// identifiers (settings of the build, read from the bundle information; no client secret
// exists anywhere), runs its interactive sign-in and returns the identity token and names.
//
// The client is an interface: this desktop's "direct" channel signs in with Google through the
// product web site instead, so no native client ships; tests use a fake.

#include "VeskConstants/ConvexEnvironment.h"
#include "platform/foundation/Error.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace vesk {

struct GoogleSignInConfiguration {
    QString clientID;
    QString serverClientID;

    friend bool operator==(const GoogleSignInConfiguration&, const GoogleSignInConfiguration&) = default;
};

struct GoogleSignInUser {
    std::optional<QString> idToken;
    std::optional<QString> givenName;
    std::optional<QString> familyName;
};

// The client's own errors; canceledCode is a user's cancellation.
class GoogleSignInClientError final : public Error {
public:
    static constexpr qint64 canceledCode = -5;
    explicit GoogleSignInClientError(qint64 code) : m_code(code) {}

    QString typeName() const override { return QStringLiteral("GoogleSignInClientError"); }
    QString description() const override {
        return QStringLiteral("GoogleSignInClientError(code: %1)").arg(m_code);
    }
    QString domain() const override { return errorDomain(); }
    qint64 code() const override { return m_code; }
    static QString errorDomain() { return QStringLiteral("VeskMac.GoogleSignInClient"); }

private:
    qint64 m_code;
};

class GoogleSignInClient {
public:
    virtual ~GoogleSignInClient();
    virtual void setConfiguration(const GoogleSignInConfiguration& configuration) = 0;
    // The signed-in user, or throws (GoogleSignInClientError among others).
    virtual QCoro::Task<GoogleSignInUser> signIn(QWidget* presenting) = 0;
};

class GoogleSignInError final : public Error {
public:
    enum class Case { missingConfiguration, missingIdentityToken };
    explicit GoogleSignInError(Case c) : m_case(c) {}
    Case kind() const { return m_case; }

    QString typeName() const override { return QStringLiteral("GoogleSignInError"); }
    QString description() const override;
    std::optional<QString> errorDescription() const override;
    QString domain() const override { return QStringLiteral("VeskMac.GoogleSignInError"); }
    qint64 code() const override { return static_cast<qint64>(m_case); }

private:
    Case m_case;
};

struct GoogleSignInResult {
    QString idToken;
    std::optional<QString> firstName;
    std::optional<QString> lastName;

    friend bool operator==(const GoogleSignInResult&, const GoogleSignInResult&) = default;
};

struct GoogleSignInService {
    using InfoReader = std::function<std::optional<QString>(const QString& key)>;

    std::shared_ptr<GoogleSignInClient> client;
    ConvexEnvironmentKind environmentKind = ConvexEnvironmentKind::production;
    // The bundle's information text of a key; the main bundle's by default.
    InfoReader info;

    // Throws GoogleSignInError, MacAuthError::cancelled or the client's other errors.
    QCoro::Task<GoogleSignInResult> signIn(QWidget* presenting) const;
    GoogleSignInConfiguration makeConfiguration() const;
    // Trimmed text; none when missing, not text or blank.
    std::optional<QString> infoString(const QString& key) const;
};

} // namespace vesk
