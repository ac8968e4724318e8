#include "dialogspeech.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>

#include <sys/wait.h>
#include <unistd.h>

namespace dialog {

namespace {

// The fixed voice and its settings: every phrase is spoken the same way.
constexpr const char* kVoiceName = "en";
constexpr int kRate = 160;    // words per minute
constexpr int kVolume = 100;
constexpr int kRange = 30;    // pitch range: a little intonation, not a monotone

// The median fundamental (Hz) of the fixed voice at pitch settings 10, 20,
// ... 100, measured on a spoken sentence; between two points the setting is
// interpolated in the logarithm of the frequency.
constexpr double kMeasuredHertz[] = {65.2, 70.0, 77.1, 84.5, 93.8, 104.5, 115.4, 129.7, 146.0, 162.1};

// The library keeps one synthesiser per process, and what it says depends on
// everything it said before in that process (its waveform state runs on).
// So each phrase is spoken by a child process of its own that starts the
// library afresh: the same text and pitch give the same samples whatever
// was spoken before, in this program or a test.
bool Start(std::string* error)
{
    const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr,
                                       espeakINITIALIZE_PHONEME_EVENTS | espeakINITIALIZE_DONT_EXIT);
    if (rate <= 0) {
        *error = "the speech library cannot start (is espeak-ng-data installed?)";
        return false;
    }
    if (rate != int(kSpeechRate)) {
        *error = "the speech library speaks at " + std::to_string(rate) + " Hz, not " + std::to_string(kSpeechRate);
        return false;
    }
    if (espeak_SetVoiceByName(kVoiceName) != EE_OK) {
        *error = std::string("the speech library has no voice '") + kVoiceName + "'";
        return false;
    }
    return true;
}

// Where the library's synchronous calls deliver their samples and events.
Speech* g_collecting = nullptr;

int Collect(short* wave, int count, espeak_EVENT* events)
{
    if (!g_collecting)
        return 1;
    if (wave && count > 0)
        g_collecting->samples.insert(g_collecting->samples.end(), wave, wave + count);
    for (espeak_EVENT* e = events; e && e->type != espeakEVENT_LIST_TERMINATED; ++e)
        if (e->type == espeakEVENT_PHONEME) {
            char name[sizeof(e->id.string) + 1] = {};
            std::memcpy(name, e->id.string, sizeof(e->id.string));
            g_collecting->phonemes.push_back({e->audio_position / 1000.0, name});
        }
    return 0;
}

// In the child: the speech, or the reason it failed.
bool SpeakHere(const std::string& text, double hertz, Speech* out, std::string* error)
{
    if (!Start(error))
        return false;
    espeak_SetSynthCallback(Collect);
    espeak_SetParameter(espeakRATE, kRate, 0);
    espeak_SetParameter(espeakVOLUME, kVolume, 0);
    espeak_SetParameter(espeakPITCH, PitchSettingFor(hertz), 0);
    espeak_SetParameter(espeakRANGE, kRange, 0);
    espeak_SetParameter(espeakPUNCTUATION, espeakPUNCT_NONE, 0);
    espeak_SetParameter(espeakCAPITALS, 0, 0);
    espeak_SetParameter(espeakWORDGAP, 0, 0);
    g_collecting = out;
    const espeak_ERROR spoken =
        espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
    const espeak_ERROR done = espeak_Synchronize();
    g_collecting = nullptr;
    if (spoken != EE_OK || done != EE_OK) {
        *error = "the speech library cannot speak \"" + text + "\"";
        return false;
    }
    return true;
}

// The child's report on the pipe: a status byte, then either the error text
// or the sample count, the samples, the phoneme count and each phoneme (its
// time and its name, 8 bytes).
template <class T>
void Put(std::string* out, const T& value)
{
    out->append(reinterpret_cast<const char*>(&value), sizeof(value));
}
template <class T>
bool Take(const std::string& in, size_t* at, T* value)
{
    if (in.size() - *at < sizeof(T))
        return false;
    std::memcpy(value, in.data() + *at, sizeof(T));
    *at += sizeof(T);
    return true;
}

std::string Report(bool ok, const Speech& speech, const std::string& error)
{
    std::string out(1, ok ? '\1' : '\0');
    if (!ok)
        return out + error;
    Put(&out, uint32_t(speech.samples.size()));
    out.append(reinterpret_cast<const char*>(speech.samples.data()), speech.samples.size() * sizeof(int16_t));
    Put(&out, uint32_t(speech.phonemes.size()));
    for (const SpokenPhoneme& p : speech.phonemes) {
        char name[8] = {};
        std::memcpy(name, p.name.data(), std::min(p.name.size(), sizeof(name)));
        Put(&out, p.time);
        out.append(name, sizeof(name));
    }
    return out;
}

bool ReadReport(const std::string& in, Speech* out, std::string* error)
{
    if (in.empty()) {
        *error = "the speech process gave no answer";
        return false;
    }
    if (in[0] != '\1') {
        *error = in.substr(1);
        return false;
    }
    size_t at = 1;
    uint32_t count = 0;
    if (!Take(in, &at, &count) || (in.size() - at) / sizeof(int16_t) < count) {
        *error = "the speech process's answer is cut short";
        return false;
    }
    out->samples.resize(count);
    std::memcpy(out->samples.data(), in.data() + at, size_t(count) * sizeof(int16_t));
    at += size_t(count) * sizeof(int16_t);
    if (!Take(in, &at, &count)) {
        *error = "the speech process's answer is cut short";
        return false;
    }
    for (uint32_t k = 0; k < count; ++k) {
        SpokenPhoneme p;
        char name[9] = {};
        if (!Take(in, &at, &p.time) || in.size() - at < 8) {
            *error = "the speech process's answer is cut short";
            return false;
        }
        std::memcpy(name, in.data() + at, 8);
        at += 8;
        p.name = name;
        out->phonemes.push_back(p);
    }
    return true;
}

bool WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

}  // namespace

