#pragma once
// Whether this process is a test run: the test mains say so before anything else runs, and
// nothing else does. Unlike an environment variable it is not inherited, so a program a test
// starts behaves as the user's own. Safe from any thread.

namespace vesk::TestRun {

// Marks the process as a test run, for good.
void mark();
bool isMarked();

} // namespace vesk::TestRun
