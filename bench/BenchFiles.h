#pragma once
// Files the drop benchmarks hand to the program, drawn as a camera and a report writer would
// make them. Drawing needs a QGuiApplication (fonts, the PDF writer).

#include <QString>
#include <QtGlobal>

namespace vesk::bench {

// A 4000 x 3000 photo as a JPEG: smooth light and shapes under fine sensor-like noise, so the
// file is about as large as a camera's. The noise follows `seed` and the light is shifted by
// `phase`, so that each pair gives another photo. The path, or empty when it was not written.
QString writePhoto(const QString& path, quint32 seed, double phase = 0);

// Thirty pages of letter size with text and shapes, the shapes' hue starting at `hue`. The
// path, or empty when it was not written.
QString writePdf(const QString& path, int hue = 0);

} // namespace vesk::bench
