/*
 * Posts an app-open call to the backend and stores the id that comes back, keyed by environment.
 * recordFirstOpenIfNeeded checks the recorded flag, claims the process-wide inFlight flag, sends
 * the request, and writes both preference entries only after a usable answer. Any earlier exit
 * leaves the environment unrecorded, so a later call tries again. currentFirstOpenId reads the
 * stored id without looking at the recorded flag.
 */
#include "VeskAPI/telemetry/FirstPartyAttributionService.h"

#include "VeskConstants/ConvexEnvironment.h"
#include "VeskConstants/RemmetLog.h"
#include "VeskConstants/VeskConstants.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/http/HttpTransport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>

namespace vesk::FirstPartyAttributionService {

namespace {
// Shared by all environments: a call for one environment also turns away a call for another while
// it runs.
std::atomic<bool> inFlight{false};

void logFailure(const QString& description) {
    RemmetLog::error(QStringLiteral("First-party attribution app-open failed: ") + description,
                     RemmetLogCategory::Attribution);
}

// Clears the flag on each way out of the coroutine, including the early returns after a failed
// send or a bad answer.
struct InFlightGuard {
    ~InFlightGuard() { inFlight.store(false); }
};
} // namespace

QString recordedKey(const QString& environmentId) {
    return QStringLiteral("firstPartyAttributionFirstOpenRecorded.") + environmentId;
}

QString firstOpenIdKey(const QString& environmentId) {
    return QStringLiteral("firstPartyAttributionFirstOpenId.") + environmentId;
}

QCoro::Task<void> recordFirstOpenIfNeeded() {
    // Read once before the wait, so the answer is stored under the environment that was current at
    // the start, even if it changes meanwhile.
    const QString env = VeskConstants::currentEnvironment().id;
    const Preferences defaults = VeskConstants::appGroupDefaults();
    if (defaults.boolValue(recordedKey(env))) {
        co_return;
    }
    // exchange tests and claims in one step, so of two simultaneous callers just one sees false
    // and goes on.
    if (inFlight.exchange(true)) {
        co_return;
    }
    // Created only after the claim succeeded. Placed above the exchange, it would clear the flag
    // of the call already running when this one returns early.
    const InFlightGuard guard;
    QJsonObject payload;
    if (const auto build = VeskConstants::bundleBuildNumber()) {
        payload.insert(QStringLiteral("app_build"), static_cast<double>(*build));
    }
    payload.insert(QStringLiteral("platform"), QStringLiteral("ios"));
    HttpRequest request(QByteArrayLiteral("POST"), VeskConstants::convexAttributionAppOpenURL().toQUrl());
    request.setHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json"));
    request.setHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
    request.body = QJsonDocument(payload).toJson(QJsonDocument::Compact);
    request.timeout = std::chrono::seconds(60);
    HttpResponse response;
    try {
        response = co_await defaultHttpTransport().send(request);
    } catch (const Error& error) {
        logFailure(error.localizedDescription());
        co_return;
    } catch (const std::exception& error) {
        logFailure(QString::fromUtf8(error.what()));
        co_return;
    }
    if (!response.isSuccess()) {
        co_return;
    }
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(response.body, &parseError);
    // Reading before the checks below is harmless: object() of a document that is not an object is
    // empty, and the value is then undefined, which isString() rejects.
    const QJsonValue id = doc.object().value(QStringLiteral("first_open_id"));
    if (parseError.error != QJsonParseError::NoError || !doc.isObject() || !id.isString()) {
        logFailure(QStringLiteral("The data couldn’t be read because it is missing."));
        co_return;
    }
    // The id is written before the flag, so a recorded environment has had its id stored first. In
    // the other order, an interruption between the two would stop later calls from fetching the
    // missing id.
    defaults.setString(firstOpenIdKey(env), id.toString());
    defaults.setBool(recordedKey(env), true);
    RemmetLog::info(QStringLiteral("Recorded first-party attribution app open."),
                    RemmetLogCategory::Attribution);
}

std::optional<QString> currentFirstOpenId() {
    const QString env = VeskConstants::currentEnvironment().id;
    const auto stored = VeskConstants::appGroupDefaults().string(firstOpenIdKey(env));
    if (!stored) {
        return std::nullopt;
    }
    const QString trimmed = stored->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

} // namespace vesk::FirstPartyAttributionService
