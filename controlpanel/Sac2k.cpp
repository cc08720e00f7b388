/*
 * Drives the surface by MIDI: LEDs, rings and faders go out as control changes through Cc and the
 * gated sender, mode switches and display text as long messages. SacLedNumber turns control ids
 * into the surface's own numbers for LEDs and rings alike. The greeting is a small state machine
 * kept in gGreetingStep: StartSacGreeting sends the first step, RunSacGreeting one more per call,
 * and FinishGreeting the rest. Neither the two SacObjects nor the step is locked, so calls belong
 * on one thread.
 */
#include "controlpanel/Sac2k.h"

#include <cstdio>
#include <vector>

#include "controlpanel/SurfacePorts.h"

namespace panel {

namespace {

constexpr uint32_t kSacStatus = 0xBF;  // control change on channel 16

// The status sits in the lowest byte: Cc(23, 90) sends 0x5A17BF. The masks keep both data bytes
// below 0x80, so a larger argument wraps.
bool Cc(int32_t controller, int32_t value) {
    return SendGatedShortMessage(kSacStatus | (uint32_t(controller & 0x7F) << 8) | (uint32_t(value & 0x7F) << 16));
}

bool SendMode(uint8_t last) {
    const uint8_t message[] = {0xF0, 0x00, 0x01, 0x36, 0x2A, 0x0F, 0x44, 0x00, 0x00, 0x00, last, 0xF7};
    return SendLongMessage(message, sizeof message);
}

SacObject gDevice, gFeedbackObject;

// -1: no greeting; 0-35: the next step of the LED chase (0-17 on, 18-35 off); 36: the rest.
int32_t gGreetingStep = -1;
constexpr int32_t kChaseSteps = 36;

// Controller 1 lights the LED named by the value, controller 0 puts it out: step 20 puts out LED
// 2.
void ChaseStep(int32_t step) { Cc(step < 18 ? 1 : 0, step % 18); }

void FinishGreeting() {
    // 23 to 31 are SacLedNumber's answers for ids 17 to 24 and 174.
    for (int32_t c = 23; c <= 31; ++c) Cc(c, 90);
    SendSacText(0, 1, 0, "Track1    Track2    Track3    Track4    ");
    SendSacText(1, 1, 0, "Track5    Track6    Track7    Track8    ");
    SendSacText(2, 1, 0, "Varox ControlPanel 5 V1.1 for SAC-2k");
    SendSacText(2, 2, 0, "   Low      LowMid    HiMid      High   ");
    for (int32_t i = 0; i < 12; ++i) {
        gDevice.rings[i] = 16;
        Cc(83 + i, 16);
    }
    Cc(67, 0);
    for (int32_t i = 0; i < 8; ++i) Cc(68, 0);
    SacLedOn(230);
}

}  // namespace

SacObject& SacDevice() { return gDevice; }
SacObject& SacFeedback() { return gFeedbackObject; }

void ResetSacObjects() {
    gDevice = SacObject{};
    gFeedbackObject = SacObject{};
    gGreetingStep = -1;
}

int32_t SacLedNumber(int32_t id) {
    if (id >= 17 && id <= 24) return id + 6;
    if (id >= 33 && id <= 40) return id - 32;
    if (id >= 65 && id <= 72) return id - 56;
    if (id >= 97 && id <= 108) return id - 14;
    switch (id) {
    case 174: return 31;
    case 177: return 17;
    case 182: return 48;
    case 230: return 19;
    case 231: return 20;
    case 232: return 22;
    case 233: return 24;
    case 234: return 26;
    case 236: return 21;
    case 237: return 23;
    case 238: return 25;
    case 239: return 27;
    default: return 0;
    }
}

void SacLedOn(int32_t id) {
    if (id >= 49 && id <= 56) return;  // the solo keys have no LED of their own
    Cc(1, SacLedNumber(id));
}

// Ids without a mapping here go out as their own number, cut to seven bits by Cc; SacLedOn sends 0
// for ids it does not know.
void SacLedOff(int32_t id) {
    if (id >= 49 && id <= 56) return;
    int32_t led = id;
    if (id >= 33 && id <= 40) led = id - 32;
    else if (id >= 65 && id <= 72) led = id - 56;
    else if (id == 176) led = 0;
    else if (id == 177 || id == 182 || (id >= 230 && id <= 234) || (id >= 236 && id <= 239)) led = SacLedNumber(id);
    Cc(0, led);
}

// All nine mode LEDs go off first, so at most one is lit; another modeId is stored but lights
// none.
void SetModeLeds(SacObject& object, int32_t modeId) {
    object.modeId = modeId;
    for (int32_t id : {230, 236, 231, 237, 232, 238, 233, 239, 234}) SacLedOff(id);
    if ((modeId >= 230 && modeId <= 234) || (modeId >= 236 && modeId <= 239)) SacLedOn(modeId);
}

void SetSacRing(SacObject& object, int32_t id, int32_t value) {
    Cc(SacLedNumber(id), value);
    if (id >= 97 && id <= 108) object.rings[id - 97] = value;
}

void SendSacText(int32_t row, int32_t half, int32_t column, const std::string& text) {
    // Bytes 6 and 7 are not the panel's to say: they stay 0.
    std::vector<uint8_t> m = {0xF0, 0x00, 0x00, 0x66, 0x14, 0x12, 0x00, 0x00, uint8_t(row & 0x7F),
                              uint8_t((half == 1 ? column : column + 64) & 0x7F)};
    // Data bytes inside a SysEx message must stay below 0x80.
    for (char c : text) m.push_back(uint8_t(c) & 0x7F);
    m.push_back(0xF7);
    SendLongMessage(m.data(), uint32_t(m.size()));
}

// The padding shrinks as the number grows, so a shorter name overwrites a longer one: 7 gives 5 +
// 1 + 4 characters, 12 gives 5 + 2 + 3.
std::string SacTrackNameText(int32_t number) {
    char cell[32];
    if (number < 10) std::snprintf(cell, sizeof cell, "Track%d    ", number);
    else if (number < 100) std::snprintf(cell, sizeof cell, "Track%d   ", number);
    else if (number < 1000) std::snprintf(cell, sizeof cell, "Track%d  ", number);
    else std::snprintf(cell, sizeof cell, "   ---    ");
    return cell;
}

void ShowTrackName(int32_t cellId, int32_t number) {
    // Only the eight cells have a place on the display.
    if (cellId < 202 || cellId > 209) return;
    // Cell 207 lands in row 1 at column (207 - 206) * 10 = 10.
    const int32_t row = cellId <= 205 ? 0 : 1;
    SendSacText(row, 1, (cellId - (row == 0 ? 202 : 206)) * 10, SacTrackNameText(number));
}

bool SetSacActiveMode() { return SendMode(0x20); }
bool SetSacSlaveMode() { return SendMode(0x42); }

void StartSacGreeting() {
    for (int32_t n = 0; n <= 66; ++n) Cc(0, n);
    ChaseStep(0);
    // Step 0 has just been sent, so the first tick goes on with step 1.
    gGreetingStep = 1;
}

bool SacGreetingRunning() { return gGreetingStep >= 0; }

void RunSacGreeting() {
    if (gGreetingStep < 0) return;
    if (gGreetingStep < kChaseSteps) {
        ChaseStep(gGreetingStep++);
        return;
    }
    // Cleared first, so the closing messages go out once and SacGreetingRunning is already false
    // meanwhile.
    gGreetingStep = -1;
    FinishGreeting();
}

void SendSacStripSelect() {
    Cc(67, 0);
    for (int32_t n = 1; n <= 8; ++n) Cc(68, n);
}

}  // namespace panel
