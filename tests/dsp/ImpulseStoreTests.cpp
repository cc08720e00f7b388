// The impulse file store: ids filling gaps, refused duplicates, the reuse rule of Acquire,
// pending entries without data, spectra written beside the project and read back by
// channel, listed files taken only while unchanged, clones sharing their files (which a
// clone's release never deletes), and the "spnl" records checked before they are taken.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AudioEffects/EffChain.h"
#include "DSP/room/ImpulseStore.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "support/TestPaths.h"

namespace {

class ImpulseStore : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = kortest::MakeTempFolder("korimpulse");
        pi_.pi_Kind = kProjektVip;
        std::snprintf(pi_.pi_Folder, sizeof pi_.pi_Folder, "%s", folder_.c_str());
        std::snprintf(pi_.pi_Name, sizeof pi_.pi_Name, "%s", "song.VIP");
    }
    // Stores local to a test body are already destroyed when this runs, so the folder goes last,
    // with whatever files they left.
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string folder_;
    ProjektInfo pi_{};
};

// An effect of a type that names a store entry.
class ImpulseUser : public CAudioEffect {
public:
    // The id parameter ranges from -1 to 100000 and starts at -1, which names no entry, so an
    // effect counts for nothing until a test sets its id.
    explicit ImpulseUser(int32_t type) : CAudioEffect(0, kAttrRender), m_Type(type) {
        AddParameter(kImpulseIdParam, "convrt_ident", -1, 100000, -1, 0);
    }
    int32_t GetTypeId() override { return m_Type; }
private:
    int32_t m_Type;
};

ImpulseFileEntry WithId(int32_t id) {
    ImpulseFileEntry e;
    e.id = id;
    return e;
}

TEST_F(ImpulseStore, IdsFillTheGapsAndDuplicatesAreRefused) {
    CImpulseFileStore s(&pi_);
    // Ids 0, 1 and 3 leave a hole at 2, so the first NewEntry below takes 2; with no hole left,
    // the next one goes past the highest id to 4.
    for (int32_t id : {0, 1, 3}) ASSERT_TRUE(s.Insert(WithId(id)));
    EXPECT_EQ(s.NewEntry(), 2);
    EXPECT_EQ(s.NewEntry(), 4);
    EXPECT_FALSE(s.Insert(WithId(1))) << "id 1 is taken";
    // Entries come out in ascending id order although 2 and 4 were added after 3, and the refused
    // duplicate left no second 1.
    std::vector<int32_t> ids;
    for (const ImpulseFileEntry& e : s.Entries()) ids.push_back(e.id);
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(s.Find(-1), nullptr);
    EXPECT_EQ(s.Find(7), nullptr);
}

// Acquire reads and writes the id through its pointer: -1 asks for a new entry, and an id already
// held is either kept or replaced by another.
TEST_F(ImpulseStore, AcquireReusesASoleUsersEntryAndMovesASharedOrKeptOne) {
    CImpulseFileStore s(&pi_);
    int32_t mine = -1;
    ASSERT_TRUE(s.Acquire(&mine));
    EXPECT_EQ(mine, 0) << "a new entry";
    int32_t again = mine;
    ASSERT_TRUE(s.Acquire(&again));
    EXPECT_EQ(again, mine) << "the only user keeps its entry";

    ASSERT_TRUE(s.AddRef(mine));  // a second effect uses it
    // AddRef brought the count to 2, so Acquire may not reuse the entry: it gives back one use (2
    // to 1) and starts another entry with a count of 1.
    int32_t moving = mine;
    ASSERT_TRUE(s.Acquire(&moving));
    EXPECT_NE(moving, mine);
    EXPECT_EQ(s.Find(mine)->refCount, 1) << "the other user stays";
    EXPECT_EQ(s.Find(moving)->refCount, 1);

    ASSERT_TRUE(s.SetKeepFlag(moving, true));
    // This entry has a single user, so Acquire would hand it back as above; the keep flag alone
    // forces the move.
    int32_t kept = moving;
    ASSERT_TRUE(s.Acquire(&kept));
    EXPECT_NE(kept, moving) << "a kept entry is left as the dialog shows it";
    EXPECT_TRUE(s.Find(moving)->keep);
    EXPECT_FALSE(s.SetKeepFlag(99, true));
}

