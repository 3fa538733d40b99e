#include "system/testpatterndata.h"

#include "system/testpatternline.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace testpattern {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kBlackY = 64.0;
constexpr double kNeutral = 512.0;

enum LineId {
    kBars100,
    kBars75,
    kRamp,
    kBurst,
    kSweepA,   // mid-grey with burst markers
    kSweepB,   // the frequency sweep
    kCheckE,   // equaliser half of the SDI check field
    kCheckE1,  // the same with the first luma 400
    kCheckP,   // phase-locked-loop half
    kFlat,
    kFifth,    // the multi-band picture's own band
    kLineCount,
    kNone = -1,
};

struct Bar {
    double y, cb, cr;
};

// Bars in the order white, yellow, cyan, green, magenta, red, blue, black:
// SMPTE RP 219 levels for the high-definition lines, BT.601 for 720.
const Bar kBars100Hd[8] = {{940, 512, 512}, {877, 64, 553},  {754, 615, 64},  {690, 167, 105},
                           {314, 857, 919}, {250, 409, 960}, {127, 960, 471}, {64, 512, 512}};
const Bar kBars100Sd[8] = {{940, 512, 512}, {840, 64, 585},  {678, 663, 64},  {578, 215, 137},
                           {426, 809, 887}, {326, 361, 960}, {164, 960, 439}, {64, 512, 512}};
const Bar kBars75Hd[8] = {{940, 512, 512}, {674, 176, 543}, {581, 589, 176}, {534, 253, 207},
                          {251, 771, 817}, {204, 435, 848}, {111, 848, 481}, {64, 512, 512}};
const Bar kBars75Sd[8] = {{940, 512, 512}, {646, 176, 567}, {525, 625, 176}, {450, 289, 231},
                          {335, 735, 793}, {260, 399, 848}, {139, 848, 457}, {64, 512, 512}};

// Raised-cosine step from 0 (t <= 0) to 1 (t >= 1); exact outside.
double Step(double t) {
    if (t <= 0.0) return 0.0;
    if (t >= 1.0) return 1.0;
    return 0.5 - 0.5 * std::cos(kPi * t);
}

// Piecewise-constant levels with soft transitions of `soft` pixels centred on
// the boundary in front of pixel `start`. Plateaus keep their exact value.
double Levels(const std::vector<std::pair<double, double>>& stops, double x, double soft) {
    double v = stops[0].second;
    for (size_t k = 1; k < stops.size(); ++k) {
        const double edge = stops[k].first - 0.5;
        v += (stops[k].second - stops[k - 1].second) * Step((x - edge) / soft + 0.5);
    }
    return v;
}

struct LineShape {
    std::function<double(double)> luma;    // at pixel x
    std::function<double(double)> cb, cr;  // at the pair's even pixel x
    bool softEdges = true;                 // about 8 pixels up from black at both ends
};

constexpr double kLumaSoft = 4.0;
constexpr double kChromaSoft = 8.0;
constexpr double kEdge = 8.0;

uint16_t Quantise(double v) { return uint16_t(std::min(1019.0, std::max(4.0, std::round(v)))); }

std::vector<uint8_t> Render(uint32_t width, const LineShape& shape) {
    std::vector<uint16_t> line(PatternWorkingSamples(width), 0);
    const double w = width;
    auto edge = [&](double x) {
        return shape.softEdges ? Step((x + 0.5) / kEdge) * Step((w - 0.5 - x) / kEdge) : 1.0;
    };
    for (uint32_t j = 0; j < width; ++j) {
        const double x = j;
        line[2 * j + 1] = Quantise(kBlackY + edge(x) * (shape.luma(x) - kBlackY));
    }
    for (uint32_t p = 0; 2 * p < width; ++p) {
        const double x = 2.0 * p;
        line[4 * p] = Quantise(kNeutral + edge(x) * (shape.cb(x) - kNeutral));
        line[4 * p + 2] = Quantise(kNeutral + edge(x) * (shape.cr(x) - kNeutral));
    }
    std::vector<uint8_t> packed(GetPatternRowBytes(kV210, width), 0);
    PackV210Line(line.data(), packed.data(), width);
    return packed;
}

std::function<double(double)> Constant(double v) {
    return [v](double) { return v; };
}

