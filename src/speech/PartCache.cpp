#include "speech/PartCache.h"

#include "files/ReplacingFile.h"
#include "files/StaleTemporaryFiles.h"
#include "settings/Settings.h"
#include "speech/SynthesisConfig.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <vector>

#include <sys/stat.h>

namespace {

// An entry's file: the header, then the MP3, the PCM samples (16-bit,
// little-endian) and the transcript (UTF-8). Every number is little-endian.
constexpr char kMagic[8] = {'S', 'P', 'R', 'W', 'P', 'A', 'R', 'T'};
constexpr quint32 kVersion = 1;
constexpr qsizetype kHashSize = 32; // SHA-256

struct Header {
    quint32 version = kVersion;
    quint32 channels = 0;
    quint32 sampleRate = 0;
    quint64 mp3Bytes = 0;
    quint64 pcmSamples = 0;
    quint64 transcriptBytes = 0;
    QByteArray keyHash;     // of the key's UTF-8
    QByteArray payloadHash; // of everything after the header
};

constexpr qsizetype kHeaderSize = 8 + 3 * 4 + 3 * 8 + 2 * kHashSize;

const QString kSuffix = QStringLiteral(".part");

QByteArray keyHash(const QString& key) {
    return QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256);
}

template <typename T> void append(QByteArray& out, T value) {
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

template <typename T> T take(const char*& p) {
    const T value = qFromLittleEndian<T>(p);
    p += sizeof(T);
    return value;
}

QByteArray pcmBytes(const PcmAudio& pcm) {
    if (pcm.samples.empty())
        return {};
    QByteArray bytes(qsizetype(pcm.samples.size() * sizeof(int16_t)), Qt::Uninitialized);
    qToLittleEndian<int16_t>(pcm.samples.data(), qsizetype(pcm.samples.size()), bytes.data());
    return bytes;
}

QByteArray headerBytes(const Header& h) {
    QByteArray out;
    out.reserve(kHeaderSize);
    out.append(kMagic, sizeof kMagic);
    append(out, h.version);
    append(out, h.channels);
    append(out, h.sampleRate);
    append(out, h.mp3Bytes);
    append(out, h.pcmSamples);
    append(out, h.transcriptBytes);
    out.append(h.keyHash);
    out.append(h.payloadHash);
    return out;
}

enum class Reading { Found, Damaged, OtherVersion };

// The header at the start of data; Damaged when it is none.
Reading readHeader(const QByteArray& data, Header& h) {
    if (data.size() < kHeaderSize || std::memcmp(data.constData(), kMagic, sizeof kMagic) != 0)
        return Reading::Damaged;
    const char* p = data.constData() + sizeof kMagic;
    h.version = take<quint32>(p);
    if (h.version != kVersion)
        return Reading::OtherVersion;
    h.channels = take<quint32>(p);
    h.sampleRate = take<quint32>(p);
    h.mp3Bytes = take<quint64>(p);
    h.pcmSamples = take<quint64>(p);
    h.transcriptBytes = take<quint64>(p);
    h.keyHash = QByteArray(p, kHashSize);
    h.payloadHash = QByteArray(p + kHashSize, kHashSize);
    return Reading::Found;
}

// The part in data, the whole file of key's entry; Damaged when its
// lengths, its key or its payload's hash do not match.
Reading readPart(const QByteArray& data, const QString& key, PartCache::Part& part) {
    Header h;
    if (const Reading header = readHeader(data, h); header != Reading::Found)
        return header;
    // Each length at most the file, so that their sum cannot overflow.
    const auto size = quint64(data.size() - kHeaderSize);
    if (h.mp3Bytes > size || h.pcmSamples > size || h.transcriptBytes > size ||
        h.mp3Bytes + 2 * h.pcmSamples + h.transcriptBytes != size ||
        (h.pcmSamples > 0 && (h.channels == 0 || h.sampleRate == 0)) || h.keyHash != keyHash(key))
        return Reading::Damaged;
    const QByteArrayView payload = QByteArrayView(data).sliced(kHeaderSize);
    if (QCryptographicHash::hash(payload, QCryptographicHash::Sha256) != h.payloadHash)
        return Reading::Damaged;
    const char* p = payload.constData();
    part.mp3 = QByteArray(p, qsizetype(h.mp3Bytes));
    p += h.mp3Bytes;
    part.pcm.samples.resize(h.pcmSamples);
    if (h.pcmSamples > 0)
        qFromLittleEndian<int16_t>(p, qsizetype(h.pcmSamples), part.pcm.samples.data());
    p += 2 * h.pcmSamples;
    part.pcm.channels = h.pcmSamples > 0 ? int(h.channels) : 1;
    part.pcm.sampleRate = h.pcmSamples > 0 ? int(h.sampleRate) : 0;
    part.transcript = QString::fromUtf8(p, qsizetype(h.transcriptBytes));
    return Reading::Found;
}

struct EntryFile {
    QString path;
    qint64 bytes;
    QDateTime used;
};

// Whether name is one PartCache gives an entry: the key's hash in hex.
bool isEntryName(const QString& name) {
    if (name.size() != 2 * kHashSize + kSuffix.size() || !name.endsWith(kSuffix))
        return false;
    return std::all_of(name.cbegin(), name.cbegin() + 2 * kHashSize, [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
    });
}

// The entries in folder; anything else there is left alone.
std::vector<EntryFile> entryFiles(const QString& folder) {
    std::vector<EntryFile> entries;
    const QFileInfoList infos =
        QDir(folder).entryInfoList({QStringLiteral("*") + kSuffix}, QDir::Files | QDir::NoSymLinks);
    for (const QFileInfo& info : infos) {
        if (isEntryName(info.fileName()))
            entries.push_back({info.absoluteFilePath(), info.size(), info.lastModified()});
    }
    return entries;
}

// Removes path when it is still the file that file opened: a part stored
// anew under the name in the meantime stays.
void removeIfSame(const QFile& file, const QString& path) {
    struct stat opened {};
    struct stat named {};
    if (::fstat(file.handle(), &opened) == 0 &&
        ::stat(QFile::encodeName(path).constData(), &named) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino)
        QFile::remove(path);
}

qint64 totalBytes(const std::vector<EntryFile>& entries) {
    qint64 total = 0;
    for (const EntryFile& e : entries)
        total += e.bytes;
    return total;
}

} // namespace

