// Fuzz target of the object archive: the first input byte chooses the root and the byte
// order, the rest is read as an archive through the same entries the program uses (readRoot,
// readContents into an object of each core kind), then as two archives in a row. What the
// read made is given back as its caller must (read_graph.h), so that the leak checker sees
// whatever the archive itself loses. Errors are fine; crashes, hangs, leaks and sanitizer
// reports are not.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>
#include "framework/core/archive.h"
#include "framework/core/array.h"
#include "framework/core/association.h"
#include "framework/core/binary_tree.h"
#include "framework/core/bit_set.h"
#include "framework/core/btree.h"
#include "framework/core/byte_buffer.h"
#include "framework/core/date.h"
#include "framework/core/dictionary.h"
#include "framework/core/dlinked_list.h"
#include "framework/core/id_linked_list.h"
#include "framework/core/linked_list.h"
#include "framework/core/memory_stream.h"
#include "framework/core/stack_queue.h"
#include "framework/core/string.h"
#include "framework/core/time.h"
#include "framework/core/fuzz/read_graph.h"

namespace {

// A root read by contents, made on the heap and released after the read.
using MakeRoot = std::function<CmObject*()>;

const std::vector<MakeRoot>& contentRoots()
{
    static const std::vector<MakeRoot> roots = {
        [] { return new CmArray; },
        [] { return new CmArray(4, 0); },
        [] { return new CmLinkedList; },
        [] { return new CmDLinkedList; },
        [] { return new CmStack; },
        [] { return new CmQueue; },
        [] { return new CmIDLinkedList; },
        [] { return new CmBinaryTree; },
        [] { return new CmBTree; },
        [] { return new CmDictionary; },
        [] { return new CmBTreeDictionary; },
        [] { return new CmString; },
        [] { return new CmBitSet; },
        [] { return new CmBuffer; },
        [] { return new CmDate; },
        [] { return new CmTime; },
    };
    return roots;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    const uint8_t choice = data[0];
    std::vector<uint8_t> bytes(data + 1, data + size);
    FMemoryStream stream(bytes.empty() ? nullptr : bytes.data(), int32_t(bytes.size()));
    stream.setSwapBytes(int16_t(choice & 0x80 ? 1 : 0));
    FArchive archive(stream, false);

    const size_t kinds = contentRoots().size() + 2;
    const size_t kind = (choice & 0x7F) % kinds;
    if (kind == 0) {
        if (CmObject* root = archive.readRoot())
            releaseAll(root);
    } else if (kind == 1) {
        CmAssociation* pair = new CmAssociation;
        archive.readContents(*pair);
        releaseAll(pair);
    } else {
        CmObject* root = contentRoots()[kind - 2]();
        archive.readContents(*root);
        releaseAll(root);
    }
    // Whatever follows, as a further archive of the same archive object.
    releaseAll(archive.readRoot());
    return 0;
}
