#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace vesk::test {

// The second program that starts real drags, run for the length of a test: started here,
// and at the end the pointer button released (xdotool) and the program killed and reaped.
class DragSourceProgram {
public:
    // arguments: what to drag (see the program), none for its link.
    DragSourceProgram(const QString& program, QString xdotool, const QStringList& arguments = {});
    ~DragSourceProgram();
    DragSourceProgram(const DragSourceProgram&) = delete;
    DragSourceProgram& operator=(const DragSourceProgram&) = delete;

    // Waits (10 s at most) for its window to be up.
    bool waitUntilReady();
    // What it printed so far: "ready", "drag started", "drag finished", ...
    QString output;

private:
    QProcess m_process;
    QString m_xdotool;
};

} // namespace vesk::test
