/*
 * Opens FFTW at run time and uses it to smooth a curve's y values by clearing the upper part of
 * their spectrum. A load fills a process-wide state with the library handle and a table of
 * function pointers; the last matching release empties it. The filter loads nothing itself: its
 * caller must hold a load around it, or the curve is left alone. It reads m_Points and writes
 * m_Filtered.
 */
#include "chart/FftLibrary.h"
#include "framework/core/LanguageTable.h"

#include "chart/Curve.h"
#include "framework/core/AppServices.h"

#include <dlfcn.h>
#include <fftw3.h>

namespace {

struct FftApi {
    decltype(&fftw_malloc) malloc = nullptr;
    decltype(&fftw_free) free = nullptr;
    decltype(&fftw_plan_r2r_1d) planR2r = nullptr;   // required, though the filter does not use it
    decltype(&fftw_plan_dft_r2c_1d) planR2c = nullptr;
    decltype(&fftw_plan_dft_c2r_1d) planC2r = nullptr;
    decltype(&fftw_execute) execute = nullptr;
    decltype(&fftw_destroy_plan) destroyPlan = nullptr;
    // Optional: frees the planner's tables, which closing the library would otherwise leak
    // on every filtering.
    decltype(&fftw_cleanup) cleanup = nullptr;
};

struct FftState {
    // Loads not yet released. It can be above 0 with a null handle: a library that opened but
    // lacked an entry point is counted too, and later loads return false without trying again
    // until the count is back at 0.
    int count = 0;
    void* handle = nullptr;
    bool messageShown = false;
    FftApi api;
    QString fileName = QStringLiteral("libfftw3.so.3");
    FftMessageSink sink;
};

FftState& State()
{
    static FftState state;
    return state;
}

template <typename F>
bool Resolve(void* handle, const char* name, F& function)
{
    function = reinterpret_cast<F>(dlsym(handle, name));
    return function != nullptr;
}

void ReportMissing(const QString& fileName)
{
    FftState& s = State();
    if (s.messageShown)
        return;
    s.messageShown = true;
    const QString text = TranslateText(QStringLiteral("Отсутствует библиотека %1. Применение фильтра Фурье невозможно.\n"
                                                      "Установите пакет libfftw3-double3."))
                             .arg(fileName);
    if (s.sink)
        s.sink(text);
    else
        ShowAppMessage(text, AppMessageKind::Warning);
}

}   // namespace

bool LoadFftLibrary()
{
    FftState& s = State();
    if (s.count != 0) {
        ++s.count;
        return s.handle != nullptr;
    }
    const QByteArray name = s.fileName.toLocal8Bit();
    void* handle = dlopen(name.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        ReportMissing(s.fileName);
        return false;   // the count stays 0: the next filtering looks again
    }
    FftApi api;
    // The chain stops at the first missing name and leaves the later pointers null. It fills a
    // local table, so the shared one never holds a partial set.
    const bool complete = Resolve(handle, "fftw_malloc", api.malloc) && Resolve(handle, "fftw_free", api.free)
        && Resolve(handle, "fftw_plan_r2r_1d", api.planR2r) && Resolve(handle, "fftw_plan_dft_r2c_1d", api.planR2c)
        && Resolve(handle, "fftw_plan_dft_c2r_1d", api.planC2r) && Resolve(handle, "fftw_execute", api.execute)
        && Resolve(handle, "fftw_destroy_plan", api.destroyPlan);
    if (complete) {
        Resolve(handle, "fftw_cleanup", api.cleanup);
        s.handle = handle;
        s.api = api;
    } else {
        dlclose(handle);
        s.handle = nullptr;
        s.api = FftApi{};
    }
    s.count = 1;
    return s.handle != nullptr;
}

void ReleaseFftLibrary()
{
    FftState& s = State();
    // A release at count 0, as after a failed dlopen, gives -1 and falls through to the reset,
    // where the null pointers leave nothing to do.
    if (--s.count > 0)
        return;
    s.count = 0;
    // This function lives in the library, so it must run before dlclose.
    if (s.api.cleanup)
        s.api.cleanup();
    s.api = FftApi{};
    if (s.handle) {
        dlclose(s.handle);
        s.handle = nullptr;
    }
}

bool IsFftLibraryLoaded()
{
    return State().handle != nullptr;
}

void SetFftLibraryName(const QString& fileName)
{
    FftState& s = State();
    s.fileName = fileName;
    s.messageShown = false;
}

QString GetFftLibraryName()
{
    return State().fileName;
}

void SetFftMessageSink(FftMessageSink sink)
{
    State().sink = std::move(sink);
}

bool CCurve::FftLowPass(CCurve& curve, int percent)
{
    const FftApi& f = State().api;
    const std::size_t n = curve.m_Points.size();
    if (n < 2 || !State().handle || n > std::size_t(INT32_MAX / 2) || curve.m_Filtered.size() < n)
        return true;
    const int count = int(n);

    // The half spectrum: n / 2 + 1 complex values as interleaved doubles, plus room.
    auto* in = static_cast<double*>(f.malloc(n * sizeof(double)));
    auto* out = static_cast<double*>(f.malloc(n * sizeof(double) + 16));
    if (!in || !out) {
        if (in)
            f.free(in);
        if (out)
            f.free(out);
        return true;
    }
    // FFTW_ESTIMATE does not touch the arrays while planning, so they are filled afterwards.
    fftw_plan forward = f.planR2c(count, in, reinterpret_cast<fftw_complex*>(out), FFTW_ESTIMATE);
    fftw_plan backward = f.planC2r(count, reinterpret_cast<fftw_complex*>(out), in, FFTW_ESTIMATE);
    if (forward && backward) {
        for (std::size_t i = 0; i < n; ++i)
            in[i] = curve.m_Points[i].y;
        f.execute(forward);
        const long long h = count / 2;
        // Index of the first double to clear, counted over interleaved real and imaginary parts.
        // For n = 1000 and percent = 90, h is 500 and cut is 1000 - 900 = 100, so bins 0 to 49
        // stay. At 100 percent cut is 0 and the mean goes too, leaving a zero curve.
        long long cut = 2 * h - (2 * h * (long long)percent) / 100;
        if (cut < 0)
            cut = 0;
        for (long long k = cut; k < count + 2; ++k)
            out[k] = 0;
        f.execute(backward);
        // FFTW transforms are unnormalised: forward and back multiplies each value by count, which
        // the division undoes.
        for (std::size_t i = 0; i < n; ++i)
            curve.m_Filtered[i].y = in[i] / double(count);
    }
    if (forward)
        f.destroyPlan(forward);
    if (backward)
        f.destroyPlan(backward);
    f.free(in);
    f.free(out);
    return true;
}
