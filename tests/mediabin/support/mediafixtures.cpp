#include "tests/mediabin/support/mediafixtures.h"

#include "tests/support/mediaprobe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

namespace binfixtures {

QString folder() {
    static const QString path = [] {
        const QString made = QStringLiteral(MERROW_TEST_OUTPUT_DIR "/mediabin_fixtures");
        QDir().mkpath(made);
        return made;
    }();
    return path;
}

void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("x") != 1) ADD_FAILURE() << "cannot write " << path.toStdString();
}

bool ffmpeg(const QStringList& arguments) {
    std::vector<std::string> argv{"ffmpeg", "-v", "error", "-y"};
    for (const QString& argument : arguments) argv.push_back(argument.toStdString());
    const CommandResult result = RunCommand(argv);
    if (result.exitCode != 0) std::fprintf(stderr, "ffmpeg failed: %s\n", result.err.c_str());
    return result.exitCode == 0;
}

// The test processes run side by side and share the fixtures: each makes
// a missing one under a name of its own (ffmpeg's format still follows the
// extension), and the finished file takes the shared name in one step,
// so that no process ever reads another's half-written file. The first
// one made stays: a later one put over it would change the file's time
// under a process that has read it.
QString partName(const QString& name) {
    return folder() + QStringLiteral("/.part%1_").arg(QCoreApplication::applicationPid()) + name;
}

QString made(const QString& name, const QStringList& arguments) {
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    const QString path = folder() + QLatin1Char('/') + name;
    if (QFileInfo(path).size() > 0) return path;
    const QString part = partName(name);
    const bool madeHere = ffmpeg(QStringList(arguments) << part);
    const bool published =
        madeHere && (::link(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) == 0 || errno == EEXIST);
    QFile::remove(part);
    return published ? path : QString();
}

QString dropFrameMov() {
    return made(QStringLiteral("df2997_8ch.mov"),
                {"-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=30000/1001", "-f", "lavfi", "-i",
                 "sine=frequency=1000:sample_rate=48000", "-filter_complex",
                 "[1:a]pan=7.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0|c6=c0|c7=c0[a]", "-map", "0:v", "-map", "[a]",
                 "-frames:v", "300", "-c:v", "prores", "-profile:v", "2", "-pix_fmt", "yuv422p10le", "-flags", "+ildct+ilme", "-field_order",
                 "tt", "-c:a", "pcm_s16le", "-t", "10.01", "-timecode", "01:00:00;00"});
}

QString wav(int sampleRate) {
    return made(QStringLiteral("tone_%1.wav").arg(sampleRate),
                {"-f", "lavfi", "-i", QStringLiteral("sine=frequency=1000:sample_rate=%1").arg(sampleRate), "-ac",
                 "2", "-t", "1", "-c:a", "pcm_s16le"});
}

QString dpxSequence() {
    const QString sequence = folder() + QStringLiteral("/dpx_sequence");
    const QString first = sequence + QStringLiteral("/shot_0001.dpx");
    if (QFileInfo(first).size() > 0) return first;
    const QString part = partName(QStringLiteral("dpx_sequence"));
    QDir(part).removeRecursively();
    QDir().mkpath(part);
    const bool madeAll = ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=24", "-frames:v", "12", "-pix_fmt",
                                 "gbrp10be", "-start_number", "1", part + QStringLiteral("/shot_%04d.dpx")});
    // A process beside may have put its sequence in place first: then ours goes.
    if (!madeAll || !QDir().rename(part, sequence)) QDir(part).removeRecursively();
    return QFileInfo(first).size() > 0 ? first : QString();
}

QString mjpegAvi(const QString& name, const QString& author, const QString& copyright) {
    return made(name, {"-f", "lavfi", "-i", "testsrc=size=640x480:rate=25", "-frames:v", "12", "-c:v", "mjpeg",
                       "-metadata", QStringLiteral("artist=%1").arg(author), "-metadata",
                       QStringLiteral("copyright=%1").arg(copyright)});
}

QString metadataMov(const QString& name, const QString& author, const QString& copyright) {
    return made(name, {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-frames:v", "12", "-c:v", "prores",
                       "-pix_fmt", "yuv422p10le", "-movflags", "use_metadata_tags", "-metadata",
                       QStringLiteral("com.apple.quicktime.author=%1").arg(author), "-metadata",
                       QStringLiteral("com.apple.quicktime.copyright=%1").arg(copyright)});
}

}  // namespace binfixtures
