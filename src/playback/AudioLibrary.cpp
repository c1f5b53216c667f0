#include "playback/AudioLibrary.h"

#include <QFile>

#include <SDL.h>
#include <dlfcn.h>
#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Streams are kept in the device's own format, so the callback only mixes
// bytes and never converts.
constexpr SDL_AudioFormat kDeviceFormat = AUDIO_S16SYS;
constexpr int kDeviceChannels = 2;
constexpr int kDeviceFrameBytes = kDeviceChannels * 2;

struct Stream {
    std::vector<Uint8> pcm;
    size_t pos = 0; // bytes of pcm already handed to the device
    bool playing = false;
};

struct State {
    // Serialises the public calls; the callback never takes it.
    std::mutex mutex;
    int initCount = 0;
    SDL_AudioDeviceID device = 0;
    // Never reset, so handles stay unique across Free and Init.
    quint32 lastHandle = 0;
    // Read and written by the callback: changed only under the device lock.
    std::map<quint32, std::unique_ptr<Stream>> streams;
};

State& state() {
    static State s;
    return s;
}

// Runs on SDL's audio thread with the device lock held.
void SDLCALL fillDeviceBuffer(void* userdata, Uint8* out, int len) {
    auto* s = static_cast<State*>(userdata);
    std::memset(out, 0, static_cast<size_t>(len)); // silence of signed 16-bit
    for (auto& entry : s->streams) {
        Stream& st = *entry.second;
        if (!st.playing || st.pos >= st.pcm.size())
            continue;
        const size_t n = std::min(static_cast<size_t>(len), st.pcm.size() - st.pos);
        SDL_MixAudioFormat(out, st.pcm.data() + st.pos, kDeviceFormat, static_cast<Uint32>(n),
                           SDL_MIX_MAXVOLUME);
        st.pos += n;
    }
}

struct Mpg123Deleter {
    void operator()(mpg123_handle* mh) const { mpg123_delete(mh); }
};
struct AudioStreamDeleter {
    void operator()(SDL_AudioStream* as) const { SDL_FreeAudioStream(as); }
};
using ConverterPtr = std::unique_ptr<SDL_AudioStream, AudioStreamDeleter>;

// Moves everything the converter has ready to the end of pcm.
bool drain(SDL_AudioStream* converter, std::vector<Uint8>& pcm) {
    const int available = SDL_AudioStreamAvailable(converter);
    if (available <= 0)
        return true;
    const size_t old = pcm.size();
    pcm.resize(old + static_cast<size_t>(available));
    const int got = SDL_AudioStreamGet(converter, pcm.data() + old, available);
    if (got < 0)
        return false;
    pcm.resize(old + static_cast<size_t>(got));
    return true;
}

bool finish(ConverterPtr& converter, std::vector<Uint8>& pcm) {
    if (!converter)
        return true;
    const bool ok = SDL_AudioStreamFlush(converter.get()) == 0 && drain(converter.get(), pcm);
    converter.reset();
    return ok;
}

// Decodes the whole file into device-format PCM. Empty when the file can not
// be read or holds no MP3 frame (libmpg123 checks that a frame's successor
// follows where it should, so text or random bytes are not taken for audio).
std::vector<Uint8> decodeFile(const QString& path) {
    static std::once_flag initOnce;
    std::call_once(initOnce, [] { mpg123_init(); });

    std::unique_ptr<mpg123_handle, Mpg123Deleter> mh(mpg123_new(nullptr, nullptr));
    if (!mh)
        return {};
    mpg123_param(mh.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Native rate and channels, always signed 16-bit samples.
    mpg123_format_none(mh.get());
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(mh.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);

    const QByteArray name = QFile::encodeName(path);
    if (mpg123_open(mh.get(), name.constData()) != MPG123_OK)
        return {};

    std::vector<Uint8> pcm;
    ConverterPtr converter;
    std::vector<unsigned char> buffer(64 * 1024);
    for (;;) {
        size_t done = 0;
        const int err = mpg123_read(mh.get(), buffer.data(), buffer.size(), &done);
        if (done > 0 && converter) {
            if (SDL_AudioStreamPut(converter.get(), buffer.data(), static_cast<int>(done)) != 0 ||
                !drain(converter.get(), pcm))
                return {};
        }
        if (err == MPG123_NEW_FORMAT) {
            // The first frame, or a file whose rate or channels change midway.
            if (!finish(converter, pcm))
                return {};
            long rate = 0;
            int channels = 0;
            int encoding = 0;
            if (mpg123_getformat(mh.get(), &rate, &channels, &encoding) != MPG123_OK)
                return {};
            converter.reset(SDL_NewAudioStream(AUDIO_S16SYS, static_cast<Uint8>(channels),
                                               static_cast<int>(rate), kDeviceFormat,
                                               kDeviceChannels, AudioLibrary::kOutputRate));
            if (!converter)
                return {};
            continue;
        }
        // MPG123_DONE at the end; after a decoding error the frames decoded
        // so far are kept, like a player that plays a damaged file's start.
        if (err != MPG123_OK)
            break;
    }
    if (!finish(converter, pcm))
        return {};
    pcm.resize(pcm.size() - pcm.size() % kDeviceFrameBytes);
    return pcm;
}

Stream* findStream(State& s, quint32 handle) {
    const auto it = s.streams.find(handle);
    return it == s.streams.end() ? nullptr : it->second.get();
}

// Holds the device lock so the callback does not run meanwhile.
class DeviceLock {
public:
    explicit DeviceLock(SDL_AudioDeviceID device) : m_device(device) {
        SDL_LockAudioDevice(m_device);
    }
    ~DeviceLock() { SDL_UnlockAudioDevice(m_device); }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

private:
    SDL_AudioDeviceID m_device;
};

void quietAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// ALSA prints its failures on standard error: on a machine without a sound
// card a dozen lines at every start, for a failure the caller reports anyway.
// SDL loads ALSA itself; loading it first and never unloading it keeps the
// quiet handler in place however often SDL loads and unloads the library.
void quietAlsa() {
    static std::once_flag once;
    std::call_once(once, [] {
        void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!alsa)
            return;
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        using SetHandler = int (*)(Handler);
        if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
            set(quietAlsaMessage);
    });
}

} // namespace

