// The multiband and advanced dynamics presets read at once and written at once answer and
// write as the readers and writers of one key at a time did (kept here as the reference): the
// same values to the bit, the same answers and the same bytes on disk, over files with keys
// damaged, missing, repeated and in other cases and orders.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "EditTestEnv.h"
#include "edit/AdvancedDynamicsPresets.h"
#include "edit/MultibandPresets.h"
#include "edit/PresetIni.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"

using edittest::Folder;

namespace {

// ---- the reference: one key at a time ----
namespace ref {

using Key = presetini::NumberedKey;

// Works on *w in place: its old contents are saved, it is reset to the defaults, then each key is
// looked up on its own in [MultiDynamics]. A null path or missing file returns false with the
// plain defaults in *w, so the caller's earlier values are lost in that case too.
bool ReadMultiband(const char* path, MultibandWorking* w, MultibandPresetForm form, int32_t* version) {
    // Must be taken before the reset below, because a band's type and, in the advanced form,
    // PrevLen fall back to what the caller passed in and not to the defaults.
    const MultibandWorking before = *w;
    *w = DefaultMultibandPreset();
    // Set ahead of the early return, so a caller that asked for the version gets 0 when there is
    // no file.
    if (version) *version = 0;
    if (!path || !plat::FileExists(path)) return false;
    const plat::IniHold hold(path);
    const PresetIni ini{path, "MultiDynamics"};
    // The advanced form does not look at the key and reports version 0, even when the file holds
    // one.
    const int32_t v = form == MultibandPresetForm::kAdvanced ? 0 : ini.Whole("Version", 0, INT32_MIN, INT32_MAX);
    if (version) *version = v;
    for (int32_t n = 1; n <= 4; ++n) {
        DynamicsRecord& b = w->bands[n - 1];
        // Fetched as a double and checked before the cast, so 99999999999 never reaches int32_t,
        // where the conversion would be undefined. 2.5 becomes 2, while 8, 7.5 or a NaN fails the
        // test and keeps the band's earlier type.
        const double type = ini.Number(Key("Type", n).text, 1);
        b.type = type >= 1 && type <= 7 ? int32_t(type) : before.bands[n - 1].type;
        b.thresholdDb = ini.Real(Key("Threshold", n).text, -6.0, -60.0, 0.0);
        b.ratio = ini.Real(Key("Ratio", n).text, 1.0, 0.1, 100.0);
        b.attackMs = ini.Real(Key("Attack", n).text, 1.0, 0.1, 10000.0);
        b.releaseMs = ini.Real(Key("Release", n).text, 1.0, 0.1, 10000.0);
        // The field is a float, but the key is read as a whole number from -100 to 0. The effect
        // form writes it as a real, so a fractional gate is not expected to survive a write and a
        // read.
        b.gateDb = float(ini.Whole(Key("Gate", n).text, -100, -100, 0));
        b.outputGainDb = ini.Real(Key("Volband", n).text, 0.0, -20.0, 20.0);
    }
    OldMultibandSettings& s = w->settings;
    s.Band = ini.Whole("Band", 1, 1, 4);
    s.Freq_1 = ini.Whole("Freq_1", 500, 1, 48000);
    s.Freq_2 = ini.Whole("Freq_2", 2000, 1, 48000);
    s.Freq_3 = ini.Whole("Freq_3", 5000, 1, 48000);
    s.Filtertype = ini.Whole("Filtertype", 2, 1, 4);
    s.Quality = ini.Whole("Quality", 2, 1, 4);
    s.MuteFlag = ini.Whole("MuteFlag", 0, 0, 1);
    w->MuteChannel = ini.Whole("MuteChannel", 1, 1, 2);
    w->scalex = ini.Whole("scalex", 2, 1, 2);
    w->scaley = ini.Whole("scaley", 1, 1, 2);
    s.Vol = ini.Real("Vol", 0.0, -20.0, 20.0);
    w->LinkFlag = ini.Whole("LinkFlag", 1, 0, 1);
    switch (form) {
    case MultibandPresetForm::kOffline:
        s.DisPrev = ini.Whole("DisPrev", 1, 0, 1);
        s.PrevLen = ini.Whole("PrevLen", 20000, 0, 20000);
        break;
    case MultibandPresetForm::kEffect:
        // The version decides whether the keys count at all. WriteMultiband stamps 7000 on this
        // form and 602 on the offline one, so an offline preset opened here gets DisPrev 0 and
        // PrevLen 12000 whatever its keys say.
        s.DisPrev = v > 6999 ? ini.Whole("DisPrev", 0, 0, 1) : 0;
        s.PrevLen = v > 6999 ? ini.Whole("PrevLen", 12000, 0, 12000) : 12000;
        break;
    case MultibandPresetForm::kAdvanced:
        s.DisPrev = ini.Whole("DisPrev", 1, 0, 1);
        // WriteMultiband leaves PrevLen out for this form, so the value the caller came with is
        // carried over.
        s.PrevLen = before.settings.PrevLen;
        break;
    }
    return true;
}

// Puts the keys one by one in a fixed order. That order is part of the expected result, since a
// file written from nothing shows it in its bytes. The &= does not short-circuit, so one failed
// put still lets the later ones run and only turns the answer false.
bool WriteMultiband(const char* path, const MultibandWorking& w, MultibandPresetForm form) {
    plat::IniHoldWrites(path, true);
    const PresetIni ini{path, "MultiDynamics"};
    const bool offline = form == MultibandPresetForm::kOffline;
    bool ok = true;
    if (form != MultibandPresetForm::kAdvanced) ok = ini.keys.WriteString("Version", offline ? "602" : "7000");
    for (int32_t n = 1; n <= 4; ++n) {
        const DynamicsRecord& b = w.bands[n - 1];
        ok &= ini.PutInt(Key("Type", n).text, b.type);
        ok &= ini.PutReal(Key("Threshold", n).text, b.thresholdDb);
        ok &= ini.PutReal(Key("Ratio", n).text, b.ratio);
        ok &= ini.PutReal(Key("Attack", n).text, b.attackMs);
        ok &= ini.PutReal(Key("Release", n).text, b.releaseMs);
        // The cast cuts toward zero: a gate of -12.75 goes out as -12 in the offline form, while
        // the other two forms write the real value.
        ok &= offline ? ini.PutInt(Key("Gate", n).text, long(b.gateDb)) : ini.PutReal(Key("Gate", n).text, b.gateDb);
        ok &= ini.PutReal(Key("Volband", n).text, b.outputGainDb);
    }
    const OldMultibandSettings& s = w.settings;
    ok &= ini.PutInt("Band", s.Band);
    ok &= ini.PutInt("Freq_1", s.Freq_1);
    ok &= ini.PutInt("Freq_2", s.Freq_2);
    ok &= ini.PutInt("Freq_3", s.Freq_3);
    ok &= ini.PutInt("Filtertype", s.Filtertype);
    ok &= ini.PutInt("Quality", s.Quality);
    ok &= ini.PutInt("MuteFlag", s.MuteFlag);
    ok &= ini.PutInt("MuteChannel", w.MuteChannel);
    ok &= ini.PutInt("scalex", w.scalex);
    ok &= ini.PutInt("scaley", w.scaley);
    ok &= ini.PutReal("Vol", s.Vol);
    ok &= ini.PutInt("LinkFlag", w.LinkFlag);
    ok &= ini.PutInt("DisPrev", s.DisPrev);
    if (form != MultibandPresetForm::kAdvanced) ok &= ini.PutInt("PrevLen", s.PrevLen);
    // The closing call stands left of && so that it runs even when a put has failed; otherwise the
    // hold begun at the top would stay open.
    return plat::IniHoldWrites(path, false) && ok;
}

// Resets *p, then lets time_mode choose between two layouts: the old form has a few keys and fixed
// values for the rest, the newer one reads them all. Unlike the multiband reader it keeps nothing
// of what the caller passed in.
bool ReadAdvanced(const char* path, AdvancedDynamicsPreset* p) {
    *p = AdvancedDynamicsPreset{};
    if (!path || !plat::FileExists(path)) return false;
    const plat::IniHold hold(path);
    const PresetIni ini{path, "Dynamics"};
    p->version = ini.Whole("Version", 0, INT32_MIN, INT32_MAX);
    const double type = ini.Number("Type", 1);
    // An out-of-range type becomes 0 here; there is no earlier value to fall back on.
    p->type = type >= 1 && type <= 7 ? int32_t(type) : 0;
    // Decided before the other keys because the fallback for Release (100 or 50) and the whole
    // block below depend on it. A value of -0 counts as old form as well, since -0.0 == 0.0.
    p->oldForm = ini.Number("time_mode", 0) == 0.0;
    // The key names and the fields cross over: "Threshold" fills center, and "Gate" further down
    // fills threshold. WriteAdvanced uses the same pairing, so both have to change together.
    p->center = ini.Real("Threshold", -6.0, -60.0, 0.0);
    p->ratio = ini.Real("Ratio", 1.0, 0.1, 10.0);
    p->attack = ini.Real("Attack", 20.0, 0.1, 10000.0);
    p->release = ini.Real("Release", p->oldForm ? 100.0 : 50.0, 0.1, 10000.0);
    p->threshold = ini.Real("Gate", -100.0, -100.0, 0.0);
    // In the old form the file's limit_thres, comp_gain, expan and soft keys are ignored even if
    // they are present, and these constants are used.
    if (p->oldForm) {
        p->comp_mode = 1, p->expan_thres = 0, p->expan_ratio = 1, p->limit_thres = 0, p->time_mode = 3;
        p->soft = 1, p->comp_gain = 0;
    } else {
        p->limit_thres = ini.Real("limit_thres", 0.0, -80.0, 0.0);
        p->comp_gain = ini.Real("comp_gain", 0.0, -20.0, 20.0);
        p->expan_thres = ini.Real("expan_thres", 0.0, -60.0, 0.0);
        p->expan_ratio = ini.Real("expan_ratio", 1.0, 0.1, 10.0);
        p->time_mode = ini.Whole("time_mode", 1, 1, 6);
        p->comp_mode = ini.Whole("comp_mode", 3, 1, 3);
        p->soft = ini.Real("soft", 1.0, 1.0, 20.0);
    }
    // With version 6999 the result is 12000 and the key is not read; from 7000 on the key is used
    // within 0 to 12000.
    p->prevLen = p->version > 6999 ? ini.Whole("PrevLen", 12000, 0, 12000) : 12000;
    return true;
}

// Stamps 7000 whatever p.version says and does not store oldForm. A preset read in the old form
// has time_mode 3, so once written back it reads as the newer form.
bool WriteAdvanced(const char* path, const AdvancedDynamicsPreset& p) {
    plat::IniHoldWrites(path, true);
    const PresetIni ini{path, "Dynamics"};
    bool ok = ini.PutInt("Version", 7000);
    ok &= ini.PutInt("Type", p.type);
    ok &= ini.PutReal("Threshold", p.center);
    ok &= ini.PutReal("Ratio", p.ratio);
    ok &= ini.PutReal("Attack", p.attack);
    ok &= ini.PutReal("Release", p.release);
    ok &= ini.PutReal("Gate", p.threshold);
    ok &= ini.PutReal("limit_thres", p.limit_thres);
    ok &= ini.PutReal("comp_gain", p.comp_gain);
    ok &= ini.PutReal("expan_thres", p.expan_thres);
    ok &= ini.PutReal("expan_ratio", p.expan_ratio);
    ok &= ini.PutInt("time_mode", p.time_mode);
    ok &= ini.PutInt("comp_mode", p.comp_mode);
    ok &= ini.PutReal("soft", p.soft);
    ok &= ini.PutInt("PrevLen", p.prevLen);
    return plat::IniHoldWrites(path, false) && ok;
}

}  // namespace ref

// The values a reader fills, floats by their bits (%a).
std::string Digest(const MultibandWorking& w) {
    std::string s;
    char t[64];
    // %a prints the exact binary value, so floats that differ in the last bit give different text
    // and 0 differs from -0. As text a NaN also matches a NaN, which comparing with == would
    // refuse.
    const auto f = [&](float x) { std::snprintf(t, sizeof t, "%a,", double(x)), s += t; };
    const auto i = [&](int64_t x) { s += std::to_string(x) + ','; };
    for (const DynamicsRecord& b : w.bands) {
        i(b.type), f(b.thresholdDb), f(b.ratio), f(b.attackMs), f(b.releaseMs), f(b.gateDb), f(b.outputGainDb);
        s += '|';
    }
    const OldMultibandSettings& o = w.settings;
    i(o.Band), i(o.Freq_1), i(o.Freq_2), i(o.Freq_3), i(o.Filtertype), i(o.Quality), i(o.MuteFlag), f(o.Vol);
    i(o.DisPrev), i(o.PrevLen), i(w.MuteChannel), i(w.scalex), i(w.scaley), i(w.LinkFlag);
    return s;
}
std::string Digest(const AdvancedDynamicsPreset& p) {
    char t[512];
    // Room to spare: ten floats of at most 16 characters, six integers of at most 11 and 15 blanks
    // make 241, so snprintf cannot cut off a difference at the end.
    std::snprintf(t, sizeof t, "%d %d %a %a %a %a %a %a %a %a %a %d %d %a %d %d", p.version, p.type, double(p.center),
                  double(p.ratio), double(p.attack), double(p.release), double(p.threshold), double(p.limit_thres),
                  double(p.comp_gain), double(p.expan_thres), double(p.expan_ratio), p.time_mode, p.comp_mode,
                  double(p.soft), p.prevLen, int(p.oldForm));
    return t;
}

// A missing file gives a marker instead of empty text, so it cannot pass for a file of zero bytes.
// Binary mode keeps the line endings in the comparison.
std::string Bytes(const std::string& f) {
    std::ifstream in(f, std::ios::binary);
    if (!in) return "<none>";
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A file of the section's keys (and a few others), values valid, damaged or missing, some
// keys twice, in other cases or with blanks, sections repeated or under another name.
std::string RandomFile(std::mt19937& rng, const char* section, const std::vector<std::string>& keys) {
    // Many of these sit on or just past a limit the readers use: 6999 and 7000 for the version, 7
    // and 8 for the type, 20001 and -101 for PrevLen and Gate, 0.05 and 100.5 for a ratio.
    static const char* const kValues[] = {"-6", "3.25", "-18.500000", "7000", "602", "6999", "0", "-0", "1e400", "-1e400",
                                          "nan", "inf", "0x10", " 12", "+4", "abc", "", "2.5e1", "-", ".5", "5.", "1,5",
                                          "99999999999", "-99999999999", "1", "7", "8", "2", "4", "12000", "20001", "-101",
                                          "0.05", "100.5", "123456789012345678901234567890123456789012345678901234567890123456789"};
    std::string text;
    const bool crlf = rng() % 5 == 0;
    const auto line = [&](const std::string& l) { text += l + (crlf ? "\r\n" : "\n"); };
    // A key that stands before any section header.
    if (rng() % 3 == 0) line("Lead=1");
    const int32_t sections = 1 + int32_t(rng() % 3);
    for (int32_t n = 0; n < sections; ++n) {
        line(rng() % 5 == 0 ? "[Other]" : rng() % 4 == 0 ? std::string("[ ") + section + " ]" : std::string("[") + section + "]");
        for (size_t k = 0; k < keys.size(); ++k) {
            if (rng() % 4 == 0) continue;
            // One time in five a key from anywhere in the list takes this place, which makes
            // repeats and breaks the usual order.
            std::string key = rng() % 5 == 0 ? keys[rng() % keys.size()] : keys[k];
            // Flipping bit 0x20 changes the case of an ASCII letter, so "Version" becomes
            // "version" and "soft" becomes "Soft". It relies on the keys starting with a letter.
            if (rng() % 11 == 0) key[0] = char(key[0] ^ 0x20);
            if (rng() % 13 == 0) key = " " + key + " ";
            const std::string value = rng() % 7 == 0 ? std::to_string(int32_t(rng() % 40000) - 20000) + "." + std::to_string(rng() % 1000)
                                                     : kValues[rng() % std::size(kValues)];
            line(key + "=" + value);
        }
        if (rng() % 6 == 0) line("");
    }
    // Leaves the last line without its newline; in a CRLF file a lone carriage return remains at
    // the end.
    if (rng() % 4 == 0 && !text.empty()) text.pop_back();
    return text;
}

// The temporary stream is closed at the end of the statement, so the text is on disk before a
// reader opens the file.
void PutText(const std::string& f, const std::string& text) { std::ofstream(f, std::ios::binary) << text; }

// Each round puts one random text into two files: the reference works on "old", the presets' own
// code on "new". Reads are compared in all three forms before a write changes the files.
TEST(PresetReference, MultibandReadsAndWritesAsOneKeyAtATime) {
    Folder folder;
    std::vector<std::string> keys = {"Version"};
    for (int32_t n = 1; n <= 4; ++n)
        for (const char* k : {"Type", "Threshold", "Ratio", "Attack", "Release", "Gate", "Volband"}) keys.push_back(k + std::to_string(n));
    for (const char* k : {"Band", "Freq_1", "Freq_2", "Freq_3", "Filtertype", "Quality", "MuteFlag", "MuteChannel", "scalex",
                          "scaley", "Vol", "LinkFlag", "DisPrev", "PrevLen"})
        keys.push_back(k);
    // A fixed seed, so a failing round can be run again with the same files.
    std::mt19937 rng(84);
    const MultibandPresetForm forms[] = {MultibandPresetForm::kOffline, MultibandPresetForm::kEffect, MultibandPresetForm::kAdvanced};
    for (int32_t round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        // Names of their own each round: no file of the same size and time is taken for one read before.
        const std::string a = folder.path + "/old" + std::to_string(round) + ".mdy";
        const std::string b = folder.path + "/new" + std::to_string(round) + ".mdy";
        const std::string text = RandomFile(rng, "MultiDynamics", keys);
        PutText(a, text);
        PutText(b, text);
        for (const MultibandPresetForm form : forms) {
            // The working settings a read starts from: a band's mode and the look-ahead stay.
            MultibandWorking wa = DefaultMultibandPreset(), wb;
            // Values set apart on purpose: a reader that failed to carry over the caller's band
            // type or PrevLen would show up in the digest.
            wa.bands[2].type = 5, wa.settings.PrevLen = 777;
            wb = wa;
            int32_t va = -1, vb = -1;
            ASSERT_EQ(ReadMultibandPreset(b.c_str(), &wb, form, &vb), ref::ReadMultiband(a.c_str(), &wa, form, &va));
            ASSERT_EQ(Digest(wb), Digest(wa));
            ASSERT_EQ(vb, va);
        }
        MultibandWorking w = DefaultMultibandPreset();
        ref::ReadMultiband(a.c_str(), &w, MultibandPresetForm::kOffline, nullptr);
        // The offline read above left whole gates. -12.75 brings in a fraction, which the forms
        // write differently, and Vol gets a value from -20.00 to 19.99.
        if (rng() % 2) w.bands[rng() % 4].gateDb = -12.75f, w.settings.Vol = float(rng() % 4000) / 100.0f - 20.0f;
        const MultibandPresetForm form = forms[rng() % 3];
        // In the other rounds the writers update the damaged text in place, so repeated keys and
        // foreign sections must come out alike too.
        if (rng() % 4 == 0) std::remove(a.c_str()), std::remove(b.c_str());  // written from nothing
        ASSERT_EQ(WriteMultibandPreset(b.c_str(), w, form), ref::WriteMultiband(a.c_str(), w, form));
        ASSERT_EQ(Bytes(b), Bytes(a));
    }
}

TEST(PresetReference, AdvancedDynamicsReadsAndWritesAsOneKeyAtATime) {
    Folder folder;
    const std::vector<std::string> keys = {"Version", "Type", "Threshold", "Ratio", "Attack", "Release", "Gate", "limit_thres",
                                           "comp_gain", "expan_thres", "expan_ratio", "time_mode", "comp_mode", "soft", "PrevLen"};
    std::mt19937 rng(85);
    for (int32_t round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        const std::string a = folder.path + "/old" + std::to_string(round) + ".dy2";
        const std::string b = folder.path + "/new" + std::to_string(round) + ".dy2";
        const std::string text = RandomFile(rng, "Dynamics", keys);
        PutText(a, text);
        PutText(b, text);
        AdvancedDynamicsPreset pa, pb;
        ASSERT_EQ(ReadAdvancedDynamicsPreset(b.c_str(), &pb), ref::ReadAdvanced(a.c_str(), &pa));
        ASSERT_EQ(Digest(pb), Digest(pa));
        // soft runs from 0 to 19.99 and so also below the reader's lower bound of 1; the reference
        // writer puts it down unchecked.
        if (rng() % 2) pa.soft = float(rng() % 2000) / 100.0f, pa.time_mode = int32_t(rng() % 6) + 1;
        if (rng() % 4 == 0) std::remove(a.c_str()), std::remove(b.c_str());
        ASSERT_EQ(WriteAdvancedDynamicsPreset(b.c_str(), pa), ref::WriteAdvanced(a.c_str(), pa));
        ASSERT_EQ(Bytes(b), Bytes(a));
    }
    // Missing files: false and the defaults alike.
    const std::string a = folder.path + "/none.dy2";
    AdvancedDynamicsPreset pa, pb;
    // Both start from 6, so a reader that returned false without resetting the preset would differ
    // from the reference.
    pa.type = pb.type = 6;
    EXPECT_EQ(ReadAdvancedDynamicsPreset(a.c_str(), &pb), ref::ReadAdvanced(a.c_str(), &pa));
    EXPECT_EQ(Digest(pb), Digest(pa));
}

}  // namespace
