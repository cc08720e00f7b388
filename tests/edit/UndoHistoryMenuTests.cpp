// The items of the undo and redo history menus: their ids and order for the positions of a
// virtual project's undo copies and of a wave project's undo history.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/doc/UndoDialogs.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"

namespace {

// A record with `count` named steps, newest first: wave entries "w0".."wn" or VIP copies
// "c0".."cn" (the records live as long as the fixture).
class UndoHistoryMenuTest : public ::testing::Test {
protected:
    // The nodes are pushed at the back, so the head of the list is position 0, the newest step:
    // "w0" or "c0". The project only links to them; copies_ and entries_ own them, and unique_ptr
    // keeps each node at its address while the vectors grow.
    ProjektInfo* Make(int32_t kind, int32_t count) {
        pi_ = std::make_unique<ProjektInfo>();
        pi_->pi_Kind = kind;
        ListInit(&pi_->pi_UndoList, &pi_->pi_UndoCount);
        ListInit(&pi_->pi_WaveUndoList, &pi_->pi_WaveUndoCount);
        for (int32_t i = 0; i < count; ++i) {
            if (kind == kProjektVip) {
                copies_.push_back(std::make_unique<ProjektInfo>());
                std::snprintf(copies_.back()->pi_UndoName, sizeof copies_.back()->pi_UndoName, "c%d", i);
                ListPushBack(&pi_->pi_UndoList, AsNode(copies_.back().get()), &pi_->pi_UndoCount);
            } else {
                entries_.push_back(std::make_unique<PlayListEntry>());
                std::snprintf(entries_.back()->ple_Name, sizeof entries_.back()->ple_Name, "w%d", i);
                ListPushBack(&pi_->pi_WaveUndoList, AsNode(entries_.back().get()), &pi_->pi_WaveUndoCount);
            }
        }
        return pi_.get();
    }
    // Ids are shown relative to kCmdUndoHistoryFirst, so the expected texts count from 0. Each
    // item ends in a space and an empty menu gives "".
    static std::string Describe(const std::vector<UndoHistoryItem>& items) {
        std::string s;
        for (const UndoHistoryItem& h : items) s += std::to_string(h.id - kCmdUndoHistoryFirst) + ":" + h.text + " ";
        return s;
    }
    std::unique_ptr<ProjektInfo> pi_;
    std::vector<std::unique_ptr<ProjektInfo>> copies_;
    std::vector<std::unique_ptr<PlayListEntry>> entries_;
};

TEST_F(UndoHistoryMenuTest, WaveProjectItemsCountSingleSteps) {
    struct Case {
        const char* name;
        // With action 1 the step at the index is already undone: undo starts at index + 1 and redo
        // runs from the index down to 0. With 4 or 2 undo starts at the index itself and redo one
        // below it. Index 1 gives "w2" and "w1 w0" for action 1, but "w1 w2" and "w0" for action
        // 2.
        int32_t index, action;
        const char* undo;  // id - 34600 : step name
        const char* redo;
    } cases[] = {
        {"right after a new entry", 0, 4, "0:w0 1:w1 2:w2 ", ""},
        {"after one undo", 0, 1, "0:w1 1:w2 ", "0:w0 "},
        {"after two undos", 1, 1, "0:w2 ", "0:w1 1:w0 "},
        {"after an undo and a redo", 1, 2, "0:w1 1:w2 ", "0:w0 "},
        {"everything undone", 2, 1, "", "0:w2 1:w1 2:w0 "},
    };
    // One record serves every case, so building the items must leave the list as it was.
    ProjektInfo* pi = Make(kProjektWave, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pi->pi_WaveUndoIndex = c.index;
        pi->pi_WaveUndoAction = c.action;
        EXPECT_EQ(Describe(UndoHistoryItems(pi, 0)), c.undo);
        EXPECT_EQ(Describe(UndoHistoryItems(pi, 1)), c.redo);
    }
}

TEST_F(UndoHistoryMenuTest, VipItemsNameTheCopyTheyRestore) {
    struct Case {
        // The id is the position of the copy to go to, the text names the step crossed on the way.
        // Undo from 2 goes to 3 and is called c2; redo from 2 goes to 1 and is called c1. With
        // four copies c3 is never shown, as nothing older lies behind it.
        int32_t index;
        const char* undo;
        const char* redo;
    } cases[] = {
        {0, "1:c0 2:c1 3:c2 ", ""},
        {2, "3:c2 ", "1:c1 0:c0 "},
        {3, "", "2:c2 1:c1 0:c0 "},
    };
    ProjektInfo* vip = Make(kProjektVip, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        vip->pi_UndoIndex = c.index;
        EXPECT_EQ(Describe(UndoHistoryItems(vip, 0)), c.undo);
        EXPECT_EQ(Describe(UndoHistoryItems(vip, 1)), c.redo);
    }
}

}  // namespace
