// Fuzz target of an archived tree: the first input byte chooses the byte order and whether the
// rest is read as a rooted tree (readRoot) or into a tree that already holds entries
// (readContents). A refused archive must leave that tree as it was; a tree read must be
// well formed (each child's parent is the entry holding it), answer paths for its entries,
// and read back as the same tree once written. Errors are fine; crashes, hangs, leaks and
// sanitizer reports are not.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "framework/app/tree.h"
#include "framework/core/archive.h"
#include "framework/core/memory_stream.h"
#include "framework/ui/values/model.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string shapeOf(GTree& tree)
{
    std::string out;
    for (GTreeIterator it(&tree, GTreeIterator::kWalkDeep); !it.isDone(); it.next()) {
        const char* name = tree.nameOf(it.current());
        out += std::to_string(it.depth()) + ":" + (name != nullptr ? name : "") + ":" +
               std::to_string(it.current()->flags()) + "\n";
    }
    return out;
}

void checkFormed(GTree& tree)
{
    for (GTreeIterator it(&tree, GTreeIterator::kWalkDeep); !it.isDone(); it.next()) {
        GTreeEntry* entry = it.current();
        for (GTreeEntry* child = entry->firstChild(); child != nullptr;
             child = child->nextSibling()) {
            if (child->parent() != entry)
                __builtin_trap();
        }
        if (GPath* path = tree.pathOf(entry)) {
            tree.findEntry(path);
            path->release();
        }
    }
}

Bytes written(GTree& tree)
{
    FMemoryStream stream;
    FArchive archive(stream, true);
    if (!archive.writeRoot(&tree))
        return {};
    return Bytes(stream.data(), stream.data() + stream.size());
}

GTree* readBack(Bytes& bytes)
{
    FMemoryStream stream(bytes.empty() ? nullptr : bytes.data(), int32_t(bytes.size()));
    FArchive archive(stream, false);
    CmObject* root = archive.readRoot("GTree");
    if (root != nullptr && !root->isKindOf("GTree")) {
        root->release();
        return nullptr;
    }
    return static_cast<GTree*>(root);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    Bytes bytes(data + 1, data + size);
    FMemoryStream stream(bytes.empty() ? nullptr : bytes.data(), int32_t(bytes.size()));
    stream.setSwapBytes(int16_t(data[0] & 1));
    FArchive archive(stream, false);

    GTree* tree = nullptr;
    if ((data[0] & 2) != 0) {
        tree = new GTree("Kept", nullptr, GTree::kTreeOwnsObjects);
        tree->insert(tree->insertFolder(tree->root(), "Folder"), new GModel("Model"), "Model");
        const std::string before = shapeOf(*tree);
        if (!archive.readContents(*tree) && shapeOf(*tree) != before)
            __builtin_trap();
    } else {
        CmObject* root = archive.readRoot("GTree");
        if (root != nullptr && !root->isKindOf("GTree"))
            root->release();
        else
            tree = static_cast<GTree*>(root);
    }
    if (tree == nullptr)
        return 0;
    checkFormed(*tree);
    Bytes first = written(*tree);
    if (GTree* again = readBack(first)) {
        if (shapeOf(*again) != shapeOf(*tree) || again->options() != tree->options())
            __builtin_trap();
        again->release();
    }
    tree->expandAll();
    tree->resortAll();
    tree->release();
    return 0;
}