LineShape Bars(uint32_t width, const Bar* bars) {
    std::vector<std::pair<double, double>> y, cb, cr;
    for (int k = 0; k < 8; ++k) {
        const double start = double(k) * width / 8;
        y.emplace_back(start, bars[k].y);
        cb.emplace_back(start, bars[k].cb);
        cr.emplace_back(start, bars[k].cr);
    }
    LineShape s;
    s.luma = [y](double x) { return Levels(y, x, kLumaSoft); };
    s.cb = [cb](double x) { return Levels(cb, x, kChromaSoft); };
    s.cr = [cr](double x) { return Levels(cr, x, kChromaSoft); };
    return s;
}

// HD: black for the first 4 %, luma rising evenly to white, then held, with
// Cb and Cr rising from 64 to 960 across the line. SD: a luma ramp over the
// middle between black margins, neutral chroma.
LineShape Ramp(uint32_t width, bool hd) {
    const double w = width;
    LineShape s;
    if (hd) {
        const double a = 0.04 * w, b = 0.92 * w;
        s.luma = [a, b](double x) { return kBlackY + 876.0 * std::min(1.0, std::max(0.0, (x - a) / (b - a))); };
        s.cb = s.cr = [w](double x) { return 64.0 + 896.0 * x / (w - 2.0); };
    } else {
        const double a = 0.1 * w, b = 0.9 * w;
        s.luma = [a, b](double x) {
            if (x <= b) return kBlackY + 876.0 * std::max(0.0, (x - a) / (b - a));
            return kBlackY + 876.0 * (1.0 - Step((x - b) / kEdge));
        };
        s.cb = s.cr = Constant(kNeutral);
    }
    return s;
}

// Packets of sine bursts added to a base of bars: burst k fills
// [start, end) with the given period, tapered at both ends.
struct Packet {
    double start, end, period;
};

double Bursts(const std::vector<Packet>& packets, double amplitude, double x) {
    for (const Packet& p : packets) {
        if (x < p.start || x >= p.end) continue;
        const double taper = Step((x - p.start) / 3.0) * Step((p.end - x) / 3.0);
        return amplitude * taper * std::sin(2.0 * kPi * (x - p.start) / p.period);
    }
    return 0.0;
}

// HD: white and black bars, then seven full-swing packets separated by
// mid-grey; the periods are those of the 74.25 MHz sampling of both HD
// rasters. SD: a bar at 590, a black bar and five packets from 64 to about
// 585.
LineShape Multiburst(uint32_t width, bool hd) {
    const double w = width;
    std::vector<double> periods = hd ? std::vector<double>{74, 14, 7, 5, 4, 3, 2.5}
                                     : std::vector<double>{27, 13.5, 6.75, 4.5, 3.2};
    const double barEnd = hd ? 0.08 : 0.1;
    const double base = hd ? 502.0 : 324.0;
    const double amplitude = hd ? 438.0 : 260.0;
    const std::vector<std::pair<double, double>> stops = {
        {0.0, hd ? 940.0 : 590.0}, {barEnd * w, kBlackY}, {2 * barEnd * w, base}};
    std::vector<Packet> packets;
    const double slot = (1.0 - 2 * barEnd) * w / double(periods.size());
    const double margin = 0.125 * slot;
    for (size_t k = 0; k < periods.size(); ++k) {
        const double start = 2 * barEnd * w + double(k) * slot;
        packets.push_back({start + margin, start + slot - margin, periods[k]});
    }
    LineShape s;
    s.luma = [stops, packets, amplitude](double x) {
        return Levels(stops, x, kLumaSoft) + Bursts(packets, amplitude, x);
    };
    s.cb = s.cr = Constant(kNeutral);
    return s;
}

// The sweep's frequency in cycles a pixel rises linearly over the line.
constexpr double kSweepStart = 0.002, kSweepEnd = 0.4;

double SweepFrequency(double x, double w) { return kSweepStart + (kSweepEnd - kSweepStart) * x / w; }

LineShape SweepB(uint32_t width) {
    const double w = width;
    LineShape s;
    s.luma = [w](double x) {
        const double phase = 2.0 * kPi * (kSweepStart * x + (kSweepEnd - kSweepStart) * x * x / (2.0 * w));
        return 502.0 - 438.0 * std::cos(phase);
    };
    s.cb = s.cr = Constant(kNeutral);
    return s;
}

