#include "Mpg123Probe.h"
#include "TestFiles.h"
#include "speech/LameEncoder.h"
#include "speech/Mp3Decoder.h"
#include "speech/Mp3Gain.h"
#include "speech/Mp3Join.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <vector>

namespace {

// Three seconds of something like a voice: a glide of harmonics in
// syllables, a little noise, peaks well below full scale so that 3 dB more
// does not clip.
std::vector<int16_t> voice(int rate, int channels, double seconds = 3.0) {
    QRandomGenerator rng(7);
    std::vector<int16_t> out;
    double phase = 0;
    for (size_t i = 0, frames = size_t(rate * seconds); i < frames; ++i) {
        const double t = double(i) / rate;
        phase += 2 * M_PI * (140 + 40 * std::sin(2 * M_PI * 0.7 * t)) / rate;
        double v = 0;
        for (int h = 1; h <= 12; ++h)
            v += std::sin(h * phase) / h;
        v = 0.25 * (0.5 + 0.5 * std::sin(2 * M_PI * 4 * t)) * v +
            0.01 * (rng.generateDouble() - 0.5);
        for (int c = 0; c < channels; ++c)
            out.push_back(int16_t(std::lround(v * (c ? 0.8 : 1.0) * 32767 * 0.5)));
    }
    return out;
}

QByteArray encoded(int rate, int channels, int kbps) {
    const std::vector<int16_t> pcm = voice(rate, channels);
    return LameEncoder::EncodeInterleaved(pcm.data(), pcm.size() / size_t(channels), channels, rate,
                                          kbps);
}

double rmsDb(const PcmAudio& pcm) {
    double sum = 0;
    for (const int16_t s : pcm.samples)
        sum += double(s) * s;
    return 10 * std::log10(sum / double(pcm.samples.size()));
}

// The MP3 streams the tests gain: made by the encoder the program uses,
// and files of other encoder settings (made once with LAME 3.100 from the
// same kind of voice: VBR stereo and CBR mono, both with a CRC in every
// frame), one behind an ID3v2 tag.
void addStreams() {
    QTest::addColumn<QByteArray>("mp3");
    QTest::newRow("MPEG 2, mono, 24 kHz, CBR, Info frame") << encoded(24000, 1, 64);
    QTest::newRow("MPEG 1, joint stereo, 44.1 kHz, CBR") << encoded(44100, 2, 128);
    QTest::newRow("MPEG 2.5, mono, 8 kHz") << encoded(8000, 1, 32);
    QTest::newRow("MPEG 1, stereo, VBR, Xing frame, CRC")
        << readFile(QStringLiteral(TEST_DATA_DIR "/audio/speech-vbr-crc-44k-stereo.mp3"));
    QTest::newRow("MPEG 2, mono, CBR, CRC")
        << readFile(QStringLiteral(TEST_DATA_DIR "/audio/speech-crc-24k-mono.mp3"));
    QTest::newRow("behind an ID3v2 tag")
        << readFile(QStringLiteral(TEST_DATA_DIR "/mp3join/id3v2.mp3"));
}

// ---- An independent view of the frames: ffprobe's packets ----

struct Packet {
    qsizetype pos;
    qsizetype size;
};

bool haveFfmpeg() {
    return !QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
}

// Where FFmpeg finds the audio frames of the file at path.
std::vector<Packet> packets(const QString& path) {
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {"-v", "error", "-show_entries", "packet=pos,size", "-of", "compact=p=0", path});
    ffprobe.waitForFinished(60000);
    std::vector<Packet> result;
    static const QRegularExpression line(QStringLiteral("size=(\\d+)\\|pos=(\\d+)"));
    auto it = line.globalMatch(QString::fromUtf8(ffprobe.readAllStandardOutput()));
    while (it.hasNext()) {
        const auto m = it.next();
        result.push_back({m.captured(2).toLongLong(), m.captured(1).toLongLong()});
    }
    return result;
}

// What FFmpeg's decoder says of the file when it checks every frame's CRC.
QString crcComplaints(const QString& path) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-err_detect", "crccheck", "-i", path, "-f", "null", "-"});
    ffmpeg.waitForFinished(60000);
    return QString::fromUtf8(ffmpeg.readAllStandardError());
}

// The bits of global_gain in a frame's side information, as ISO 11172-3 and
// 13818-3 lay them out, by version (MPEG 1 or not) and channels.
QList<int> gainBits(bool mpeg1, bool mono) {
    if (mpeg1)
        return mono ? QList<int>{39, 98} : QList<int>{41, 100, 159, 218};
    return mono ? QList<int>{30} : QList<int>{31, 94};
}

