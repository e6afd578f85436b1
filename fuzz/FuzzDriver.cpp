// A small stand-in for libFuzzer's driver: runs every seed file, then mutated
// copies of the seeds (bit flips, byte inserts and deletes, splices) until the
// time is up. Usage:
//   <target> [--seconds N] [--seed N] [--crash-dir DIR] [seed files or folders...]
// The same seed gives the same inputs in the same order; the default seed is
// fixed, so a short run in CI always tries the same ones. With --crash-dir,
// an input that kills the target is written there (<target>.crash) before
// the process dies, ready to join the corpus.
#include <QGuiApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// The input under way, for the crash handlers; written before each run.
const char* volatile currentInput = nullptr;
volatile size_t currentSize = 0;
QByteArray crashPath;
QByteArray crashNotice;

// Runs inside a dying process: only calls that are safe in a signal handler.
void saveCurrentInput()
{
    static volatile sig_atomic_t saved = 0;
    if (crashPath.isEmpty() || saved)
        return;
    saved = 1;
    const int file = ::open(crashPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0)
        return;
    for (size_t written = 0; written < currentSize;) {
        const ssize_t count = ::write(file, currentInput + written, currentSize - written);
        if (count <= 0)
            break;
        written += size_t(count);
    }
    ::close(file);
    [[maybe_unused]] const ssize_t told = ::write(STDERR_FILENO, crashNotice.constData(), size_t(crashNotice.size()));
}

void onFatalSignal(int number)
{
    saveCurrentInput();
    std::signal(number, SIG_DFL);
    std::raise(number);
}

void watchForCrashes(const QString& directory, const QString& target)
{
    if (directory.isEmpty() || !QDir().mkpath(directory))
        return;
    crashPath = QFile::encodeName(QDir(directory).filePath(target + QStringLiteral(".crash")));
    crashNotice = "The input that killed the target is in " + crashPath + "\n";
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_set_death_callback(&saveCurrentInput);
#endif
    for (int number : { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT })
        std::signal(number, &onFatalSignal);
}

void runOne(const QByteArray& input)
{
    currentInput = input.constData();
    currentSize = size_t(input.size());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.constData()), static_cast<size_t>(input.size()));
}

std::vector<QByteArray> loadSeeds(const QStringList& paths)
{
    std::vector<QByteArray> seeds;
    for (const QString& path : paths) {
        QDirIterator it(path, QDir::Files, QDirIterator::Subdirectories);
        QStringList files;
        if (QFileInfo(path).isFile())
            files << path;
        while (it.hasNext())
            files << it.next();
        for (const QString& file : files) {
            QFile f(file);
            if (f.open(QIODevice::ReadOnly))
                seeds.push_back(f.readAll());
        }
    }
    if (seeds.empty())
        seeds.push_back(QByteArray());
    return seeds;
}

QByteArray mutate(const std::vector<QByteArray>& seeds, std::mt19937_64& random)
{
    QByteArray data = seeds[random() % seeds.size()];
    const int steps = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < steps; ++i) {
        switch (random() % 6) {
        case 0:
            if (!data.isEmpty())
                data[random() % data.size()] ^= static_cast<char>(1 << (random() % 8));
            break;
        case 1:
            data.insert(data.isEmpty() ? 0 : random() % (data.size() + 1), static_cast<char>(random()));
            break;
        case 2:
            if (!data.isEmpty())
                data.remove(random() % data.size(), 1 + random() % 16);
            break;
        case 3: {
            const QByteArray& other = seeds[random() % seeds.size()];
            if (!other.isEmpty()) {
                const qsizetype from = random() % other.size();
                data.insert(data.isEmpty() ? 0 : random() % (data.size() + 1), other.mid(from, 1 + random() % 64));
            }
            break;
        }
        case 4:
            if (!data.isEmpty())
                data[random() % data.size()] = "{}\\'\"<>;:#()0123456789"[random() % 22];
            break;
        default:
            if (data.size() > 1)
                data.truncate(random() % data.size());
            break;
        }
    }
    return data;
}

} // namespace

int main(int argc, char** argv)
{
    // A GUI application (offscreen in CI): drawing text into images needs fonts.
    QGuiApplication app(argc, argv);
    double seconds = 10;
    quint64 seed = 0x5eed;
    QString crashDirectory;
    QStringList seedPaths;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--seconds") && i + 1 < args.size())
            seconds = args[++i].toDouble();
        else if (args[i] == QLatin1String("--seed") && i + 1 < args.size())
            seed = args[++i].toULongLong();
        else if (args[i] == QLatin1String("--crash-dir") && i + 1 < args.size())
            crashDirectory = args[++i];
        else
            seedPaths << args[i];
    }
    watchForCrashes(crashDirectory, QFileInfo(QString::fromLocal8Bit(argv[0])).fileName());
    const std::vector<QByteArray> seeds = loadSeeds(seedPaths);
    for (const QByteArray& input : seeds)
        runOne(input);

    std::mt19937_64 random(seed);
    QElapsedTimer timer;
    timer.start();
    quint64 runs = 0;
    while (timer.elapsed() < seconds * 1000) {
        runOne(mutate(seeds, random));
        ++runs;
    }
    std::printf("%s: %llu inputs in %.1f s (seed %llu), no crash\n", argv[0], static_cast<unsigned long long>(runs), seconds,
        static_cast<unsigned long long>(seed));
    return 0;
}
