#include "platform/sentry/SentryClient.h"

#include "platform/foundation/InstalledObjects.h"
#include "platform/sentry/SentryHub.h"

#include <array>

namespace vesk {

namespace {
InstalledObjects<SentryClient>& installedClients() {
    static auto* const instance =
        new InstalledObjects<SentryClient>; // read until the very end of the process
    return *instance;
}

constexpr std::array<QStringView, 5> levelNames{u"debug", u"info", u"warning", u"error", u"fatal"};
} // namespace

QString rawValue(SentryLevel level) {
    return rawFromTable(levelNames, level);
}

template <> std::optional<SentryLevel> fromRawValue<SentryLevel>(const QString& raw) {
    return enumFromTable<SentryLevel>(levelNames, raw);
}

SentryClient::~SentryClient() = default;

void SentryClient::addBreadcrumb(const QString& category, const QString& message, SentryLevel level,
                                 const QVariantMap& data, const QString& type) {
    SentryBreadcrumb crumb;
    crumb.category = category;
    crumb.message = message;
    crumb.level = level;
    if (!data.isEmpty()) {
        crumb.data = data;
    }
    crumb.type = type;
    crumb.timestamp = Instant::now();
    addBreadcrumb(crumb);
}

void SentryClient::captureError(const std::exception_ptr& error, const SentryScopeBlock& scope) {
    if (!error) {
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        captureError(e, scope);
    } catch (...) {
        captureMessage(QStringLiteral("Unknown exception"), scope);
    }
}

void SentryClient::setTag(const QString& key, const QString& value) {
    configureScope([&](SentryScope& scope) { scope.setTag(key, value); });
}

SentryClient& SentryClient::shared() {
    if (SentryClient* client = installedClients().newest()) {
        return *client;
    }
    return SentryHub::instance();
}

SentryClient::Installation::Installation(SentryClient& client) : m_client(&client) {
    installedClients().install(*m_client);
}

SentryClient::Installation::~Installation() {
    installedClients().uninstall(*m_client);
}

} // namespace vesk