// Mid-grey with short bursts every tenth of the line, each at the sweep's
// frequency where it stands, so line A labels line B.
LineShape SweepA(uint32_t width) {
    const double w = width;
    LineShape s;
    s.luma = [w](double x) {
        constexpr double kHalf = 12.0;
        for (int k = 1; k < 10; ++k) {
            const double centre = k * w / 10.0;
            const double d = x - centre;
            if (std::fabs(d) >= kHalf) continue;
            const double window = 0.5 + 0.5 * std::cos(kPi * d / kHalf);
            return 502.0 + 438.0 * window * std::cos(2.0 * kPi * SweepFrequency(centre, w) * d);
        }
        return 502.0;
    };
    s.cb = s.cr = Constant(kNeutral);
    return s;
}

// The SDI check field carries exact words from the first sample to the last:
// no soft edges.
std::vector<uint8_t> CheckField(uint32_t width, uint16_t y, uint16_t chroma, bool firstLuma400) {
    std::vector<uint16_t> line(PatternWorkingSamples(width), 0);
    FillPatternLine(line.data(), y, chroma, chroma, width);
    if (firstLuma400) line[1] = 400;
    std::vector<uint8_t> packed(GetPatternRowBytes(kV210, width), 0);
    PackV210Line(line.data(), packed.data(), width);
    return packed;
}

// Mid-grey over the left half, then three blocks of width / 6 at luma 4, 64
// and 124.
LineShape Fifth(uint32_t width, double grey) {
    const double w = width;
    const std::vector<std::pair<double, double>> stops = {
        {0.0, grey}, {w / 2, 4.0}, {w / 2 + w / 6, 64.0}, {w / 2 + 2 * w / 6, 124.0}};
    LineShape s;
    s.luma = [stops](double x) { return Levels(stops, x, kLumaSoft); };
    s.cb = s.cr = Constant(kNeutral);
    return s;
}

LineShape Flat(double grey) {
    LineShape s;
    s.luma = Constant(grey);
    s.cb = s.cr = Constant(kNeutral);
    return s;
}

// One set of stored lines for one stored width and level family.
struct LineSet {
    std::vector<uint8_t> lines[kLineCount];
};

LineSet MakeLineSet(uint32_t width, bool hd, double grey) {
    LineSet set;
    set.lines[kBars100] = Render(width, Bars(width, hd ? kBars100Hd : kBars100Sd));
    set.lines[kBars75] = Render(width, Bars(width, hd ? kBars75Hd : kBars75Sd));
    set.lines[kRamp] = Render(width, Ramp(width, hd));
    set.lines[kBurst] = Render(width, Multiburst(width, hd));
    set.lines[kSweepA] = Render(width, SweepA(width));
    set.lines[kSweepB] = Render(width, SweepB(width));
    set.lines[kCheckE] = CheckField(width, 408, 768, false);
    set.lines[kCheckE1] = CheckField(width, 408, 768, true);
    set.lines[kCheckP] = CheckField(width, 272, 512, false);
    set.lines[kFlat] = Render(width, Flat(grey));
    set.lines[kFifth] = Render(width, Fifth(width, grey));
    return set;
}

struct SlotSpec {
    int32_t first, last;
    int line;
};

// Slots of the patterns whose lines change down the picture, for standards
// 0, 1, 2, 3 and 5 (standard 4 copies 0).
struct BandSpec {
    int pattern;
    int standard;
    SlotSpec slots[5];
};

