// Synthesises the sample game's sounds and writes them with the engine's WAV
// writer: menu and weapon clicks, the hero's drink, the perforating guns'
// shot and hit, the creature's sounds, footsteps, landings and falls on each
// ground material, a music loop long enough to be streamed and the game-over
// music.
//
//   keth_soundgen <game folder>
//
// writes <game folder>/sounds/*.wav and <game folder>/sounds/sounds.dat, the
// resource description lines (ID, file, offset) of every sound written. The
// files are renamed into place only once all are written, sounds.dat last.
// Everything is deterministic: the same program writes the same bytes.
#include "fileset.h"
#include "soundsynth.h"

#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using soundsynth::Mono;
using soundsynth::Noise;
using soundsynth::Record;

constexpr double kPi = 3.14159265358979323846;

// A click: a short decaying noise burst over a high tone.
std::vector<double> Click(uint32_t rate, double tone, double length, uint32_t seed)
{
    Noise n(seed);
    std::vector<double> s(size_t(rate * length));
    for (size_t i = 0; i < s.size(); ++i) {
        double t = double(i) / rate;
        double env = std::exp(-t * 90.0);
        s[i] = env * (0.5 * n.Next() + 0.5 * std::sin(2 * kPi * tone * t));
    }
    return s;
}

// A gunshot: a bright noise crack over a falling low thump.
std::vector<double> Shot(uint32_t rate, double length, double brightness, uint32_t seed)
{
    Noise n(seed);
    std::vector<double> s(size_t(rate * length));
    double filtered = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        double t = double(i) / rate;
        filtered = (1 - brightness) * filtered + brightness * n.Next();
        double crack = filtered * std::exp(-t * 40.0);
        double thump = std::sin(2 * kPi * (60 + 120 * std::exp(-t * 40)) * t) * std::exp(-t * 14);
        s[i] = 0.8 * crack + 0.5 * thump;
    }
    return s;
}

// The creature's sounds: a low, heavily filtered rumble that swells in and
// fades out over the length, with a slowly wavering undertone; `sweep` (Hz a
// second, negative falls) bends the undertone, as a cry does.
std::vector<double> Rumble(uint32_t rate, double length, double tone, double sweep, double roughness, uint32_t seed)
{
    Noise n(seed);
    std::vector<double> s(size_t(rate * length));
    double filtered = 0, phase = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        double t = double(i) / rate;
        double env = std::sin(kPi * t / length);
        filtered = 0.97 * filtered + 0.03 * n.Next();
        phase += 2 * kPi * std::fmax(20.0, tone + sweep * t + 6 * std::sin(2 * kPi * 3 * t)) / rate;
        double voice = std::sin(phase) + 0.4 * std::sin(2 * phase) + 0.2 * std::sin(3 * phase);
        s[i] = env * (roughness * 6.0 * filtered + (1 - roughness) * 0.5 * voice);
    }
    return s;
}

// A drink: three gulps, each a bubble's note rising as it closes over a soft
// wash of water noise, each a little quieter than the one before.
std::vector<double> Gulps(uint32_t rate, double length, uint32_t seed)
{
    Noise n(seed);
    std::vector<double> s(size_t(rate * length));
    const double starts[] = {0.0, 0.3, 0.62};
    double filtered = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        double t = double(i) / rate;
        filtered = 0.92 * filtered + 0.08 * n.Next();
        double v = 0;
        for (int g = 0; g < 3; ++g) {
            double u = t - starts[g];
            if (u < 0)
                continue;
            // The note rises from 220 Hz by 900 Hz a second.
            double bubble = std::sin(2 * kPi * (220.0 * u + 450.0 * u * u));
            v += std::exp(-u * 12.0) * (1.0 - 0.25 * g) * (0.6 * bubble + 2.0 * filtered);
        }
        s[i] = v;
    }
    return s;
}

// The character of a ground material: how bright, how resonant, how long.
struct Ground {
    const char* name;
    double lowPass;   // 0..1, share of the previous sample kept (higher: duller)
    double ring;      // frequency of a resonance in Hz, 0 for none
    double decay;     // per second
};

