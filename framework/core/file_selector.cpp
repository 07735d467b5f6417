#include "framework/core/file_selector.h"

#include <cstring>
#include <new>
#include "framework/core/container.h"
#include "framework/core/file_type.h"
#include "framework/core/linked_list.h"
#include "framework/core/message_box.h"
#include "framework/core/path.h"
#include "platform/win/dialogs/file_dialog.h"

namespace {

const char* defaultTitle(int32_t kind)
{
    switch (kind) {
    case UFileSelector::kSave:
        return "Save";
    case UFileSelector::kFolderName:
        return "Select/Create new directory";
    default:
        return "Select";
    }
}

std::string fullPathOf(const FNPath& path)
{
    CmString full;
    path.fullPathString(full);
    return full.getText();
}

}  // namespace

UFileSelector::UFileSelector(int32_t kind, const char* title, CmContainer* fileTypes,
                             int16_t typeIndex, FNPath* startFolder)
    : kind_(kind),
      title_(title != nullptr ? title : ""),
      fileTypes_(fileTypes),
      typeIndex_(typeIndex),
      startFolder_(startFolder),
      extra_(nullptr),
      selectedType_(nullptr),
      optionFlag_(0)
{
    if (fileTypes_ != nullptr) {
        fileTypes_->addRef();
        return;
    }
    // An empty list of the selector's own, which owns what it would hold.
    fileTypes_ = new (std::nothrow) CmLinkedList;
    if (fileTypes_ != nullptr)
        fileTypes_->setOwnsObjects(true);
}

UFileSelector::UFileSelector(int32_t kind, const char* title, FNPath* startFolder)
    : UFileSelector(kind, title, nullptr, 0, startFolder)
{
}

UFileSelector::~UFileSelector()
{
    clearPaths();
    if (extra_ != nullptr)
        extra_->release();
    if (fileTypes_ != nullptr)
        fileTypes_->release();
}

void UFileSelector::setExtra(CmObject* extra)
{
    if (extra != nullptr)
        extra->addRef();
    if (extra_ != nullptr)
        extra_->release();
    extra_ = extra;
}

FNPath* UFileSelector::getPath(int32_t index) const
{
    return index >= 0 && index < pathCount() ? paths_[std::size_t(index)] : nullptr;
}

void UFileSelector::clearPaths()
{
    for (FNPath* path : paths_)
        path->release();
    paths_.clear();
}

FFileType* UFileSelector::typeAt(int32_t index) const
{
    if (fileTypes_ == nullptr)
        return nullptr;
    CmObject* element = fileTypes_->at(index);
    return element != nullptr && element->isKindOf("FFileType") ? static_cast<FFileType*>(element)
                                                                 : nullptr;
}

std::vector<int32_t> UFileSelector::offeredTypes() const
{
    std::vector<int32_t> offered;
    const int32_t count = fileTypes_ != nullptr ? fileTypes_->size() : 0;
    for (int32_t i = 0; i < count; ++i) {
        const FFileType* type = typeAt(i);
        if (type != nullptr && type->extension().length() > 0)
            offered.push_back(i);
    }
    return offered;
}

std::string UFileSelector::filterText(const std::vector<int32_t>& offered) const
{
    std::string text;
    for (const int32_t index : offered) {
        const FFileType* type = typeAt(index);
        const std::string extension = type->extension().getText();
        text += std::string(type->description().getText()) + " (*." + extension + ")";
        text += '\0';
        text += "*." + extension;
        text += '\0';
    }
    if (kind_ == kOpenOne || kind_ == kOpenSeveral) {
        text += "All Types (*.*)";
        text += '\0';
        text += "*.*";
        text += '\0';
    }
    text += '\0';
    return text;
}

