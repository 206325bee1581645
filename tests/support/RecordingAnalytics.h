#pragma once
// Records what an AnalyticsService is asked to send, for as long as it lives, or, made without
// a service, what is handed to its sink():
//
//   vesk::test::RecordingAnalytics analytics;
//   SomeModel model(..., analytics.sink());
//   ... code under test ...
//   ASSERT_EQ(analytics.events().size(), 1);
//   EXPECT_EQ(analytics.events().at(0).name, "auth forced_sign_out");
//   EXPECT_EQ(analytics.events().at(0).properties.value("reason"), "post_refresh_401");
//
// Events are recorded exactly as the caller passed them (no "platform", no process-wide
// properties), also while analytics is switched off, as it always is under tests.

#include "VeskAPI/telemetry/AnalyticsService.h"

#include <QList>

#include <mutex>

namespace vesk::test {

// The parts of a service of the test's own that never sends anything, whatever the build says.
AnalyticsServiceParts switchedOffAnalytics();

struct RecordedAnalyticsEvent {
    QString name;
    QVariantMap properties;
};

class RecordingAnalytics final : public AnalyticsSink {
public:
    RecordingAnalytics() = default;
    explicit RecordingAnalytics(AnalyticsService& service);
    ~RecordingAnalytics() override;

    RecordingAnalytics(const RecordingAnalytics&) = delete;
    RecordingAnalytics& operator=(const RecordingAnalytics&) = delete;

    void track(const QString& eventName, const QVariantMap& properties) override;
    void identify(const QString& userId, const QVariantMap& traits) override;
    void setPersonProperties(const QVariantMap& properties) override;
    void reset() override;

    // A track function that records here; valid while this recorder lives.
    AnalyticsTrack sink();

    QList<RecordedAnalyticsEvent> events() const;
    QList<RecordedAnalyticsEvent> events(const QString& name) const;
    QStringList eventNames() const;
    QList<QPair<QString, QVariantMap>> identifies() const;
    QList<QVariantMap> personProperties() const;
    int resetCount() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    QList<RecordedAnalyticsEvent> m_events;
    QList<QPair<QString, QVariantMap>> m_identifies;
    QList<QVariantMap> m_personProperties;
    int m_resets = 0;
    AnalyticsService* m_service = nullptr;
    AnalyticsSink* m_previous = nullptr;
};

} // namespace vesk::test