// A step (or a landing, louder and longer): filtered noise with a thump and
// the ground's resonance.
std::vector<double> Step(uint32_t rate, const Ground& g, double length, double strength, uint32_t seed)
{
    Noise n(seed);
    std::vector<double> s(size_t(rate * length));
    double filtered = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        double t = double(i) / rate;
        double env = std::exp(-t * g.decay);
        filtered = g.lowPass * filtered + (1 - g.lowPass) * n.Next();
        double thump = std::sin(2 * kPi * (70 + 30 * std::exp(-t * 30)) * t) * std::exp(-t * 25);
        double ring = g.ring > 0 ? 0.35 * std::sin(2 * kPi * g.ring * t) * std::exp(-t * 12) : 0;
        s[i] = strength * (env * filtered * 1.6 + 0.5 * thump + ring * env);
    }
    return s;
}

// A piece of music: its chords (three notes each, in Hz), played in turn,
// each for `chordSeconds`, and how strong its beat is (0 for none; four beats
// a chord).
struct Progression {
    std::vector<std::array<double, 3>> chords;
    double chordSeconds;
    double beat;
};

// Music: the progression's chords over a soft pulse, stereo, seamless as a
// loop when the length holds whole rounds of the progression.
std::vector<BkUInt8> Music(uint32_t rate, double seconds, const Progression& p)
{
    const size_t frames = size_t(rate * seconds);
    const double bar = p.chordSeconds;
    std::vector<double> left(frames), right(frames);
    Noise n(7);
    for (size_t i = 0; i < frames; ++i) {
        double t = double(i) / rate;
        const std::array<double, 3>& chord = p.chords[size_t(t / bar) % p.chords.size()];
        double inBar = std::fmod(t, bar);
        double swell = 0.6 + 0.4 * std::sin(kPi * inBar / bar);
        double l = 0, r = 0;
        for (int k = 0; k < 3; ++k) {
            double f = chord[size_t(k)];
            double v = std::sin(2 * kPi * f * t) + 0.3 * std::sin(4 * kPi * f * t);
            l += v * (k == 2 ? 0.6 : 1.0);
            r += v * (k == 0 ? 0.6 : 1.0);
        }
        double beat = std::fmod(t, bar / 4);
        double pulse = p.beat * std::exp(-beat * 18) * (0.6 * std::sin(2 * kPi * 55 * t) + 0.2 * n.Next());
        left[i] = 0.12 * swell * l + 0.35 * pulse;
        right[i] = 0.12 * swell * r + 0.35 * pulse;
    }
    std::vector<BkUInt8> out(frames * 4);
    for (size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < 2; ++c) {
            double v = std::fmax(-1.0, std::fmin(1.0, c ? right[i] : left[i]));
            int16_t x = int16_t(std::lround(v * 30000.0));
            out[4 * i + 2 * c] = BkUInt8(uint16_t(x) & 0xFF);
            out[4 * i + 2 * c + 1] = BkUInt8(uint16_t(x) >> 8);
        }
    }
    return out;
}

// A looping stereo 16-bit WAV file of music.
PuWaveBuilder Stereo(uint32_t rate, const std::vector<BkUInt8>& music, BkInt32 volume)
{
    PuWaveBuilder wave;
    wave.Format(2, 16, rate).Record(Record(rate, volume, 0)).Loop(0, BkUInt32(music.size() / 4))
        .Samples(music.data(), BkUInt32(music.size()));
    return wave;
}

// Every sound goes into one set of files, sounds.dat last: after any failure
// the old sounds and list stay whole, and the next run writes them again.
struct Writer {
    std::string folder;  // <game>/sounds
    std::string descriptions;
    fileset::FileSet files;
    bool failed = false;

    // Writes sounds/<file> and describes it under each ID.
    void Write(const std::string& file, const PuWaveBuilder& wave, std::initializer_list<const char*> ids)
    {
        if (failed)
            return;
        const std::vector<BkUInt8> bytes = wave.Bytes();
        if (!files.Add(folder + "/" + file, bytes.data(), bytes.size())) {
            failed = true;
            return;
        }
        for (const char* id : ids)
            descriptions += std::string(id) + " sounds\\" + file + " 0\n";
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: keth_soundgen <game folder>\n");
        return 2;
    }
    Writer w;
    w.folder = std::string(argv[1]) + "/sounds";
    ::mkdir(argv[1], 0755);
    ::mkdir(w.folder.c_str(), 0755);
    const uint32_t rate = 22050;

