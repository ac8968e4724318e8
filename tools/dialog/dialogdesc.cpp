/*
 * Turns the text of a dialog description into the files of a sample dialog: WAV voices, subtitle
 * texts and the DLG file. ParseDescription feeds the text line by line to Parser, which fills the
 * Description in place and checks a phrase or line when the next one opens or the text ends.
 * SpeakPhrases has each phrase spoken at its speaker's pitch and derives the mouth keys from the
 * phonemes. BuildDialogFiles does that on a copy and writes the DLG last, since its key durations
 * exist only after the speech. Work stops at the first failure, with the reason in the error
 * string.
 */
#include "dialogdesc.h"

#include "descriptionparser.h"
#include "soundsynth.h"

#include "bkstream.h"

#include <algorithm>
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
    // "ID_HELLO_TXT" gives "TXT"; an ID without an underscore gives an empty tag.
    const size_t cut = id.rfind('_');
    return cut == std::string::npos ? "" : id.substr(cut + 1);
}

// A small state machine over the description's lines: m_lineOpen and m_phraseOpen tell which
// keywords are allowed, and attributes go to the last line or phrase in m_out. Nothing is
// buffered, so after a failure m_out holds what was read so far.
class Parser : public description::LineParser {
public:
    Parser(Description* out, std::string* error) : LineParser(error), m_out(out) {}

