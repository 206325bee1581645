#pragma once
// The process entry: hands a second launch's arguments to the running program over the
// single-instance channel and ends, or becomes the running program (QApplication, the
// delegate, the fonts, the application's activity for error reporting) and runs its loop.
// Under the test harness the program starts passive: nothing is built, nothing done.

namespace vesk::AppEntry {

int run(int argc, char** argv);

} // namespace vesk::AppEntry
