// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The desktop-file lookup every window change makes, for each way a window
// names its application, over a data folder of many installed applications;
// and what reading GIO's index costs, in time and in heap, once when the
// program starts and again when what is installed changes.
//
//   desktop_files_bench [entries]     (default 1,000 installed applications)

#include "bench_report.h"
#include "child_process.h"
#include "sources/desktop_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

using bench::SteadyClock;

namespace {

constexpr long DefaultEntries = 1000;
constexpr int LookupCalls = 20000;

struct Case
{
    const char *what;
    WindowIdentity window;
    // The file it must find, empty for none.
    QString file;
};

bool writeEntry(const QString &path, const QByteArray &fields)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("[Desktop Entry]\nType=Application\n" + fields) > 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const long entries = argc > 1 ? std::atol(argv[1]) : DefaultEntries;
    if (entries < 2) {
        std::fprintf(stderr, "usage: desktop_files_bench [entries >= 2]\n");
        return 2;
    }
    // GIO reads where applications live once per process, before it is first used.
    QTemporaryDir root;
    const QString applications = root.filePath(QStringLiteral("share/applications"));
    if (!root.isValid() || !QDir().mkpath(applications) || !QDir().mkpath(root.filePath(QStringLiteral("home")))) {
        std::fprintf(stderr, "no data folder\n");
        return 1;
    }
    qputenv("XDG_DATA_DIRS", QFile::encodeName(root.filePath(QStringLiteral("share"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath(QStringLiteral("home"))));

    // Every other entry has a StartupWMClass; the rest run the same program,
    // as many shell and Python launchers do, and one runs sleep.
    for (long i = 0; i < entries; ++i) {
        QByteArray fields = "Name=Application " + QByteArray::number(i) + "\nName[zh_CN]=应用 " + QByteArray::number(i)
                + "\nExec=true %U\n";
        if (i % 2 == 1)
            fields += "StartupWMClass=App" + QByteArray::number(i) + "\n";
        if (!writeEntry(applications + QStringLiteral("/app-%1.desktop").arg(i), fields)) {
            std::fprintf(stderr, "cannot write the desktop files\n");
            return 1;
        }
    }
    if (!writeEntry(applications + QStringLiteral("/sleeper.desktop"), "Name=Sleeper\nExec=sleep 1\n")) {
        std::fprintf(stderr, "cannot write the desktop files\n");
        return 1;
    }

    QCoreApplication app(argc, argv);
    ChildProcess sleeper;
    if (!sleeper.start(QStringLiteral("sleep"), { QStringLiteral("600") })) {
        std::fprintf(stderr, "%s\n", qPrintable(sleeper.errorString()));
        return 1;
    }

    const size_t heapBefore = bench::heapInUse();
    auto start = SteadyClock::now();
    std::optional<DesktopFiles> files(std::in_place);
    const double firstLoad = bench::microsecondsSince(start);
    const size_t indexHeap = bench::heapInUse() - heapBefore;
    // GIO has its folders listed now, as it has when the index is read again.
    files.reset();
    start = SteadyClock::now();
    files.emplace();
    const double reload = bench::microsecondsSince(start);

    const long middle = entries / 2;
    const long withClass = middle | 1;
    const long withoutClass = middle & ~1L;
    const auto file = [&](const QString &name) { return applications + u'/' + name; };
    const qint64 sleeperPid = sleeper.process().processId();
    const std::vector<Case> cases {
        { "id",
          { { QStringLiteral("app-%1").arg(middle) }, {}, {}, 0 },
          file(QStringLiteral("app-%1.desktop").arg(middle)) },
        { "StartupWMClass",
          { {}, QStringLiteral("App%1").arg(withClass), QStringLiteral("app"), 0 },
          file(QStringLiteral("app-%1.desktop").arg(withClass)) },
        { "lower-case class",
          { {}, QStringLiteral("App-%1").arg(withoutClass), QStringLiteral("app"), 0 },
          file(QStringLiteral("app-%1.desktop").arg(withoutClass)) },
        { "command line",
          { { QStringLiteral("org.example.Missing") }, QStringLiteral("Sleep"), QStringLiteral("sleep"), sleeperPid },
          file(QStringLiteral("sleeper.desktop")) },
        { "nothing, command line read",
          { { QStringLiteral("org.example.Missing") },
            QStringLiteral("Missing"),
            QStringLiteral("missing"),
            QCoreApplication::applicationPid() },
          QString() },
    };

    for (const Case &lookup : cases) {
        std::vector<double> samples;
        samples.reserve(LookupCalls);
        const size_t heapAtStart = bench::heapInUse();
        for (int i = 0; i < LookupCalls; ++i) {
            const auto callStart = SteadyClock::now();
            const std::optional<DesktopFile> found = files->find(lookup.window);
            samples.push_back(bench::microsecondsSince(callStart));
            if ((found ? found->path : QString()) != lookup.file) {
                std::fprintf(stderr, "%s: found %s, not %s\n", lookup.what, found ? qPrintable(found->path) : "nothing",
                             qPrintable(lookup.file));
                return 1;
            }
        }
        const long heapGrowth = long(bench::heapInUse()) - long(heapAtStart);
        const bench::Distribution took = bench::distributionOf(samples);
        std::printf("find by %s, %ld entries: median %.2f us, p99 %.2f us, max %.1f us; "
                    "heap %+ld bytes after %d calls\n",
                    lookup.what, entries, took.median, took.p99, took.max, heapGrowth, LookupCalls);
        bench::printResult(QStringLiteral("desktop file by %1, median").arg(QLatin1String(lookup.what)),
                           QStringLiteral("%1 us").arg(took.median, 0, 'f', 2));
    }

    std::printf("index of %ld entries: first read %.1f ms, read again %.1f ms; "
                "heap after the first, GIO's own lists included: %.1f KiB\n",
                entries, firstLoad / 1000, reload / 1000, double(indexHeap) / 1024);
    bench::printResult(QStringLiteral("desktop file index read again, %1 entries").arg(entries),
                       QStringLiteral("%1 ms").arg(reload / 1000, 0, 'f', 1));
    bench::printResult(QStringLiteral("desktop file index and GIO's lists, heap, %1 entries").arg(entries),
                       QStringLiteral("%1 KiB").arg(double(indexHeap) / 1024, 0, 'f', 0));
    return 0;
}
