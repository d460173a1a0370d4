#pragma once
// SIGINT and SIGTERM: how a person ends the program from outside.
//
// The first quit signal asks for the normal end: the main loop takes it as
// SDL quit, the scripts running are stopped (KVLua::InterruptScripts), and
// the program shuts down in full and exits with 0. What nothing can stop (a
// native call that never returns, a shutdown that hangs) is ended without
// the shutdown: by a second quit signal at once, or by the watch when the
// first signal is kQuitGraceSeconds old. The program then ends as the
// signal's own default ends it (killed by that signal), after a line on
// standard error.

namespace kvl {

constexpr int kQuitGraceSeconds = 5;

// Installs the handlers (before SDL's, which can block on its event-queue
// lock for ever; SDL leaves handlers that are not the default alone) and,
// once per process, the watch.
void InstallQuitSignalHandlers();

// A quit signal came.
bool QuitSignalled();

// A write past the file-size limit (SIGXFSZ) or into a pipe nobody reads
// any longer (SIGPIPE) fails as a write to a full disk does, and every
// writer (the logs, saves, the standard streams) goes on as it does then:
// by default either signal would end the program.
void IgnoreWriteFailureSignals();

} // namespace kvl
