#pragma once
// The FFTW 3 library (double precision) behind the chart's FFT low-pass filter. It is loaded
// by name with dlopen around each filtering and never linked, so a machine without it still
// runs the chart: the filter then leaves the curve unfiltered, and the missing library is
// reported once per process through the message sink.
//
// Threads: process-wide state without a lock; the user-interface thread only.

#include <QString>

#include <functional>

// Reference-counted load: the first call opens the library and looks up its entry points;
// a library without all seven of them is closed again. Returns true when the library is
// usable after the call.
bool LoadFftLibrary();
// Drops one reference; at 0 the entry points are cleared and the library is closed.
void ReleaseFftLibrary();
bool IsFftLibraryLoaded();

// The file name handed to dlopen, "libfftw3.so.3" unless changed. Choosing another name
// also re-arms the one-time missing-library message, since it names another file.
void SetFftLibraryName(const QString& fileName);
QString GetFftLibraryName();

// Receives the missing-library text (once per process and library name). Without a sink the
// text goes to ShowAppMessage as a warning (a message box once the message-box layer has
// installed its handler).
using FftMessageSink = std::function<void(const QString& text)>;
void SetFftMessageSink(FftMessageSink sink);
