// Saving the output area at the disk's speed, on the real window, offscreen:
// the list of k out of n (with an extra line that keeps it in Windows-1252
// or makes it UTF-8) saved into a folder on a disk and on a tmpfs, each
// beside `dd if=/dev/zero bs=1M conv=fsync` of the same size into the same
// folder, and the save through "Ausgabe Speichern" with the window's
// longest pause between two turns of its event loop. Each save prints the
// FNV-1a hash and size of the file it wrote, so that builds can be compared
// byte for byte.
//
//   QT_QPA_PLATFORM=offscreen build/bench/save_bench --benchmark_counters_tabular=true
//   LOSOMAT_BENCH_LARGE=1 ... # adds 7 of 49 (3.4 GB of text) to 6 of 49
//
// The folders are LOSOMAT_BENCH_DISK (default /var/tmp) and
// LOSOMAT_BENCH_TMPFS (default /dev/shm); a folder that is missing is skipped.
#include "MainForm.h"
#include "Memo.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

bool Large() {
    const char* large = std::getenv("LOSOMAT_BENCH_LARGE");
    return large != nullptr && *large != '\0' && *large != '0';
}

// Folder 0: a disk; folder 1: a tmpfs.
QString Folder(int which) {
    const char* name = which == 0 ? "LOSOMAT_BENCH_DISK" : "LOSOMAT_BENCH_TMPFS";
    const QString set = qEnvironmentVariable(name);
    if (!set.isEmpty())
        return set;
    return which == 0 ? QStringLiteral("/var/tmp") : QStringLiteral("/dev/shm");
}

const char* FolderName(int which) {
    return which == 0 ? "disk" : "tmpfs";
}

// The extra line of each encoding: 0 keeps the text in Windows-1252 (with
// characters of its own table beyond Latin-1), 1 holds an arrow, which it
// lacks, so that the file is UTF-8.
QString ExtraLine(int encoding) {
    return encoding == 0 ? QStringLiteral("Grüße € … Ende") : QStringLiteral("Grüße → Ende");
}

// FNV-1a of a file's bytes, and its size.
struct Fnv {
    std::uint64_t hash = 14695981039346656037ull;
    std::uint64_t size = 0;
};
Fnv HashOf(const QString& path) {
    Fnv fnv;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fnv;
    std::vector<char> buffer(1 << 20);
    for (qint64 got; (got = file.read(buffer.data(), static_cast<qint64>(buffer.size()))) > 0;) {
        for (qint64 i = 0; i < got; ++i)
            fnv.hash =
                (fnv.hash ^ static_cast<unsigned char>(buffer[static_cast<std::size_t>(i)])) *
                1099511628211ull;
        fnv.size += static_cast<std::uint64_t>(got);
    }
    return fnv;
}

// The real window with the list of k out of n and the extra line of
// `encoding`, kept between cases of the same text (making 7 of 49 takes a
// few seconds).
struct FilledForm {
    int k = 0, n = 0, encoding = -1;
    TForm1 form;

    void Fill(int newK, int newN, int newEncoding) {
        if (k == newK && n == newN && encoding == newEncoding)
            return;
        k = newK, n = newN, encoding = newEncoding;
        form.show();
        form.Edit2->setText(QString::number(k));
        form.Edit3->setText(QString::number(n));
        form.Memo1->Clear();
        form.BitBtn5Click();
        form.Memo1->AppendLine(ExtraLine(encoding));
        QApplication::processEvents();
    }
};
FilledForm& Filled(int k, int n, int encoding) {
    static auto* filled = new FilledForm;
    filled->Fill(k, n, encoding);
    return *filled;
}

// The hash of each text's file, printed once per text and kept to compare
// the files of the two ways of saving.
std::map<std::string, Fnv>& Hashes() {
    static std::map<std::string, Fnv> hashes;
    return hashes;
}

void Report(benchmark::State& state, const std::string& name, const QString& path) {
    const Fnv fnv = HashOf(path);
    auto& hashes = Hashes();
    const auto known = hashes.find(name);
    if (known == hashes.end()) {
        hashes[name] = fnv;
        std::printf("hash %s: %016llx, %llu bytes\n", name.c_str(),
                    static_cast<unsigned long long>(fnv.hash),
                    static_cast<unsigned long long>(fnv.size));
        std::fflush(stdout);
    } else if (known->second.hash != fnv.hash || known->second.size != fnv.size) {
        state.SkipWithError("the saved bytes differ from the same text saved before");
    }
}

std::string TextName(int k, int n, int encoding) {
    return std::to_string(k) + " of " + std::to_string(n) +
           (encoding == 0 ? ", cp1252" : ", UTF-8");
}

