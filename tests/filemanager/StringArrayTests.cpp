/*
 * Pins down how the array, queue and string containers grow, terminate and own their data. The
 * array cases check counts and capacities after each call, so a change in the growth step or the
 * return values shows up as an exact number. The object array is checked through a static tally of
 * live objects, which has to return to zero. The string cases cover storage, equality,
 * self-assignment and formatting, and each test builds its own containers.
 */
#include "filemanager/SimpleArray.h"
#include "filemanager/xString.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using fm::TObjectArray;
using fm::TSimpleArray;
using fm::xString;

TEST(SimpleArray, ReserveGrowsByWholeStepsAndKeepsTheTerminator) {
    TSimpleArray<unsigned char> bytes(10000);
    ASSERT_TRUE(bytes.Reserve(10001, true));
    // Capacity moves in multiples of the constructor's 10000, so 10001 rounds up to 20000.
    EXPECT_EQ(bytes.Capacity(), 20000);
    EXPECT_EQ(bytes.Count(), 0);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_TRUE(bytes.Reserve(15000, true)); // within the capacity: nothing changes
    EXPECT_EQ(bytes.Capacity(), 20000);
}

TEST(SimpleArray, AppendGrowsBeforeTheTerminatorWouldNotFit) {
    TSimpleArray<char> a(4);
    for (char c : std::string("abc")) ASSERT_TRUE(a.Append(c));
    EXPECT_EQ(a.Capacity(), 4); // count 3: the zero at index 3 still fits
    // A fourth element needs five slots with its zero, so capacity goes from 4 to 8.
    ASSERT_TRUE(a.Append('d'));
    EXPECT_EQ(a.Capacity(), 8);
    EXPECT_STREQ(a.Data(), "abcd");
    // The result is the index of the first new element, which equals the count before the call.
    EXPECT_EQ(a.AppendCopies('x', 3), 4);
    EXPECT_STREQ(a.Data(), "abcdxxx");
    a.RemoveFirst();
    EXPECT_STREQ(a.Data(), "bcdxxx");
    // Asking to remove more than the 6 elements left empties the array instead of failing.
    a.RemoveFront(100);
    EXPECT_EQ(a.Count(), 0);
    EXPECT_STREQ(a.Data(), "");
    a.Destroy();
    EXPECT_EQ(a.Capacity(), 0);
    EXPECT_EQ(a.Data(), nullptr);
}

TEST(SimpleArray, ReserveRefusesWhatCannotBeCounted) {
    TSimpleArray<void*> a(1 << 30);
    // Five rounds up to a full step of 2^30 pointers, 8 GiB where a pointer takes 8 bytes. The
    // refusal leaves the array empty and unallocated.
    EXPECT_FALSE(a.Reserve(5, true));
    EXPECT_EQ(a.Capacity(), 0);
    EXPECT_FALSE(a.Append(nullptr));
    EXPECT_EQ(a.Count(), 0);
}

// Declaring the copy constructor suppresses the implicit move, so every construction is tallied.
struct Counted {
    static int alive;
    Counted() { ++alive; }
    Counted(const Counted&) { ++alive; }
    ~Counted() { --alive; }
};
int Counted::alive = 0;

TEST(ObjectArray, OwnsItsElements) {
    {
        TObjectArray<Counted> list;
        Counted one;
        EXPECT_EQ(list.AddCopies(one, 3), 0);
        EXPECT_EQ(list.AddCopies(one, 2), 3);
        // Five copies owned by the list plus the local one.
        EXPECT_EQ(Counted::alive, 6);
        // Deleting destroys the object but keeps its slot as null, so later indexes don't shift.
        list.Delete(1);
        EXPECT_EQ(list.At(1), nullptr);
        EXPECT_EQ(list.Count(), 5);
        // TakeFirst hands ownership to the caller; without this delete the tally would stay at 5.
        delete list.TakeFirst();
        EXPECT_EQ(Counted::alive, 4);
        list.Clear();
        EXPECT_EQ(list.Count(), 0);
        EXPECT_EQ(Counted::alive, 1);
        // Left in the list on purpose: its destructor must free them for the tally to reach 0.
        list.AddCopies(one, 2);
    }
    EXPECT_EQ(Counted::alive, 0);
    TObjectArray<xString> texts;
    texts.AddCopies(xString("COM1"), 2);
    EXPECT_STREQ(texts.At(1)->Data(), "COM1");
}

