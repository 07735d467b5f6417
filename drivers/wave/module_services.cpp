/*
 * Serves the driver objects' requests, mostly by passing them to the test backend when one is set
 * and otherwise by using the module's engine, registry store and dialogs. Two pieces of state
 * depend on call order. openDriverKey fills keyPath_, which writeSyncTest and writeAlert need;
 * loadConfiguration opens store_, which writeOptions and savePortList need. Until then those
 * writers return without writing and without reporting it.
 */
#include "drivers/wave/module_services.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "drivers/common/test_dialogs.h"
#include "drivers/wave/dravmme_driver.h"
#include "drivers/wave/port_configuration.h"
#include "drivers/wave/setup_dialogs.h"
#include "platform/base/module.h"
#include "platform/com/guid.h"
#include "platform/registry/registry.h"
#include "platform/win/dialogs/message_box.h"

namespace reg = plat::reg;

namespace {
constexpr uint32_t kErrStoreNoBase = 0xFE310300;
constexpr uint32_t kErrStoreNoClass = 0xFE310301;
}  // namespace

const WaveEngine* DravMmeModuleServices::engine() {
    const WaveEngine* e = test ? test->engine() : nullptr;
    return e ? e : ownEngine_();
}

// The bootstrap runs first so that a missing driver key is created before the search for it. The
// path found is kept in keyPath_, and the store's result is reduced to one of two error codes:
// base key missing, or anything else.
uint32_t DravMmeModuleServices::openDriverKey() {
    registryBootstrap(plat::com::format_guid(kClsidDravMme).c_str());
    const uint32_t e = find_driver_key(kClsidDravMme, &keyPath_);
    return e == 0 ? 0 : e == kStoreBaseMissing ? kErrStoreNoBase : kErrStoreNoClass;
}

uint32_t DravMmeModuleServices::loadConfiguration(DravMmeConfiguration& config, PortList lists[kPortListCount]) {
    if (test) return test->loadConfiguration(config, lists);
    // A failure here returns before config and lists are touched.
    if (const int e = store_.openDriverKey(reg::local_machine, kClsidDravMme); e != 0) return static_cast<uint32_t>(e);
    uint32_t high = 0, low = 0;
    char version[32];
    moduleVersion(&high, &low, version);
    // The leading :: is needed: the member of the same name hides the free function.
    return ::loadConfiguration(store_, version, config, lists);
}

// The records must come from new[]. Resetting each list afterwards makes a second call harmless,
// as it deletes null.
void DravMmeModuleServices::freePortLists(PortList lists[kPortListCount]) {
    if (test) return test->freePortLists(lists);
    for (int i = 0; i < kPortListCount; ++i) {
        delete[] lists[i].records;
        lists[i] = PortList{};
    }
}

void DravMmeModuleServices::writeOptions(int32_t options, int32_t rate) {
    if (test) return test->writeOptions(options, rate);
    if (!store_.path.empty()) store_.writeOptions(uint32_t(options), uint32_t(rate), true);
}

void DravMmeModuleServices::writeSyncTest(int32_t setupStatus, bool oneShot) {
    // Bit 0 carries status bit 0x800 and bit 1 the one-shot choice: status 0x800 with oneShot
    // gives 3, oneShot alone gives 2.
    const uint8_t value = uint8_t((setupStatus & 0x800) ? 1 : 0) | uint8_t(oneShot ? 2 : 0);
    reg::KeyRef k;
    if (keyPath_.empty() || reg::create(reg::local_machine, keyPath_, reg::Access::ReadWrite, &k) != plat::Error::Success)
        return;
    reg::set(k, "Sync Test", reg::Type::Binary, &value, 1);
    reg::close(k);
}

void DravMmeModuleServices::writeAlert(int32_t alert) {
    reg::KeyRef k;
    if (keyPath_.empty() || reg::create(reg::local_machine, keyPath_, reg::Access::ReadWrite, &k) != plat::Error::Success)
        return;
    const uint32_t value = static_cast<uint32_t>(alert);
    reg::set(k, "Alert", reg::Type::Dword, &value, 4);
    reg::close(k);
}