TEST_F(ImpulseStore, SpectraAreWrittenBesideTheProjectAndReadBackByChannel) {
    CImpulseFileStore s(&pi_);
    int32_t id = -1;
    ASSERT_TRUE(s.Acquire(&id));
    EXPECT_FALSE(s.HasData(id, 1)) << "pending";
    std::vector<float> a(1000), b(1000);
    // The second channel holds negative halves and the first whole numbers from 0 up, so no value
    // occurs in both and a mixed-up channel can't pass.
    for (size_t i = 0; i < a.size(); ++i) a[i] = float(i), b[i] = -float(i) - 0.5f;
    ASSERT_TRUE(s.WriteSpectra(id, a.data(), b.data(), 1000));
    const ImpulseFileEntry* e = s.Find(id);
    EXPECT_EQ(std::string(e->tempPath), folder_ + "song_I00_000.TMP");
    EXPECT_EQ(e->writtenChannels, 2);
    EXPECT_EQ(e->shareCount, 1);
    EXPECT_TRUE(s.HasData(id, 1000));
    // The length is counted per channel: the two channels make 2000 values, yet 1001 is already
    // too many.
    EXPECT_FALSE(s.HasData(id, 1001));

    // Filled with 7, which the second channel never holds, so an element left unread would show.
    std::vector<float> back(1000, 7.0f);
    EXPECT_EQ(s.ReadSpectrum(id, back.data(), 1000, 0, 1000, 2), 1000);
    EXPECT_EQ(back, b);
    // Only 10 values fit between 990 and 1000. The offset applies to source and destination alike,
    // so back[995] receives value 995 of channel 1.
    EXPECT_EQ(s.ReadSpectrum(id, back.data(), 1000, 990, 100, 1), 10) << "never past the destination";
    EXPECT_EQ(back[995], 995.0f);
    // Channels count from 1, and a channel that wasn't written gives 0 values, as does a null
    // destination.
    EXPECT_EQ(s.ReadSpectrum(id, back.data(), 1000, 0, 10, 3), 0);
    EXPECT_EQ(s.ReadSpectrum(id, nullptr, 1000, 0, 10, 1), 0);

    // A new impulse for the same sole user: pending again, no data until written.
    ASSERT_TRUE(s.Acquire(&id));
    EXPECT_FALSE(s.HasData(id, 1)) << "the older file does not count while pending";
}

TEST_F(ImpulseStore, ClonesShareFilesThatOnlyTheLastOwnerDeletes) {
    auto* s = new CImpulseFileStore(&pi_);
    int32_t id = -1;
    ASSERT_TRUE(s->Acquire(&id));
    const float x[4] = {1, 2, 3, 4};
    ASSERT_TRUE(s->WriteSpectra(id, x, nullptr, 4));
    // Copied as a string because the entry, and the path in it, don't outlive the Clear calls
    // below.
    const std::string file = s->Find(id)->tempPath;
    CImpulseFileStore* copy = s->Clone(false);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Find(id)->shareCount, 2);
    // The share count stands at 2 here, so clearing the clone, even with true, only gives up its
    // share.
    copy->Clear(true);
    EXPECT_TRUE(std::filesystem::exists(file)) << "a shared file stays";
    delete copy;
    s->Clear(true);
    EXPECT_FALSE(std::filesystem::exists(file)) << "the writer's last copy deletes it";
    delete s;
}

