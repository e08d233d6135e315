// What the check before every load of a plug-in library costs: the file read and its Ed25519
// signature (over its name, its version and its bytes) verified against the signature kept
// beside it, as the loader does, against loading the same library alone (the dynamic loader's
// floor: each run loads a copy of its own, as a program loads each library once, since an
// unloaded library may stay mapped), and against libsodium verifying the same message already
// in memory (the signature's floor). Each library of the build, stripped as the set-up stores
// it, lies in a folder of the run's own; the three sides take turns in an order that rotates run
// by run. Printed per library: its size, min and median of each side, the check's share of a
// load, and the peak memory each side adds to the process.

#include "BenchSupport.h"
#include "CodeSignature.h"
#include "Ucodefiles.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kRuns = 25;
const char *const kLibraries[] = {"tirvan.so", "holmed.so", "korbel.so", "dravel.so"};
constexpr int kLibraryCount = int(sizeof kLibraries / sizeof *kLibraries);

enum Side { Load, Check, Verify, kSides };
const char *const kSideNames[kSides] = {"first load alone", "check as the loader does", "signature verified in memory"};

struct Library {
    QString path;
    QStringList copies; // one per run of the load side
    int loaded = 0;
    qint64 bytes = 0;
    QByteArray message;   // what the signature covers, built once for the floor
    QByteArray signature;
    bench::Samples samples[kSides];
    double peakBytes[kSides] = {};
};

struct Fixture {
    QTemporaryDir dir;
    QByteArray publicKey, secretKey;
    Library libraries[kLibraryCount];
    QString error;

    Fixture()
    {
        if (!dir.isValid() || !codesign::generateKeyPair(&publicKey, &secretKey)) {
            error = QStringLiteral("no folder or key");
            return;
        }
        const QString keyFile = dir.filePath(QStringLiteral("trusted.pub"));
        if (!codesign::writeKeyFile(keyFile, publicKey, false, &error))
            return;
        codesign::setTrustedKeyPath(keyFile);
        for (int i = 0; i < kLibraryCount; ++i) {
            Library &l = libraries[i];
            const QString name = QString::fromLatin1(kLibraries[i]);
            l.path = dir.filePath(name);
            // Stripped of its debug information, as the set-up stores it and the programs fetch it.
            if (QProcess::execute(QStringLiteral("strip"), {QStringLiteral("--strip-unneeded"), QStringLiteral("-o"), l.path,
                                                             QStringLiteral(BENCH_PLUGIN_DIR "/") + name})
                != 0) {
                error = QStringLiteral("strip ") + name;
                return;
            }
            QFile f(l.path);
            if (!f.open(QIODevice::ReadOnly)) {
                error = QStringLiteral("read ") + l.path;
                return;
            }
            const QByteArray bytes = f.readAll();
            l.bytes = bytes.size();
            for (int run = 0; run < kRuns; ++run) {
                l.copies << dir.filePath(QStringLiteral("run%1-").arg(run) + name);
                if (!QFile::copy(l.path, l.copies.last())) {
                    error = QStringLiteral("copy ") + l.copies.last();
                    return;
                }
            }
            const QString version = QStringLiteral("5.2.12");
            l.signature = codesign::signFile(name, version, bytes, secretKey);
            l.message = codesign::signedMessage(name, version, bytes);
            QFile kept(codesign::keptSignaturePath(l.path));
            if (!kept.open(QIODevice::WriteOnly) || kept.write(codesign::keptSignatureText(version, l.signature)) < 0) {
                error = QStringLiteral("write ") + kept.fileName();
                return;
            }
        }
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

// The libraries stay loaded: what they made and registered is theirs until the run ends.
bool loadAlone(Library &l)
{
    if (l.loaded >= l.copies.size())
        return false;
    auto *library = new QLibrary(l.copies[l.loaded++]);
    return library->load();
}

bool check(Library &l) { return CheckCodeFile(l.path, TCodeUse::Load); }

bool verifyInMemory(Library &l) { return codesign::verify(l.message, l.signature, fixture().publicKey); }

void BM_CheckBeforeLoad(benchmark::State &state, int index)
{
    Fixture &f = fixture();
    if (!f.error.isEmpty()) {
        state.SkipWithError(qPrintable(f.error));
        return;
    }
    Library &l = f.libraries[index];
    bool (*const sides[kSides])(Library &) = {loadAlone, check, verifyInMemory};
    int turn = 0;
    for (auto _ : state) {
        for (int k = 0; k < kSides; ++k) {
            const int side = (turn + k) % kSides;
            const double before = bench::statusBytes("VmRSS");
            bench::resetPeak();
            const auto start = std::chrono::steady_clock::now();
            if (!sides[side](l)) {
                state.SkipWithError(kSideNames[side]);
                return;
            }
            l.samples[side].add(bench::since(start));
            l.peakBytes[side] = std::max(l.peakBytes[side], bench::statusBytes("VmHWM") - before);
        }
        ++turn;
        state.SetIterationTime(l.samples[Check].median());
    }
}

} // namespace

BENCHMARK_CAPTURE(BM_CheckBeforeLoad, tirvan, 0)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CheckBeforeLoad, holmed, 1)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CheckBeforeLoad, korbel, 2)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CheckBeforeLoad, dravel, 3)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    bench::OwnFolders own;
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n(%s)\n%-10s %9s  %-30s %-16s %s\n", bench::machineLoad().c_str(), "library", "bytes", "side",
                "min / median", "peak memory added");
    for (const Library &l : fixture().libraries) {
        for (int side = 0; side < kSides; ++side) {
            char ms[64];
            std::snprintf(ms, sizeof ms, "%.2f / %.2f ms", l.samples[side].min() * 1000, l.samples[side].median() * 1000);
            std::printf("%-10s %9lld  %-30s %-16s %.1f MB\n", side == 0 ? qPrintable(QFileInfo(l.path).fileName()) : "",
                        static_cast<long long>(l.bytes), kSideNames[side], ms, l.peakBytes[side] / 1048576.0);
        }
        std::printf("%-10s %9s  check / load (min, median): %s\n", "", "",
                    bench::ratioText(l.samples[Check], l.samples[Load]).c_str());
    }
    benchmark::Shutdown();
    return 0;
}
