/*
 * Checks what becomes of an error handed to the reporter: dropped, written to the log only, or
 * logged and captured as well. A Recorder stands at both outlets, the line writer and the capture
 * function, and the tests that report errors compare the lines and captures it gathered. The error
 * classes here give domains, codes, chains and named identities at will, so a case needs no
 * platform that would raise it. Also covered are the two views made for the capture path and the
 * update check, and the names of the areas.
 */
#include "VeskMac/app/MacErrorReporter.h"

#include "VeskMac/capture/SaveRecords.h"
#include "VeskMac/signin/MacAuthError.h"
#include "platform/webauth/WebAuthenticationSession.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

// Known by its domain and code alone, it can take the place of a platform error without that
// error's own type, as for the Cocoa cancellation.
class DomainError final : public Error {
public:
    DomainError(QString domain, qint64 code, std::exception_ptr underlying = nullptr)
        : m_domain(std::move(domain)), m_code(code), m_underlying(std::move(underlying)) {}
    QString typeName() const override { return QStringLiteral("DomainError"); }
    QString description() const override { return QStringLiteral("DomainError"); }
    QString domain() const override { return m_domain; }
    qint64 code() const override { return m_code; }

protected:
    QString m_domain;
    qint64 m_code;
    std::exception_ptr m_underlying;
};

// One link of a chain. Its own domain, A or B in the cases, means nothing to the reporter, so the
// verdict has to come from the error it wraps.
class WrappingError final : public Error, public UnderlyingErrorProviding {
public:
    WrappingError(QString domain, std::exception_ptr underlying)
        : m_domain(std::move(domain)), m_underlying(underlying) {}
    QString typeName() const override { return QStringLiteral("WrappingError"); }
    QString description() const override { return QStringLiteral("WrappingError"); }
    QString domain() const override { return m_domain; }
    std::exception_ptr underlyingError() const override { return m_underlying; }

private:
    QString m_domain;
    std::exception_ptr m_underlying;
};

// States its identity itself through errorIdentity and does not set domain or code. It can carry
// an underlying error as well, which lets a case tell which of the two the reporter goes by.
class NamedIdentityError final : public Error,
                                 public ErrorIdentityProviding,
                                 public UnderlyingErrorProviding {
public:
    explicit NamedIdentityError(ErrorIdentity identity, std::exception_ptr underlying = nullptr)
        : m_identity(std::move(identity)), m_underlying(underlying) {}
    QString typeName() const override { return QStringLiteral("NamedIdentityError"); }
    QString description() const override { return QStringLiteral("NamedIdentityError"); }
    ErrorIdentity errorIdentity() const override { return m_identity; }
    std::exception_ptr underlyingError() const override { return m_underlying; }

private:
    ErrorIdentity m_identity;
    std::exception_ptr m_underlying;
};

// Its reporter writes into this object through a captured this, so the Recorder must stay in place
// for as long as the reporter, or anything made from it, is used.
struct Recorder {
    QStringList lines;
    struct Capture {
        QString domain;
        qint64 code;
        QString typeName;
        QMap<QString, QString> tags;
        QVariantMap extras;
    };
    QList<Capture> captures;
    MacErrorReporter reporter() {
        return MacErrorReporter([this](const QString& line) { lines << line; },
                                [this](const std::exception& error, SentryBootstrap::DiagnosticsLevel,
                                       const QMap<QString, QString>& tags, const QVariantMap& extras) {
                                    // The identity is taken from the error as it arrives here,
                                    // which need not be the one reported; that is how a test sees
                                    // a replaced error. The level has no name above because it is
                                    // not recorded.
                                    const ErrorIdentity identity = ErrorIdentity::of(error);
                                    const auto* own = dynamic_cast<const Error*>(&error);
                                    captures.append({identity.domain, identity.code,
                                                     own ? own->typeName() : QString(), tags, extras});
                                });
    }
};

// The error is stored under its static type E, so it has to be passed as its concrete class for
// the reporter to find the interfaces it has.
template <typename E> std::exception_ptr ptr(E error) {
    return std::make_exception_ptr(std::move(error));
}

