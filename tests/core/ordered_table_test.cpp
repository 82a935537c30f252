// The library's ordered table, checked against std::set.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "quorin/core/ordered_table.h"

#if !defined(_WIN32)
#include "quorin/platform/posix/faults.h"
#endif

using namespace quorin;

namespace {

// Entries are pointers into a pool of ints, ordered by value. Equal values at other addresses
// serve as look-up keys that are not entries (and as rival entries in the random test).
int compareInts(const void* a, const void* b) {
    int x = *static_cast<const int*>(a);
    int y = *static_cast<const int*>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

struct Pool {
    explicit Pool(int count) : values(count), keys(count) {
        for (int i = 0; i < count; ++i) values[i] = keys[i] = i;
    }
    int* entry(int value) { return &values[value]; }
    const int* key(int value) { return &keys[value]; }
    std::vector<int> values;
    std::vector<int> keys;
};

std::vector<int> contents(const OrderedTable& table) {
    std::vector<int> out;
    table.forEach(
        [](void* entry, void* context) {
            static_cast<std::vector<int>*>(context)->push_back(*static_cast<int*>(entry));
            return true;
        },
        &out);
    return out;
}

// The table holds exactly `expected`, in order, and finds each of them.
void expectSame(const OrderedTable& table, const std::set<int>& expected, Pool& pool) {
    ASSERT_EQ(table.size(), expected.size());
    std::vector<int> listed = contents(table);
    ASSERT_EQ(listed, std::vector<int>(expected.begin(), expected.end()));
    for (int value : expected) ASSERT_EQ(table.find(pool.key(value)), pool.entry(value)) << value;
}

std::vector<int> shuffled(int count, unsigned seed) {
    std::vector<int> values(count);
    for (int i = 0; i < count; ++i) values[i] = i;
    std::shuffle(values.begin(), values.end(), std::mt19937(seed));
    return values;
}

}  // namespace

TEST(OrderedTable, EmptyTableFindsAndErasesNothing) {
    Pool pool(1);
    OrderedTable table(compareInts);
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.find(pool.key(0)), nullptr);
    EXPECT_EQ(table.erase(pool.key(0)), nullptr);
    EXPECT_TRUE(contents(table).empty());
}

TEST(OrderedTable, InsertReturnsTheEntryAlreadyThere) {
    Pool pool(1);
    int twin = 0;
    OrderedTable table(compareInts);
    EXPECT_EQ(table.insert(pool.entry(0)), pool.entry(0));
    EXPECT_EQ(table.insert(&twin), pool.entry(0));
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(table.erase(&twin), pool.entry(0));  // erased by an equal key
    EXPECT_EQ(table.size(), 0u);
}

TEST(OrderedTable, RandomOperationsMatchStdSet) {
    // Each value has two addresses (pool entry and pool key); whichever was inserted first is the
    // one the table must keep and hand back.
    const int range = 3000;
    Pool pool(range);
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> value(0, range - 1);
    std::uniform_int_distribution<int> action(0, 9);
    OrderedTable table(compareInts);
    std::map<int, const int*> model;
    for (int step = 0; step < 60000; ++step) {
        int v = value(random);
        int a = action(random);
        // More insertions than removals at first, then the other way round, so the tree grows
        // to several levels and shrinks back.
        bool growing = step < 30000;
        if (a < (growing ? 6 : 3)) {
            const int* candidate = (a & 1) ? pool.key(v) : pool.entry(v);
            const int* kept = model.emplace(v, candidate).first->second;
            ASSERT_EQ(table.insert(const_cast<int*>(candidate)), kept) << "step " << step;
        } else if (a < 9) {
            auto it = model.find(v);
            const int* expected = it == model.end() ? nullptr : it->second;
            if (it != model.end()) model.erase(it);
            ASSERT_EQ(table.erase(pool.key(v)), expected) << "step " << step;
        } else {
            auto it = model.find(v);
            ASSERT_EQ(table.find(pool.key(v)), it == model.end() ? nullptr : it->second);
        }
        ASSERT_EQ(table.size(), model.size());
        if (step % 5000 == 0) {
            std::vector<int> values;
            for (const auto& pair : model) values.push_back(pair.first);
            ASSERT_EQ(contents(table), values) << "step " << step;
        }
    }
    std::vector<int> values;
    for (const auto& pair : model) values.push_back(pair.first);
    EXPECT_EQ(contents(table), values);
}

