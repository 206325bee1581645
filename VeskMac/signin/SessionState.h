#pragma once
// Who is signed in, as the program shows it.

#include "platform/foundation/RawValue.h"

#include <QMetaType>
#include <QString>

#include <optional>

namespace vesk {

struct Account {
    QString userID;
    std::optional<QString> email;
    std::optional<QString> name;
    bool isAdmin = false;

    friend bool operator==(const Account&, const Account&) = default;
};

class SessionState {
public:
    enum class Case { signedIn, restoring, signedOut };

    SessionState() = default;
    static SessionState signedIn(Account account) { return SessionState(Case::signedIn, std::move(account)); }
    static SessionState restoring() { return SessionState(Case::restoring, std::nullopt); }
    static SessionState signedOut() { return SessionState(Case::signedOut, std::nullopt); }

    Case kind() const { return m_case; }
    // signedIn only.
    const std::optional<Account>& account() const { return m_account; }

    friend bool operator==(const SessionState&, const SessionState&) = default;

private:
    SessionState(Case c, std::optional<Account> account) : m_case(c), m_account(std::move(account)) {}

    Case m_case = Case::restoring;
    std::optional<Account> m_account;
};

// How an account signed in: the analytics value and the stored preference value.
enum class SignInMethod { apple, google, devToken };
// Where the sign-in happened.
enum class SignInFlow { native, web };

QString rawValue(SignInMethod method);
QString rawValue(SignInFlow flow);
template <> std::optional<SignInMethod> fromRawValue<SignInMethod>(const QString& raw);

} // namespace vesk

Q_DECLARE_METATYPE(vesk::SessionState)