TEST(MacErrorReporterTest, UserCancellationsAreNeitherLoggedNorCaptured) {
    // Some cases are types of the program, others only a domain and a code, such as 3072 in
    // NSCocoaErrorDomain; both forms of cancelling have to be recognised.
    const std::pair<const char*, std::exception_ptr> cases[] = {
        {"task cancelled", ptr(CancellationError())},
        {"sign-in cancelled", ptr(MacAuthError::cancelled())},
        {"cocoa user cancelled", ptr(DomainError(QStringLiteral("NSCocoaErrorDomain"), 3072))},
        {"request cancelled", ptr(UrlError(UrlError::Cancelled))},
        {"apple sheet cancelled", ptr(DomainError(QStringLiteral("ASAuthorizationErrorDomain"), 1001))},
        {"browser window closed",
         ptr(DomainError(QStringLiteral("ASWebAuthenticationSessionErrorDomain"), 1))},
        {"browser attempt cancelled",
         ptr(WebAuthenticationSessionError(WebAuthenticationSessionError::canceledLogin))},
    };
    for (const auto& [name, error] : cases) {
        Recorder recorder;
        recorder.reporter().report(error, MacErrorReporter::Area::signIn,
                                   SentryBootstrap::DiagnosticsLevel::error, {});
        EXPECT_TRUE(recorder.lines.isEmpty()) << name;
        EXPECT_TRUE(recorder.captures.isEmpty()) << name;
    }
}

TEST(MacErrorReporterTest, ExpectedNetworkConditionsAreLoggedOnly) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        // True for a condition that is logged and not captured, false for one that is both.
        bool expected;
    };
    const Case cases[] = {
        {"offline", ptr(UrlError(UrlError::NotConnectedToInternet)), true},
        {"timed out", ptr(UrlError(UrlError::TimedOut)), true},
        {"roaming off", ptr(DomainError(QStringLiteral("NSURLErrorDomain"), -1018)), true},
        {"bad server response", ptr(UrlError(UrlError::BadServerResponse)), false},
        {"timed out two levels down",
         ptr(WrappingError(QStringLiteral("A"),
                           ptr(WrappingError(QStringLiteral("B"), ptr(UrlError(UrlError::TimedOut)))))),
         true},
        {"bad response two levels down",
         ptr(WrappingError(
             QStringLiteral("A"),
             ptr(WrappingError(QStringLiteral("B"), ptr(UrlError(UrlError::BadServerResponse)))))),
         false},
        // Judged by its identity alone: the chain below is not walked.
        {"identity over its chain",
         ptr(NamedIdentityError({QStringLiteral("VeskMac.SaveFailure"), 2},
                                ptr(UrlError(UrlError::TimedOut)))),
         false},
        {"identity offline", ptr(NamedIdentityError({QStringLiteral("NSURLErrorDomain"), -1009})), true},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        recorder.reporter().report(c.error, MacErrorReporter::Area::save,
                                   SentryBootstrap::DiagnosticsLevel::warning, {});
        // The verdict is asked for directly and then read off the result: each error gives one
        // line, expected or not, and only the capture depends on the verdict.
        EXPECT_EQ(MacErrorReporter::isExpected(c.error), c.expected) << c.name;
        ASSERT_EQ(recorder.lines.size(), 1) << c.name;
        EXPECT_TRUE(recorder.lines[0].startsWith(QStringLiteral("save failed: "))) << c.name;
        EXPECT_EQ(recorder.captures.isEmpty(), c.expected) << c.name;
    }
}

TEST(MacErrorReporterTest, TheLineCarriesTypeIdentityAndSortedContext) {
    Recorder recorder;
    // The context goes in as stage, attempt, final and comes out in key order: attempt=2
    // final=true stage=update_cycle.
    recorder.reporter().report(ptr(UrlError(UrlError::BadServerResponse)), MacErrorReporter::Area::updates,
                               SentryBootstrap::DiagnosticsLevel::error,
                               {{QStringLiteral("stage"), QStringLiteral("update_cycle")},
                                {QStringLiteral("attempt"), 2},
                                {QStringLiteral("final"), true}});
    ASSERT_EQ(recorder.lines.size(), 1);
    EXPECT_EQ(recorder.lines[0], QStringLiteral("updates failed: URLError domain=NSURLErrorDomain code=-1011 "
                                                "attempt=2 final=true stage=update_cycle"));
    // With no context the line ends at the code, without a trailing space.
    recorder.reporter().report(ptr(UrlError(UrlError::BadServerResponse)), MacErrorReporter::Area::updates,
                               SentryBootstrap::DiagnosticsLevel::error, {});
    EXPECT_EQ(recorder.lines[1],
              QStringLiteral("updates failed: URLError domain=NSURLErrorDomain code=-1011"));
    ASSERT_EQ(recorder.captures.size(), 2);
    // The whole map is compared: the tags hold the area and the identity and nothing of the
    // context, which travels as extras.
    EXPECT_EQ(recorder.captures[0].tags,
              (QMap<QString, QString>{{QStringLiteral("area"), QStringLiteral("updates")},
                                      {QStringLiteral("error_domain"), QStringLiteral("NSURLErrorDomain")},
                                      {QStringLiteral("error_code"), QStringLiteral("-1011")}}));
    EXPECT_EQ(recorder.captures[0].extras.value(QStringLiteral("stage")), QStringLiteral("update_cycle"));
}