// A queue that never runs empty is compacted as it goes; the order must survive that.
TEST(Fifo, KeepsTheOrderWhileNeverEmptyAndAfterRunningEmpty) {
    fm::TFifo<int> q;
    int pushed = 0, popped = 0;
    for (int round = 0; round < 300; ++round) {
        q.push_back(pushed++);
        q.push_back(pushed++);
        ASSERT_EQ(q.front(), popped);
        q.pop_front();
        ++popped;
        ASSERT_EQ(q.size(), size_t(pushed - popped));
    }
    while (!q.empty()) {
        ASSERT_EQ(q.front(), popped++);
        q.pop_front();
    }
    // 600 pushed, 300 popped in the rounds and 300 in the drain.
    EXPECT_EQ(popped, pushed);
    q.push_back(7);
    EXPECT_EQ(q.front(), 7);
    q.clear();
    EXPECT_TRUE(q.empty());
}

TEST(ByteString, StorageAndEquality) {
    const xString none("");
    const xString empty1, empty2;
    EXPECT_EQ(none.Data(), nullptr);
    EXPECT_EQ(empty1.Capacity(), 32);
    EXPECT_FALSE(none.Equals(empty1));
    EXPECT_FALSE(none.Equals(xString("")));
    // A string with null data equals only itself, not even another built the same way.
    EXPECT_TRUE(none.Equals(none));
    EXPECT_TRUE(empty1.Equals(empty2));

    struct Row { int length; int capacity; };
    // The terminator counts towards the 32-byte steps: 31 characters fit in 32, but 32 need 64.
    for (Row row : {Row{1, 32}, Row{31, 32}, Row{32, 64}, Row{64, 96}}) {
        const xString s(std::string(size_t(row.length), 'a').c_str());
        EXPECT_EQ(s.Length(), row.length);
        EXPECT_EQ(s.Capacity(), row.capacity) << row.length;
    }
    const std::string bytes("a\0b", 3);
    EXPECT_TRUE(xString(bytes.data(), 3).Equals(xString(bytes.data(), 3)));
    // Comparison goes by length, not up to the first zero byte.
    EXPECT_FALSE(xString(bytes.data(), 3).Equals(xString("a")));
}

TEST(ByteString, AssignAppendConcat) {
    xString s("0123456789012345678901234567890123456789");
    const int capacity = s.Capacity();
    s.Assign(xString(""));
    EXPECT_EQ(s.Length(), 0);
    // Assigning an empty string keeps the buffer already allocated.
    EXPECT_EQ(s.Capacity(), capacity);
    s.Assign(s);
    s = xString("link");
    s.Append(xString(""));
    EXPECT_STREQ(s.Data(), "link");
    // Source and destination are the same buffer, so growing must not lose the bytes still to be
    // copied.
    s.Append(s); // its own bytes
    EXPECT_STREQ(s.Data(), "linklink");
    s.PushChar('!');
    EXPECT_STREQ(s.Concat(xString(" up")).Data(), "linklink! up");
    EXPECT_STREQ(s.Data(), "linklink!");
    const xString copy(s);
    EXPECT_TRUE(copy.Equals(s));
    s.Clear();
    EXPECT_EQ(s.Length(), 0);
    EXPECT_STREQ(copy.Data(), "linklink!");
}

TEST(ByteString, FormatFitsWhateverTheConversions) {
    xString s("old contents");
    // The precision pads 7 to 40 digits, and the last number exceeds 32 bits; the 61 characters
    // outgrow a 32-byte buffer.
    ASSERT_TRUE(s.Format("%s:%d %.40d %lld", "COM3", 9600, 7, 5368709120LL));
    EXPECT_EQ(std::string(s.Data()), "COM3:9600 " + std::string(39, '0') + "7 5368709120");
    EXPECT_EQ(s.Data()[s.Length()], '\0');
    // The star takes its width, 10, from the arguments.
    ASSERT_TRUE(s.Format("%*s|%-3c|%%", 10, "x", 'y'));
    EXPECT_STREQ(s.Data(), "         x|y  |%");
    ASSERT_TRUE(s.Format("%s", ""));
    EXPECT_EQ(s.Length(), 0);
}

} // namespace
