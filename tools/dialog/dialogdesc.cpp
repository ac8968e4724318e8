#include "dialogdesc.h"

#include "descriptionparser.h"
#include "soundsynth.h"

#include "bkstream.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <sstream>

namespace dialog {

namespace {

// The resource type tag: the text after the last underscore.
std::string Tag(const std::string& id)
{
    const size_t cut = id.rfind('_');
    return cut == std::string::npos ? "" : id.substr(cut + 1);
}

class Parser : public description::LineParser {
public:
    Parser(Description* out, std::string* error) : LineParser(error), m_out(out) {}

    // One line, split into words; `rest` is the raw text after the second word.
    bool Line(int number, const std::vector<std::string>& words, const std::string& rest)
    {
        Begin(number, words);
        const std::string& w = words[0];
        if (w == "dialog") {
            if (!m_out->id.empty())
                return Fail("a second 'dialog' line");
            return Count(2, 2) && Id(1, "DLG", &m_out->id);
        }
        if (m_out->id.empty())
            return Fail("the description starts with 'dialog ID_DLG'");
        if (w == "option") {
            int v = 0;
            if (!Count(2, 2) || !Int(1, INT32_MIN, INT32_MAX, &v))
                return false;
            m_out->option = int32_t(v);
            return true;
        }
        if (w == "flag") {
            int v = 0;
            if (!Count(2, 2) || !Int(1, 0, 1, &v))
                return false;
            m_out->flag = uint32_t(v);
            return true;
        }
        if (w == "shape")
            return ShapeLine();
        if (w == "speaker")
            return SpeakerLine();
        if (w == "line")
            return LineLine();
        if (!m_lineOpen)
            return Fail("unknown line '" + w + "' here");
        if (w == "body")
            return !m_phraseOpen ? Count(2, 2) && Id(1, "ANM", &m_out->lines.back().body)
                                 : Fail("'body' belongs before the line's first phrase");
        if (w == "phrase")
            return PhraseLine();
        if (!m_phraseOpen)
            return Fail("unknown line '" + w + "' here");
        Phrase& p = m_out->lines.back().phrases.back();
        if (w == "subtitle") {
            if (!Count(3, SIZE_MAX) || !Id(1, "TXT", &p.subtitleId))
                return false;
            p.subtitle = rest;
            return true;
        }
        if (w == "arms")
            return Count(2, 2) && Id(1, "ANM", &p.arms);
        if (w == "junction")
            return Count(2, 2) && Id(1, "ANM", &p.junction);
        if (w == "eyes")
            return Count(2, 2) && Id(1, "ANM", &p.eyes);
        if (w == "emotion")
            return Count(2, 2) && Id(1, "ANM", &p.emotion);
        if (w == "key")
            return KeyLine(p);
        if (w == "end")
            return EndLine(p);
        return Fail("unknown line '" + w + "' here");
    }

    bool Finish()
    {
        if (m_out->id.empty())
            return FailAt(0, "no 'dialog ID_DLG' line");
        if (m_out->lines.empty())
            return FailAt(0, "the dialog has no line");
        return CloseLine();
    }

private:
    bool ShapeLine()
    {
        MouthShape s;
        if (!Count(6, 6) || !Id(1, "ANM", &s.animation))
            return false;
        for (int k = 0; k < 3; ++k)
            if (!RealIn(2 + k, 50.0, 5000.0, &s.formants[k]))
                return false;
        if (!RealIn(5, 0.0, 1.0, &s.loudness))
            return false;
        if (m_out->FindShape(s.animation))
            return Fail("the shape " + s.animation + " is given twice");
        m_out->shapes.push_back(s);
        return true;
    }

    bool SpeakerLine()
    {
        int index = 0;
        Speaker s;
        if (!Count(6, 6) || !Int(1, 0, 255, &index))
            return false;
        if (size_t(index) != m_out->speakers.size())
            return Fail("speaker " + std::to_string(index) + " comes where speaker " +
                        std::to_string(m_out->speakers.size()) + " is due (speakers are numbered 0, 1, ... in order)");
        s.name = W(2);
        if (!Id(3, "ANM", &s.blink) || !Id(4, "ANM", &s.animation) || !RealIn(5, 50.0, 400.0, &s.pitch))
            return false;
        m_out->speakers.push_back(s);
        return true;
    }

    bool LineLine()
    {
        int speaker = 0;
        if (!CloseLine() || !Count(2, 2) || !Int(1, 0, 255, &speaker))
            return false;
        if (size_t(speaker) >= m_out->speakers.size())
            return Fail("speaker " + std::to_string(speaker) + " is not a speaker of the dialog (" +
                        std::to_string(m_out->speakers.size()) + " are given above)");
        m_out->lines.emplace_back().speaker = int(speaker);
        m_lineOpen = true;
        m_phraseOpen = false;
        m_lineStart = m_line;
        return true;
    }

