// Controller setups: the vocabulary, the lookups by id and by message, normalising and the
// default setup.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "controlpanel/Setup.h"

namespace {

using namespace panel;

struct VocabSetup {
    ControllerSetup s = EmptySetup();
    VocabSetup() { ApplyControlVocabulary(&s); }
    ControlEntry* Id(int32_t id) { return FindControlById(&s, id); }
    void Learn(int32_t id, int32_t status, int32_t data1, int32_t data2 = 0) {
        ControlEntry* c = Id(id);
        ASSERT_NE(c, nullptr) << id;
        c->midiStatus = status;
        c->midiData1 = data1;
        c->midiData2 = data2;
    }
    int32_t Match(int32_t status, int32_t data1, int32_t data2) {
        const ShortMessage m = NormalizeMidiMessage(status, data1, data2);
        const ControlEntry* c = FindControlByMessage(&s, m.status, m.data1, m.data2);
        return c ? c->controlId : 0;
    }
};

TEST(PanelVocabulary, IdsKeysAndNamesFollowTheTable) {
    VocabSetup v;
    struct Row {
        int32_t id;
        int32_t slot;  // -1: a fixed control
        const char* key;
        const char* display;
    } rows[] = {
        {1, -1, "Taster 1", "Taster 1"},
        {16, -1, "Taster 16", "Play/Stop"},
        {25, -1, "Fader 9", "Master Volume left"},
        {32, -1, "Fader 16", "Pitch Faktor"},
        {251, 1, "PLAY", "Play"},
        {226, 6, "TRACKGROUP_1", "undefined"},
        {185, 16, "SHUTTLEWHEEL_REW", "Scrubwheel REW"},
        {37, 26, "Mute_5", "Mute 5"},
        {38, 27, "MUTE_6", "Mute 6"},
        {271, 78, "FUNKTION_1", "Marker 1"},  // also slot 60's id: the last slot wins
        {376, 146, "HWC_SNAPSHOT", "undefined"},
    };
    for (const Row& r : rows) {
        const ControlEntry* c = v.Id(r.id);
        ASSERT_NE(c, nullptr) << r.id;
        if (r.slot >= 0) {
            EXPECT_EQ(c, &v.s.controlTable[r.slot]) << r.id;
        }
        EXPECT_STREQ(c->keyName, r.key);
        EXPECT_STREQ(c->displayName, r.display);
    }
    EXPECT_STREQ(v.s.controlTable[60].keyName, "HWC_ASSIG_INSTR");
    EXPECT_EQ(v.s.controlTable[0].controlId, 0);
    EXPECT_EQ(v.s.controlTable[147].controlId, 0);
    for (int32_t id : {0, -1, 500, kMaxControlId}) EXPECT_EQ(v.Id(id), nullptr) << id;
    // Every key is distinct, so a setup file's keys name one control each.
    for (int32_t a = 1; a <= kVocabularySlots; ++a) {
        for (int32_t b = a + 1; b <= kVocabularySlots; ++b) {
            ASSERT_STRNE(v.s.controlTable[a].keyName, v.s.controlTable[b].keyName) << a << " " << b;
        }
    }
}

// The one-pass index used by the setup files answers as the lookup does, including duplicate
// ids (the last slot), fixed-control ids in the table and ids out of range.
TEST(PanelVocabulary, IdIndexAnswersAsTheLookup) {
    VocabSetup v;
    v.s.controlTable[200].controlId = v.s.controlTable[10].controlId;
    v.s.controlTable[201].controlId = 5;
    v.s.controlTable[202].controlId = kMaxControlId;
    v.s.controlTable[203].controlId = kMaxControlId + 1;
    v.s.controlTable[204].controlId = -3;
    int32_t unused = kMaxControlId;
    while (FindControlById(&v.s, unused)) --unused;
    v.s.controlTable[0].controlId = unused;
    const ControlIdIndex index = IndexControlsById(&v.s);
    for (int32_t id = 1; id <= kMaxControlId; ++id) {
        EXPECT_EQ(index.byId[id], FindControlById(&v.s, id)) << id;
    }
    EXPECT_EQ(index.byId[v.s.controlTable[10].controlId], &v.s.controlTable[200]);
    EXPECT_EQ(index.byId[unused], nullptr) << "slot 0 is never searched";
}

TEST(PanelVocabulary, NormalisingTable) {
    struct Case {
        int32_t in[3], out[3];
    } cases[] = {
        {{0x83, 60, 64}, {0x93, 60, 0}},    // note off is note on with 0
        {{0x90, 60, 1}, {0x90, 60, 127}},
        {{0x90, 60, 0}, {0x90, 60, 0}},
        {{0xA2, 5, 9}, {0xA2, 5, 9}},
        {{0xB0, 7, 100}, {0xB0, 7, 100}},
        {{0xC5, 12, 0}, {0xC5, 5, 12}},     // the channel into data1
        {{0xDF, 99, 0}, {0xDF, 15, 99}},
        {{0xE1, 33, 64}, {0xE1, 0, 64}},    // no LSB
        {{0xF0, 1, 2}, {0xF0, 1, 2}},
        {{0x40, 1, 2}, {0x40, 1, 2}},
    };
    for (const Case& c : cases) {
        const ShortMessage m = NormalizeMidiMessage(c.in[0], c.in[1], c.in[2]);
        EXPECT_EQ(m.status, c.out[0]) << std::hex << c.in[0];
        EXPECT_EQ(m.data1, c.out[1]) << std::hex << c.in[0];
        EXPECT_EQ(m.data2, c.out[2]) << std::hex << c.in[0];
    }
}

TEST(PanelVocabulary, MessageLookupTakesTheFirstMatchInSearchOrder) {
    VocabSetup v;
    v.Learn(3, 0x90, 60);           // button 3 on note 60
    v.Learn(20, 0xE2, 0);           // fader 4 on channel 3's pitch bend
    v.Learn(251, 0xB0, 20);         // PLAY and STOP on one message: PLAY's slot is lower
    v.Learn(252, 0xB0, 20);
    v.Learn(97, 0xE5, 0);           // a pot on pitch bend
    v.Learn(184, 0xB0, 60, 0);      // both jog directions on one controller
    v.Learn(185, 0xB0, 60, 0);
    struct Case {
        int32_t status, data1, data2, id;
    } cases[] = {
        {0x80, 60, 10, 3},          // note off finds the note-on button
        {0x90, 60, 100, 3},
        {0x90, 61, 100, 0},
        {0xE2, 11, 99, 20},         // any bend value on its channel
        {0xE3, 11, 99, 0},
        {0xB0, 20, 127, 251},
        {0xE5, 1, 2, 97},
        {0xB0, 60, 64, 184},        // FWD's slot comes first
        {0xB0, 60, 63, 184},
        {0xB0, 60, 65, 185},
        {0, 0, 0, 0},               // nothing learned is never a match
    };
    for (const Case& c : cases)
        EXPECT_EQ(v.Match(c.status, c.data1, c.data2), c.id) << std::hex << c.status << " " << std::dec << c.data1 << " " << c.data2;
}

TEST(PanelVocabulary, JogWheelDirectionValues) {
    struct Case {
        int32_t id, learned, incoming;
        bool matches;
    } cases[] = {
        {184, 0, 64, true}, {184, 0, 65, false}, {185, 0, 64, true}, {185, 0, 63, false},
        {185, 1, 64, true}, {185, 63, 65, false}, {184, 64, 0, true}, {184, 64, 127, true},
        {184, 65, 64, true}, {184, 127, 63, false},
    };
    for (const Case& c : cases) {
        VocabSetup v;
        v.Learn(c.id, 0xB1, 16, c.learned);
        EXPECT_EQ(v.Match(0xB1, 16, c.incoming) == c.id, c.matches) << c.id << " " << c.learned << " " << c.incoming;
    }
}

TEST(PanelVocabulary, ClearingAndTheDefaultSetupKeepWhatTheyMust) {
    VocabSetup v;
    v.s.controlTable[0].midiStatus = 0x90;
    v.s.switchMessages[2] = ControlEntry{0xB0, 99, 0, 0, -1, 0, {}, 0, nullptr, nullptr};
    v.Learn(5, 0x90, 5, 3);
    v.Learn(251, 0xB0, 1, 2);
    ControlEntry* sx = v.Id(33);
    sx->sysExLength = 3;
    sx->sysExBytes[0] = 0xF0;
    ClearLearnedValues(&v.s);
    EXPECT_EQ(v.Id(5)->midiStatus, 0);
    EXPECT_EQ(v.Id(251)->midiData2, 0);
    EXPECT_EQ(v.s.controlTable[0].midiStatus, 0x90);
    EXPECT_EQ(v.s.switchMessages[2].midiData1, 99);
    EXPECT_EQ(sx->sysExLength, 3);
    EXPECT_EQ(sx->sysExBytes[0], 0xF0);

    v.s.setupNumber = 3;
    const ControllerSetup d = MakeDefaultSetup(v.s);
    EXPECT_STREQ(d.setupName, "Peavey PC 1600x");
    EXPECT_EQ(d.setupNumber, 3);
    EXPECT_EQ(d.switchMessages[2].midiStatus, 0xB0);
    EXPECT_EQ(d.switchMessages[2].midiData1, 99);
    EXPECT_EQ(d.learned[15].midiStatus, 0x90);
    EXPECT_EQ(d.learned[15].midiData1, 16);
    EXPECT_EQ(d.learned[16].midiStatus, 0xB0);
    EXPECT_EQ(d.learned[16].midiData1, 1);
    EXPECT_EQ(d.learned[0].controlId, 0) << "no vocabulary";
    EXPECT_EQ(d.controlTable[1].controlId, 0);
    // Without vocabulary only the fixed controls are found.
    EXPECT_NE(FindControlById(&d, 32), nullptr);
    EXPECT_EQ(FindControlById(&d, 251), nullptr);
}

TEST(PanelVocabulary, SysExPatternsLearnTheirValuePosition) {
    ControlEntry pattern{};
    const uint8_t base[5] = {0xF0, 0x43, 0x10, 0x20, 0xF7};
    pattern.sysExLength = 5;
    pattern.sysExValuePos = -1;
    std::memcpy(pattern.sysExBytes, base, 5);
    ControlEntry msg = pattern;
    EXPECT_EQ(MatchSysExPattern(msg, &pattern), -1) << "identical: position still unknown";
    EXPECT_EQ(pattern.sysExValuePos, -1);
    msg.sysExBytes[3] = 0x33;
    EXPECT_EQ(MatchSysExPattern(msg, &pattern), 0x33);
    EXPECT_EQ(pattern.sysExValuePos, 3);
    msg.sysExBytes[2] = 0x11;
    EXPECT_EQ(MatchSysExPattern(msg, &pattern), -1) << "two bytes differ";
    msg.sysExLength = 0;
    EXPECT_EQ(MatchSysExPattern(msg, &pattern), -1);
}

TEST(PanelSetups, TheSetupInForceIsReplacedWhole) {
    ControllerSetup a = EmptySetup();
    SetSetupName(&a, std::string(400, 'x').c_str());
    EXPECT_EQ(std::strlen(a.setupName), size_t(kSetupNameLength - 1));
    a.learned[0].midiStatus = 0x91;
    {
        SetupReader held;  // an input-thread match in progress keeps its record
        const ControllerSetup* before = &*held;
        SetCurrentSetup(a);
        EXPECT_EQ(held->learned[0].midiStatus, before->learned[0].midiStatus);
        EXPECT_NE(&CurrentSetup(), before);
    }
    SetCurrentSetup(a);
    SetupReader now;
    EXPECT_EQ(now->learned[0].midiStatus, 0x91);
    EXPECT_EQ(std::strlen(now->setupName), size_t(kSetupNameLength - 1));
}

// Records are used again once no reader holds them: a held one keeps its values through any
// number of replaces, and each replace after it ends gives exactly the setup set.
TEST(PanelSetups, AHeldSetupOutlivesReplacesAndRecordsAreNotShared) {
    auto setupOf = [](int32_t n) {
        ControllerSetup s = EmptySetup();
        s.learned[0].midiStatus = n;
        s.controlTable[249].midiData1 = n;
        SetSetupName(&s, std::to_string(n).c_str());
        return s;
    };
    SetCurrentSetup(setupOf(1));
    SetCurrentSetup(setupOf(2));  // a record retired while nothing was held
    {
        SetupReader held;
        for (int32_t n = 3; n < 8; ++n) {
            SetCurrentSetup(setupOf(n));
            EXPECT_EQ(held->learned[0].midiStatus, 2) << n;
            EXPECT_EQ(held->controlTable[249].midiData1, 2) << n;
            EXPECT_STREQ(held->setupName, "2") << n;
            EXPECT_NE(&CurrentSetup(), &*held);
        }
    }
    const ControllerSetup* previous = nullptr;
    for (int32_t n = 8; n < 12; ++n) {
        SetCurrentSetup(setupOf(n));
        SetupReader now;
        EXPECT_EQ(now->learned[0].midiStatus, n);
        EXPECT_EQ(now->controlTable[249].midiData1, n);
        EXPECT_STREQ(now->setupName, std::to_string(n).c_str());
        EXPECT_NE(&*now, previous) << "the record in force is never the one it replaced";
        previous = &*now;
    }
}

// Loads while a reader holds the setup in force, alternating with loads while none does, in
// every pattern of up to six: each held record keeps its values until its reader ends, and
// the record in force is always the one just set and never one a reader holds.
TEST(PanelSetups, LoadsWhileAReaderHoldsTheSetupKeepEveryHeldRecord) {
    auto setupOf = [](int32_t n) {
        ControllerSetup s = EmptySetup();
        s.learned[1].midiStatus = n;
        s.controlTable[7].midiData2 = n & 0x7F;
        SetSetupName(&s, ("n" + std::to_string(n)).c_str());
        return s;
    };
    int32_t n = 100;
    for (uint32_t pattern = 0; pattern < 64; ++pattern) {
        std::vector<std::unique_ptr<SetupReader>> held;
        std::vector<int32_t> heldValue;
        for (int step = 0; step < 6; ++step) {
            if (pattern >> step & 1) {  // a reader comes and stays to the pattern's end
                held.push_back(std::make_unique<SetupReader>());
                heldValue.push_back((*held.back())->learned[1].midiStatus);
            }
            SetCurrentSetup(setupOf(++n));
            const ControllerSetup& now = CurrentSetup();
            EXPECT_EQ(now.learned[1].midiStatus, n) << pattern;
            EXPECT_EQ(now.controlTable[7].midiData2, n & 0x7F) << pattern;
            EXPECT_STREQ(now.setupName, ("n" + std::to_string(n)).c_str()) << pattern;
            for (size_t r = 0; r < held.size(); ++r) {
                EXPECT_NE(&**held[r], &now) << pattern;
                EXPECT_EQ((*held[r])->learned[1].midiStatus, heldValue[r]) << pattern << " reader " << r;
            }
        }
    }
}

}  // namespace
