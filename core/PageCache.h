#pragma once
// The program-wide cache of 64 KB pages through which the blocks of file-backed samples
// are read and written. One page holds one block; blocks of RAM samples bypass it.
// Pages live in Global->sb_PageList in creation order, are made on demand and are given
// back only at program exit (FreeAllPages).
// The page list is guarded by PageAccess alone: list walks reach the pages (a VPointer set up
// under ListAccess), so making a page takes no ListAccess under PageAccess.
//
// thread: any. Everything here runs under PageAccess: the functions that take it say so,
// the others expect the caller to hold it. None is real-time safe in general (file input
// and output); a cache hit does no input or output and allocates nothing.
#include <cstdint>

struct SampleInfo;
struct BlockEntry;
struct ProjektInfo;
struct VPointer;

constexpr int32_t kPageSize = 65536;  // equals the block size of file-backed samples

// pe_Flags: the access flags of every cursor that took the page are ORed in, so a page
// taken by a writing cursor is dirty.
enum : uint32_t { kPeDirty = 0x2 };
// While its block is read from disk (PageAccess released meanwhile) a page is busy: its
// other users wait for the page, nobody else waits for the lock.
enum : uint32_t { kPeBusy = 0x10000 };

// Memory type 5, zero-filled; its memory is type 6.
struct PageEntry {
    PageEntry* pe_Next;
    PageEntry* pe_Prev;
    uint8_t* pe_Memory;
    int32_t pe_Size;
    SampleInfo* pe_SI;        // null while the page holds nothing; does not hold the sample
    uint32_t pe_Flags;
    int32_t pe_Users;         // cursors standing on the page
    int32_t pe_Start;         // sample range of the block held
    int32_t pe_End;
    uint32_t pe_Stamp;        // page clock when the last cursor left
    BlockEntry* pe_Block;     // block the page was last filled for
    int64_t pe_PhysStart;     // byte range of the block in the sample's data
    int64_t pe_PhysEnd;
};

// Force 0 refuses at the page limit. null on failure (reported).
PageEntry* CreatePageEntry(int32_t force);
// The page must already be out of the list; takes one from the page count.
void FreePageEntry(PageEntry* page);

PageEntry* FindthisPage(VPointer* vp);
PageEntry* FindUnusedPage();
PageEntry* FindLruPage();
// A free, new, or least recently used page (written first when dirty); null when none.
PageEntry* GetFreePage();

// Takes PageAccess. Gives the cursor the page of its block (RAM blocks: nothing to do)
// and draws its dither start. 1, or 0 when no page could be had. The disk read of a new page
// runs with PageAccess released where the caller holds it at most once besides (cursor moves),
// through a positional read of the file; deeper holders keep it for the read.
int32_t AllocPage(VPointer* vp);
// Takes PageAccess. The cursor leaves its block's page; the page stays cached.
void FreePage(VPointer* vp);

// 1 when written and clean; 0 leaves the page dirty (a file error is reported once per
// sample and marks it with si_State bit 4). A page that no longer matches its block is
// reported and never written.
int32_t WritePage(PageEntry* page);
PageEntry* FindNextDirtyPage(PageEntry* page);
PageEntry* FindPrevDirtyPage(PageEntry* page);
// Writes the dirty idle run before the page, earliest first, then the page.
int32_t WritePageAfterPrev(PageEntry* page);
// Writes the whole dirty idle run around the page in ascending file order.
int32_t WritePageRun(PageEntry* page);

// Takes PageAccess. Detaches the sample's pages; stops with 0 (reported) at a dirty page,
// which stays attached with all later ones. Must run before the sample is deleted.
int32_t FreeAllPagesForSI(SampleInfo* si);
// Takes PageAccess. For every track and its overview sample, unless sources are read-only.
void FreeAllPagesForProjekt(ProjektInfo* pi);
// Takes PageAccess. Writes every dirty page of the sample, also pages in use (those stay
// dirty, their cursors may still change them); with finish the file headers are brought
// up to date. 1 only when no dirty page of the sample is left unwritten.
int32_t WriteAllPagesForSI(ProjektInfo* pi, SampleInfo* si, int32_t finish);
// Takes PageAccess. Number of tracks when every page was written; 0 for a project with
// read-only sources or when a page of any track stayed unwritten.
int32_t WriteAllPagesForProjekt(ProjektInfo* pi);
// Takes PageAccess. After the sample's file was replaced: detaches what can be detached
// and reads the remaining pages anew from the file (they are clean afterwards). 0 when a
// read failed.
int32_t ReReadAllPagesForSI(SampleInfo* si, int64_t newLength);

// thread: ui, at exit. Frees every page (used by FreeGlobalInfo).
void FreeAllPages();

// Diagnostics: called after every page read (kind 1) and write (kind 2) of the cache with
// its result; null (the default) does nothing.
extern void (*PageIoObserver)(const PageEntry* page, int32_t kind, int32_t ok);