    // One line, split into words; `rest` is the raw text after the second word.
    bool Line(int number, const std::vector<std::string>& words, const std::string& rest)
    {
        // Must come first: W, Count and Fail below read the words and the line number stored here.
        // The words are kept by pointer, so they are valid during this call alone.
        Begin(number, words);
        const std::string& w = words[0];
        if (w == "dialog") {
            // An empty ID doubles as the sign that no 'dialog' line has been read yet.
            if (!m_out->id.empty())
                return Fail("a second 'dialog' line");
            return Count(2, 2) && Id(1, "DLG", &m_out->id);
        }
        if (m_out->id.empty())
            return Fail("the description starts with 'dialog ID_DLG'");
        if (w == "option") {
            int v = 0;
            // Int reads through Real, which refuses magnitudes above 1e7, so the values accepted
            // here run from -10000000 to 10000000.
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
        // The keywords above may also stand between or inside lines; those from here on change the
        // last line and need one to be open.
        if (!m_lineOpen)
            return Fail("unknown line '" + w + "' here");
        // m_phraseOpen is set from a line's first phrase until that line closes, so it also tells
        // whether the line has a phrase yet.
        if (w == "body")
            return !m_phraseOpen ? Count(2, 2) && Id(1, "ANM", &m_out->lines.back().body)
                                 : Fail("'body' belongs before the line's first phrase");
        if (w == "phrase")
            return PhraseLine();
        if (!m_phraseOpen)
            return Fail("unknown line '" + w + "' here");
        Phrase& p = m_out->lines.back().phrases.back();
        if (w == "subtitle") {
            // At least three words: the keyword, the ID and one word of text, so the stored
            // subtitle is not empty.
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
        if (w == "say") {
            if (!Count(2, SIZE_MAX))
                return false;
            // The text starts at the second word here, while `rest` starts after it, so the two
            // are joined again. Blanks between the first two words of the text shrink to one;
            // later ones stay: "say Oh   my  dear" gives "Oh my  dear".
            p.say = rest.empty() ? W(1) : W(1) + " " + rest;
            return true;
        }
        if (w == "key" || w == "end")
            return Fail("'" + w + "' is not read: the mouth keys come from the speech");
        return Fail("unknown line '" + w + "' here");
    }

    bool Finish()
    {
        // A text of blank lines and comments never reaches Line, so a missing ID has to be caught
        // here too.
        if (m_out->id.empty())
            return FailAt(0, "no 'dialog ID_DLG' line");
        if (m_out->lines.empty())
            return FailAt(0, "the dialog has no line");
        // The last line and phrase have no successor to close them, so their checks run here.
        if (!CloseLine())
            return false;
        // ShapeFor falls back to the rest shape; requiring one here lets MouthKeys use its result
        // without a null check.
        for (const MouthShape& shape : m_out->shapes)
            if (shape.shows == MouthClass::Rest)
                return true;
        return FailAt(0, "no mouth shape for 'rest' (a 'shape ANIM_ANM rest' line)");
    }

private:
    bool ShapeLine()
    {
        static const std::pair<const char*, MouthClass> kClasses[] = {{"rest", MouthClass::Rest},
                                                                      {"open", MouthClass::Open},
                                                                      {"spread", MouthClass::Spread},
                                                                      {"round", MouthClass::Round},
                                                                      {"closed", MouthClass::Closed}};
        MouthShape s;
        if (!Count(3, 3) || !Id(1, "ANM", &s.animation))
            return false;
        bool known = false;
        for (const auto& [name, shows] : kClasses)
            if (W(2) == name) {
                s.shows = shows;
                known = true;
            }
        if (!known)
            return Fail("'" + W(2) + "' is not a mouth class (rest, open, spread, round or closed)");
        // Together with the class check below this keeps animations and classes one to one, so
        // comparing animation names is enough to tell two shapes apart.
        if (m_out->FindShape(s.animation))
            return Fail("the shape " + s.animation + " is given twice");
        for (const MouthShape& other : m_out->shapes)
            if (other.shows == s.shows)
                return Fail("the class " + W(2) + " already has the shape " + other.animation);
        m_out->shapes.push_back(s);
        return true;
    }

    bool SpeakerLine()
    {
        int index = 0;
        Speaker s;
        // The dialog counts its speakers in one byte.
        if (!Count(6, 6) || !Int(1, 0, 254, &index))
            return false;
        // A speaker's number is its position in the vector, and the DLG stores no number with it,
        // so gaps and repeats are refused. With two speakers read, only "speaker 2" is accepted;
        // the last possible one, 254, makes 255 speakers.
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
        // CloseLine has to run before the new line is appended, because it checks the line that is
        // last at that moment.
        if (!CloseLine() || !Count(2, 2) || !Int(1, 0, 255, &speaker))
            return false;
        // Speakers must be declared above the lines that use them. This also keeps the index at
        // 254 or less, which fits the byte DialogBytes writes.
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
        // Checks the previous phrase while it is still the last one; after the push below it could
        // no longer be reached through back().
        if (!ClosePhrase())
            return false;
        // Tested ahead of Count so that a bare 'phrase' gets a message showing the expected form.
        if (m_words->size() < 2)
            return Fail("the phrase has no voice ('phrase VOICE_S2DSB')");
        Phrase p;
        if (!Count(2, 2) || !Id(1, "S2DSB", &p.voice))
            return false;
        // DialogBytes writes the phrase count as one byte; a 256th phrase would wrap it to 0.
        if (m_out->lines.back().phrases.size() == 255)
            return Fail("a line holds at most 255 phrases");
        m_out->lines.back().phrases.push_back(p);
        m_phraseOpen = true;
        m_phraseStart = m_line;
        return true;
    }

    // Checks the phrase being closed.
    bool ClosePhrase()
    {
        if (m_phraseOpen) {
            const Phrase& p = m_out->lines.back().phrases.back();
            // Either text will do: Text() takes the 'say' text and falls back to the subtitle. It
            // can be judged only now because both lines come after 'phrase'.
            if (p.Text().empty())
                return FailAt(m_phraseStart, "the phrase says nothing (no 'subtitle' or 'say' line)");
            m_phraseOpen = false;
        }
        return true;
    }
    // Checks the phrase and the line being closed.
    bool CloseLine()
    {
        if (!ClosePhrase())
            return false;
        // m_lineOpen is false before the first 'line', when there is no last line to look at.
        if (m_lineOpen && m_out->lines.back().phrases.empty())
            return FailAt(m_lineStart, "the line has no phrase");
        return true;
    }

    static std::string Seconds(double s)
    {
        // Stream formatting drops trailing zeros, so a limit reads "50" in the message, where
        // std::to_string would give "50.000000".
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
    // Where the open line and phrase began in the text. Faults found on closing are reported
    // there, not at the later line that caused the closing.
    int m_lineStart = 0;
    int m_phraseStart = 0;
    // Set by the first 'line' and never cleared, as each further 'line' opens the next one at
    // once.
    bool m_lineOpen = false;
    // While this is set, the last line has a last phrase, so back() on both vectors is valid.
    bool m_phraseOpen = false;
};

std::string FileName(const std::string& id)
{
    // Expects an ID with an underscore, as the parser's Id check ensures; the loop below runs up
    // to `cut`. ID_HELLO_S2DSB becomes id_hello.wav, and a tag other than S2DSB or TXT gets .dlg.
    const size_t cut = id.rfind('_');
    std::string name;
    for (size_t i = 0; i < cut; ++i)
        name.push_back(char(std::tolower(static_cast<unsigned char>(id[i]))));
    const std::string tag = Tag(id);
    return name + (tag == "S2DSB" ? ".wav" : tag == "TXT" ? ".txt" : ".dlg");
}

// The phrase's mouth keys from the phonemes of its speech: the rest shape
// from 0 until the first phoneme, then a key wherever the shape changes; the
// last lasts to the end of the voice.
void MouthKeys(const Description& d, const Speech& speech, Phrase* p)
{
    // Keys from an earlier run are dropped, so a phrase can be spoken again.
    p->keys.clear();
    p->end = double(speech.samples.size()) / double(kSpeechRate);
    p->keys.push_back({0.0, d.ShapeFor(MouthClass::Rest)->animation});
    for (const SpokenPhoneme& phoneme : speech.phonemes) {
        // A key at or past the end would last zero or negative time. Stopping at the first such
        // phoneme relies on their times not falling.
        if (!(phoneme.time < p->end))
            break;
        const std::string& shape = d.ShapeFor(MouthClassOf(phoneme.name))->animation;
        // Neighbouring phonemes with one shape share a key; this includes classes without a shape
        // of their own, which all show the rest shape.
        if (shape == p->keys.back().shape)
            continue;
        // A first phoneme at time 0 also lands here and replaces the initial rest key.
        if (phoneme.time <= p->keys.back().time) {
            // Two phonemes at one time: the later one shows.
            p->keys.back().shape = shape;
            // The replacement may now equal the key before it. With rest at 0 and open at 0.2, a
            // rest phoneme at 0.2 turns the second key into rest, and it is removed to leave rest
            // from 0.
            if (p->keys.size() > 1 && p->keys[p->keys.size() - 2].shape == shape)
                p->keys.pop_back();
            continue;
        }
        p->keys.push_back({phoneme.time, shape});
    }
}

// The speech as the voice plays it: its loudest sample at 0.8.
std::vector<double> Voice(const Speech& speech)
{
    // Held as int because the magnitude of -32768 does not fit in int16_t.
    int peak = 0;
    for (int16_t v : speech.samples)
        peak = std::max(peak, std::abs(int(v)));
    std::vector<double> out(speech.samples.size(), 0.0);
    // Silence stays at zero instead of dividing by a zero peak. With a peak of 16000, a sample of
    // 8000 becomes 0.4.
    if (peak > 0)
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = 0.8 * double(speech.samples[i]) / double(peak);
    return out;
}

// The DLG file, through the engine's typed stream writes.
bool DialogBytes(const Description& d, std::string* out, std::string* error)
{
    BkMemoryStream s(4096);
    s.Open(nullptr, nullptr);
    // The order of the writes is the file's layout, and each count precedes its items. Once a
    // write fails, `ok` skips the rest. The casts to one byte rely on the parser's limits of 255
    // speakers and 255 phrases.
    bool ok = s.WriteInt32(d.option) && s.WriteUInt32(d.flag) && s.WriteUInt8(BkUInt8(d.speakers.size()));
    for (const Speaker& speaker : d.speakers)
        ok = ok && BkStreamWriteString(&s, speaker.blink) && BkStreamWriteString(&s, speaker.animation);
    ok = ok && s.WriteUInt32(BkUInt32(d.lines.size()));
    for (const Line& line : d.lines) {
        ok = ok && s.WriteUInt8(BkUInt8(line.speaker)) && BkStreamWriteString(&s, line.body) &&
             s.WriteUInt8(BkUInt8(line.phrases.size()));
        for (const Phrase& p : line.phrases) {
            // Absent animations and subtitles are written as empty strings, so each phrase has the
            // same fields. The subtitle's text is not stored here, just its ID.
            ok = ok && BkStreamWriteString(&s, p.voice) && BkStreamWriteString(&s, p.subtitleId) &&
                 BkStreamWriteString(&s, p.arms) && BkStreamWriteString(&s, p.junction) &&
                 BkStreamWriteString(&s, p.eyes) && BkStreamWriteString(&s, p.emotion) &&
                 s.WriteInt32(BkInt32(p.keys.size()));
            // The file holds how long each key lasts, not when it starts.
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
    // Keys at 0, 0.2 and 0.5 with the end at 0.8 give 0.2, 0.3 and 0.3; as the first key is at 0,
    // the sum is the voice's length.
    std::vector<double> out;
    for (size_t k = 0; k < keys.size(); ++k)
        out.push_back((k + 1 < keys.size() ? keys[k + 1].time : end) - keys[k].time);
    return out;
}

// The result points into `shapes`, so it is valid until that vector changes; null when no shape
// uses the animation.
const MouthShape* Description::FindShape(const std::string& animation) const
{
    for (const MouthShape& s : shapes)
        if (s.animation == animation)
            return &s;
    return nullptr;
}

const MouthShape* Description::ShapeFor(MouthClass shows) const
{
    // The rest shape is remembered on the way, so one pass serves both the match and the fallback.
    // Null comes back only when the class and rest are both missing.
    const MouthShape* rest = nullptr;
    for (const MouthShape& s : shapes) {
        if (s.shows == shows)
            return &s;
        if (s.shows == MouthClass::Rest)
            rest = &s;
    }
    return rest;
}

bool SpeakPhrases(Description* description, std::vector<std::vector<double>>* voices, std::string* error)
{
    if (voices)
        voices->clear();
    // Tested here as well as in Finish because a Description can be filled without the parser, and
    // MouthKeys dereferences the rest shape.
    if (!description->ShapeFor(MouthClass::Rest)) {
        *error = description->id + ": no mouth shape for 'rest'";
        return false;
    }
    for (Line& line : description->lines)
        for (Phrase& p : line.phrases) {
            // The cast turns a negative speaker into a huge index, so this one comparison refuses
            // both ends.
            if (size_t(line.speaker) >= description->speakers.size()) {
                *error = p.voice + ": speaker " + std::to_string(line.speaker) + " is not a speaker of the dialog";
                return false;
            }
            Speech speech;
            std::string why;
            if (!Speak(p.Text(), description->speakers[size_t(line.speaker)].pitch, &speech, &why)) {
                *error = p.voice + ": " + why;
                return false;
            }
            MouthKeys(*description, speech, &p);
            // One entry per phrase, in the order of these two loops; BuildDialogFiles counts on
            // that order.
            if (voices)
                voices->push_back(Voice(speech));
        }
    return true;
}

bool ParseDescription(const std::string& text, Description* out, std::string* error)
{
    *out = Description();
    Parser parser(out, error);
    // A '#' starts a comment, except on a subtitle or say line: its text is
    // kept whole.
    auto strip = [](const std::string& line) {
        // The first word decides: "say Room #4" keeps its '#', while "flag 1 # note" is cut to
        // "flag 1 ".
        std::istringstream first(line);
        std::string keyword;
        first >> keyword;
        return keyword == "subtitle" || keyword == "say" ? line : line.substr(0, line.find('#'));
    };
    auto read = [&](int number, const std::vector<std::string>& words, const std::string& line) {
        // The raw text after the second word, its outer blanks trimmed.
        std::string rest;
        if (words.size() > 2) {
            // Each search starts after the previous word. In "say a word", looking for "a" from
            // the beginning would hit the one inside "say".
            size_t at = line.find(words[0]) + words[0].size();
            at = line.find(words[1], at) + words[1].size();
            rest = line.substr(at);
            // A third word exists, so a non-blank character is found and `a` and `b` are valid.
            // The '\r' covers files with CRLF line ends.
            const size_t a = rest.find_first_not_of(" \t\r");
            const size_t b = rest.find_last_not_of(" \t\r");
            rest = rest.substr(a, b - a + 1);
        }
        return parser.Line(number, words, rest);
    };
    // Finish runs only if each line was accepted, so the first error is not overwritten.
    return description::ForEachLine(text, strip, read) && parser.Finish();
}

bool BuildDialogFiles(const Description& description, std::vector<OutputFile>* files, std::string* error)
{
    files->clear();
    // SpeakPhrases writes keys and ends into the phrases; the copy leaves the caller's description
    // as it was.
    Description spoken = description;
    std::vector<std::vector<double>> voices;
    if (!SpeakPhrases(&spoken, &voices, error))
        return false;
    std::set<std::string> ids;
    auto add = [&](const std::string& id, std::string bytes) {
        // File names come from the IDs, so a repeated ID would give two outputs the same name. Two
        // phrases therefore cannot share a voice or a subtitle ID.
        if (!ids.insert(id).second) {
            *error = spoken.id + ": the resource " + id + " is named twice";
            return false;
        }
        files->push_back({id, FileName(id), std::move(bytes)});
        return true;
    };
    // Runs through the flat list of voices in step with the nested loops, so it must advance once
    // for each phrase.
    size_t next = 0;
    for (const Line& line : spoken.lines)
        for (const Phrase& p : line.phrases) {
            const std::vector<BkUInt8> wav =
                soundsynth::Mono(kVoiceRate, voices[next++], soundsynth::Record(kVoiceRate, 0, 0)).Bytes();
            if (!add(p.voice, std::string(wav.begin(), wav.end())))
                return false;
            if (!p.subtitleId.empty() && !add(p.subtitleId, p.subtitle))
                return false;
        }
    std::string bytes;
    return DialogBytes(spoken, &bytes, error) && add(spoken.id, bytes);
}

}  // namespace dialog
