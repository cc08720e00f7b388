/*
 * Assembles sample records by hand and takes them apart again. NewRecord allocates and registers a
 * record, a file sample then gets its extension and open file, and AddBlocks covers the data with
 * blocks. FreeSample gives everything back with the sizes and memory types used to allocate it.
 * The page cache is shared, so pages are detached from a sample before its record goes. FileData
 * and PokeFileData open the file a second time and must first deal with the buffer of the sample's
 * own handle.
 */
#include "SampleFixture.h"

#include <algorithm>
#include <cstring>

#include "core/GlobalInfo.h"
#include "core/Memory.h"
#include "core/PageCache.h"
#include "core/PlayListEntry.h"
#include "platform/base/File.h"
#include "platform/base/Mmio.h"

namespace kortest {

namespace {

constexpr MemType kSampleType = 8;
constexpr MemType kExtensionType = 9;
constexpr MemType kBlockMemoryType = 11;

// Entries are detached in place and stay in the list, so the walk can go on. Clearing the flags
// drops any mark of unwritten data, so nothing is written back for a sample that is about to
// vanish.
void DropPagesOf(SampleInfo* si) {
    if (!Global) return;
    for (ListNode* n = ListFirst(&Global->sb_PageList); n; n = ListNext(n)) {
        auto* pe = FromNode<PageEntry>(n);
        if (pe->pe_SI != si) continue;
        pe->pe_SI = nullptr;
        pe->pe_Flags = 0;
    }
}

// Blocks of at most 65536 bytes over the sample's data, in order.
void AddBlocks(SampleInfo* si, bool ram) {
    // For 40000 values of 2 bytes this gives 80000 bytes and two blocks, of 65536 and 14464 bytes.
    // They cover values 0 to 32768 and 32768 to 40000, each end exclusive. A sample of size 0 gets
    // no block.
    const int64_t bytes = si->si_Size * si->si_SampleBytes;
    for (int64_t at = 0; at < bytes; at += kBlockBytes) {
        BlockEntry* be = CreateBlockEntry();
        std::memset(be, 0, sizeof *be);
        be->be_Bytes = int32_t(std::min<int64_t>(kBlockBytes, bytes - at));
        be->be_Start = int32_t(at / si->si_SampleBytes);
        be->be_End = be->be_Start + be->be_Bytes / si->si_SampleBytes;
        // Counted in bytes from the start of the data; the header length is not added here.
        be->be_PhysStart = at;
        be->be_PhysEnd = at + be->be_Bytes;
        if (ram) {
            be->be_Flags = kBeRam;
            be->be_Memory = static_cast<uint8_t*>(MyGlobalAlloc(be->be_Bytes, kBlockMemoryType));
            std::memset(be->be_Memory, 0, size_t(be->be_Bytes));
        }
        ListPushBack(&si->si_BlockList, AsNode(be), &si->si_Blocks);
    }
}

} // namespace

SampleFixture::SampleFixture() {
    UsePrivateConfigFolder();
    if (!Global) CreateGlobalInfo();
    // Global is not freed with a fixture, so pages of an earlier test may still be cached.
    FreeAllPages();
    Global->sb_MaxPages = 8;
    folder = MakeTempFolder("korsample");
}

// FreeSample removes its entry from samples_, which ends the loop. Going from the back frees an
// attached overview before the sample it belongs to.
SampleFixture::~SampleFixture() {
    while (!samples_.empty()) FreeSample(samples_.back());
    FreeAllPages();
}

SampleInfo* SampleFixture::NewRecord(int32_t bits, int32_t channels, int64_t values, uint32_t format) {
    auto* si = static_cast<SampleInfo*>(MyGlobalAlloc(int32_t(sizeof(SampleInfo)), kSampleType));
    // The list heads must be set up before AddBlocks appends, since no constructor runs on this
    // memory.
    ListInit(&si->si_BlockList, &si->si_Blocks);
    ListInit(&si->si_VPList, &si->si_VPointers);
    ListInit(&si->si_PlayList, &si->si_Objects);
    SetSampleFormat(si, bits, BytesOfBits(bits));
    si->si_Size = values;
    si->si_Format = format | (channels == 2 ? kSfStereo : kSfMono);
    si->si_Channels = channels;
    si->si_Rate = 44100;
    si->si_Flags = kTfDefault;
    samples_.push_back(si);
    return si;
}

SampleInfo* SampleFixture::MakeRamSample(int32_t bits, int32_t channels, int64_t values) {
    SampleInfo* si = NewRecord(bits, channels, values, kSfRam);
    AddBlocks(si, true);
    return si;
}

SampleInfo* SampleFixture::MakeFileSample(int32_t bits, int32_t channels, int64_t values, int64_t dataOffset,
                                          const std::vector<uint8_t>* fileData) {
    SampleInfo* si = NewRecord(bits, channels, values, kSfFile);
    auto* ext = static_cast<SIExtension*>(MyGlobalAlloc(int32_t(sizeof(SIExtension)), kExtensionType));
    si->si_Extension = ext;
    // No separator is put in between, so folder has to end with one. The counter keeps the names
    // of one fixture apart.
    std::snprintf(ext->sie_Path, sizeof ext->sie_Path, "%ssample%d.raw", folder.c_str(), ++fileCounter_);
    ext->sie_DataOffset = dataOffset;

    const size_t dataBytes = size_t(values * si->si_SampleBytes);
    std::vector<uint8_t> content(size_t(dataOffset), 0xEE);
    if (fileData) {
        content.insert(content.end(), fileData->begin(), fileData->end());
    }
    // Pads or cuts to the exact length: offset 44, 50 given bytes and 100 values of 2 bytes make
    // 244 bytes, the last 150 of them silence.
    content.resize(size_t(dataOffset) + dataBytes, bits <= 8 ? 0x80 : 0x00);
    plat::RawFile f;
    f.Open(ext->sie_Path, plat::RawFile::kWrite, true, true);
    f.Write(content.data(), int64_t(content.size()));
    f.Close();
    ext->FilePointer = plat::MmioOpen(ext->sie_Path, plat::kMmioReadWrite);
    AddBlocks(si, false);
    return si;
}

SampleInfo* SampleFixture::AttachRamOverview(SampleInfo* si) {
    // The division drops the rest, so 1000 values give 7. The overview is registered like any
    // other sample and freed on its own.
    SampleInfo* sub = MakeRamSample(si->si_Bits, si->si_Channels, si->si_Size / 128);
    sub->si_PeakLevel = 1;
    si->si_SubSample = sub;
    return sub;
}

void SampleFixture::FreeSample(SampleInfo* si) {
    auto it = std::find(samples_.begin(), samples_.end(), si);
    // A pointer that is not registered, or was already freed, is ignored.
    if (it == samples_.end()) return;
    samples_.erase(it);
    for (SampleInfo* other : samples_)
        if (other->si_SubSample == si) other->si_SubSample = nullptr;
    DropPagesOf(si);
    while (ListNode* n = ListTakeFirst(&si->si_BlockList, &si->si_Blocks)) {
        auto* be = FromNode<BlockEntry>(n);
        if (be->be_Flags & kBeRam) MyGlobalFree(be->be_Memory, be->be_Bytes, kBlockMemoryType);
        FreeBlockEntry(be);
    }
    if (SIExtension* ext = si->si_Extension) {
        plat::MmioClose(ext->FilePointer);
        plat::DeleteFile(ext->sie_Path);
        MyGlobalFree(ext, int32_t(sizeof(SIExtension)), kExtensionType);
    }
    MyGlobalFree(si, int32_t(sizeof(SampleInfo)), kSampleType);
}

std::vector<uint8_t> SampleFixture::FileData(SampleInfo* si) {
    SIExtension* ext = si->si_Extension;
    plat::MmioFlush(ext->FilePointer);
    plat::RawFile f;
    f.Open(ext->sie_Path, plat::RawFile::kRead);
    const int64_t size = f.Size() - ext->sie_DataOffset;
    // A file shorter than its header gives an empty result instead of a negative size.
    std::vector<uint8_t> data(size_t(std::max<int64_t>(0, size)));
    f.Seek(ext->sie_DataOffset, 0);
    f.Read(data.data(), int64_t(data.size()));
    return data;
}

void SampleFixture::PokeFileData(SampleInfo* si, int64_t position, const void* data, size_t bytes) {
    SIExtension* ext = si->si_Extension;
    // Done before the write, so that old buffered bytes cannot land on top of the new ones, and
    // again afterwards, so that the next read comes from the file.
    plat::MmioDiscardBuffer(ext->FilePointer);
    plat::RawFile f;
    f.Open(ext->sie_Path, plat::RawFile::kReadWrite);
    f.Seek(ext->sie_DataOffset + position, 0);
    f.Write(data, int64_t(bytes));
    f.Close();
    plat::MmioDiscardBuffer(ext->FilePointer);
}

void SampleFixture::ReopenFile(SampleInfo* si, bool readOnly) {
    SIExtension* ext = si->si_Extension;
    plat::MmioClose(ext->FilePointer);
    ext->FilePointer = plat::MmioOpen(ext->sie_Path, readOnly ? plat::kMmioRead : plat::kMmioReadWrite);
    // The new handle stands at the start of the file, and the remembered position has to match it.
    ext->sie_FilePos = 0;
}

BlockEntry* SampleFixture::Block(SampleInfo* si, int32_t n) {
    ListNode* node = ListFirst(&si->si_BlockList);
    while (node && n-- > 0) node = ListNext(node);
    return FromNode<BlockEntry>(node);
}

} // namespace kortest
