#pragma once
// Collects the warnings logged while it lives: all of them, or only one logging category's.
// One at a time; the handler it replaces comes back when it goes.

#include <QByteArray>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace vesk::test {

class CapturedWarnings {
public:
    CapturedWarnings() { install(); }
    explicit CapturedWarnings(QByteArray category) : m_category(std::move(category)) { install(); }
    ~CapturedWarnings() {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    CapturedWarnings(const CapturedWarnings&) = delete;
    CapturedWarnings& operator=(const CapturedWarnings&) = delete;

    const QStringList& lines() const { return m_lines; }

private:
    void install() {
        s_current = this;
        m_previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
                CapturedWarnings* self = s_current;
                if (!self || type != QtWarningMsg)
                    return;
                if (!self->m_category || qstrcmp(context.category, self->m_category->constData()) == 0)
                    self->m_lines.append(text);
            });
    }

    static inline CapturedWarnings* s_current = nullptr;
    std::optional<QByteArray> m_category;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

} // namespace vesk::test