    bool PhraseLine()
    {
        if (!ClosePhrase())
            return false;
        if (m_words->size() < 2)
            return Fail("the phrase has no voice ('phrase VOICE_S2DSB')");
        Phrase p;
        if (!Count(2, 2) || !Id(1, "S2DSB", &p.voice))
            return false;
        if (m_out->lines.back().phrases.size() == 255)
            return Fail("a line holds at most 255 phrases");
        m_out->lines.back().phrases.push_back(p);
        m_phraseOpen = true;
        m_phraseStart = m_line;
        m_ended = false;
        return true;
    }

    bool KeyLine(Phrase& p)
    {
        Key k;
        if (!Count(3, 3) || !RealIn(1, 0.0, 600.0, &k.time))
            return false;
        k.shape = W(2);
        if (m_ended)
            return Fail("a key after the phrase's 'end'");
        if (!m_out->FindShape(k.shape))
            return Fail("the mouth shape " + k.shape + " is not given by a 'shape' line");
        if (p.keys.empty() && k.time != 0.0)
            return Fail("the phrase's first key is at 0, not at " + W(1));
        if (!p.keys.empty() && !(k.time > p.keys.back().time))
            return Fail("the key at " + W(1) + " s does not come after the key at " + Seconds(p.keys.back().time) +
                        " s");
        p.keys.push_back(k);
        return true;
    }

    bool EndLine(Phrase& p)
    {
        double end = 0.0;
        if (!Count(2, 2) || !RealIn(1, 0.0, 600.0, &end))
            return false;
        if (m_ended)
            return Fail("a second 'end' for the phrase");
        if (p.keys.empty())
            return Fail("'end' before the phrase's first key");
        if (!(end > p.keys.back().time))
            return Fail("the end at " + W(1) + " s does not come after the key at " + Seconds(p.keys.back().time) +
                        " s");
        p.end = end;
        m_ended = true;
        return true;
    }

    // Checks the phrase being closed.
    bool ClosePhrase()
    {
        if (m_phraseOpen) {
            const Phrase& p = m_out->lines.back().phrases.back();
            if (p.keys.empty())
                return FailAt(m_phraseStart, "the phrase has no mouth key ('key SECONDS SHAPE')");
            if (!m_ended)
                return FailAt(m_phraseStart, "the phrase has no 'end SECONDS'");
            m_phraseOpen = false;
        }
        return true;
    }
    // Checks the phrase and the line being closed.
    bool CloseLine()
    {
        if (!ClosePhrase())
            return false;
        if (m_lineOpen && m_out->lines.back().phrases.empty())
            return FailAt(m_lineStart, "the line has no phrase");
        return true;
    }

    static std::string Seconds(double s)
    {
        std::ostringstream o;
        o << s;
        return o.str();
    }
    // A number within [least, most].
    bool RealIn(size_t i, double least, double most, double* out)
    {
        double v = 0.0;
        if (!Real(i, &v))
            return false;
        if (v < least || v > most)
            return Fail("'" + W(i) + "' is not a number from " + Seconds(least) + " to " + Seconds(most));
        *out = v;
        return true;
    }