    w.Write("menuclick.wav", Mono(rate, Click(rate, 2400, 0.06, 1), Record(rate, 0, 1)), {"ID_MENUCLICK_S2DSB"});
    w.Write("weaponclick.wav", Mono(rate, Click(rate, 1300, 0.09, 2), Record(rate, -200, 2)),
            {"ID_WEAPON_CLICK_S2DSB"});
    // The HUD's interface sounds: the weapon change, the micro-manual's call
    // and the inventory board's click.
    w.Write("hudweapon.wav", Mono(rate, Click(rate, 900, 0.12, 7), Record(rate, -300, 1)),
            {"ID_BC_CHANGE_WEAPON_S2DSB"});
    w.Write("hudmanual.wav", Mono(rate, Click(rate, 3100, 0.18, 8), Record(rate, -400, 1)),
            {"ID_BC_MICRO_MANUAL_S2DSB"});
    w.Write("inventoryclick.wav", Mono(rate, Click(rate, 1800, 0.05, 9), Record(rate, -200, 1)),
            {"ID_INVENTORY_S2DSB"});

    // The hero's drink.
    w.Write("drinkwater.wav", Mono(rate, Gulps(rate, 1.1, 13), Record(rate, -200, 1)), {"ID_DRINK_WATER_S2DSB"});

    // The hero's push off a ledge as a jump down begins.
    w.Write("jumpstart.wav", Mono(rate, Click(rate, 520, 0.16, 11), Record(rate, -200, 1)), {"H_JUMP_START_S2DSB"});

    const Ground grounds[] = {
        {"DUST", 0.85, 0, 28},
        {"SAND", 0.75, 0, 22},
        {"METAL", 0.2, 1850, 14},
        {"ROCK", 0.45, 420, 30},
    };
    uint32_t seed = 100;
    for (const Ground& g : grounds) {
        std::string lower = g.name;
        for (char& c : lower)
            c = char(c - 'A' + 'a');
        for (int i = 1; i <= 4; ++i) {
            std::string id = std::string(g.name) + "WALK" + std::to_string(i) + "_S2DSB";
            w.Write(lower + "walk" + std::to_string(i) + ".wav",
                    Mono(rate, Step(rate, g, 0.18, 0.55, seed++), Record(rate, -600, 3)), {id.c_str()});
        }
        if (std::string(g.name) == "DUST")
            continue;  // dust has walking sounds only
        for (int i = 1; i <= 4; ++i) {
            std::string id = std::string(g.name) + "RUN" + std::to_string(i) + "_S2DSB";
            w.Write(lower + "run" + std::to_string(i) + ".wav",
                    Mono(rate, Step(rate, g, 0.14, 0.8, seed++), Record(rate, -300, 3)), {id.c_str()});
        }
        std::string land = std::string(g.name) + "LAND_S2DSB";
        w.Write(lower + "land.wav", Mono(rate, Step(rate, g, 0.35, 1.0, seed++), Record(rate, 0, 3)), {land.c_str()});
        if (std::string(g.name) != "ROCK") {
            std::string hero = std::string(g.name) + "HEROFALL_S2DSB";
            std::string enemy1 = std::string(g.name) + "DRASKARFALL1_S2DSB";
            std::string enemy2 = std::string(g.name) + "DRASKARFALL2_S2DSB";
            w.Write(lower + "herofall.wav", Mono(rate, Step(rate, g, 0.6, 1.0, seed++), Record(rate, 0, 3)),
                    {hero.c_str()});
            w.Write(lower + "enemyfall1.wav", Mono(rate, Step(rate, g, 0.7, 1.0, seed++), Record(rate, 0, 3)),
                    {enemy1.c_str()});
            w.Write(lower + "enemyfall2.wav", Mono(rate, Step(rate, g, 0.8, 1.0, seed++), Record(rate, -100, 3)),
                    {enemy2.c_str()});
        }
        if (std::string(g.name) != "SAND") {
            std::string impact = std::string(g.name) + "MISSILEIMPACT_S2DSB";
            w.Write(lower + "missileimpact.wav", Mono(rate, Step(rate, g, 0.5, 1.0, seed++), Record(rate, 0, 3)),
                    {impact.c_str()});
        }
    }

