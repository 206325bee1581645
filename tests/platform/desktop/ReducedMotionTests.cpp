#include "platform/desktop/ReducedMotion.h"

#include "tests/support/RunTask.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QScopeGuard>

#include <optional>

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(ReducedMotionTest, TheEnvironmentDecidesWhenSet) {
    const std::optional<QByteArray> saved = qEnvironmentVariableIsSet("VESK_REDUCE_MOTION")
                                                ? std::optional(qgetenv("VESK_REDUCE_MOTION"))
                                                : std::nullopt;
    const auto restore = qScopeGuard([&] {
        if (saved)
            qputenv("VESK_REDUCE_MOTION", *saved);
        else
            qunsetenv("VESK_REDUCE_MOTION");
    });
    struct Case {
        const char* value;
        bool reduced;
    };
    for (const Case c : {Case{"1", true}, Case{"true", true}, Case{" YES ", true}, Case{"0", false},
                         Case{"false", false}, Case{"", false}, Case{"maybe", false}}) {
        SCOPED_TRACE(c.value);
        qputenv("VESK_REDUCE_MOTION", c.value);
        EXPECT_EQ(desktopPrefersReducedMotion(), c.reduced);
    }
}

// The desktop's settings portal on the test's session bus, in this process: a blocking call to
// it could not be answered while the caller waits, so only a reader that does not wait ever
// learns its value.
class FakeSettingsPortal final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    static constexpr const char* service = "org.freedesktop.portal.Desktop";
    static constexpr const char* path = "/org/freedesktop/portal/desktop";

    explicit FakeSettingsPortal(bool animations)
        : m_name(QString::fromLatin1(service)), m_animations(animations) {
        m_registered =
            m_bus.registerObject(QString::fromLatin1(path), this, QDBusConnection::ExportAllSlots) &&
            m_bus.registerService(m_name);
    }
    ~FakeSettingsPortal() override {
        m_bus.unregisterService(m_name);
        m_bus.unregisterObject(QString::fromLatin1(path));
        QDBusConnection::disconnectFromBus(m_bus.name());
    }
    bool isRegistered() const { return m_registered; }

    void change(const QString& group, const QString& key, bool animations) {
        m_animations = animations;
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(path),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        signal << group << key << QVariant::fromValue(QDBusVariant(animations));
        m_bus.send(signal);
    }

public Q_SLOTS:
    // As older portals answer: the setting's variant inside another variant.
    QDBusVariant Read(const QString& group, const QString& key) {
        // Other programs on the bus may ask for other settings: "no preference".
        if (group != u"org.gnome.desktop.interface" || key != u"enable-animations")
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(uint(0)))));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(m_animations)));
    }

private:
    // A connection of its own, so calls reach it over the bus as they would reach a portal
    // rather than by the library's in-process shortcut.
    QDBusConnection m_bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                          QStringLiteral("vesk-fake-settings-portal"));
    QString m_name;
    bool m_animations;
    bool m_registered = false;
};

// One test, one process: the portal's bus name can be held by one fake at a time, and the
// test processes share the bus.
TEST(DesktopMotionSettingTest, ThePortalIsNotWaitedForAndItsChangesAreFollowed) {
    if (!QDBusConnection::sessionBus().isConnected()) {
        GTEST_SKIP() << "needs a session bus: run under tools/with-test-services.sh";
    }
    {
        SCOPED_TRACE("one setting");
        FakeSettingsPortal portal(false);
        ASSERT_TRUE(portal.isRegistered());
        DesktopMotionSetting setting(QDBusConnection::sessionBus());
        EXPECT_EQ(setting.disablesAnimations(), std::nullopt);
        ASSERT_TRUE(test::spinUntil([&] { return setting.disablesAnimations().has_value(); }));
        EXPECT_EQ(setting.disablesAnimations(), true);

        int changes = 0;
        QObject::connect(&setting, &DesktopMotionSetting::changed, [&] { ++changes; });
        // Another key's change is not this one's.
        portal.change(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("gtk-theme"), true);
        portal.change(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"),
                      true);
        ASSERT_TRUE(test::spinUntil([&] { return setting.disablesAnimations() == false; }));
        EXPECT_EQ(changes, 1);
    }
    {
        // The process's own reader answers full motion until the portal has answered.
        const std::optional<QByteArray> saved = qEnvironmentVariableIsSet("VESK_REDUCE_MOTION")
                                                    ? std::optional(qgetenv("VESK_REDUCE_MOTION"))
                                                    : std::nullopt;
        qunsetenv("VESK_REDUCE_MOTION");
        const auto restore = qScopeGuard([&] {
            if (saved)
                qputenv("VESK_REDUCE_MOTION", *saved);
        });
        FakeSettingsPortal portal(false);
        ASSERT_TRUE(portal.isRegistered());
        EXPECT_FALSE(desktopPrefersReducedMotion());
        EXPECT_TRUE(test::spinUntil([] { return desktopPrefersReducedMotion(); }));
    }
}

} // namespace
} // namespace vesk

#include "ReducedMotionTests.moc"
