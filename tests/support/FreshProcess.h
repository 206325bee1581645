#pragma once
// What a process maps or has loaded depends on what ran before in it, so such a check runs in a
// fresh copy of the test program that runs the one test alone.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace vesk::test {

// Starts the fresh copy of the current test in `environment` (this process's unless given) with
// the environment variable `marker` set, its output and errors in one channel; does not wait.
inline void startFreshProcess(QProcess& child, const char* marker,
                              QProcessEnvironment environment = QProcessEnvironment::systemEnvironment()) {
    environment.insert(QString::fromLatin1(marker), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2")
                     .arg(QString::fromLatin1(test->test_suite_name()), QString::fromLatin1(test->name()))});
}

// True in the fresh copy (the environment variable `marker` is set there); here it runs the copy
// of the current test and takes its failures as its own, and is false.
inline bool inFreshProcess(const char* marker) {
    if (!qEnvironmentVariableIsEmpty(marker))
        return true;
    QProcess child;
    startFreshProcess(child, marker);
    const bool ended = child.waitForFinished(60'000);
    EXPECT_TRUE(ended) << "the fresh process did not end";
    if (!ended) {
        child.kill();
        child.waitForFinished(5000);
    }
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
    return false;
}

} // namespace vesk::test