MouthClass MouthClassOf(const std::string& phoneme)
{
    if (phoneme.empty())
        return MouthClass::Rest;
    switch (phoneme[0]) {
    case 'a': case 'A': case 'V': case '@': case '3': case '0':
        return MouthClass::Open;
    case 'e': case 'E': case 'i': case 'I':
        return MouthClass::Spread;
    case 'o': case 'O': case 'u': case 'U': case 'w':
        return MouthClass::Round;
    case 'm': case 'b': case 'p':
        return MouthClass::Closed;
    default:
        return MouthClass::Rest;
    }
}

int PitchSettingFor(double hertz)
{
    constexpr int kPoints = int(std::size(kMeasuredHertz));
    if (!(hertz > kMeasuredHertz[0]))
        return 10;
    for (int k = 1; k < kPoints; ++k)
        if (hertz <= kMeasuredHertz[k]) {
            const double f = std::log(hertz / kMeasuredHertz[k - 1]) / std::log(kMeasuredHertz[k] / kMeasuredHertz[k - 1]);
            return int(std::lround(10.0 * (k + f)));
        }
    return 100;
}

bool Speak(const std::string& text, double hertz, Speech* out, std::string* error)
{
    *out = Speech();
    int fds[2];
    if (pipe(fds) != 0) {
        *error = std::string("no pipe to the speech process: ") + std::strerror(errno);
        return false;
    }
    const pid_t child = fork();
    if (child < 0) {
        *error = std::string("the speech process cannot start: ") + std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (child == 0) {
        close(fds[0]);
        Speech speech;
        std::string why;
        const bool ok = SpeakHere(text, hertz, &speech, &why);
        _exit(WriteAll(fds[1], Report(ok, speech, why)) ? 0 : 1);
    }
    close(fds[1]);
    std::string answer;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        answer.append(buffer, size_t(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = "the speech process failed";
        return false;
    }
    if (!ReadReport(answer, out, error))
        return false;
    if (out->samples.empty()) {
        *error = "\"" + text + "\" gives no speech";
        return false;
    }
    return true;
}

}  // namespace dialog