const BandSpec kBands[] = {
    {4, 0, {{0, 181, kSweepA}, {182, 901, kSweepB}, {902, 1079, kSweepA}, {0, 0, kNone}, {0, 0, kNone}}},
    {4, 1, {{0, 120, kSweepA}, {121, 600, kSweepB}, {601, 719, kSweepA}, {0, 0, kNone}, {0, 0, kNone}}},
    {4, 2, {{0, 340, kSweepB}, {341, 485, kSweepA}, {0, 0, kNone}, {0, 0, kNone}, {0, 0, kNone}}},
    {4, 3, {{0, 403, kSweepB}, {404, 575, kSweepA}, {0, 0, kNone}, {0, 0, kNone}, {0, 0, kNone}}},
    {4, 5, {{0, 261, kSweepA}, {262, 1298, kSweepB}, {1299, 1555, kSweepA}, {0, 0, kNone}, {0, 0, kNone}}},
    {5, 0, {{0, 0, kCheckE1}, {1, 1, kCheckE}, {2, 2, kCheckE1}, {3, 542, kCheckE}, {543, 1079, kCheckP}}},
    {5, 1, {{0, 1, kCheckE1}, {2, 360, kCheckE}, {361, 719, kCheckP}, {0, 0, kNone}, {0, 0, kNone}}},
    {5, 2, {{0, 242, kCheckE}, {243, 485, kCheckP}, {0, 0, kNone}, {0, 0, kNone}, {0, 0, kNone}}},
    {5, 3, {{0, 287, kCheckE}, {288, 575, kCheckP}, {0, 0, kNone}, {0, 0, kNone}, {0, 0, kNone}}},
    {5, 5, {{0, 0, kCheckE1}, {1, 1, kCheckE}, {2, 2, kCheckE1}, {3, 781, kCheckE}, {782, 1555, kCheckP}}},
    {7, 0, {{0, 215, kBars100}, {216, 431, kBars75}, {432, 647, kRamp}, {648, 863, kBurst}, {864, 1079, kFifth}}},
    {7, 1, {{0, 143, kBars100}, {144, 287, kBars75}, {288, 431, kRamp}, {432, 575, kBurst}, {576, 719, kFifth}}},
    {7, 2, {{0, 97, kBars100}, {98, 195, kBars75}, {196, 293, kRamp}, {294, 389, kBurst}, {390, 485, kFifth}}},
    {7, 3, {{0, 115, kBars100}, {116, 231, kBars75}, {232, 347, kRamp}, {348, 463, kBurst}, {464, 575, kFifth}}},
    {7, 5,
     {{0, 310, kBars100}, {311, 621, kBars75}, {622, 932, kRamp}, {933, 1243, kBurst}, {1244, 1555, kFifth}}},
};

const char* const kNames[kStoredPatternCount] = {"100% ColorBars", "75% ColorBars", "Ramp",       "Multiburst",
                                                 "Linesweep",      "Check Field",   "Flat Field", "Multi Pattern"};

// The patterns that fill the whole picture with one line.
const int kWholeLine[kStoredPatternCount] = {kBars100, kBars75, kRamp, kBurst, kNone, kNone, kFlat, kNone};

const int32_t kStandardLines[kRasterStandardCount] = {1080, 720, 486, 576, 1080, 1556};

struct Store {
    // Line sets: 1920 HD, 1280 HD, 720 for 486 lines, 720 for 576 lines.
    LineSet sets[4];
    QOVStoredPattern records[kStoredPatternCount];

    Store() {
        sets[0] = MakeLineSet(1920, true, 502);
        sets[1] = MakeLineSet(1280, true, 502);
        sets[2] = MakeLineSet(720, false, 511);
        sets[3] = MakeLineSet(720, false, 502);
        static const int kSetOfStandard[kRasterStandardCount] = {0, 1, 2, 3, 0, 0};

        for (int pattern = 0; pattern < kStoredPatternCount; ++pattern) {
            QOVStoredPattern& rec = records[pattern];
            rec.name = kNames[pattern];
            for (auto& standard : rec.slots) {
                for (auto& slot : standard) slot = {0, 0, nullptr};
            }
            for (int standard = 0; standard < kRasterStandardCount; ++standard) {
                const LineSet& set = sets[kSetOfStandard[standard]];
                const int bandStandard = standard == 4 ? 0 : standard;
                if (kWholeLine[pattern] != kNone) {
                    rec.slots[standard][0] = {0, kStandardLines[standard] - 1,
                                              set.lines[kWholeLine[pattern]].data()};
                    continue;
                }
                for (const BandSpec& band : kBands) {
                    if (band.pattern != pattern || band.standard != bandStandard) continue;
                    int n = 0;
                    for (const SlotSpec& s : band.slots) {
                        if (s.line == kNone) continue;
                        rec.slots[standard][n++] = {s.first, s.last, set.lines[s.line].data()};
                    }
                }
            }
        }
    }
};

}  // namespace

const QOVStoredPattern* StoredPatterns() {
    static const Store store;
    return store.records;
}

uint32_t StoredLineWidth(int standard) {
    switch (standard) {
    case 1:
        return 1280;
    case 2:
    case 3:
        return 720;
    default:
        return 1920;
    }
}

}  // namespace testpattern
