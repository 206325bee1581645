#pragma once
// A test's children that are the test program itself, run again for one test: what a process
// maps or has loaded depends on what ran before in it, so such a check runs in a fresh copy that
// runs the one test alone; other tests need a second process of their own (a second keychain
// client, a program killed midway).

#include "tests/support/EndsWithTest.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace vesk::test {

// This program's environment with the variable set, the way a test tells its child what to do.
inline QProcessEnvironment environmentWith(const QString& name, const QString& value,
                                           const QProcessEnvironment& extra = {}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(name, value);
    for (const QString& key : extra.keys())
        environment.insert(key, extra.value(key));
    return environment;
}

// Starts this test program again as child, to run the one test named (a disabled one too) in the
// environment given; the child ends with this process.
inline void startTestChild(QProcess& child, const QString& test, const QProcessEnvironment& environment) {
    child.setProcessEnvironment(environment);
    endWithThisProcess(child);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_also_run_disabled_tests"),
                                                          QStringLiteral("--gtest_filter=") + test});
}

// Whether the child ended by itself within the time; one that did not is killed.
inline bool endsWithin(QProcess& child, int milliseconds) {
    if (child.waitForFinished(milliseconds))
        return true;
    child.kill();
    child.waitForFinished(5000);
    return false;
}

// Starts the fresh copy of the current test in `environment` (this process's unless given) with
// the environment variable `marker` set, its output and errors in one channel; does not wait.
inline void startFreshProcess(QProcess& child, const char* marker,
                              QProcessEnvironment environment = QProcessEnvironment::systemEnvironment()) {
    environment.insert(QString::fromLatin1(marker), QStringLiteral("1"));
    child.setProcessChannelMode(QProcess::MergedChannels);
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    startTestChild(child,
                   QStringLiteral("%1.%2").arg(QString::fromLatin1(test->test_suite_name()),
                                               QString::fromLatin1(test->name())),
                   environment);
}

// True in the fresh copy (the environment variable `marker` is set there); here it runs the copy
// of the current test and takes its failures as its own, and is false.
inline bool inFreshProcess(const char* marker) {
    if (!qEnvironmentVariableIsEmpty(marker))
        return true;
    QProcess child;
    startFreshProcess(child, marker);
    EXPECT_TRUE(endsWithin(child, 60'000)) << "the fresh process did not end";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
    return false;
}

} // namespace vesk::test