TEST(MacErrorReporterTest, AnErrorNamingItsIdentityIsCapturedAsThatIdentityOnly) {
    Recorder recorder;
    recorder.reporter().report(ptr(NamedIdentityError({QStringLiteral("VeskAPI.RemmetClientError"), 1})),
                               MacErrorReporter::Area::save, SentryBootstrap::DiagnosticsLevel::error,
                               {{QStringLiteral("surface"), QStringLiteral("shelf")}});
    ASSERT_EQ(recorder.captures.size(), 1);
    EXPECT_EQ(recorder.captures[0].domain, QStringLiteral("VeskAPI.RemmetClientError"));
    EXPECT_EQ(recorder.captures[0].code, 1);
    // What is captured is not the reported object itself, so its class name does not come along.
    EXPECT_NE(recorder.captures[0].typeName, QStringLiteral("NamedIdentityError"));
    EXPECT_EQ(recorder.captures[0].tags.value(QStringLiteral("area")), QStringLiteral("save"));
    EXPECT_EQ(recorder.captures[0].extras.value(QStringLiteral("surface")), QStringLiteral("shelf"));
}

TEST(MacErrorReporterTest, TheCapturePathsReportsKeepTheirTypeAndSkipOfflineCaptures) {
    Recorder recorder;
    // The reporter is a temporary that is gone after this statement, so what forCapture returns
    // must work without it; it still writes into the Recorder.
    auto capture = recorder.reporter().forCapture();
    capture->report(DomainError(QStringLiteral("NSURLErrorDomain"), -1009), QStringLiteral("save"),
                    SentryLevel::warning, {{QStringLiteral("stage"), QStringLiteral("upload")}});
    capture->report(DomainError(QStringLiteral("VeskAPI.RemmetClientError"), 1), QStringLiteral("save"),
                    SentryLevel::error, {});
    ASSERT_EQ(recorder.lines.size(), 2);
    EXPECT_EQ(recorder.lines[0],
              QStringLiteral("save failed: DomainError domain=NSURLErrorDomain code=-1009 stage=upload"));
    // Both were logged, but only the second is captured, since -1009 is the offline code.
    EXPECT_EQ(recorder.captures.size(), 1);
    // The update model's check: ignored or expected.
    const auto updates = recorder.reporter().forUpdates();
    // One question for the update check: a cancellation is ignored, a timeout is expected, and a
    // bad server response is neither.
    EXPECT_TRUE(updates.isIgnoredOrExpected(ptr(CancellationError())));
    EXPECT_TRUE(updates.isIgnoredOrExpected(ptr(UrlError(UrlError::TimedOut))));
    EXPECT_FALSE(updates.isIgnoredOrExpected(ptr(UrlError(UrlError::BadServerResponse))));
}

TEST(MacErrorReporterTest, AreasHaveTheirWireNames) {
    const std::pair<MacErrorReporter::Area, const char*> cases[] = {
        {MacErrorReporter::Area::signIn, "sign_in"},
        {MacErrorReporter::Area::save, "save"},
        {MacErrorReporter::Area::accountDeletion, "account_deletion"},
        {MacErrorReporter::Area::updates, "updates"}};
    for (const auto& [area, raw] : cases) {
        EXPECT_EQ(MacErrorReporter::rawValue(area), QString::fromLatin1(raw));
        EXPECT_EQ(MacErrorReporter::areaFromRawValue(QString::fromLatin1(raw)), area);
    }
    // Reading a name is case-sensitive, and an unknown one gives no area instead of a default.
    EXPECT_EQ(MacErrorReporter::areaFromRawValue(QStringLiteral("Save")), std::nullopt);
}

} // namespace
} // namespace vesk
