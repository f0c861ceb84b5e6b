// Measures the encrypted settings store: loading and writing a store of 1,000
// entries, reading every value back, and how long a burst of changes takes to
// reach the disk (the 500 ms batching delay plus the write).
//
// The store files go to a temporary data directory, never the user's own.

#include "accounts/securesettings.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int entryCount = 1000;

QString keyFor(int i)
{
    return QStringLiteral("key%1").arg(i, 4, 10, QLatin1Char('0'));
}

QString valueFor(int i)
{
    return QStringLiteral("https://corvane-%1.example.org:8443/some/path").arg(i);
}

// A store with entryCount entries, written to disk once.
void fill(const QString &name)
{
    SecureSettings store(name);
    for (int i = 0; i < entryCount; ++i)
        store.setValue(keyFor(i), valueFor(i));
    store.storeToFile();
}

void BM_Load1000(benchmark::State &state)
{
    fill(QStringLiteral("bench-load"));
    for (auto _ : state) {
        SecureSettings store(QStringLiteral("bench-load"));
        benchmark::DoNotOptimize(store.keys().size());
    }
    state.SetItemsProcessed(state.iterations() * entryCount);
}
BENCHMARK(BM_Load1000)->Unit(benchmark::kMillisecond);

void BM_Write1000(benchmark::State &state)
{
    fill(QStringLiteral("bench-write"));
    SecureSettings store(QStringLiteral("bench-write"));
    for (auto _ : state)
        store.storeToFile();
    state.SetItemsProcessed(state.iterations() * entryCount);
}
BENCHMARK(BM_Write1000)->Unit(benchmark::kMillisecond);

void BM_ReadAllValues1000(benchmark::State &state)
{
    fill(QStringLiteral("bench-read"));
    SecureSettings store(QStringLiteral("bench-read"));
    const QStringList keys = store.keys();
    QString value;
    for (auto _ : state) {
        for (const QString &key : keys)
            store.value(key, value);
        benchmark::DoNotOptimize(value.size());
    }
    state.SetItemsProcessed(state.iterations() * entryCount);
}
BENCHMARK(BM_ReadAllValues1000)->Unit(benchmark::kMicrosecond);

// From the first of ten changes (made back to back) to the end of the single
// write they cause, on a store of 1,000 entries.
void BM_BurstToDisk(benchmark::State &state)
{
    fill(QStringLiteral("bench-burst"));
    SecureSettings store(QStringLiteral("bench-burst"));
    int round = 0;
    for (auto _ : state) {
        QEventLoop loop;
        QObject::connect(&store, &SecureSettings::written, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit); // never hang
        for (int i = 0; i < 10; ++i)
            store.setValue(keyFor(i), valueFor(round * 10 + i));
        loop.exec();
        ++round;
    }
}
BENCHMARK(BM_BurstToDisk)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Before anything asks for the data directory.
    QTemporaryDir data;
    if (!data.isValid())
        return 1;
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    QCoreApplication app(argc, argv);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