    // The perforating guns: the shot and the hit on a character.
    w.Write("shootperforating.wav", Mono(rate, Shot(rate, 0.35, 0.8, 501), Record(rate, -100, 2)),
            {"SHOOTPERFORATING_S2DSB"});
    w.Write("hitperforating.wav", Mono(rate, Shot(rate, 0.25, 0.2, 502), Record(rate, -300, 2)),
            {"HITPERFORATING_S2DSB"});
    // The burrowing creature: moving under and over the sand, getting out and
    // in, collapsing, its scream.
    struct CreatureSound {
        const char* file;
        const char* id;
        double length, tone, sweep, roughness;
    };
    const CreatureSound creature[] = {
        {"br_moveunder.wav", "BR_WO_MOVEUNDER_S2DSB", 2.0, 45, 0, 0.8},
        {"br_getout.wav", "BR_WO_GETOUT_S2DSB", 1.5, 70, 40, 0.6},
        {"br_getinto.wav", "BR_WO_GETINTO_S2DSB", 1.5, 90, -40, 0.6},
        {"br_collapse.wav", "BR_WO_COLLAPSE_S2DSB", 2.5, 60, -15, 0.7},
        {"br_moveover.wav", "BR_WO_MOVEOVER_S2DSB", 2.0, 55, 0, 0.5},
        {"br_scream.wav", "BR_WO_SCREAM_S2DSB", 1.8, 420, -160, 0.15},
    };
    uint32_t creatureSeed = 600;
    for (const CreatureSound& c : creature)
        w.Write(c.file, Mono(rate, Rumble(rate, c.length, c.tone, c.sweep, c.roughness, creatureSeed++),
                             Record(rate, 0, 2)),
                {c.id});
    // The storm round the creature: three thunderclaps, deep rolling rumbles
    // of their own lengths.
    const CreatureSound thunders[] = {
        {"br_thunder1.wav", "BR_WO_THUNDER1_S2DSB", 2.5, 35, -10, 0.9},
        {"br_thunder2.wav", "BR_WO_THUNDER2_S2DSB", 3.0, 28, -8, 0.95},
        {"br_thunder3.wav", "BR_WO_THUNDER3_S2DSB", 2.0, 42, -14, 0.85},
    };
    uint32_t thunderSeed = 650;
    for (const CreatureSound& c : thunders)
        w.Write(c.file, Mono(rate, Rumble(rate, c.length, c.tone, c.sweep, c.roughness, thunderSeed++),
                             Record(rate, 0, 2)),
                {c.id});

    // Twelve seconds of stereo at 44100 Hz: longer than the streaming ring, and
    // looping over the whole of it. A minor, F, G and E major, two rounds.
    const Progression main{{{220.00, 261.63, 329.63}, {174.61, 220.00, 261.63}, {196.00, 246.94, 293.66},
                            {164.81, 207.65, 246.94}},
                           12.0 / 8.0,
                           1.0};
    w.Write("mainmusic.wav", Stereo(44100, Music(44100, 12.0, main), -800), {"ID_MAINMUSIC_S2DSB", "ID_MAINMUSIC_STR2DSB"});
    // The game-over music: slow and low, falling from D minor through B flat
    // and G minor to A major, two seconds a chord, a faint beat; eight
    // seconds at 22050 Hz, looping.
    const Progression gameOver{{{146.83, 174.61, 220.00}, {116.54, 146.83, 174.61}, {98.00, 116.54, 146.83},
                                {110.00, 138.59, 164.81}},
                               2.0,
                               0.3};
    w.Write("gameovermusic.wav", Stereo(22050, Music(22050, 8.0, gameOver), -600), {"ID_GAMEOVER_MUSIC_S2DSB"});

    if (w.failed || !w.files.Add(w.folder + "/sounds.dat", w.descriptions) || !w.files.Commit()) {
        std::fprintf(stderr, "keth_soundgen: %s\n", w.files.Error().c_str());
        return 1;
    }
    return 0;
}
