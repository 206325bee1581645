#pragma once
// Tiny install trees and update archives for the updater's tests. A tree's "bin/VeskMac" is a
// shell script that writes, when run, its own resolved path into a marker file: a relaunch
// shows up as that file, naming the version that ran, without starting the real program.
// Header only; archives are made with the system's tar.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace vesk::test {

// Writes a file, making its folder; executable when asked.
inline void writeTreeFile(const QString& path, const QByteArray& content, bool executable = false) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath())) << path.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
    file.close();
    if (executable) {
        file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeUser);
    }
}

// An install tree of version shortVersion (build) at folder whose program, run, writes its path
// into marker.
inline void writeFakeInstallTree(const QString& folder, const QString& shortVersion, const QString& build,
                                 const QString& marker) {
    writeTreeFile(folder + QStringLiteral("/bin/VeskMac"),
                  QStringLiteral("#!/bin/sh\nreadlink -f \"$0\" > \"%1.part\" && mv \"%1.part\" \"%1\"\n")
                      .arg(marker)
                      .toUtf8(),
                  true);
    writeTreeFile(
        folder + QStringLiteral("/lib/vesk/version.json"),
        QStringLiteral("{\"version\": \"%1\", \"build\": \"%2\"}").arg(shortVersion, build).toUtf8());
    writeTreeFile(folder + QStringLiteral("/lib/vesk/libVeskAPI.so"),
                  QByteArrayLiteral("not really a library"));
}

// Runs tar with arguments; the archive's bytes are read from archivePath afterwards.
inline QByteArray runTar(const QStringList& arguments, const QString& archivePath) {
    QProcess tar;
    tar.start(QStringLiteral("tar"), arguments);
    EXPECT_TRUE(tar.waitForFinished(30000)) << "tar did not finish";
    EXPECT_EQ(tar.exitCode(), 0) << tar.readAllStandardError().toStdString();
    QFile file(archivePath);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << archivePath.toStdString();
    return file.readAll();
}

// A gzip tar of the tree at folder, entries named "./bin/VeskMac" and so on.
inline QByteArray archiveOfTree(const QString& folder, const QString& archivePath) {
    return runTar({QStringLiteral("-czf"), archivePath, QStringLiteral("-C"), folder, QStringLiteral(".")},
                  archivePath);
}

} // namespace vesk::test