    Description* m_out;
    int m_lineStart = 0;
    int m_phraseStart = 0;
    bool m_lineOpen = false;
    bool m_phraseOpen = false;
    bool m_ended = false;
};

std::string FileName(const std::string& id)
{
    const size_t cut = id.rfind('_');
    std::string name;
    for (size_t i = 0; i < cut; ++i)
        name.push_back(char(std::tolower(static_cast<unsigned char>(id[i]))));
    const std::string tag = Tag(id);
    return name + (tag == "S2DSB" ? ".wav" : tag == "TXT" ? ".txt" : ".dlg");
}

// A seed from the voice's ID: every voice wavers its own way.
uint32_t Seed(const std::string& id)
{
    uint32_t h = 2166136261u;
    for (char c : id)
        h = (h ^ uint8_t(c)) * 16777619u;
    return h;
}

std::string VoiceBytes(const Description& d, const Speaker& speaker, const Phrase& p)
{
    std::vector<soundsynth::VoiceSegment> segments;
    const std::vector<double> durations = p.KeyDurations();
    for (size_t k = 0; k < p.keys.size(); ++k) {
        const MouthShape* shape = d.FindShape(p.keys[k].shape);
        soundsynth::VoiceSegment s;
        s.seconds = durations[k];
        for (int f = 0; f < 3; ++f)
            s.formants[f] = shape->formants[f];
        s.loudness = shape->loudness;
        segments.push_back(s);
    }
    const std::vector<double> samples = soundsynth::Voice(kVoiceRate, speaker.pitch, segments, Seed(p.voice));
    const std::vector<BkUInt8> bytes =
        soundsynth::Mono(kVoiceRate, samples, soundsynth::Record(kVoiceRate, 0, 0)).Bytes();
    return std::string(bytes.begin(), bytes.end());
}

// The DLG file, through the engine's typed stream writes.
bool DialogBytes(const Description& d, std::string* out, std::string* error)
{
    BkMemoryStream s(4096);
    s.Open(nullptr, nullptr);
    bool ok = s.WriteInt32(d.option) && s.WriteUInt32(d.flag) && s.WriteUInt8(BkUInt8(d.speakers.size()));
    for (const Speaker& speaker : d.speakers)
        ok = ok && BkStreamWriteString(&s, speaker.blink) && BkStreamWriteString(&s, speaker.animation);
    ok = ok && s.WriteUInt32(BkUInt32(d.lines.size()));
    for (const Line& line : d.lines) {
        ok = ok && s.WriteUInt8(BkUInt8(line.speaker)) && BkStreamWriteString(&s, line.body) &&
             s.WriteUInt8(BkUInt8(line.phrases.size()));
        for (const Phrase& p : line.phrases) {
            ok = ok && BkStreamWriteString(&s, p.voice) && BkStreamWriteString(&s, p.subtitleId) &&
                 BkStreamWriteString(&s, p.arms) && BkStreamWriteString(&s, p.junction) &&
                 BkStreamWriteString(&s, p.eyes) && BkStreamWriteString(&s, p.emotion) &&
                 s.WriteInt32(BkInt32(p.keys.size()));
            const std::vector<double> durations = p.KeyDurations();
            for (size_t k = 0; k < p.keys.size(); ++k)
                ok = ok && BkStreamWriteString(&s, p.keys[k].shape) && s.WriteReal(BkReal(durations[k]));
        }
    }
    if (!ok) {
        *error = d.id + ": the dialog cannot be written";
        return false;
    }
    *out = std::string(reinterpret_cast<const char*>(s.MemoryDevice().Data()), size_t(s.GetDevice()->Length()));
    return true;
}

}  // namespace

std::vector<double> Phrase::KeyDurations() const
{
    std::vector<double> out;
    for (size_t k = 0; k < keys.size(); ++k)
        out.push_back((k + 1 < keys.size() ? keys[k + 1].time : end) - keys[k].time);
    return out;
}

const MouthShape* Description::FindShape(const std::string& animation) const
{
    for (const MouthShape& s : shapes)
        if (s.animation == animation)
            return &s;
    return nullptr;
}

bool ParseDescription(const std::string& text, Description* out, std::string* error)
{
    *out = Description();
    Parser parser(out, error);
    // A '#' starts a comment, except on a subtitle line: its text is kept whole.
    auto strip = [](const std::string& line) {
        std::istringstream first(line);
        std::string keyword;
        first >> keyword;
        return keyword == "subtitle" ? line : line.substr(0, line.find('#'));
    };
    auto read = [&](int number, const std::vector<std::string>& words, const std::string& line) {
        // The raw text after the second word, its outer blanks trimmed.
        std::string rest;
        if (words.size() > 2) {
            size_t at = line.find(words[0]) + words[0].size();
            at = line.find(words[1], at) + words[1].size();
            rest = line.substr(at);
            const size_t a = rest.find_first_not_of(" \t\r");
            const size_t b = rest.find_last_not_of(" \t\r");
            rest = rest.substr(a, b - a + 1);
        }
        return parser.Line(number, words, rest);
    };
    return description::ForEachLine(text, strip, read) && parser.Finish();
}

bool BuildDialogFiles(const Description& description, std::vector<OutputFile>* files, std::string* error)
{
    files->clear();
    std::set<std::string> ids;
    auto add = [&](const std::string& id, std::string bytes) {
        if (!ids.insert(id).second) {
            *error = description.id + ": the resource " + id + " is named twice";
            return false;
        }
        files->push_back({id, FileName(id), std::move(bytes)});
        return true;
    };
    for (const Line& line : description.lines)
        for (const Phrase& p : line.phrases) {
            if (!add(p.voice, VoiceBytes(description, description.speakers[size_t(line.speaker)], p)))
                return false;
            if (!p.subtitleId.empty() && !add(p.subtitleId, p.subtitle))
                return false;
        }
    std::string bytes;
    return DialogBytes(description, &bytes, error) && add(description.id, bytes);
}

}  // namespace dialog