bool AudioLibrary::Init() {
    State& s = state();
    std::lock_guard guard(s.mutex);
    if (s.initCount > 0) {
        ++s.initCount;
        return true;
    }
    quietAlsa();
    // SDL would take SIGINT and SIGTERM for an event queue nobody reads:
    // the program then could not be ended. The program handles them itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    SDL_AudioSpec want{};
    want.freq = kOutputRate;
    want.format = kDeviceFormat;
    want.channels = kDeviceChannels;
    want.samples = 1024;
    want.callback = fillDeviceBuffer;
    want.userdata = &s;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to the hardware's format itself, so
    // the callback always gets what the streams hold.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    s.device = device;
    s.initCount = 1;
    SDL_PauseAudioDevice(device, 0); // outputs silence while no stream plays
    return true;
}

void AudioLibrary::Free() {
    State& s = state();
    std::lock_guard guard(s.mutex);
    if (s.initCount == 0 || --s.initCount > 0)
        return;
    // Closing waits for the audio thread, after which the streams are ours.
    SDL_CloseAudioDevice(s.device);
    s.device = 0;
    s.streams.clear();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

quint32 AudioLibrary::StreamCreateFile(const QString& path) {
    State& s = state();
    std::lock_guard guard(s.mutex);
    if (s.initCount == 0)
        return 0;
    auto stream = std::make_unique<Stream>();
    stream->pcm = decodeFile(path);
    if (stream->pcm.empty())
        return 0;
    do {
        ++s.lastHandle;
    } while (s.lastHandle == 0 || s.streams.count(s.lastHandle) != 0);
    const quint32 handle = s.lastHandle;
    DeviceLock lock(s.device);
    s.streams.emplace(handle, std::move(stream));
    return handle;
}

void AudioLibrary::StreamFree(quint32 handle) {
    State& s = state();
    std::lock_guard guard(s.mutex);
    if (s.initCount == 0)
        return;
    std::unique_ptr<Stream> released;
    {
        DeviceLock lock(s.device);
        const auto it = s.streams.find(handle);
        if (it == s.streams.end())
            return;
        released = std::move(it->second);
        s.streams.erase(it);
    }
    // The samples are released here, outside the device lock.
}

namespace {

// Play and stop differ only in the flag the output callback reads.
void setPlaying(quint32 handle, bool playing) {
    State& s = state();
    std::lock_guard guard(s.mutex);
    if (s.initCount == 0)
        return;
    DeviceLock lock(s.device);
    if (Stream* st = findStream(s, handle))
        st->playing = playing;
}

} // namespace

void AudioLibrary::ChannelPlay(quint32 handle) {
    setPlaying(handle, true);
}

void AudioLibrary::ChannelStop(quint32 handle) {
    setPlaying(handle, false);
}

int AudioLibrary::ChannelIsActive(quint32 handle) {
    State& s = state();
    std::lock_guard guard(s.mutex);
    if (s.initCount == 0)
        return kStopped;
    DeviceLock lock(s.device);
    const Stream* st = findStream(s, handle);
    return st && st->playing && st->pos < st->pcm.size() ? kPlaying : kStopped;
}
