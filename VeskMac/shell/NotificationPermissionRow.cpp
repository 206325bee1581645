#include "VeskMac/shell/NotificationPermissionRow.h"

#include "VeskMac/shell/VeskPalette.h"
#include "VeskMac/shell/VeskStyles.h"
#include "platform/foundation/Localization.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace vesk {

namespace {

QString localizedText(const char* text) {
    return localized(localization::VeskMac, text);
}

} // namespace

NotificationPermissionRow::NotificationPermissionRow(MacPushService& push, QWidget* parent)
    : QWidget(parent), m_push(push) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* labels = new QVBoxLayout();
    labels->setSpacing(2);
    auto* title = new QLabel(localizedText("Notifications"), this);
    QFont titleFont = title->font();
    titleFont.setPixelSize(13);
    titleFont.setWeight(QFont::Medium);
    title->setFont(titleFont);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("settings.notificationsPermission.status"));
    QFont statusFont = m_status->font();
    statusFont.setPixelSize(12);
    m_status->setFont(statusFont);
    setTextColor(m_status, VeskPalette::textTertiary());
    labels->addWidget(title);
    labels->addWidget(m_status);
    row->addLayout(labels, 1);
    m_toggle = new QCheckBox(this);
    m_toggle->setObjectName(QStringLiteral("settings.notificationsPermission"));
    m_toggle->setAccessibleName(localizedText("Notifications"));
    row->addWidget(m_toggle, 0, Qt::AlignVCenter);

    connect(m_toggle, &QCheckBox::clicked, this, &NotificationPermissionRow::toggled);
    connect(&m_push, &MacPushService::statusChanged, this, [this] { update(m_push.status()); });
    update(m_push.status());
}

QString NotificationPermissionRow::statusText(NotificationAuthorization status) {
    switch (status) {
    case NotificationAuthorization::denied:
        return localizedText("Turned off in System Settings");
    case NotificationAuthorization::authorized:
    case NotificationAuthorization::provisional:
    case NotificationAuthorization::ephemeral:
        return localizedText("Allowed in System Settings");
    case NotificationAuthorization::notDetermined:
        break;
    }
    return localizedText("Not set up yet");
}

bool NotificationPermissionRow::isOn(NotificationAuthorization status) {
    return status == NotificationAuthorization::authorized ||
           status == NotificationAuthorization::provisional;
}

void NotificationPermissionRow::update(NotificationAuthorization status) {
    m_status->setText(statusText(status));
    m_toggle->setChecked(isOn(status));
}

void NotificationPermissionRow::toggled(bool on) {
    const NotificationAuthorization status = m_push.status();
    // The switch shows the status until it changes, not what was asked for.
    update(status);
    if (on) {
        m_push.requestPermission();
    } else {
        m_push.revokePermission();
    }
}

void NotificationPermissionRow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_push.refreshStatus();
}

} // namespace vesk
