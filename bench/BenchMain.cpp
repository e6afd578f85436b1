// The one entry point of every benchmark program: a Qt application on the
// platform the program asks for (offscreen unless its CMake entry says
// otherwise), then Google Benchmark.
#include <QApplication>
#include <benchmark/benchmark.h>

#ifndef VORLEN_BENCH_PLATFORM
#define VORLEN_BENCH_PLATFORM "offscreen"
#endif

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", VORLEN_BENCH_PLATFORM);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
