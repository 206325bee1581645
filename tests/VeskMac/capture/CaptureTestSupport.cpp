#include "CaptureTestSupport.h"

#include "tests/support/RunTask.h"

#include <QStringEncoder>

namespace vesk::test {

QByteArray utf16(const QString& text) {
    return QStringEncoder(QStringEncoder::Utf16LE).encode(text);
}

std::unique_ptr<QMimeData> mimeBundle(const std::vector<std::pair<QString, QByteArray>>& formats) {
    auto mime = std::make_unique<QMimeData>();
    for (const auto& [format, bytes] : formats)
        mime->setData(format, bytes);
    return mime;
}

std::unique_ptr<QMimeData> mimeBundle(const std::vector<std::pair<const char*, QByteArray>>& formats) {
    auto mime = std::make_unique<QMimeData>();
    for (const auto& [format, bytes] : formats)
        mime->setData(QString::fromLatin1(format), bytes);
    return mime;
}

DragSourceProgram::DragSourceProgram(const QString& program, QString xdotool)
    : m_xdotool(std::move(xdotool)) {
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                     [this] { output += QString::fromUtf8(m_process.readAllStandardOutput()); });
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program, QStringList());
}

DragSourceProgram::~DragSourceProgram() {
    QProcess::execute(m_xdotool, {QStringLiteral("mouseup"), QStringLiteral("1")});
    m_process.kill();
    m_process.waitForFinished(5000);
}

bool DragSourceProgram::waitUntilReady() {
    return spinUntil([&] { return output.contains(QStringLiteral("ready")); }, std::chrono::seconds(10));
}

} // namespace vesk::test
