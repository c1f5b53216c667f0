#include "speech/LameEncoder.h"

#include <QTest>

#include <mpg123.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

// What libmpg123 makes of an MP3 stream held in memory.
struct Decoded {
    bool ok = false;
    long rate = 0;
    int channels = 0;
    int bitrate = 0; // of the last frame, kbit/s
    int vbr = -1;    // mpg123_vbr of the last frame
    std::vector<int16_t> samples;

    size_t frames() const { return channels > 0 ? samples.size() / size_t(channels) : 0; }
};

Decoded decode(const QByteArray& mp3) {
    Decoded out;
    mpg123_init();
    std::unique_ptr<mpg123_handle, void (*)(mpg123_handle*)> mh(mpg123_new(nullptr, nullptr),
                                                                &mpg123_delete);
    if (!mh)
        return out;
    mpg123_param(mh.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_format_none(mh.get());
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(mh.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open_feed(mh.get()) != MPG123_OK ||
        mpg123_feed(mh.get(), reinterpret_cast<const unsigned char*>(mp3.constData()),
                    size_t(mp3.size())) != MPG123_OK)
        return out;
    std::vector<unsigned char> buffer(16384);
    for (;;) {
        size_t done = 0;
        const int rc = mpg123_read(mh.get(), buffer.data(), buffer.size(), &done);
        const auto* s = reinterpret_cast<const int16_t*>(buffer.data());
        out.samples.insert(out.samples.end(), s, s + done / 2);
        if (rc == MPG123_NEW_FORMAT) {
            int encoding = 0;
            mpg123_getformat(mh.get(), &out.rate, &out.channels, &encoding);
        } else if (rc == MPG123_NEED_MORE || rc == MPG123_DONE) {
            break;
        } else if (rc != MPG123_OK) {
            return out;
        }
    }
    mpg123_frameinfo info{};
    if (mpg123_info(mh.get(), &info) == MPG123_OK) {
        out.bitrate = info.bitrate;
        out.vbr = int(info.vbr);
    }
    out.ok = out.frames() > 0;
    return out;
}

std::vector<int16_t> sine(double hz, int rate, size_t count) {
    std::vector<int16_t> pcm(count);
    for (size_t i = 0; i < count; ++i)
        pcm[i] = int16_t(12000.0 * std::sin(2.0 * std::numbers::pi * hz * double(i) / rate));
    return pcm;
}

// The tone's frequency from the rising zero crossings of the middle half,
// where the encoder's start and end do not count.
double frequency(const Decoded& d) {
    const size_t n = d.frames();
    const size_t from = n / 4;
    const size_t to = n - n / 4;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i)
        if (d.samples[(i - 1) * size_t(d.channels)] < 0 && d.samples[i * size_t(d.channels)] >= 0)
            ++crossings;
    return crossings * double(d.rate) / double(to - from);
}

} // namespace

class TestLameEncoder : public QObject {
    Q_OBJECT

private slots:
    void encodesMonoCbrOfTheSameLength_data() {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("bitrate");
        QTest::addColumn<bool>("tagged");
        QTest::newRow("24 kHz, 1 s (several chunks)") << 24000 << 24000 << 64 << true;
        QTest::newRow("22.05 kHz, 2.5 s, odd count") << 22050 << 55127 << 64 << true;
        QTest::newRow("44.1 kHz, 1 s, 128 kbit/s") << 44100 << 44100 << 128 << true;
        QTest::newRow("24 kHz, 10 ms (less than a frame)") << 24000 << 240 << 64 << true;
        // Frames of 144 bytes are too small for the tag; LAME leaves it out.
        QTest::newRow("16 kHz, 0.5 s, 32 kbit/s") << 16000 << 8000 << 32 << false;
    }

    void encodesMonoCbrOfTheSameLength() {
        QFETCH(int, rate);
        QFETCH(int, count);
        QFETCH(int, bitrate);
        QFETCH(bool, tagged);
        const std::vector<int16_t> pcm = sine(440.0, rate, size_t(count));
        QString error;
        const QByteArray mp3 = LameEncoder::Encode(pcm.data(), pcm.size(), rate, bitrate, &error);
        QVERIFY2(!mp3.isEmpty(), qPrintable(error));

        // The stream starts with a frame, and that frame is LAME's Info tag.
        QCOMPARE(quint8(mp3[0]), quint8(0xFF));
        QCOMPARE(quint8(mp3[1]) & 0xE0, 0xE0);
        QCOMPARE(mp3.left(64).contains("Info"), tagged);

        const Decoded d = decode(mp3);
        QVERIFY(d.ok);
        QCOMPARE(d.rate, long(rate));
        QCOMPARE(d.channels, 1);
        QCOMPARE(d.bitrate, bitrate);
        QCOMPARE(d.vbr, int(MPG123_CBR));
        // The tag lets the decoder drop the encoder's delay and padding;
        // without it they stay (about a frame).
        QVERIFY2(std::abs(qint64(d.frames()) - count) <= (tagged ? 0 : 1152 * 2),
                 qPrintable(
                     QStringLiteral("%1 samples decoded, %2 encoded").arg(d.frames()).arg(count)));
        if (count >= rate / 2) {
            const double hz = frequency(d);
            QVERIFY2(std::abs(hz - 440.0) < 10.0, qPrintable(QString::number(hz)));
        }
    }

    // A rate MP3 does not have is resampled; the duration stays.
    void resamplesOtherRates() {
        const int rate = 23000;
        const std::vector<int16_t> pcm = sine(440.0, rate, size_t(rate));
        QString error;
        const QByteArray mp3 = LameEncoder::Encode(pcm.data(), pcm.size(), rate, 64, &error);
        QVERIFY2(!mp3.isEmpty(), qPrintable(error));
        const Decoded d = decode(mp3);
        QVERIFY(d.ok);
        const double seconds = double(d.frames()) / double(d.rate);
        QVERIFY2(std::abs(seconds - 1.0) < 0.1, qPrintable(QString::number(seconds)));
        QVERIFY(std::abs(frequency(d) - 440.0) < 10.0);
    }

    void rejectsUnusableInput_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("nullSamples");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("bitrate");
        QTest::newRow("no samples") << 0 << false << 24000 << 64;
        QTest::newRow("null pointer") << 100 << true << 24000 << 64;
        QTest::newRow("rate 0") << 100 << false << 0 << 64;
        QTest::newRow("negative rate") << 100 << false << -24000 << 64;
        QTest::newRow("bitrate 0") << 100 << false << 24000 << 0;
        QTest::newRow("bitrate 1000") << 100 << false << 24000 << 1000;
    }

    void rejectsUnusableInput() {
        QFETCH(int, count);
        QFETCH(bool, nullSamples);
        QFETCH(int, rate);
        QFETCH(int, bitrate);
        const std::vector<int16_t> pcm(100, 0);
        QString error;
        const QByteArray mp3 = LameEncoder::Encode(nullSamples ? nullptr : pcm.data(),
                                                   size_t(count), rate, bitrate, &error);
        QVERIFY(mp3.isEmpty());
        QVERIFY(!error.isEmpty());
        // The message is optional.
        QVERIFY(
            LameEncoder::Encode(nullSamples ? nullptr : pcm.data(), size_t(count), rate, bitrate)
                .isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLameEncoder)
#include "tst_lameencoder.moc"
