#pragma once
// Shared by the libFuzzer targets: a Qt application for code that needs one, and the input as
// Qt text. A target catches only the errors its parser documents; anything else escaping is a
// finding, as is every sanitizer report.

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vesk::fuzz {

inline void ensureApplication() {
    static int argc = 1;
    static char name[] = "vesk_fuzz";
    static char* argv[] = {name, nullptr};
    static const std::unique_ptr<QCoreApplication> app =
        QCoreApplication::instance() ? nullptr : std::make_unique<QCoreApplication>(argc, argv);
}

inline QByteArray bytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

inline QString text(const uint8_t* data, size_t size) {
    return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

} // namespace vesk::fuzz
