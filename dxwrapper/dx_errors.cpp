/*
 * Keeps the library's message texts in memory and turns failure codes into the one box that shows
 * them. dx_load_messages copies a run of string resources into a single block, with g_texts
 * pointing at the start of each text. dx_error_text indexes that table, dx_error_box_text shapes
 * the result and dx_show_error displays it. Before loading, or after dx_free_messages, lookups
 * fall back to fixed texts, so a box can still be shown.
 */
#include "dxwrapper/dx_errors.h"

#include <cstring>
#include <new>

#include "platform/base/system.h"
#include "platform/res/module_resources.h"
#include "platform/res/text_table.h"
#include "platform/win/dialogs/message_box.h"

namespace {

constexpr int kGermanStart = 1;
constexpr int kEnglishStart = 101;

char* g_block = nullptr;      // all texts, each zero-terminated
char** g_texts = nullptr;     // one pointer per text
int g_count = 0;

}  // namespace

bool dx_messages_loaded() { return g_texts != nullptr; }

void dx_free_messages()
{
    delete[] g_block;
    delete[] g_texts;
    g_block = nullptr;
    g_texts = nullptr;
    g_count = 0;
}

bool dx_load_messages(const void* module_address)
{
    dx_free_messages();
    plat::res::Container c;
    const void* address = module_address != nullptr ? module_address : reinterpret_cast<const void*>(&dx_load_messages);
    const bool opened = plat::res::open_loaded_module(address, &c) == plat::res::Status::Ok;
    const int start = (plat::sys::thread_locale() & 0xFF) == 0x07 ? kGermanStart : kEnglishStart;
    char buffer[512];
    size_t total = 0;
    int count = 0;
    if (opened) {
        // This pass only measures. The run ends at the first missing or empty string, or at one
        // starting with '$'. Each text adds its length plus one for the zero, so lengths of 5 and
        // 7 give a total of 14.
        for (int id = start;; ++id) {
            const int n = plat::res::load_string(c, uint32_t(id), buffer, sizeof buffer);
            if (n == 0 || buffer[0] == '$') break;
            total += size_t(n) + 1;
            ++count;
        }
    }
    if (count > 0) {
        g_block = new (std::nothrow) char[total];
        g_texts = new (std::nothrow) char*[size_t(count)];
    }
    if (count == 0 || g_block == nullptr || g_texts == nullptr) {
        dx_free_messages();
        dx_show_error(-1);
        return false;
    }
    char* at = g_block;
    for (int i = 0; i < count; ++i) {
        const int n = plat::res::load_string(c, uint32_t(start + i), at, int(g_block + total - at));
        g_texts[i] = at;
        at += n + 1;
    }
    g_count = count;
    return true;
}

std::string dx_error_text(int64_t code)
{
    if (code == -1) return kDxNoStrings;
    // The offset from the first code is the index: 0xFF001008 gives 8, the ninth text, loaded from
    // id 9 or 109.
    const int64_t n = code - int64_t(kDxErrComInit);
    if (g_texts == nullptr || n < 0 || n >= kDxMessageCount || n >= g_count) return kDxNoString;
    return g_texts[n];
}

std::string dx_error_box_text(int64_t code, const char* first_line)
{
    std::string text = first_line != nullptr ? std::string(first_line) + "\n\r" + dx_error_text(code) : dx_error_text(code);
    if (text.size() > size_t(kDxMessageMax)) text.resize(size_t(kDxMessageMax));
    return text;
}

void dx_show_error(int64_t code, const char* first_line)
{
    namespace Mb = plat::win::Mb;
    plat::win::message_box(plat::win::WinId{}, dx_error_box_text(code, first_line), kDxCaption,
                           Mb::IconStop | Mb::Ok | Mb::SystemModal);
}
