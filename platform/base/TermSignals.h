#pragma once
// SIGTERM and SIGHUP (the session ending, a terminal closing, `kill`) turned into a plain call
// on an ordinary thread: the signal handler only writes the signal's number into a pipe, and a
// watcher thread reads it and calls the handler given here. thread: ui for Watch and Stop.
namespace plat {

// Called on the watcher thread (never inside the signal handler) with SIGTERM or SIGHUP.
using TermSignalHandler = void (*)(int signal);

// Installs the handler for both signals; a second call only replaces the handler. false when
// the pipe or the thread cannot be made (the signals then keep their default action).
bool WatchTermSignals(TermSignalHandler handler);
// Gives both signals their default action back and ends the watcher thread.
void StopWatchingTermSignals();

}  // namespace plat
