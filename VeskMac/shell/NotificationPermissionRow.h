#pragma once
// The settings row of the notification permission: a switch titled "Notifications" over the
// status in words. Switching it on before the user ever answered asks for permission. The
// consent is the program's own here, so the other changes are answered in the program too:
// switching off records a refusal, switching on after a refusal asks again. The switch
// always shows the status, never the request. The status is refreshed when the row is shown.

#include "VeskMac/shell/MacPushService.h"

#include <QWidget>

class QCheckBox;
class QLabel;

namespace vesk {

class NotificationPermissionRow final : public QWidget {
    Q_OBJECT
public:
    explicit NotificationPermissionRow(MacPushService& push, QWidget* parent = nullptr);

    static QString statusText(NotificationAuthorization status);
    static bool isOn(NotificationAuthorization status);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void update(NotificationAuthorization status);
    void toggled(bool on);

    MacPushService& m_push;
    QCheckBox* m_toggle;
    QLabel* m_status;
};

} // namespace vesk