void UFileSelector::takePaths(const char* answer, std::size_t capacity)
{
    const int16_t pathKind = kind_ == kFolderName ? FNPath::kFolder : FNPath::kFile;
    const std::size_t first = strnlen(answer, capacity);
    // Several names: the folder, then each name, each ended by a zero, the whole by a second.
    std::vector<std::string> fulls;
    if (kind_ == kOpenSeveral && first + 1 < capacity && answer[first + 1] != '\0') {
        std::string folder(answer, first);
        if (folder.empty() || folder.back() != '\\')
            folder += '\\';
        for (std::size_t at = first + 1; at < capacity && answer[at] != '\0';) {
            const std::size_t n = strnlen(answer + at, capacity - at);
            fulls.push_back(folder + std::string(answer + at, n));
            at += n + 1;
        }
    } else if (first > 0) {
        fulls.emplace_back(answer, first);
    }
    for (const std::string& full : fulls) {
        auto* path = new (std::nothrow) FNPath(full.c_str(), pathKind);
        if (path == nullptr)
            continue;
        if (selectedType_ != nullptr && kind_ != kOpenSeveral && kind_ != kFolderName)
            path->setFileType(*selectedType_);
        paths_.push_back(path);
    }
}

int32_t UFileSelector::run()
{
    clearPaths();
    selectedType_ = nullptr;
    const bool open = kind_ == kOpenOne || kind_ == kOpenSeveral;
    if (!open && kind_ != kSave && kind_ != kFolderName)
        return 0;

    std::vector<char> answer(kind_ == kOpenSeveral ? kMultiFileBuffer : kFileBuffer, '\0');
    std::string folder;
    if (startFolder_ != nullptr) {
        if (startFolder_->isFolder()) {
            folder = fullPathOf(*startFolder_);
        } else {
            folder = startFolder_->folder().getText();
            CmString base;
            startFolder_->getBaseName(base);
            if (base.length() < int32_t(answer.size()))
                base.copyOut(answer.data(), 0, -1);
        }
    }
    // The dialog counts its filters from 1 and offers only the types with an extension: the
    // type index is translated both ways. An index past the list stands for "All Types".
    const std::vector<int32_t> offered = offeredTypes();
    const std::string filter = filterText(offered);
    const int32_t listCount = fileTypes_ != nullptr ? fileTypes_->size() : 0;
    uint32_t filterIndex = 1;
    if (typeIndex_ >= listCount && open) {
        filterIndex = uint32_t(offered.size()) + 1;
    } else {
        for (std::size_t i = 0; i < offered.size(); ++i) {
            if (offered[i] == typeIndex_)
                filterIndex = uint32_t(i) + 1;
        }
    }
    const std::string title = title_.length() > 0 ? title_.getText() : defaultTitle(kind_);

    plat::win::OpenFileName ofn;
    ofn.owner = plat::win::WinId{uint32_t(program_window())};
    ofn.filter = kind_ == kFolderName ? nullptr : filter.c_str();
    ofn.filter_index = filterIndex;
    ofn.file = answer.data();
    ofn.max_file = uint32_t(answer.size());
    ofn.initial_dir = folder.empty() ? nullptr : folder.c_str();
    ofn.title = title.c_str();
    ofn.flags = plat::win::Ofn::Explorer | plat::win::Ofn::EnableSizing | plat::win::Ofn::HideReadOnly |
                plat::win::Ofn::NoChangeDir;
    if (open)
        ofn.flags |= plat::win::Ofn::FileMustExist | plat::win::Ofn::PathMustExist;
    if (kind_ == kOpenSeveral)
        ofn.flags |= plat::win::Ofn::AllowMultiSelect;
    if (kind_ == kSave)
        ofn.flags |= plat::win::Ofn::OverwritePrompt;

    const bool chosen = open ? plat::win::get_open_file_name(&ofn) : plat::win::get_save_file_name(&ofn);
    if (!chosen)
        return 0;
    if (ofn.filter_index > 0 && ofn.filter_index <= offered.size()) {
        typeIndex_ = int16_t(offered[ofn.filter_index - 1]);
        selectedType_ = typeAt(typeIndex_);
    } else if (ofn.filter_index > 0) {
        typeIndex_ = int16_t(listCount);
    }
    takePaths(answer.data(), answer.size());
    return pathCount();
}