// TMemo::SaveToFile of the filled area into the folder, as the save's own
// thread runs it: MB/s of the file.
void BM_Save(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
    const int folder = static_cast<int>(state.range(2)),
              encoding = static_cast<int>(state.range(3));
    QTemporaryDir dir(Folder(folder) + QStringLiteral("/losomat-save-XXXXXX"));
    if (!dir.isValid()) {
        state.SkipWithError("no folder to save into");
        return;
    }
    FilledForm& filled = Filled(k, n, encoding);
    const QString path = dir.filePath(QStringLiteral("ausgabe.txt"));
    qint64 bytes = 0;
    for (auto _ : state) {
        // A new file each time, as dd writes one: the earlier one's pages
        // are not given back inside the time.
        QFile::remove(path);
        QElapsedTimer clock;
        clock.start();
        if (!filled.form.Memo1->SaveToFile(path)) {
            state.SkipWithError("the save was cancelled");
            return;
        }
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        bytes = QFileInfo(path).size();
    }
    Report(state, TextName(k, n, encoding), path);
    QFile::remove(path);
    state.SetLabel(FolderName(folder));
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

// dd of as many MiB as the list of k out of n saves, into the same folder.
void BM_Dd(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
    const int folder = static_cast<int>(state.range(2));
    QTemporaryDir dir(Folder(folder) + QStringLiteral("/losomat-dd-XXXXXX"));
    if (!dir.isValid()) {
        state.SkipWithError("no folder to write into");
        return;
    }
    FilledForm& filled = Filled(k, n, 0);
    const qint64 mib = (filled.form.Memo1->TextLength() + (1 << 20) - 1) >> 20;
    const QString path = dir.filePath(QStringLiteral("dd.bin"));
    for (auto _ : state) {
        QProcess dd;
        QElapsedTimer clock;
        clock.start();
        dd.start(QStringLiteral("dd"),
                 {QStringLiteral("if=/dev/zero"), QStringLiteral("of=") + path,
                  QStringLiteral("bs=1M"), QStringLiteral("count=") + QString::number(mib),
                  QStringLiteral("conv=fsync")});
        if (!dd.waitForFinished(-1) || dd.exitCode() != 0) {
            state.SkipWithError("dd failed");
            return;
        }
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        QFile::remove(path);
    }
    state.SetLabel(FolderName(folder));
    state.counters["MB"] = static_cast<double>(mib << 20) / 1e6;
    state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(mib << 20) / 1e6,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

// "Ausgabe Speichern" on the window, the file dialog answered with a path in
// the folder and the success box closed: the time from the click to the box,
// and the longest gap between two turns of the window's event loop (a 1 ms
// timer) while the save ran.
void BM_WindowSave(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
    const int folder = static_cast<int>(state.range(2));
    QTemporaryDir dir(Folder(folder) + QStringLiteral("/losomat-window-XXXXXX"));
    if (!dir.isValid()) {
        state.SkipWithError("no folder to save into");
        return;
    }
    FilledForm& filled = Filled(k, n, 0);
    const QString path = dir.filePath(QStringLiteral("ausgabe.txt"));
    double worstGapMs = 0;
    bool boxSeen = false;
    for (auto _ : state) {
        QElapsedTimer clock, turn;
        qint64 last = -1, longest = 0;
        bool saving = false;
        QTimer watch;
        watch.setTimerType(Qt::PreciseTimer);
        watch.setInterval(1);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* save = qobject_cast<QFileDialog*>(modal)) {
                if (auto* name = save->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
                    QFile::remove(path);
                    name->setText(path);
                    QMetaObject::invokeMethod(save, "accept");
                    saving = true;
                    turn.start();
                    clock.start();
                    last = 0;
                }
                return;
            }
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                if (saving) {
                    state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
                    boxSeen = true;
                }
                saving = false;
                box->done(QMessageBox::Ok);
                return;
            }
            if (!saving)
                return;
            const qint64 now = turn.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        watch.start();
        filled.form.BitBtn3Click();
        watch.stop();
        worstGapMs = std::max(worstGapMs, static_cast<double>(longest) / 1e6);
    }
    if (!boxSeen)
        state.SkipWithError("the save showed no success box");
    Report(state, TextName(k, n, 0), path);
    QFile::remove(path);
    state.SetLabel(FolderName(folder));
    state.counters["longest_pause_ms"] = worstGapMs;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Side by side: per list and folder, dd first, then the saves.
    std::vector<std::pair<int, int>> lists{{6, 49}};
    if (Large())
        lists.push_back({7, 49});
    for (const auto& [k, n] : lists)
        for (int folder : {0, 1}) {
            const std::string suffix =
                std::to_string(k) + "/" + std::to_string(n) + "/" + FolderName(folder);
            benchmark::RegisterBenchmark(("Dd/" + suffix).c_str(), BM_Dd)
                ->Args({k, n, folder})
                ->Iterations(3)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
            for (int encoding : {0, 1})
                benchmark::RegisterBenchmark(
                    ("Save/" + suffix + (encoding == 0 ? "/cp1252" : "/utf8")).c_str(), BM_Save)
                    ->Args({k, n, folder, encoding})
                    ->Iterations(3)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("WindowSave/" + suffix).c_str(), BM_WindowSave)
                ->Args({k, n, folder})
                ->Iterations(3)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