TEST_F(ImpulseStore, ListedFilesAreTakenOnlyWhileUnchangedAndRecordsAreChecked) {
    const std::string listed = folder_ + "room.spectra";
    {
        std::ofstream f(listed, std::ios::binary);
        const float v[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        f.write(reinterpret_cast<const char*>(v), sizeof v);
    }
    // Taken after the inner scope has closed the file, so later writes can't alter the time.
    const uint32_t stamp = CImpulseFileStore::GetFileTime(listed.c_str());
    // Builds one record: a 4-byte tag, a 4-byte size, then the payload with the path at 0,
    // channels at 260, id at 264, uses at 268 and file time at 272.
    auto record = [&](const std::string& path, int32_t channels, int32_t id, int32_t uses, uint32_t time) {
        std::vector<uint8_t> r(8 + kSpneBytes, 0);
        std::memcpy(r.data(), "spne", 4);
        const uint32_t size = kSpneBytes;
        std::memcpy(r.data() + 4, &size, 4);
        // The zeroed buffer ends a short path; a 300-character one fills the whole field and
        // leaves no terminating zero.
        std::memcpy(r.data() + 8, path.data(), std::min(path.size(), size_t(kImpulsePathBytes)));
        std::memcpy(r.data() + 8 + 260, &channels, 4);
        std::memcpy(r.data() + 8 + 264, &id, 4);
        std::memcpy(r.data() + 8 + 268, &uses, 4);
        std::memcpy(r.data() + 8 + 272, &time, 4);
        return r;
    };
    std::vector<uint8_t> cut = record(listed, 2, 5, 1, stamp);
    // The header still states the full payload size, but 100 bytes end inside the path field.
    cut.resize(100);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t taken;
    };
    const Case cases[] = {
        {"unchanged", record(listed, 2, 5, 1, stamp), 1},
        {"changed since", record(listed, 2, 5, 1, stamp + 1), 0},
        {"unused", record(listed, 2, 5, 0, stamp), 0},
        {"missing", record(folder_ + "gone.spectra", 2, 5, 1, stamp), 0},
        {"three channels", record(listed, 3, 5, 1, stamp), 0},
        {"path without its end", record(std::string(300, 'a'), 2, 5, 1, stamp), 0},
        {"cut short", cut, 0},
    };
    // The order matters: the first case leaves one entry behind, so a count of 0 in the second
    // proves that reading empties the store.
    for (const Case& c : cases) {
        EXPECT_EQ(ReadImpulseFileList(&pi_, c.bytes.data(), int32_t(c.bytes.size())), c.taken) << c.name;
        CImpulseFileStore* s = ProjectImpulseStore(&pi_, false);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->Count(), c.taken) << c.name << ": the store was emptied first";
        if (c.taken) {
            EXPECT_TRUE(s->HasData(5, 4));
            float two[4] = {};
            // Eight floats in two channels make four each, so channel 2 starts at the fifth value,
            // 5.
            EXPECT_EQ(s->ReadSpectrum(5, two, 4, 0, 4, 2), 4);
            EXPECT_EQ(two[0], 5.0f);
        }
    }
    FreeProjectImpulseStore(&pi_);
    EXPECT_TRUE(std::filesystem::exists(listed)) << "a listed file is never deleted";
    // With false the lookup doesn't make a store, so null shows that the project's store is gone.
    EXPECT_EQ(ProjectImpulseStore(&pi_, false), nullptr);
}

// An object's slots count their room simulation's and valve amplifier's entries: a split adds
// a user, a delete takes one away; an id the store lacks changes nothing.
TEST_F(ImpulseStore, ObjectSlotsCountTheirEntries) {
    CImpulseFileStore* s = ProjectImpulseStore(&pi_, true);
    ASSERT_NE(s, nullptr);
    const int32_t room = s->NewEntry(), amp = s->NewEntry();
    auto* chain = new CAudioEffChain();
    auto* r = new ImpulseUser(240);
    auto* a = new ImpulseUser(241);
    r->SetParameterValue(kImpulseIdParam, float(room), false, true);
    a->SetParameterValue(kImpulseIdParam, float(amp), false, true);
    ASSERT_EQ(chain->AppendEffect(r), 0);
    ASSERT_EQ(chain->AppendEffect(a), 0);
    void* slots[1] = {chain};
    PlayListEntry o{};
    o.ple_Effects = slots;
    o.ple_EffectCount = 1;
    // Returns 1 although two entries gain a user, so the result is no count of entries.
    EXPECT_EQ(AddRefChainImpulses(&pi_, &o), 1);
    EXPECT_EQ(s->Find(room)->refCount, 1);
    EXPECT_EQ(s->Find(amp)->refCount, 1);
    EXPECT_EQ(ReleaseChainImpulses(&pi_, &o), 1);
    // The counts are already 0 here, yet the call still returns 1 because the ids are found.
    EXPECT_EQ(ReleaseChainImpulses(&pi_, &o), 1);
    EXPECT_EQ(s->Find(room)->refCount, 0) << "never below 0";
    // Neither id names an entry: 77 was never made, and -1 is the parameter's own default.
    r->SetParameterValue(kImpulseIdParam, 77.0f, false, true);
    a->SetParameterValue(kImpulseIdParam, -1.0f, false, true);
    EXPECT_EQ(AddRefChainImpulses(&pi_, &o), 0);
    chain->Release();
    FreeProjectImpulseStore(&pi_);
}

}  // namespace
