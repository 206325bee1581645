/*
 * Checks how the panel is judged light or dark: first by the desktop's name, then by the settings
 * portal's colour scheme, then by the application palette. Two table tests cover the pure
 * decisions. The live tests build a PanelAppearance and watch its changed signal, once against a
 * fake portal that answers and signals over the session bus, and once with only the palette to
 * follow. Answers arrive through the event loop, so these tests wait for the signal before they
 * read the current value.
 */
#include "VeskMac/shell/PanelAppearance.h"
#include "VeskMac/shell/StatusItemController.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>

namespace vesk {
namespace {

QPalette paletteWithWindow(const QColor& window) {
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    return palette;
}

TEST(PanelAppearanceTest, TheDesktopThenThePortalThenThePaletteDecide) {
    const QPalette light = paletteWithWindow(QColor(0xF0, 0xF0, 0xF0));
    const QPalette dark = paletteWithWindow(QColor(0x20, 0x20, 0x24));
    const auto L = AppearanceMatch::light;
    const auto D = AppearanceMatch::dark;
    struct Case {
        const char* desktop;
        std::optional<AppearanceMatch> portal;
        const QPalette& palette;
        AppearanceMatch panel;
    };
    // The desktop is a colon-separated list matched without regard to case, so "ubuntu:GNOME" and
    // "gnome" both count as GNOME. "GNOME-Classic:GNOME" names GNOME too, so the Classic and
    // Flashback sessions have to be recognised before the dark rule applies.
    const Case cases[] = {
        // GNOME Shell's bar is dark even in its light scheme.
        {"GNOME", L, light, D},
        {"ubuntu:GNOME", std::nullopt, light, D},
        {"gnome", std::nullopt, light, D},
        // Its Classic and Flashback sessions draw the theme's panel.
        {"GNOME-Classic:GNOME", std::nullopt, light, L},
        {"GNOME-Flashback:GNOME", D, light, D},
        // Elsewhere the portal's preference, then the palette.
        {"KDE", D, light, D},
        {"KDE", L, dark, L},
        {"KDE", std::nullopt, dark, D},
        {"XFCE", std::nullopt, light, L},
        {"", std::nullopt, dark, D},
        {"", std::nullopt, light, L},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PanelAppearance::resolve(QString::fromLatin1(c.desktop), c.portal, c.palette), c.panel)
            << c.desktop;
    }
}

TEST(PanelAppearanceTest, ColorSchemeValues) {
    // Wraps a value the way Qt presents a D-Bus variant. Applied twice, it gives a variant inside
    // a variant.
    const auto wrapped = [](const QVariant& value) { return QVariant::fromValue(QDBusVariant(value)); };
    struct Case {
        QVariant value;
        std::optional<AppearanceMatch> scheme;
    };
    // Only 1 and 2 state a preference; 0 and the unknown 3 give none. The string "1" and the
    // boolean true could both be converted to the number 1, so the type has to be checked and not
    // just the converted value.
    const Case cases[] = {
        {QVariant(uint(0)), std::nullopt},
        {QVariant(uint(1)), AppearanceMatch::dark},
        {QVariant(uint(2)), AppearanceMatch::light},
        {QVariant(uint(3)), std::nullopt},
        // Read's answer: the value inside one or two variants.
        {wrapped(QVariant(uint(1))), AppearanceMatch::dark},
        {wrapped(wrapped(QVariant(uint(2)))), AppearanceMatch::light},
        // Not the portal's type.
        {QVariant(QStringLiteral("1")), std::nullopt},
        {QVariant(true), std::nullopt},
        {QVariant(), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PanelAppearance::fromColorScheme(c.value), c.scheme) << c.value.typeName();
    }
}

// The settings portal's Read and SettingChanged, on a connection and a bus name of its own.
class FakeSettingsPortal final : public QDBusVirtualObject {
public:
    static constexpr const char* path = "/org/freedesktop/portal/desktop";
    static constexpr const char* interface = "org.freedesktop.portal.Settings";

