#include "tests/support/DragSourceProgram.h"

#include "tests/support/EndsWithTest.h"
#include "tests/support/RunTask.h"

namespace vesk::test {

DragSourceProgram::DragSourceProgram(const QString& program, QString xdotool, const QStringList& arguments)
    : m_xdotool(std::move(xdotool)) {
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                     [this] { output += QString::fromUtf8(m_process.readAllStandardOutput()); });
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    endWithThisProcess(m_process);
    m_process.start(program, arguments);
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