TEST(OrderedTable, EraseOfEveryPosition) {
    // Sizes around a node's capacity of 32 entries and trees of two and three levels.
    for (int count : {1, 2, 16, 17, 32, 33, 34, 66, 600, 1200}) {
        Pool pool(count);
        std::vector<int> order = shuffled(count, static_cast<unsigned>(count));
        for (int victim = 0; victim < count; victim += count > 100 ? 7 : 1) {
            OrderedTable table(compareInts);
            std::set<int> model;
            for (int v : order) {
                table.insert(pool.entry(v));
                model.insert(v);
            }
            ASSERT_EQ(table.erase(pool.key(victim)), pool.entry(victim)) << count << "/" << victim;
            model.erase(victim);
            ASSERT_EQ(table.find(pool.key(victim)), nullptr);
            ASSERT_NO_FATAL_FAILURE(expectSame(table, model, pool)) << count << "/" << victim;
        }
    }
}

TEST(OrderedTable, EraseEverythingInEachOrder) {
    const int count = 2000;
    Pool pool(count);
    std::vector<int> ascending = shuffled(count, 1);
    std::sort(ascending.begin(), ascending.end());
    std::vector<int> descending(ascending.rbegin(), ascending.rend());
    for (const std::vector<int>& order : {ascending, descending, shuffled(count, 2)}) {
        OrderedTable table(compareInts);
        std::set<int> model;
        for (int v : shuffled(count, 3)) {
            table.insert(pool.entry(v));
            model.insert(v);
        }
        for (size_t i = 0; i < order.size(); ++i) {
            ASSERT_EQ(table.erase(pool.key(order[i])), pool.entry(order[i]));
            model.erase(order[i]);
            if (i % 97 == 0) ASSERT_NO_FATAL_FAILURE(expectSame(table, model, pool));
        }
        EXPECT_EQ(table.size(), 0u);
        EXPECT_TRUE(contents(table).empty());
    }
}

TEST(OrderedTable, ClearEmptiesTheTableForReuse) {
    Pool pool(500);
    OrderedTable table(compareInts);
    for (int v : shuffled(500, 4)) table.insert(pool.entry(v));
    table.clear();
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.find(pool.key(250)), nullptr);
    EXPECT_TRUE(contents(table).empty());
    std::set<int> model;
    for (int v : shuffled(100, 5)) {
        table.insert(pool.entry(v));
        model.insert(v);
    }
    expectSame(table, model, pool);
}

TEST(OrderedTable, ForEachStopsWhenTheVisitorSaysSo) {
    Pool pool(100);
    OrderedTable table(compareInts);
    for (int v : shuffled(100, 6)) table.insert(pool.entry(v));
    std::vector<int> seen;
    bool completed = table.forEach(
        [](void* entry, void* context) {
            auto* list = static_cast<std::vector<int>*>(context);
            list->push_back(*static_cast<int*>(entry));
            return list->size() < 40;
        },
        &seen);
    EXPECT_FALSE(completed);
    ASSERT_EQ(seen.size(), 40u);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(seen[i], i);
}

#if !defined(_WIN32)
// An insertion that cannot get its nodes leaves the table as it was. Ascending insertions fill the
// rightmost leaf and then its parents, so the sweep meets insertions that need one, two and three
// new nodes; each is first tried with the heap failing after 0, 1, 2, ... allocations.
TEST(OrderedTable, InsertWithoutMemoryChangesNothing) {
    const int count = 1500;
    Pool pool(count);
    OrderedTable table(compareInts);
    std::set<int> model;
    int failuresAfter[4] = {};
    for (int v = 0; v < count; ++v) {
        bool inserted = false;
        for (unsigned passes = 0; passes < 4 && !inserted; ++passes) {
            posix::injectFault(posix::FaultPoint::HeapAlloc, ERROR_NOT_ENOUGH_MEMORY, passes,
                               posix::FaultForever);
            void* result = table.insert(pool.entry(v));
            posix::clearFaults();
            if (result) {
                ASSERT_EQ(result, pool.entry(v));
                inserted = true;
            } else {
                ++failuresAfter[passes];
                ASSERT_EQ(table.size(), model.size());
                ASSERT_EQ(table.find(pool.key(v)), nullptr);
            }
        }
        ASSERT_TRUE(inserted) << v;
        model.insert(v);
        if (v % 100 == 0) ASSERT_NO_FATAL_FAILURE(expectSame(table, model, pool));
    }
    expectSame(table, model, pool);
    EXPECT_GT(failuresAfter[0], 0);
    EXPECT_GT(failuresAfter[1], 0);  // a split of the root's leaf or of a leaf and its parent
    EXPECT_GT(failuresAfter[2], 0);  // a leaf, its parent and the root all split
}
#endif
