/*
 * Checks the two halves of a sign-in with AppleSignInRequest. First configure makes a nonce, keeps
 * it and puts only its hash into the authorization request; then credential turns the
 * authorization result into an AppleSignInCredential carrying the nonce itself, or throws. A nonce
 * serves one result, good or bad, so configure has to come before each call to credential. The
 * helpers build results with chosen parts missing and turn a thrown MacAuthError into its case for
 * comparison.
 */
#include "VeskMac/signin/AppleSignIn.h"

#include "VeskMac/signin/MacAuthError.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace vesk {
namespace {

// An authorization error of some framework, with its code.
class FrameworkError final : public Error {
public:
    FrameworkError(QString domain, qint64 code) : m_domain(std::move(domain)), m_code(code) {}
    QString typeName() const override { return QStringLiteral("FrameworkError"); }
    QString description() const override { return QStringLiteral("FrameworkError"); }
    QString domain() const override { return m_domain; }
    qint64 code() const override { return m_code; }

private:
    QString m_domain;
    qint64 m_code;
};

// A complete, successful result by default. Passing nullopt or odd bytes for one argument spoils
// just that part.
AppleAuthorizationResult authorized(std::optional<QByteArray> token = QByteArray("SECRET-identity"),
                                    std::optional<QByteArray> code = QByteArray("SECRET-code"),
                                    std::optional<QString> given = QStringLiteral("Ada"),
                                    std::optional<QString> family = QStringLiteral("Lovelace")) {
    return AppleAuthorizationResult::success(
        AppleAuthorization{AppleIDCredential{token, code, given, family}});
}

// Catches MacAuthError only, so any other exception leaves the helper and fails the test. When
// nothing is thrown, the failure is already recorded and the returned case merely satisfies the
// signature.
MacAuthError::Case caseOf(AppleSignInRequest& request, const AppleAuthorizationResult& result) {
    try {
        request.credential(result);
    } catch (const MacAuthError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no MacAuthError";
    return MacAuthError::Case::missingSession;
}

TEST(AppleSignInRequestTest, ConfigureKeepsAFreshNonceAndSendsItsHash) {
    // The letter W is left out, which makes 10 digits, 25 capitals, 26 small letters and 3 signs:
    // 64 characters in all.
    const QRegularExpression alphabet(QStringLiteral("^[0-9A-VX-Za-z._-]{32}$"));
    const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    AppleSignInRequest request;
    AppleIDAuthorizationRequest first;
    request.configure(first);
    const QString firstNonce = *request.nonce();
    EXPECT_TRUE(alphabet.match(firstNonce).hasMatch()) << firstNonce.toStdString();
    EXPECT_TRUE(hex.match(*first.nonce).hasMatch());
    // The request gets the hash while the object keeps the plain nonce, so that the two can be
    // matched up later.
    EXPECT_EQ(*first.nonce, AppleSignInRequest::sha256Hex(firstNonce));
    EXPECT_EQ(first.requestedScopes,
              (QList<AppleIDAuthorizationRequest::Scope>{AppleIDAuthorizationRequest::Scope::email,
                                                         AppleIDAuthorizationRequest::Scope::fullName}));

    // The second request's nonce is the one the credential carries.
    AppleIDAuthorizationRequest second;
    request.configure(second);
    EXPECT_NE(*request.nonce(), firstNonce);
    const QString secondNonce = *request.nonce();
    const AppleSignInCredential credential = request.credential(authorized());
    EXPECT_EQ(credential,
              (AppleSignInCredential{QStringLiteral("SECRET-identity"), QStringLiteral("SECRET-code"),
                                     secondNonce, QStringLiteral("Ada"), QStringLiteral("Lovelace")}));
    EXPECT_EQ(request.nonce(), std::nullopt);
    // Consumed: a second result finds no nonce.
    EXPECT_EQ(caseOf(request, authorized()), MacAuthError::Case::missingAppleCredential);
}

TEST(AppleSignInRequestTest, NonceAlphabetAndFallback) {
    // With 64 characters, the 256 values of a byte map evenly, four to each character; another
    // length that does not divide 256 would favour some of them.
    EXPECT_EQ(qstrlen(AppleSignInRequest::nonceAlphabet), 64u);
    const auto fill = [](QByteArray& bytes) {
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            // For i = 3 the byte is 195, and 195 mod 64 is 3. For i = 63 the product 4095 is cut
            // to 255, which still gives 63, as 256 is a multiple of 64. Bytes above 127 are
            // negative where char is signed, so the nonce must come out right for those too.
            bytes[i] = static_cast<char>(i * 64 + i); // byte mod 64 == i
        }
        return true;
    };
    EXPECT_EQ(AppleSignInRequest::makeNonce(64, fill),
              QString::fromLatin1(AppleSignInRequest::nonceAlphabet));
    // When the random source reports failure, the nonce has the same length but is made of
    // uppercase hex digits instead of the usual alphabet.
    const QString fallback = AppleSignInRequest::makeNonce(32, [](QByteArray&) { return false; });
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(fallback).hasMatch())
        << fallback.toStdString();
    EXPECT_EQ(AppleSignInRequest::sha256Hex(QStringLiteral("abc")),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST(AppleSignInRequestTest, Results) {
    struct Case {
        const char* name;
        AppleAuthorizationResult result;
        std::optional<MacAuthError::Case> error;
    };
    const QList<Case> cases{
        {"cancelled, any domain",
         AppleAuthorizationResult::failure(
             std::make_exception_ptr(FrameworkError(QStringLiteral("Some.Other.Domain"), 1001))),
         MacAuthError::Case::cancelled},
        {"not an Apple ID credential", AppleAuthorizationResult::success(AppleAuthorization{std::nullopt}),
         MacAuthError::Case::missingAppleCredential},
        {"no identity token", authorized(std::nullopt), MacAuthError::Case::missingAppleCredential},
        {"identity token not UTF-8", authorized(QByteArray("\xff\xfe", 2)),
         MacAuthError::Case::missingAppleCredential},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppleSignInRequest request;
        AppleIDAuthorizationRequest r;
        request.configure(r);
        EXPECT_EQ(caseOf(request, c.result), *c.error);
        // A failed result uses up the nonce as well, so trying again needs a new configure.
        EXPECT_EQ(request.nonce(), std::nullopt);
    }

    // Another error comes back unchanged.
    AppleSignInRequest request;
    AppleIDAuthorizationRequest r;
    request.configure(r);
    EXPECT_THROW(request.credential(AppleAuthorizationResult::failure(
                     std::make_exception_ptr(FrameworkError(QStringLiteral("X"), 1000)))),
                 FrameworkError);
    EXPECT_EQ(request.nonce(), std::nullopt);

    // Without configure, even a valid authorization fails.
    AppleSignInRequest fresh;
    EXPECT_EQ(caseOf(fresh, authorized()), MacAuthError::Case::missingAppleCredential);
}

TEST(AppleSignInRequestTest, NamesAndCodeAreCleanedUp) {
    AppleSignInRequest request;
    AppleIDAuthorizationRequest r;
    request.configure(r);
    // The code is optional, so bytes that are not UTF-8 merely drop it, whereas the same fault in
    // the identity token fails the sign-in. Names are trimmed, and one that is blank after that
    // counts as absent.
    const auto credential = request.credential(authorized(
        QByteArray("token"), QByteArray("\xff", 1), QStringLiteral("  "), QStringLiteral("  Lovelace \n")));
    EXPECT_EQ(credential.firstName, std::nullopt);
    EXPECT_EQ(credential.lastName, QStringLiteral("Lovelace"));
    EXPECT_EQ(credential.authorizationCode, std::nullopt);
}

} // namespace
} // namespace vesk