PartCache::PartCache(QString folder, qint64 limitBytes)
    : m_folder(std::move(folder)), m_limit(limitBytes), m_enabled(limitBytes > 0) {}

QString PartCache::DefaultFolder() {
    return Settings::CacheHome() + QStringLiteral("/sprechwerk/parts");
}

qint64 PartCache::LimitBytes(const QString& prefPath) {
    return qint64(SynthesisConfig::PartCacheMb(prefPath)) * 1024 * 1024;
}

QString PartCache::Key(const QStringList& fields) {
    QString key = QStringLiteral("sprechwerk-part-1");
    for (const QString& field : fields)
        key += u'\n' + QString::number(field.size()) + u':' + field;
    return key;
}

bool PartCache::Has(const QString& key) const {
    return IsEnabled() && QFileInfo(PathFor(key)).isFile();
}

QString PartCache::PathFor(const QString& key) const {
    return m_folder + u'/' + QString::fromLatin1(keyHash(key).toHex()) + kSuffix;
}

std::optional<PartCache::Part> PartCache::Find(const QString& key) {
    if (!IsEnabled())
        return std::nullopt;
    const QString path = PathFor(key);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray data = file.readAll();
    Part part;
    switch (readPart(data, key, part)) {
    case Reading::Found:
        // Used now: the last to go when the folder is full.
        file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
        return part;
    case Reading::Damaged:
        removeIfSame(file, path);
        return std::nullopt;
    case Reading::OtherVersion: // another version's entry, replaced when stored anew
        break;
    }
    return std::nullopt;
}

bool PartCache::Store(const QString& key, const Part& part) {
    if (!prepare())
        return false;
    const QByteArray pcm = pcmBytes(part.pcm);
    const QByteArray transcript = part.transcript.toUtf8();
    QCryptographicHash payloadHash(QCryptographicHash::Sha256);
    payloadHash.addData(part.mp3);
    payloadHash.addData(pcm);
    payloadHash.addData(transcript);
    Header h;
    h.channels = quint32(std::max(part.pcm.channels, 0));
    h.sampleRate = quint32(std::max(part.pcm.sampleRate, 0));
    h.mp3Bytes = quint64(part.mp3.size());
    h.pcmSamples = quint64(part.pcm.samples.size());
    h.transcriptBytes = quint64(transcript.size());
    h.keyHash = keyHash(key);
    h.payloadHash = payloadHash.result();

    const QString path = PathFor(key);
    const qint64 replaced = QFileInfo(path).size(); // 0 when there is none
    ReplacingFile file(path);
    if (!file.open() || !file.write(headerBytes(h)) || !file.write(part.mp3) || !file.write(pcm) ||
        !file.write(transcript) || !file.commit()) {
        turnOff(file.errorText());
        return false;
    }
    const QMutexLocker lock(&m_mutex);
    m_total += kHeaderSize + qint64(h.mp3Bytes + 2 * h.pcmSamples + h.transcriptBytes) - replaced;
    if (m_total > m_limit)
        evict();
    return QFileInfo::exists(path);
}

bool PartCache::Clear() {
    const QMutexLocker lock(&m_mutex);
    StaleTemporaryFiles::Remove(m_folder);
    bool all = true;
    for (const EntryFile& entry : entryFiles(m_folder))
        all = QFile::remove(entry.path) && all;
    m_total = totalBytes(entryFiles(m_folder));
    return all;
}

QString PartCache::TakeMessage() {
    const QMutexLocker lock(&m_mutex);
    if (m_message.isEmpty() || m_messageTaken)
        return {};
    m_messageTaken = true;
    return m_message;
}

qint64 PartCache::SizeBytes() const {
    return totalBytes(entryFiles(m_folder));
}

bool PartCache::prepare() {
    if (!IsEnabled())
        return false;
    const QMutexLocker lock(&m_mutex);
    if (m_prepared)
        return true;
    m_prepared = true;
    // Whether it could be made shows when the first entry is written.
    QDir().mkpath(m_folder);
    StaleTemporaryFiles::Remove(m_folder);
    m_total = totalBytes(entryFiles(m_folder));
    return true;
}

void PartCache::turnOff(const QString& reason) {
    const QMutexLocker lock(&m_mutex);
    if (!m_enabled.exchange(false))
        return; // another thread's store said it first
    m_message = QStringLiteral("Der Zwischenspeicher für gesprochene Teile ist aus: %1 Die "
                               "Umwandlung geht ohne ihn weiter, jeder Teil wird gesprochen.")
                    .arg(reason);
}

void PartCache::evict() {
    // Counted anew: another process may have stored or removed entries.
    std::vector<EntryFile> entries = entryFiles(m_folder);
    std::sort(entries.begin(), entries.end(), [](const EntryFile& a, const EntryFile& b) {
        return a.used != b.used ? a.used < b.used : a.path < b.path;
    });
    m_total = totalBytes(entries);
    const qint64 goal = m_limit / 10 * 9;
    for (const EntryFile& entry : entries) {
        if (m_total <= goal)
            break;
        if (QFile::remove(entry.path) || !QFileInfo::exists(entry.path))
            m_total -= entry.bytes;
    }
}