int bitsAt(const QByteArray& data, qsizetype byte, int bit) {
    const qsizetype i = byte + bit / 8;
    const int both = quint8(data[i]) << 8 | quint8(data[i + 1]);
    return (both >> (8 - bit % 8)) & 0xFF;
}

} // namespace

class TestMp3Gain : public QObject {
    Q_OBJECT
private slots:
    // Two steps up: the decoded sound is 3 dB louder, as long as before,
    // in as many frames and bytes.
    void louder_data() { addStreams(); }

    void louder() {
        QFETCH(QByteArray, mp3);
        QVERIFY(!mp3.isEmpty());
        QByteArray gained = mp3;
        QString error;
        const auto result = Mp3Gain::Apply(gained, 2, &error);
        QVERIFY2(result, qPrintable(error));
        QVERIFY(result->frames > 0);
        QCOMPARE(result->clamped, 0);
        QCOMPARE(gained.size(), mp3.size());
        QCOMPARE(Mp3Join::DurationMs(gained), Mp3Join::DurationMs(mp3));

        const auto before = Mp3Decoder::Decode(mp3);
        const auto after = Mp3Decoder::Decode(gained);
        QVERIFY(before && after);
        QCOMPARE(after->samples.size(), before->samples.size());
        QCOMPARE(after->sampleRate, before->sampleRate);
        const double louder = rmsDb(*after) - rmsDb(*before);
        QVERIFY2(std::abs(louder - 2 * Mp3Gain::kStepDb) < 0.1,
                 qPrintable(QString::number(louder)));
        const Mpg123Probe probeBefore = Mpg123Probe::Run(mp3);
        const Mpg123Probe probeAfter = Mpg123Probe::Run(gained);
        QVERIFY(probeAfter.ok());
        QCOMPARE(probeAfter.samples, probeBefore.samples);

        // Down again: the very bytes of before.
        QVERIFY(Mp3Gain::Apply(gained, -2));
        QCOMPARE(gained, mp3);
        // No steps: no byte changes.
        QByteArray same = mp3;
        const auto counted = Mp3Gain::Apply(same, 0);
        QVERIFY(counted);
        QCOMPARE(counted->frames, result->frames);
        QCOMPARE(same, mp3);
    }

    // Only the global_gain fields change (each by the steps), and the CRCs
    // of protected frames, which FFmpeg's decoder then still accepts; the
    // frames as FFmpeg finds them are the frames changed.
    void onlyTheGainsChange_data() { addStreams(); }

    void onlyTheGainsChange() {
        QFETCH(QByteArray, mp3);
        if (!haveFfmpeg())
            QSKIP("ffmpeg and ffprobe are not installed");
        QTemporaryDir dir;
        const QString original = dir.filePath(QStringLiteral("original.mp3"));
        const QString changed = dir.filePath(QStringLiteral("changed.mp3"));
        QByteArray gained = mp3;
        const auto result = Mp3Gain::Apply(gained, 3);
        QVERIFY(result);
        QVERIFY(writeFile(original, mp3) && writeFile(changed, gained));
        const std::vector<Packet> frames = packets(original);
        QCOMPARE(qsizetype(frames.size()), qsizetype(result->frames));

        QByteArray allowed(mp3.size(), 0); // 0xFF where a byte may differ
        for (const Packet& frame : frames) {
            const auto b1 = quint8(mp3[frame.pos + 1]);
            const bool mpeg1 = ((b1 >> 3) & 3) == 3;
            const bool mono = (quint8(mp3[frame.pos + 3]) >> 6) == 3;
            const bool crc = !(b1 & 1);
            const qsizetype side = frame.pos + 4 + (crc ? 2 : 0);
            for (const int bit : gainBits(mpeg1, mono)) {
                QCOMPARE(bitsAt(gained, side, bit), bitsAt(mp3, side, bit) + 3);
                allowed[side + bit / 8] = char(0xFF);
                allowed[side + bit / 8 + 1] = char(0xFF);
            }
            if (crc)
                allowed[frame.pos + 4] = allowed[frame.pos + 5] = char(0xFF);
        }
        for (qsizetype i = 0; i < mp3.size(); ++i) {
            if (mp3[i] != gained[i])
                QVERIFY2(allowed[i], qPrintable(QStringLiteral("byte %1 changed").arg(i)));
        }
        // And within those bytes only the fields' bits: put the old gains
        // back bit by bit and compare everything.
        QByteArray restored = gained;
        for (const Packet& frame : frames) {
            const auto b1 = quint8(mp3[frame.pos + 1]);
            const bool crc = !(b1 & 1);
            const qsizetype side = frame.pos + 4 + (crc ? 2 : 0);
            for (const int bit :
                 gainBits(((b1 >> 3) & 3) == 3, (quint8(mp3[frame.pos + 3]) >> 6) == 3)) {
                const qsizetype at = side + bit / 8;
                const int shift = 8 - bit % 8;
                int both = quint8(restored[at]) << 8 | quint8(restored[at + 1]);
                both = (both & ~(0xFF << shift)) | (bitsAt(mp3, side, bit) << shift);
                restored[at] = char(both >> 8);
                restored[at + 1] = char(both);
            }
            if (crc) {
                restored[frame.pos + 4] = mp3[frame.pos + 4];
                restored[frame.pos + 5] = mp3[frame.pos + 5];
            }
        }
        QCOMPARE(restored, mp3);
        QCOMPARE(crcComplaints(changed), crcComplaints(original));
        QCOMPARE(crcComplaints(changed), QString());
    }