    // Opens a named connection separate from the shared session one, so that calls and signals
    // cross the bus as they would between two programs.
    explicit FakeSettingsPortal(uint scheme)
        : m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName())),
          m_scheme(scheme) {
        // Stops at the first step that fails. The object is registered before the service name is
        // claimed, so a caller that sees the name also finds the object behind it.
        m_registered = m_connection.isConnected() &&
                       m_connection.registerVirtualObject(QLatin1String(path), this) &&
                       m_connection.registerService(serviceName());
    }
    // Undoes the constructor in reverse: the name goes first, then the object, and the connection
    // is closed last.
    ~FakeSettingsPortal() override {
        m_connection.unregisterService(serviceName());
        m_connection.unregisterObject(QLatin1String(path));
        QDBusConnection::disconnectFromBus(connectionName());
    }

    bool isRegistered() const { return m_registered; }
    // The process id keeps test runs on the same bus apart: process 4321 gets
    // "org.vesk.test.portal.p4321". The letter is needed because a part of a bus name may not
    // begin with a digit.
    static QString serviceName() {
        return QStringLiteral("org.vesk.test.portal.p") + QString::number(QCoreApplication::applicationPid());
    }
    void change(const QString& group, const QString& key, uint value) {
        // Stored before the signal is sent, so a Read that follows the signal gets the new value.
        // The value is stored whatever group and key are named.
        m_scheme = value;
        QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(path), QLatin1String(interface),
                                                         QStringLiteral("SettingChanged"));
        // The value is wrapped because the signal carries a variant as its third argument; a bare
        // number would change the signal's signature.
        signal << group << key << QVariant::fromValue(QDBusVariant(QVariant(value)));
        m_connection.send(signal);
    }

    QString introspect(const QString&) const override { return {}; }
    // Returning false tells Qt that the message was not handled here. True means that a reply, be
    // it a value or an error, has been sent.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QLatin1String(interface) || message.member() != QLatin1String("Read"))
            return false;
        const QList<QVariant> arguments = message.arguments();
        // The count is checked first, since the two lookups after it would otherwise read past the
        // end of a shorter list.
        if (arguments.size() == 2 && arguments[0].toString() == QLatin1String("org.freedesktop.appearance") &&
            arguments[1].toString() == QLatin1String("color-scheme")) {
            // Answers with the number inside a variant, one of the shapes ColorSchemeValues
            // covers.
            connection.send(
                message.createReply(QVariant::fromValue(QDBusVariant(QVariant(m_scheme.load())))));
        } else {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                                     QStringLiteral("Requested setting not found")));
        }
        return true;
    }

private:
    static QString connectionName() { return QStringLiteral("vesk-fake-settings-portal"); }

    QDBusConnection m_connection;
    // Atomic so that change() and handleMessage() need not run on the same thread.
    std::atomic<uint> m_scheme;
    bool m_registered = false;
};

TEST(PanelAppearanceTest, FollowsThePortalsSchemeOverThePalette) {
    // Without a session bus the fake portal can't exist, so the test is skipped instead of
    // failing.
    if (!QDBusConnection::sessionBus().isConnected()) {
        GTEST_SKIP() << "no session bus: run under tools/with-test-services.sh";
    }
    ASSERT_EQ(PanelAppearance::resolve({}, std::nullopt, QApplication::palette()), AppearanceMatch::light)
        << "the tests' palette is light";
    // The portal starts at 1, which is dark, against a light palette, so its first answer has to
    // produce a visible change.
    FakeSettingsPortal portal(1);
    ASSERT_TRUE(portal.isRegistered());
    PanelAppearance appearance(PanelAppearance::Sources{FakeSettingsPortal::serviceName(), QString()});
    // The spy is attached before the event loop runs again, so it is in place when the portal's
    // first answer is handled.
    QSignalSpy changed(&appearance, &PanelAppearance::changed);
    // Until the portal answers, the palette's.
    EXPECT_EQ(appearance.current(), AppearanceMatch::light);
    ASSERT_TRUE(changed.wait(10000));
    EXPECT_EQ(appearance.current(), AppearanceMatch::dark);
    EXPECT_EQ(appearance.portalScheme(), AppearanceMatch::dark);

    portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 2);
    ASSERT_TRUE(changed.wait(10000));
    EXPECT_EQ(appearance.current(), AppearanceMatch::light);
    // No preference: the palette's again, which is light too, so nothing changes.
    portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 0);
    // Sent straight after the 0, so the wait below ends on this change if the 0 was silent, as it
    // should be.
    portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 1);
    ASSERT_TRUE(changed.wait(10000));
    EXPECT_EQ(appearance.current(), AppearanceMatch::dark);
    // Dark from the first answer, light from the 2 and dark from the last 1. A signal for the 0
    // would make it 4.
    EXPECT_EQ(changed.count(), 3);
}

TEST(PanelAppearanceTest, WithoutAPortalThePaletteIsFollowed) {
    PanelAppearance appearance(PanelAppearance::Sources{QString(), QString(), QCoreApplication::instance()});
    QSignalSpy changed(&appearance, &PanelAppearance::changed);
    const QPalette original = QApplication::palette();
    EXPECT_EQ(appearance.current(), AppearanceMatch::light);
    QApplication::setPalette(paletteWithWindow(QColor(0x1E, 0x1E, 0x1E)));
    // The signal may come during setPalette() or later from the event loop. The count is looked at
    // first because wait() only notices signals that arrive after it starts, and would time out on
    // one already sent.
    const bool turnedDark = changed.count() == 1 || changed.wait(10000);
    const AppearanceMatch inDark = appearance.current();
    // The palette belongs to the whole application, so it is put back before anything is asserted.
    // A failed ASSERT leaves the test at once and would keep later tests dark.
    QApplication::setPalette(original);
    ASSERT_TRUE(turnedDark);
    EXPECT_EQ(inDark, AppearanceMatch::dark);
    // Going back to the original palette counts as the second change.
    ASSERT_TRUE(changed.count() == 2 || changed.wait(10000));
    EXPECT_EQ(appearance.current(), AppearanceMatch::light);
}

} // namespace
} // namespace vesk
