// Fuzz target of the defaults store's records: the first input byte chooses the reader, the
// rest is what the program hands it:
//   0 a pool, read by its own read (the group list as a complete archive, then the saver
//     records) into a pool with groups and savers of its own;
//   1 the "AutoSavers" value, read by readAutoSavers as FDefaultPool::load reads it;
//   2 an object entry's value, a complete archive of one entry, read by readContents as
//     FDefaults::loadFromRegistry reads it.
// What the reads leave in the pool's objects is given back as their holders must
// (read_graph.h), so that the leak checker sees whatever the readers lose. Errors are fine;
// crashes, hangs, leaks and sanitizer reports are not.

#include <cstddef>
#include <cstdint>
#include <vector>
#include "framework/core/archive.h"
#include "framework/core/array.h"
#include "framework/core/defaults.h"
#include "framework/core/dictionary.h"
#include "framework/core/fuzz/read_graph.h"
#include "framework/core/memory_stream.h"
#include "framework/core/string.h"

namespace {

// A pool as the program fills it: two groups with an entry of every type, and three savers.
struct Pool {
    FDefaultPool pool;
    CmString text{"saved text"};
    CmArray list;
    CmDictionary table;

    Pool()
    {
        FDefaults* main = pool.getGroup("Main", 1);
        main->setInt("Count", 3);
        main->setDouble("Ratio", 0.5);
        main->setString("Name", "value");
        main->setObject("Object", new CmString("object"));
        FDefaults* other = pool.getGroup("Other", 2);
        other->setInt("Count", 4);
        other->setObject("List", new CmArray);
        pool.addAutoSaver(&text, 1);
        pool.addAutoSaver(&list, 2);
        pool.addAutoSaver(&table, 3);
    }
    ~Pool()
    {
        CmIteratorRef groups(pool.groups().makeIterator());
        while (groups && !groups->isDone()) {
            auto* group = static_cast<FDefaults*>(groups->next());
            CmIteratorRef entries(group->entries().makeIterator());
            while (entries && !entries->isDone())
                releaseInside(static_cast<FDefaultEntry*>(entries->next())->ownedObject());
        }
        releaseInside(&list);
        releaseInside(&table);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    FMemoryStream stream(bytes.empty() ? nullptr : bytes.data(), int32_t(bytes.size()));
    FArchive archive(stream, false);
    switch (data[0] % 3) {
    case 0: {
        Pool p;
        archive.readObject(p.pool);
        break;
    }
    case 1: {
        Pool p;
        p.pool.readAutoSavers(archive);
        break;
    }
    default: {
        FDefaultEntry entry;
        archive.readContents(entry);
        releaseInside(entry.ownedObject());
        break;
    }
    }
    return 0;
}
