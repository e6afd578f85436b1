#include "platform/persistence/ModelRowMap.h"
#include "platform/persistence/PersistentModel.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

using namespace vorlen;

namespace {

class Row final : public PersistentModel {
public:
    Row()
        : PersistentModel(0)
    {
    }
    const RecordType& persistentType() const override
    {
        static const RecordType type;
        return type;
    }
};

using Reference = std::map<qint64, std::shared_ptr<PersistentModel>>;

std::shared_ptr<PersistentModel> row() { return std::make_shared<Row>(); }

// A new row at `key`, in the map and in the reference alike.
void assignRow(ModelRowMap& map, Reference& reference, qint64 key)
{
    auto record = row();
    reference[key] = record;
    EXPECT_EQ(map.assign(key, record).get(), record.get());
}

void eraseRow(ModelRowMap& map, Reference& reference, qint64 key)
{
    reference.erase(key);
    map.erase(key);
}

// Every key from `below` to `above` is found exactly as the reference holds
// it, and a walk gives the reference's rows in its order.
void expectSame(ModelRowMap& map, const Reference& reference, qint64 below, qint64 above, const char* step)
{
    SCOPED_TRACE(step);
    ASSERT_EQ(map.size(), qsizetype(reference.size()));
    for (qint64 key = below; key <= above; ++key) {
        const auto expected = reference.find(key);
        const std::shared_ptr<PersistentModel>* found = map.find(key);
        if (expected == reference.end()) {
            ASSERT_EQ(found, nullptr) << "key " << key;
        } else {
            ASSERT_NE(found, nullptr) << "key " << key;
            ASSERT_EQ(found->get(), expected->second.get()) << "key " << key;
        }
    }
    std::vector<std::pair<qint64, PersistentModel*>> walked;
    map.forEach([&](qint64 key, const std::shared_ptr<PersistentModel>& record) { walked.emplace_back(key, record.get()); });
    std::vector<std::pair<qint64, PersistentModel*>> expected;
    for (const auto& [key, record] : reference)
        expected.emplace_back(key, record.get());
    ASSERT_EQ(walked, expected);
}

} // namespace

// The map must answer as an ordered map of rows would, whatever order rows
// arrive and leave in: a launch's rows in key order, then rows read out of
// order (a lookup before the full read, rows another connection added),
// later saves with larger keys, a reused last key, removals that leave holes.
TEST(ModelRowMap, AnswersAsAnOrderedMapDoesWhateverOrderRowsComeAndGoIn)
{
    ModelRowMap map;
    Reference reference;
    const auto assign = [&](qint64 key) { assignRow(map, reference, key); };
    const auto erase = [&](qint64 key) { eraseRow(map, reference, key); };

    // A lookup of a few rows, then the launch's read: its rows around and
    // between them come out of order.
    for (qint64 key : { 500, 1500, 2500 })
        assign(key);
    map.reserve(3000);
    for (qint64 key = 1; key <= 3000; key += 2) {
        if (!map.find(key))
            assign(key);
    }
    expectSame(map, reference, 0, 3001, "after the launch's read");

    // New rows with larger keys, a row replaced in place.
    for (qint64 key = 3001; key <= 3100; ++key)
        assign(key);
    assign(1501);
    expectSame(map, reference, 0, 3101, "after later inserts");

    // Removals leave holes; enough of them go at once; the last key is
    // reused, and a removed key in the middle comes back.
    for (qint64 key = 1; key <= 2400; key += 2)
        erase(key);
    erase(3100);
    expectSame(map, reference, 0, 3101, "after removals");
    assign(3100);
    assign(1001);
    assign(2);
    expectSame(map, reference, 0, 3101, "after keys came back");

    // Mixed changes in a random order, some to rows held only in the side map.
    std::mt19937 random(66);
    std::uniform_int_distribution<qint64> keys(0, 4000);
    for (int change = 0; change < 4000; ++change) {
        const qint64 key = keys(random);
        if (random() % 3 == 0)
            erase(key);
        else
            assign(key);
        if (change % 1000 == 999)
            expectSame(map, reference, 0, 4001, "after random changes");
    }

    map.eraseIf([&](const std::shared_ptr<PersistentModel>& record) { return reinterpret_cast<std::uintptr_t>(record.get()) % 3 == 0; });
    std::erase_if(reference, [](const auto& entry) { return reinterpret_cast<std::uintptr_t>(entry.second.get()) % 3 == 0; });
    expectSame(map, reference, 0, 4001, "after a removal by test");
    map.assign(7, nullptr);
    reference.erase(7);
    expectSame(map, reference, 0, 4001, "after an empty record");
}

// A list past its first megabyte comes from its own mapping: it must grow,
// shrink and be given back like any other.
TEST(ModelRowMap, ALargeMapGrowsAndGoesLikeASmallOne)
{
    Reference reference;
    {
        ModelRowMap map;
        map.reserve(100);
        for (qint64 key = 1; key <= 200000; ++key) {
            auto record = row();
            reference[key] = record;
            map.assign(key, record);
        }
        for (qint64 key = 1; key <= 150000; ++key) {
            map.erase(key);
            reference.erase(key);
        }
        ModelRowMap copy = map;
        expectSame(copy, reference, 149990, 200001, "a copy");
        expectSame(map, reference, 149990, 200001, "the original");
    }
    for (const auto& [key, record] : reference)
        ASSERT_EQ(record.use_count(), 1) << "key " << key;
}

// A launch in parts: the newest rows first (high keys, in the history's
// order, not their keys'), then the rest in key order a part at a time,
// with saves of new rows, removals and a lookup between the parts.
TEST(ModelRowMap, RowsReadBelowTheNewestInKeyOrderAreHeldAsTheyCame)
{
    ModelRowMap map;
    Reference reference;
    const auto assign = [&](qint64 key) { assignRow(map, reference, key); };
    const auto erase = [&](qint64 key) { eraseRow(map, reference, key); };
    for (qint64 key : { 9990, 9995, 9980, 4000, 9999, 9970 })
        assign(key);
    map.reserve(10000);
    for (qint64 from = 1; from < 10000; from += 2500) {
        for (qint64 key = from; key < from + 2500; ++key) {
            if (!map.find(key))
                assign(key);
        }
        // Between two parts: a capture saved, a clip removed, one looked up.
        assign(10000 + from);
        erase(from + 7);
        erase(9995);
        assign(from + 7);
        expectSame(map, reference, 0, 12600, "between two parts");
    }
    expectSame(map, reference, 0, 12600, "once every part was read");
}