// The outputs are cleared first, so a module without a version record yields zeros and an empty
// text. Without a translation entry the numbers are still delivered and only the text stays empty.
void DravMmeModuleServices::moduleVersion(uint32_t* high, uint32_t* low, char text[32]) {
    plat::VersionRecord record;
    *high = *low = 0;
    text[0] = '\0';
    if (plat::VersionRecord::of_module(*self_, &record) != plat::ModuleStatus::Ok) return;
    *high = record.fixed().file_ms;
    *low = record.fixed().file_ls;
    if (record.translations().empty()) return;
    char path[64];
    // The string block is named by language and code page, four hex digits each: 0x0409 and 0x04B0
    // give "\StringFileInfo\040904B0\FileVersion". Only the first translation is tried.
    std::snprintf(path, sizeof path, "\\StringFileInfo\\%04X%04X\\FileVersion", record.translations()[0].language,
                  record.translations()[0].code_page);
    if (const std::string* v = record.text(path)) {
        // strncpy does not terminate a text of 31 or more characters, hence the explicit zero in
        // the last byte.
        std::strncpy(text, v->c_str(), 31);
        text[31] = '\0';
    }
}

void DravMmeModuleServices::messageBox(uint32_t owner, const char* text, const char* caption) {
    if (test) return test->messageBox(owner, text, caption);
    plat::win::message_box(plat::win::WinId{owner}, text, caption, 0);
}

int32_t DravMmeModuleServices::runSetupDialog(DravMmeDriver& driver, PortList* lists, int32_t* options, int32_t* rate,
                                              int32_t* dialogWord) {
    // dialogWord goes to a test backend only; the module's own dialog gets the driver object
    // instead.
    return test ? test->runSetupDialog(driver, lists, options, rate, dialogWord)
                : ::runSetupDialog(driver, lists, options, rate);
}

int32_t DravMmeModuleServices::runAdvancedOptions(DravMmeDriver& driver, PortList* lists, int32_t* options,
                                                  int32_t* rate) {
    return test ? test->runAdvancedOptions(driver, lists, options, rate)
                : ::runAdvancedOptions(driver, lists, options, rate);
}

void DravMmeModuleServices::savePortList(const PortList& list, bool withOrder) {
    if (test) return test->savePortList(list, withOrder);
    if (store_.path.empty() || !list.records) return;
    if (withOrder) {
        // Copies the list head only; the records stay the caller's. saveListOrder may therefore
        // change key names and numbers in them, and activate the first output when none is active,
        // although `list` is const.
        PortList ordered = list;
        saveListOrder(store_, ordered, true);
        return;
    }
    for (uint16_t i = 0; i < list.count; ++i) store_.writePortValues(list.direction, list.records[i]);
}

// self_ is read at each call, so the handle set at attach is seen.
plat::ModuleRef DravMmeModuleServices::textModule() { return test ? test->textModule() : *self_; }

SelfTest& DravMmeModuleServices::selfTest() { return test ? test->selfTest() : ownTest_; }

void DravMmeModuleServices::markPresetCustom() {
    if (test) return test->markPresetCustom();
    // An empty list has entry 0 as its current one, which storeCurrentPresetName takes as "no
    // preset" and answers by deleting the stored name.
    PresetList none{};
    storeCurrentPresetName(&none);
}

std::string DravMmeModuleServices::currentPresetName() {
    if (test) return test->currentPresetName();
    char name[kPresetNameBytes];
    // Result 1 also fills the buffer, with the label for custom settings. It is turned into an
    // empty string here, which restorePreset understands as no preset.
    return readCurrentPresetName(name, sizeof name) == 0 ? name : "";
}

void DravMmeModuleServices::restorePreset(const std::string& name) {
    if (test) return test->restorePreset(name);
    // Null removes the stored name; passing "" on would store an empty name instead.
    restoreCurrentPreset(name.empty() ? nullptr : name.c_str());
}

int32_t DravMmeModuleServices::runDetectionDialog(DravMmeDriver& driver, uint32_t parent, WavePortSettings& port,
                                                  int32_t rate) {
    if (test) return test->runDetectionDialog(driver, parent, port, rate);
    // Stays -1 unless the dialog writes a result.
    int32_t found = -1;
    ::runDetectionDialog(driver.core(), driver.texts(), parent, port, rate, &found);
    return found;
}