    // Fields stop at 0 and 255, and the result says how many did; the
    // stream still decodes to its length.
    void clamps_data() {
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("stopsAt");
        QTest::newRow("far up") << 300 << 255;
        QTest::newRow("far down") << -300 << 0;
    }

    void clamps() {
        QFETCH(int, steps);
        QFETCH(int, stopsAt);
        const QByteArray mp3 = encoded(24000, 1, 64);
        QByteArray gained = mp3;
        const auto result = Mp3Gain::Apply(gained, steps);
        QVERIFY(result);
        QCOMPARE(result->clamped, result->fields);
        QVERIFY(result->lowest <= result->highest);
        QVERIFY(result->highest < 255 && result->lowest > 0);
        const auto again = Mp3Gain::Apply(gained, 0);
        QVERIFY(again);
        QCOMPARE(again->lowest, stopsAt);
        QCOMPARE(again->highest, stopsAt);
        const Mpg123Probe probe = Mpg123Probe::Run(gained);
        QCOMPARE(probe.samples, Mpg123Probe::Run(mp3).samples);

        // Within the range nothing clamps.
        QByteArray inRange = mp3;
        const auto fits = Mp3Gain::Apply(inRange, 255 - result->highest);
        QVERIFY(fits);
        QCOMPARE(fits->clamped, 0);
    }

    // Data without Layer III audio frames: nothing changed, and a reason.
    // Broken and cut streams are changed where they hold frames, and never
    // beyond the data (the sanitizers watch).
    void noAudioFrames_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not an MP3") << readFile(QStringLiteral(TEST_DATA_DIR "/audio/not-mp3.mp3"));
        QTest::newRow("an ID3v2 tag alone")
            << readFile(QStringLiteral(TEST_DATA_DIR "/mp3join/id3v2.mp3")).left(240);
        QTest::newRow("frame headers only") << QByteArray::fromHex("fff364c4fff364c4");
    }

    void noAudioFrames() {
        QFETCH(QByteArray, data);
        QByteArray changed = data;
        QString error;
        QVERIFY(!Mp3Gain::Apply(changed, 2, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(changed, data);
    }

    void brokenStreams() {
        const QByteArray mp3 =
            readFile(QStringLiteral(TEST_DATA_DIR "/audio/speech-crc-24k-mono.mp3"));
        QRandomGenerator rng(5);
        for (int round = 0; round < 300; ++round) {
            QByteArray broken = mp3.left(rng.bounded(mp3.size()));
            for (int k = 0, flips = rng.bounded(20); k < flips && !broken.isEmpty(); ++k)
                broken[rng.bounded(broken.size())] = char(rng.generate());
            const QByteArray before = broken;
            const auto result = Mp3Gain::Apply(broken, rng.bounded(-20, 20));
            QCOMPARE(broken.size(), before.size());
            if (!result)
                QCOMPARE(broken, before);
        }
        QByteArray midway = readFile(QStringLiteral(TEST_DATA_DIR "/audio/broken-midway.mp3"));
        QVERIFY(Mp3Gain::Apply(midway, 2));
    }

    void stepsFor_data() {
        QTest::addColumn<double>("db");
        QTest::addColumn<int>("steps");
        QTest::newRow("3 dB") << 3.0 << 2;
        QTest::newRow("-1.5 dB") << -1.5 << -1;
        QTest::newRow("0.7 dB") << 0.7 << 0;
        QTest::newRow("0.8 dB") << 0.8 << 1;
        QTest::newRow("-10 dB") << -10.0 << -7;
    }

    void stepsFor() {
        QFETCH(double, db);
        QFETCH(int, steps);
        QCOMPARE(Mp3Gain::StepsFor(db), steps);
    }
};

QTEST_APPLESS_MAIN(TestMp3Gain)
#include "tst_mp3gain.moc"
