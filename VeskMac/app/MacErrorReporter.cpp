#include "VeskMac/app/MacErrorReporter.h"

#include "VeskConstants/RemmetLog.h"
#include "VeskMac/signin/MacAuthError.h"
#include "platform/foundation/Error.h"
#include "platform/webauth/WebAuthenticationSession.h"

#include <QHashFunctions>

#include <typeinfo>

namespace vesk {

namespace {

const QString kUnknownDomain = QStringLiteral("VeskMac.UnknownError");
const QString kURLDomain = QStringLiteral("NSURLErrorDomain");

// What a report sends in place of an error that names its own identity: only that identity.
class IdentityError final : public Error {
public:
    explicit IdentityError(ErrorIdentity identity, QString typeName = QStringLiteral("NSError"))
        : m_identity(std::move(identity)), m_typeName(std::move(typeName)) {}
    QString typeName() const override { return m_typeName; }
    QString description() const override {
        return QStringLiteral("Error Domain=%1 Code=%2").arg(m_identity.domain).arg(m_identity.code);
    }
    QString domain() const override { return m_identity.domain; }
    qint64 code() const override { return m_identity.code; }

private:
    ErrorIdentity m_identity;
    QString m_typeName;
};

class UnknownError final : public Error {
public:
    explicit UnknownError(QString text) : m_text(std::move(text)) {}
    QString typeName() const override { return QStringLiteral("Error"); }
    QString description() const override { return m_text; }
    QString domain() const override { return kUnknownDomain; }

private:
    QString m_text;
};

QString typeNameOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.typeName();
    } catch (const std::exception&) {
        return QStringLiteral("Error");
    } catch (...) {
        return QStringLiteral("Error");
    }
}

QString plainText(const QVariant& value) {
    if (value.typeId() == QMetaType::Bool) {
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    }
    return value.toString();
}

class CaptureAdapter final : public CaptureErrorReporting {
public:
    explicit CaptureAdapter(MacErrorReporter reporter) : m_reporter(std::move(reporter)) {}
    void report(const Error& error, const QString& area, SentryLevel level,
                const QMap<QString, QString>& context) override {
        QVariantMap extras;
        for (auto it = context.begin(); it != context.end(); ++it) {
            extras.insert(it.key(), it.value());
        }
        const auto diagnostics = level == SentryLevel::warning ? SentryBootstrap::DiagnosticsLevel::warning
                                 : level == SentryLevel::info  ? SentryBootstrap::DiagnosticsLevel::info
                                 : level == SentryLevel::debug ? SentryBootstrap::DiagnosticsLevel::debug
                                 : level == SentryLevel::fatal ? SentryBootstrap::DiagnosticsLevel::fatal
                                                               : SentryBootstrap::DiagnosticsLevel::error;
        m_reporter.report(std::make_exception_ptr(IdentityError(ErrorIdentity::of(error), error.typeName())),
                          area, diagnostics, extras);
    }

private:
    MacErrorReporter m_reporter;
};

} // namespace

ErrorIdentityProviding::~ErrorIdentityProviding() = default;
UnderlyingErrorProviding::~UnderlyingErrorProviding() = default;

ErrorIdentity ErrorIdentity::of(const std::exception& error) {
    if (const auto* provider = dynamic_cast<const ErrorIdentityProviding*>(&error)) {
        return provider->errorIdentity();
    }
    if (const auto* own = dynamic_cast<const Error*>(&error)) {
        return {own->domain(), own->code()};
    }
    return {kUnknownDomain, 0};
}

ErrorIdentity ErrorIdentity::of(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return of(e);
    } catch (...) {
        return {kUnknownDomain, 0};
    }
}

size_t qHash(const ErrorIdentity& identity, size_t seed) {
    return qHashMulti(seed, identity.domain, identity.code);
}

MacErrorReporter::MacErrorReporter()
    : MacErrorReporter([](const QString& line) { RemmetLog::error(line, QStringLiteral("MacErrors")); },
                       [](const std::exception& error, SentryBootstrap::DiagnosticsLevel level,
                          const QMap<QString, QString>& tags, const QVariantMap& extras) {
                           SentryBootstrap::capture(error, level, tags, extras);
                       }) {}

MacErrorReporter::MacErrorReporter(Log log, Capture capture)
    : m_log(std::move(log)), m_capture(std::move(capture)) {}

QString MacErrorReporter::rawValue(Area area) {
    switch (area) {
    case Area::signIn:
        return QStringLiteral("sign_in");
    case Area::save:
        return QStringLiteral("save");
    case Area::accountDeletion:
        return QStringLiteral("account_deletion");
    case Area::updates:
        return QStringLiteral("updates");
    }
    return {};
}

std::optional<MacErrorReporter::Area> MacErrorReporter::areaFromRawValue(const QString& raw) {
    for (Area area : {Area::signIn, Area::save, Area::accountDeletion, Area::updates}) {
        if (rawValue(area) == raw) {
            return area;
        }
    }
    return std::nullopt;
}

