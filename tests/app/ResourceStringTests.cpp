// User texts by number: the fallback rules and one buffer per thread class.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "core/ResourceStrings.h"
#include "core/services/SettingsService.h"
#include "resources/StringTable.h"
#include "support/Services.h"

namespace {

// Loads user texts by number through LoadResString and compares both their characters and their
// addresses. The fixture puts this adapter over FindResourceString into the settings service's
// LoadResString slot, so a test can swap the lookup or set it to null. Loaded text sits in a
// buffer picked by the calling thread's id, so a pointer shows new text after the next load into
// that buffer, and the order of loads matters.
const char* Builtin(int32_t id) { return FindResourceString(uint32_t(id)); }

class ResourceStringTest : public ::testing::Test {
protected:
    void SetUp() override { svc::settings::Patch().LoadResString = Builtin; }
    void TearDown() override {
        kortest::ResetServices();
        // Both ids are globals set from threads that have ended by now; left in place, one could
        // match a later thread and send its text to the wrong buffer.
        PlaybackThreadId = CacheThreadId = 0;
    }
};

TEST_F(ResourceStringTest, TableHoldsTheProgramsTexts) {
    EXPECT_STREQ(FindResourceString(21266), "No range marked!");
    EXPECT_STREQ(FindResourceString(21268), "No Clip !\nPlease select a range and press 'c'.");
    EXPECT_STREQ(FindResourceString(400), "Your log in as user \"%s\" failed !");
    EXPECT_STREQ(FindResourceString(283), "Action was aborted by the user !");
    EXPECT_EQ(FindResourceString(2), nullptr);
    for (size_t i = 1; i < ResourceStringCount(); ++i) EXPECT_LT(ResourceStringIdAt(i - 1), ResourceStringIdAt(i));
}

TEST_F(ResourceStringTest, MissingNumbersGiveTheFallbackOrAnEmptyText) {
    static const char fallback[] = "mine";
    EXPECT_STREQ(LoadResString(0), "");
    // Pointers are compared here, so the caller's fallback must come back itself and not as a copy
    // in the buffer.
    EXPECT_EQ(LoadResString(0, fallback), fallback);
    EXPECT_EQ(LoadResString(7, fallback), fallback) << "a number not in the table behaves like 0";
    EXPECT_STREQ(LoadResString(7), "");
    svc::settings::Patch().LoadResString = nullptr;
    EXPECT_EQ(LoadResString(21266, fallback), fallback);
}

TEST_F(ResourceStringTest, MainThreadReusesItsBufferAndLongTextsAreCut) {
    const char* a = LoadResString(21266);
    const char* b = LoadResString(21269);
    // Both loads give the same address, so a already shows the second text.
    EXPECT_EQ(a, b);
    EXPECT_STREQ(a, "Clip is empty!");
    // The lambda captures nothing, so the text must be static for it to reach it.
    static std::string longText(5000, 'z');
    svc::settings::Patch().LoadResString = [](int32_t) { return longText.c_str(); };
    EXPECT_EQ(std::strlen(LoadResString(5)), size_t(kResStringBufferSize - 1));
}

TEST_F(ResourceStringTest, PlaybackAndCacheThreadsKeepTheirOwnBuffers) {
    const char* main = LoadResString(21266);
    const char* fromPlayback = nullptr;
    const char* fromCache = nullptr;
    const char* fromOther = nullptr;
    std::thread playback([&] {
        PlaybackThreadId = plat::CurrentThreadId();
        fromPlayback = LoadResString(21269);
    });
    playback.join();
    std::thread cache([&] {
        CacheThreadId = plat::CurrentThreadId();
        fromCache = LoadResString(21240);
    });
    cache.join();
    EXPECT_STREQ(main, "No range marked!") << "the main thread's text survives";
    EXPECT_STREQ(fromPlayback, "Clip is empty!");
    EXPECT_STREQ(fromCache, "Could not open new project");
    EXPECT_NE(fromPlayback, main);
    EXPECT_NE(fromCache, main);
    EXPECT_NE(fromCache, fromPlayback);
    // This load overwrites the text behind main, so the check of its characters has to come before
    // it.
    std::thread other([&] { fromOther = LoadResString(21268); });
    other.join();
    EXPECT_EQ(fromOther, main) << "other threads share the common buffer";
}

TEST_F(ResourceStringTest, AReplacedTableWins) {
    svc::settings::Patch().LoadResString = [](int32_t id) -> const char* {
        return id == 21266 ? "Kein Bereich markiert!" : Builtin(id);
    };
    EXPECT_STREQ(LoadResString(21266), "Kein Bereich markiert!");
    EXPECT_STREQ(LoadResString(21269), "Clip is empty!");
}

TEST_F(ResourceStringTest, RefusalsAreQuietWithoutServices) {
    EXPECT_EQ(ShowNoRangeMarked(), 0);
    EXPECT_EQ(CheckNot8BitProjekt(nullptr), 0);
}

}  // namespace
