#pragma once
// The phone-app window's content: a title, a QR code of the phone app's store page, three
// numbered instructions and a "Done" button (the default button: Return presses it). The
// content keeps its 420 x 500 frame whatever size the window has.

#include "VeskMac/shell/VeskPalette.h"

#include <QImage>
#include <QLabel>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

namespace vesk {

struct PhoneInstruction {
    int number;
    QString text;
    // The three instructions, in order.
    static QList<PhoneInstruction> all();
};

// A QR code (error correction M) of the text, one pixel per module with a quiet zone of four
// modules; a null image when the text cannot be encoded.
QImage qrCodeImage(const QByteArray& text);
// The link the phone-app code encodes: the app's store page.
QString appStorePageLink();

// The code at size x size points, scaled without smoothing so the modules stay sharp.
class AppStoreQRCode final : public QLabel {
    Q_OBJECT
public:
    explicit AppStoreQRCode(int size, QWidget* parent = nullptr);
    const QString& link() const { return m_link; }

private:
    QString m_link;
};

class PhoneQRCodeView final : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize contentSize{420, 500};

    explicit PhoneQRCodeView(std::function<void()> onDone, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    void applyColors();

    std::function<void()> m_onDone;
    QList<QLabel*> m_numbers;
    std::optional<AppearanceMatch> m_applied;
};

} // namespace vesk