const QSet<ErrorIdentity>& MacErrorReporter::ignoredIdentities() {
    static const QSet<ErrorIdentity> identities{
        ErrorIdentity::of(CancellationError()),
        ErrorIdentity::of(MacAuthError::cancelled()),
        {QStringLiteral("NSCocoaErrorDomain"), 3072},
        {kURLDomain, UrlError::Cancelled},
        {QStringLiteral("ASAuthorizationErrorDomain"), 1001},
        {QStringLiteral("ASWebAuthenticationSessionErrorDomain"), 1},
        // The browser sign-in of this desktop, closed by the user.
        ErrorIdentity::of(WebAuthenticationSessionError(WebAuthenticationSessionError::canceledLogin)),
    };
    return identities;
}

const QSet<qint64>& MacErrorReporter::transientURLErrorCodes() {
    static const QSet<qint64> codes{-1009, -1005, -1001, -1003, -1004, -1006, -1020, -1018};
    return codes;
}

bool MacErrorReporter::isIgnored(const std::exception_ptr& error) {
    return ignoredIdentities().contains(ErrorIdentity::of(error));
}

bool MacErrorReporter::isExpected(const std::exception_ptr& error) {
    std::exception_ptr current = error;
    for (int depth = 0; current && depth < 16; ++depth) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            const ErrorIdentity identity = ErrorIdentity::of(e);
            if (identity.domain == kURLDomain && transientURLErrorCodes().contains(identity.code)) {
                return true;
            }
            // An error that names its identity is judged by it alone.
            if (dynamic_cast<const ErrorIdentityProviding*>(&e)) {
                return false;
            }
            const auto* wrapper = dynamic_cast<const UnderlyingErrorProviding*>(&e);
            current = wrapper ? wrapper->underlyingError() : nullptr;
        } catch (...) {
            return false;
        }
    }
    return false;
}

QString MacErrorReporter::renderContext(const QVariantMap& context) {
    // QVariantMap iterates in ascending key order.
    QStringList parts;
    for (auto it = context.begin(); it != context.end(); ++it) {
        parts << it.key() + u'=' + plainText(it.value());
    }
    return parts.join(u' ');
}

void MacErrorReporter::report(const std::exception_ptr& error, Area area,
                              SentryBootstrap::DiagnosticsLevel level, const QVariantMap& context) const {
    report(error, rawValue(area), level, context);
}

void MacErrorReporter::report(const std::exception_ptr& error, const QString& area,
                              SentryBootstrap::DiagnosticsLevel level, const QVariantMap& context) const {
    if (!error) {
        return;
    }
    const ErrorIdentity identity = ErrorIdentity::of(error);
    if (ignoredIdentities().contains(identity)) {
        return;
    }
    QString line = area + QStringLiteral(" failed: ") + typeNameOf(error) + QStringLiteral(" domain=") +
                   identity.domain + QStringLiteral(" code=") + QString::number(identity.code);
    const QString rendered = renderContext(context);
    if (!rendered.isEmpty()) {
        line += u' ' + rendered;
    }
    if (m_log) {
        m_log(line);
    }
    if (isExpected(error) || !m_capture) {
        return;
    }
    const QMap<QString, QString> tags{{QStringLiteral("area"), area},
                                      {QStringLiteral("error_domain"), identity.domain},
                                      {QStringLiteral("error_code"), QString::number(identity.code)}};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        if (dynamic_cast<const ErrorIdentityProviding*>(&e)) {
            m_capture(IdentityError(identity), level, tags, context);
        } else {
            m_capture(e, level, tags, context);
        }
    } catch (...) {
        m_capture(UnknownError(QStringLiteral("unknown error")), level, tags, context);
    }
}

std::shared_ptr<CaptureErrorReporting> MacErrorReporter::forCapture() const {
    return std::make_shared<CaptureAdapter>(*this);
}

SessionDependencies::ErrorReport MacErrorReporter::forSession() const {
    return [reporter = *this](const std::exception_ptr& error, const QString& area,
                              SentryBootstrap::DiagnosticsLevel level,
                              const QVariantMap& context) { reporter.report(error, area, level, context); };
}

UpdateFailureReporting MacErrorReporter::forUpdates() const {
    UpdateFailureReporting reporting;
    reporting.isIgnoredOrExpected = [](const std::exception_ptr& error) {
        return isIgnored(error) || isExpected(error);
    };
    reporting.report = [reporter = *this](const std::exception_ptr& error, const QString& area,
                                          ReportLevel level, const QVariantMap& context) {
        reporter.report(error, area,
                        level == ReportLevel::warning ? SentryBootstrap::DiagnosticsLevel::warning
                                                      : SentryBootstrap::DiagnosticsLevel::error,
                        context);
    };
    return reporting;
}

} // namespace vesk
