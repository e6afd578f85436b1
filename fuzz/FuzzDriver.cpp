// A small stand-in for libFuzzer's driver: runs every seed file, then mutated
// copies of the seeds (bit flips, byte inserts and deletes, splices) until the
// time is up. Usage: <target> [--seconds N] [seed files or folders...]
#include <QGuiApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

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
    QStringList seedPaths;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--seconds") && i + 1 < args.size())
            seconds = args[++i].toDouble();
        else
            seedPaths << args[i];
    }
    const std::vector<QByteArray> seeds = loadSeeds(seedPaths);
    for (const QByteArray& seed : seeds)
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(seed.constData()), static_cast<size_t>(seed.size()));

    std::mt19937_64 random(0x5eed);
    QElapsedTimer timer;
    timer.start();
    quint64 runs = 0;
    while (timer.elapsed() < seconds * 1000) {
        const QByteArray input = mutate(seeds, random);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.constData()), static_cast<size_t>(input.size()));
        ++runs;
    }
    std::printf("%s: %llu inputs in %.1f s, no crash\n", argv[0], static_cast<unsigned long long>(runs), seconds);
    return 0;
}
