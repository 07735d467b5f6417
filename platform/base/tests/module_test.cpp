/*
 * Checks how modules are loaded, shared, searched and freed, using two real shared objects,
 * virtual modules registered by the tests and files written to temporary folders. Names go in as
 * Windows paths, while the host path is used to ask the dynamic linker whether the file is really
 * mapped. Each successful load takes a reference that the test must give back, because a leftover
 * one would keep the module mapped and upset later tests. The registered virtual modules and the
 * system folder are shared by the whole process, so tests that change them undo it before they
 * end.
 */
#include "platform/base/module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/error.h"
#include "platform/base/paths.h"
#include "platform/base/system.h"
#include "platform/com/tests/data/counter_module.h"
#include "platform/res/lres.h"

namespace {

using plat::LoadAs;
using plat::ModuleRef;
using plat::ModuleStatus;
namespace cm = counter_module;
namespace stdfs = std::filesystem;

// A path with no Windows form becomes "?", so the test fails at its load or comparison instead of
// reading an empty optional.
std::string windows_of(const std::string& host) { return plat::fs::host_to_windows(host).value_or("?"); }

const std::string kCounterHost = LMCOUNTER_MODULE;
const std::string kRefuseHost = LMREFUSE_MODULE;

// Whether the dynamic linker has the file mapped (asking does not map it).
bool mapped(const std::string& host) {
    // RTLD_NOLOAD gives a handle only if the file is already resident, but that handle counts as a
    // reference. Without the dlclose the question itself would keep the module mapped.
    void* h = dlopen(host.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

// Gives null when the symbol is missing. The cast is unchecked, so F must match the signature the
// module exports.
template <class F>
F entry(ModuleRef m, const char* name) {
    return reinterpret_cast<F>(plat::module_symbol(m, name));
}

// ASSERT macros cannot be used in a function that returns a value, so a failure is recorded here
// and an empty handle comes back. Callers that go on to use the handle's entries should test it
// first.
ModuleRef load(const std::string& name, LoadAs as = LoadAs::Code, ModuleRef loader = {}) {
    ModuleStatus st = ModuleStatus::Ok;
    const ModuleRef m = plat::load_module(name, as, loader, &st);
    EXPECT_TRUE(m) << name << ": " << plat::module_status_text(st) << " " << plat::module_error_detail();
    return m;
}

// The status starts as Ok, so a load that fails without setting it shows up in the caller's
// comparison. A load that succeeds against expectation is freed, so the module does not linger.
ModuleStatus load_failure(const std::string& name, LoadAs as = LoadAs::Code) {
    ModuleStatus st = ModuleStatus::Ok;
    const ModuleRef m = plat::load_module(name, as, {}, &st);
    EXPECT_FALSE(m) << name;
    if (m) plat::free_module(m);
    return st;
}

// A fresh host folder, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/lumisel-modules-XXXXXX";
        // mkdtemp replaces the X's in the string itself, so pattern holds the real name by the
        // time it is copied. An empty host_ marks failure and keeps the destructor from removing
        // anything.
        host_ = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempFolder() {
        if (!host_.empty()) stdfs::remove_all(host_);
    }
    std::string host(const std::string& name = "") const { return name.empty() ? host_ : host_ + "/" + name; }
    // Only the folder is converted; the name is appended as given. It can therefore name a file
    // that does not exist or hold a character such as '|' that Windows forbids.
    std::string windows(const std::string& name = "") const {
        return windows_of(host_) + (name.empty() ? "" : "\\" + name);
    }
    std::string copy(const std::string& from, const std::string& name) const {
        // copy_file throws if the target exists, so each name can be used once per folder.
        stdfs::copy_file(from, host(name));
        return windows(name);
    }
    std::string write(const std::string& name, const std::string& bytes) const {
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before its path is returned.
        std::ofstream(host(name), std::ios::binary) << bytes;
        return windows(name);
    }

private:
    std::string host_;
};

// The counter module's path with its file name in another letter case.
std::string counter_in_upper_case() {
    std::string w = windows_of(kCounterHost);
    // The folder part keeps its spelling. If there were no backslash, npos + 1 wraps to 0 and the
    // whole string would be converted.
    const size_t cut = w.rfind('\\') + 1;
    for (size_t k = cut; k < w.size(); ++k) w[k] = plat::fs::ansi_upper(w[k]);
    return w;
}

// Serves as an address that lies in the test program; the tests compare the pointer and do not
// call it.
int fake_bump() { return -1; }

}  // namespace

TEST(Modules, ASecondLoadSharesTheHandleAndOnlyTheLastFreeDetaches) {
    const ModuleRef a = load(windows_of(kCounterHost));
    const ModuleRef b = load(counter_in_upper_case());
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    // The handle of a module loaded as code must leave the top bit clear.
    EXPECT_EQ(a.v & 0x80000000u, 0u);
    EXPECT_EQ(entry<cm::CountEntry>(a, "lmcounter_attaches")(), 1) << "one attach for both loads";
    EXPECT_EQ(entry<cm::SelfEntry>(a, "lmcounter_self")(), a.v) << "the entry was given the module's handle";
    // The module keeps a pointer to this local and counts its detach through it, so the variable
    // has to outlive the last free.
    int detaches = 0;
    entry<cm::WatchEntry>(a, "lmcounter_watch")(&detaches);

    // Two loads took two references: the first free leaves the module mapped and attached, the
    // second detaches it.
    EXPECT_TRUE(plat::free_module(b));
    EXPECT_EQ(detaches, 0);
    EXPECT_TRUE(mapped(kCounterHost));
    EXPECT_TRUE(plat::free_module(a));
    EXPECT_EQ(detaches, 1);
    EXPECT_FALSE(mapped(kCounterHost)) << "the last free unmaps the module";

    ModuleStatus st = ModuleStatus::Ok;
    EXPECT_FALSE(plat::free_module(a)) << "a freed handle is stale";
    EXPECT_EQ(plat::last_error(), plat::Error::InvalidHandle);
    EXPECT_EQ(plat::module_symbol(a, "lmcounter_bump", &st), nullptr);
    EXPECT_EQ(st, ModuleStatus::InvalidHandle);
    EXPECT_FALSE(plat::module_path(a));
}

// The counter goes 1, 2 and then 1 again, which is possible only if the last free really dropped
// the image and its static data.
TEST(Modules, AReloadedModuleStartsWithFreshStatics) {
    const ModuleRef first = load(windows_of(kCounterHost));
    auto bump = entry<cm::BumpEntry>(first, "lmcounter_bump");
    ASSERT_NE(bump, nullptr);
    EXPECT_EQ(bump(), 1);
    EXPECT_EQ(bump(), 2);
    plat::free_module(first);

    const ModuleRef again = load(windows_of(kCounterHost));
    EXPECT_NE(again, first) << "a new load gets a new handle";
    EXPECT_EQ(entry<cm::BumpEntry>(again, "lmcounter_bump")(), 1);
    EXPECT_FALSE(plat::module_path(first));
    plat::free_module(again);
}

TEST(Modules, AnEntryThatRefusesTheAttachFailsTheLoad) {
    EXPECT_EQ(load_failure(windows_of(kRefuseHost)), ModuleStatus::Refused);
    EXPECT_EQ(plat::last_error(), plat::Error::DllInitFailed);
    // A refused attach must also undo the mapping the load had made.
    EXPECT_FALSE(mapped(kRefuseHost));

    std::vector<int> reasons;
    plat::test::VirtualModule refuser;
    refuser.name = "refuser.dll";
    // The entry captures reasons by reference and answers 0, which means refusal. Unregistering at
    // the end of the test comes before the vector goes away.
    refuser.entry = [&](ModuleRef, int reason) {
        reasons.push_back(reason);
        return 0;
    };
    ASSERT_TRUE(plat::test::register_virtual_module(std::move(refuser)));
    EXPECT_EQ(load_failure("REFUSER"), ModuleStatus::Refused);
    // Exactly one attach is expected: a module that refused was not attached, so it gets no detach
    // call.
    EXPECT_EQ(reasons, std::vector<int>{plat::kModuleAttach});
    EXPECT_FALSE(plat::find_loaded_module("refuser.dll"));
    plat::test::unregister_virtual_module("refuser.dll");
}

TEST(Modules, AnswersOnlyTheModulesOwnExportsByNameAndOrdinal) {
    const ModuleRef m = load(windows_of(kCounterHost));
    ASSERT_TRUE(m);
    ModuleStatus st = ModuleStatus::Ok;
    EXPECT_EQ(plat::module_symbol_by_ordinal(m, 7, &st), plat::module_symbol(m, "lmcounter_bump"));
    EXPECT_EQ(st, ModuleStatus::Ok);
    EXPECT_EQ(plat::module_symbol_by_ordinal(m, 4), plat::module_symbol(m, "DllGetClassObject"));
    // Without this check the comparison above would also pass if both lookups gave null.
    EXPECT_NE(plat::module_symbol_by_ordinal(m, 4), nullptr);
    // These are both ends of the 16-bit range and the two neighbours of ordinal 7, so an
    // off-by-one in the table lookup would show.
    for (uint16_t missing : {0, 6, 8, 0xFFFF}) {
        EXPECT_EQ(plat::module_symbol_by_ordinal(m, missing, &st), nullptr) << missing;
        EXPECT_EQ(st, ModuleStatus::OrdinalNotFound) << missing;
    }
    // malloc is found through the module's dependencies, but it is not the module's.
    for (const char* missing : {"lmcounter_missing", "malloc", "", "bump_counter"}) {
        EXPECT_EQ(plat::module_symbol(m, missing, &st), nullptr) << missing;
        EXPECT_EQ(st, ModuleStatus::SymbolNotFound) << missing;
        EXPECT_EQ(plat::last_error(), plat::Error::ProcNotFound) << missing;
    }
    // The plug-in entry: the module's own "main", not the test program's.
    auto main_entry = entry<cm::MainEntry>(m, "main");
    ASSERT_NE(main_entry, nullptr);
    // The argument 7 coming back as 1007 proves that the module's own function ran.
    EXPECT_EQ(main_entry(7), 1007);
    plat::free_module(m);
}

TEST(Modules, ReadsTheVersionRecordOfAFileThatIsNotLoaded) {
    plat::VersionRecord v;
    ASSERT_EQ(plat::VersionRecord::read(windows_of(kCounterHost), &v), ModuleStatus::Ok);
    EXPECT_FALSE(mapped(kCounterHost)) << "reading the record does not load the module";

    const void* data = nullptr;
    uint32_t bytes = 0;
    ASSERT_TRUE(v.query("\\", &data, &bytes));
    ASSERT_EQ(bytes, 52u);
    const auto* fixed = static_cast<const plat::FixedFileInfo*>(data);
    EXPECT_EQ(fixed->signature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->file_ms, 0x00010002u);
    EXPECT_EQ(fixed->file_ls, 0x00030004u);
    EXPECT_EQ(fixed->product_ms, 0x00010002u);
    EXPECT_EQ(fixed->product_ls, 0u);
    EXPECT_EQ(fixed->type, 2u);

    ASSERT_TRUE(v.query("\\VarFileInfo\\Translation", &data, &bytes));
    ASSERT_EQ(bytes, 4u);
    EXPECT_EQ(static_cast<const plat::Translation*>(data)->language, 0x0409);
    EXPECT_EQ(static_cast<const plat::Translation*>(data)->code_page, 0x04E4);

    // The table name is the translation pair written in hex, language 0409 followed by code page
    // 04E4. The lower-case and upper-case spellings show that keys match in any case.
    ASSERT_TRUE(v.query("\\stringfileinfo\\040904e4\\FILEVERSION", &data, &bytes));
    EXPECT_STREQ(static_cast<const char*>(data), "1.2.3.4");
    // Seven characters and the terminator make 8.
    EXPECT_EQ(bytes, 8u) << "the terminating zero counts";
    for (const char* missing : {"\\StringFileInfo\\040904E4\\Comments", "\\StringFileInfo\\000004E4\\FileVersion",
                                "\\VarFileInfo", "", "\\\\", "StringFileInfo\\040904E4\\FileVersion"}) {
        // Reset for each path, since a pointer left from the query before would hide a failed
        // query that does not leave the output null.
        data = nullptr;
        EXPECT_FALSE(v.query(missing, &data, &bytes)) << missing;
        EXPECT_EQ(data, nullptr) << missing;
    }

    TempFolder dir;
    plat::VersionRecord none;
    // Three failures are kept apart: a module that carries no resources, a file that is absent,
    // and a file that is no module at all.
    EXPECT_EQ(plat::VersionRecord::read(windows_of(kRefuseHost), &none), ModuleStatus::NoResources);
    EXPECT_EQ(plat::VersionRecord::read(dir.windows("missing.dll"), &none), ModuleStatus::NotFound);
    EXPECT_EQ(plat::VersionRecord::read(dir.write("notes.txt", "plain text"), &none), ModuleStatus::BadFormat);
}

TEST(Modules, AVirtualModuleShadowsAFileAndRunsItsEntry) {
    const std::string path = windows_of(kCounterHost);
    std::vector<std::pair<ModuleRef, int>> calls;
    plat::test::VirtualModule shadow;
    // Registering under the full path makes the virtual module take the place of that very file,
    // also when the path is spelled in another case.
    shadow.name = path;
    shadow.symbols = {{"lmcounter_bump", reinterpret_cast<void*>(&fake_bump)}};
    shadow.ordinals = {{7, reinterpret_cast<void*>(&fake_bump)}};
    // calls is captured by reference and written at attach and again at detach, so it must live
    // until the last free.
    shadow.entry = [&](ModuleRef self, int reason) {
        calls.emplace_back(self, reason);
        return 1;
    };
    ASSERT_TRUE(plat::test::register_virtual_module(std::move(shadow)));
    const ModuleRef m = load(path);
    // This takes a second reference to the same handle, which is why two frees follow and the
    // detach is expected after the second.
    EXPECT_EQ(load(counter_in_upper_case()), m);
    EXPECT_FALSE(mapped(kCounterHost)) << "the file is not touched";
    EXPECT_EQ(plat::module_symbol(m, "lmcounter_bump"), reinterpret_cast<void*>(&fake_bump));
    EXPECT_EQ(plat::module_symbol_by_ordinal(m, 7), reinterpret_cast<void*>(&fake_bump));
    ModuleStatus st = ModuleStatus::Ok;
    // The real file exports this name, but the shadow does not list it. A lookup must not fall
    // through to the file behind it.
    EXPECT_EQ(plat::module_symbol(m, "DllGetClassObject", &st), nullptr);
    EXPECT_EQ(st, ModuleStatus::SymbolNotFound);
    EXPECT_EQ(plat::module_path(m), plat::fs::full_path(path));
    plat::free_module(m);
    EXPECT_EQ(calls.size(), 1u) << "no detach before the last free";
    plat::free_module(m);
    // Both calls must carry the handle that load returned, attach first.
    const std::vector<std::pair<ModuleRef, int>> want{{m, plat::kModuleAttach}, {m, plat::kModuleDetach}};
    EXPECT_EQ(calls, want);

    ASSERT_TRUE(plat::test::unregister_virtual_module(path));
    const ModuleRef real = load(path);
    EXPECT_TRUE(mapped(kCounterHost)) << "without the virtual module the file is loaded";
    plat::free_module(real);

    // A bare name answers bare names in any case, with or without extension.
    plat::test::VirtualModule bare_module;
    bare_module.name = "SFMAN32.DLL";
    ASSERT_TRUE(plat::test::register_virtual_module(std::move(bare_module)));
    const ModuleRef bare = load("sfman32");
    EXPECT_EQ(plat::find_loaded_module("Sfman32.dll"), bare);
    // No file exists for it, so the path is put together from the system folder and the name in
    // its registered spelling.
    EXPECT_EQ(plat::module_path(bare), plat::system_folder() + "SFMAN32.DLL");
    plat::free_module(bare);
    // Still registered at this point but no longer loaded: the search covers loaded modules, not
    // registrations.
    EXPECT_FALSE(plat::find_loaded_module("SFMAN32.DLL"));
    plat::test::unregister_virtual_module("SFMAN32.DLL");
}

TEST(Modules, KnowsTheProgramTheLinkedLibrariesAndWhoHoldsAnAddress) {
    const ModuleRef program = plat::program_module();
    ASSERT_TRUE(program);
    // The address of a function is enough to find its module; fake_bump is compiled into the test
    // program.
    EXPECT_EQ(plat::module_of_address(reinterpret_cast<const void*>(&fake_bump)), program);
    EXPECT_EQ(plat::module_path(program), plat::sys::module_file_name());

    // A library the dynamic linker loaded answers to its classic base name; its handle stays.
    const ModuleRef platform = plat::find_loaded_module("PLATFORM");
    ASSERT_TRUE(platform);
    EXPECT_EQ(plat::module_of_address(reinterpret_cast<const void*>(&plat::load_module)), platform);
    EXPECT_EQ(plat::find_loaded_module("libplatform.so"), platform);
    // Freeing a library the dynamic linker brought in reports success but does not retire the
    // handle, as the path lookup on the next line shows.
    EXPECT_TRUE(plat::free_module(platform));
    EXPECT_TRUE(plat::module_path(platform).value_or("").ends_with("\\libplatform.so"));

    const ModuleRef m = load(windows_of(kCounterHost));
    // Finding a module takes no reference. After these three finds a single free is still enough
    // to unload it.
    EXPECT_EQ(plat::find_loaded_module("LMCOUNTER"), m);
    EXPECT_EQ(plat::find_loaded_module("lmcounter.dll"), m);
    EXPECT_EQ(plat::find_loaded_module(counter_in_upper_case()), m);
    EXPECT_EQ(plat::module_of_address(plat::module_symbol(m, "lmcounter_bump")), m);
    EXPECT_EQ(plat::module_path(m), windows_of(kCounterHost));
    plat::free_module(m);
    EXPECT_FALSE(plat::find_loaded_module("lmcounter"));

    // A stack address lies in no module, so the answer is an empty handle rather than the
    // program's.
    int on_the_stack = 0;
    EXPECT_FALSE(plat::module_of_address(&on_the_stack));
    EXPECT_FALSE(plat::find_loaded_module(""));
}

TEST(Modules, ADataLoadReadsTheResourcesAndRunsNoCode) {
    const std::string path = windows_of(kCounterHost);
    const ModuleRef data = load(path, LoadAs::Data);
    ASSERT_TRUE(data);
    EXPECT_FALSE(mapped(kCounterHost));
    ModuleStatus st = ModuleStatus::Ok;
    // The name exists in the file, yet a data load maps no code to point at. DataOnly sets this
    // apart from a name that is missing.
    EXPECT_EQ(plat::module_symbol(data, "lmcounter_bump", &st), nullptr);
    EXPECT_EQ(st, ModuleStatus::DataOnly);
    plat::VersionRecord v;
    ASSERT_EQ(plat::VersionRecord::of_module(data, &v), ModuleStatus::Ok);
    EXPECT_EQ(v.fixed().file_ms, 0x00010002u);

    // A data load of a file loaded as code shares the code handle.
    const ModuleRef code = load(path);
    // The order matters: a data load made first keeps its own handle when the code is loaded
    // later, while a data load made afterwards joins the code handle. Hence two frees for code and
    // one for data.
    EXPECT_NE(code, data);
    EXPECT_EQ(load(path, LoadAs::Data), code);
    plat::free_module(code);
    plat::free_module(code);
    plat::free_module(data);
    EXPECT_FALSE(mapped(kCounterHost));

    // A language module: a plain container file.
    TempFolder dir;
    plat::res::Builder b;
    ASSERT_TRUE(b.add(plat::res::ResType::RawData, 1, 0, {1, 2, 3}));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(b.build(&bytes));
    // Written in upper case and loaded in lower case below, so the file has to be found on a
    // case-sensitive host as well.
    const std::string language = dir.write("COUNTER_.DEU", std::string(bytes.begin(), bytes.end()));
    const ModuleRef lang = load(dir.windows("counter_.deu"), LoadAs::Data);
    plat::res::Container c;
    ASSERT_EQ(plat::module_resources(lang, &c), ModuleStatus::Ok);
    EXPECT_EQ(c.data(plat::res::ResType::RawData, 1).size(), 3u);
    plat::VersionRecord none;
    // NoVersion means the resources were read but hold no version record; NoResources, as in the
    // last check of this test, means there were none to read.
    EXPECT_EQ(plat::VersionRecord::of_module(lang, &none), ModuleStatus::NoVersion);
    EXPECT_EQ(plat::VersionRecord::read(language, &none), ModuleStatus::NoVersion);
    plat::free_module(lang);
    EXPECT_EQ(load_failure(language), ModuleStatus::BadFormat) << "a container is no code";
    EXPECT_EQ(load_failure(windows_of(kRefuseHost), LoadAs::Data), ModuleStatus::NoResources);
}

TEST(Modules, ABareNameIsSearchedInTheLoadersFolderThenTheSystemFolder) {
    // The same module is copied under different names and folders, so the path of the loaded
    // module tells which place the search found it in.
    TempFolder near, system;
    near.copy(kCounterHost, "anchor.dll");
    const std::string near_copy = near.copy(kCounterHost, "Shared.dll");
    const std::string system_copy = system.copy(kCounterHost, "shared.DLL");
    // This setting holds for the whole process and is put back with an empty string at the end of
    // the test.
    plat::set_system_folder(system.windows());

    // With no loader given, the search goes to the system folder. The name has neither the
    // extension nor the case of the file, and the path comes back as the file is spelled on disk.
    const ModuleRef from_system = load("SHARED");
    EXPECT_EQ(plat::module_path(from_system), system_copy);
    // Freed before the next search, since a loaded "shared" would answer to its base name and the
    // loader's folder would not be tried.
    plat::free_module(from_system);

    const ModuleRef anchor = load(near.windows("anchor.dll"));
    // The anchor is passed as the loader; its folder holds a Shared.dll too and wins over the
    // system folder.
    const ModuleRef from_near = load("shared.dll", LoadAs::Code, anchor);
    EXPECT_EQ(plat::module_path(from_near), near_copy);
    // No loader is passed here, so a fresh search would end in the system folder; the loaded copy
    // answers first. It adds a reference, hence the two frees.
    EXPECT_EQ(load("Shared.DLL"), from_near) << "a loaded module answers its base name";
    plat::free_module(from_near);
    plat::free_module(from_near);
    plat::free_module(anchor);

    // The stand-in of a system module.
    ASSERT_TRUE(plat::register_system_module("quartz.dll", near_copy));
    const ModuleRef quartz = load("QUARTZ.DLL");
    EXPECT_EQ(plat::module_path(quartz), near_copy);
    plat::free_module(quartz);
    // An empty path withdraws the registration, after which the name is found nowhere.
    ASSERT_TRUE(plat::register_system_module("quartz.dll", ""));
    EXPECT_EQ(load_failure("quartz.dll"), ModuleStatus::NotFound);
    EXPECT_FALSE(plat::register_system_module("C:\\quartz.dll", near_copy)) << "only bare names";
    plat::set_system_folder("");
}

TEST(Modules, BadNamesAndFilesGiveAClearStatus) {
    TempFolder dir;
    std::string elf_head;
    {
        // The first 200 bytes keep the start of the file, enough to be recognised as a module, but
        // cut off what the dynamic linker needs. That makes the difference between LoadFailed and
        // BadFormat in the table below.
        std::ifstream in(kCounterHost, std::ios::binary);
        elf_head.resize(200);
        in.read(elf_head.data(), static_cast<std::streamsize>(elf_head.size()));
    }
    stdfs::create_directory(dir.host("folder.dll"));
    struct Case {
        std::string name;
        ModuleStatus want;
    } cases[] = {
        {dir.windows("missing.dll"), ModuleStatus::NotFound},
        {"nosuchmodule", ModuleStatus::NotFound},
        {"", ModuleStatus::NotFound},
        {dir.windows("a|b.dll"), ModuleStatus::NotFound},
        {dir.windows("folder.dll"), ModuleStatus::NotFound},
        {dir.write("notes.dll", "plain text"), ModuleStatus::BadFormat},
        {dir.write("empty.dll", ""), ModuleStatus::BadFormat},
        {dir.write("cut.dll", elf_head), ModuleStatus::LoadFailed},
    };
    for (const Case& c : cases) EXPECT_EQ(load_failure(c.name), c.want) << c.name;
    // The loop leaves only the error of its last case, so the loads whose last error matters are
    // repeated one at a time.
    load_failure("nosuchmodule");
    EXPECT_EQ(plat::last_error(), plat::Error::ModNotFound);
    load_failure(dir.windows("notes.dll"));
    EXPECT_EQ(plat::last_error(), plat::Error::BadExeFormat);
    load_failure(dir.windows("cut.dll"));
    // The detail text is checked just for being present, since its wording belongs to the dynamic
    // linker.
    EXPECT_FALSE(plat::module_error_detail().empty()) << "the dynamic linker's reason is kept";
    load_failure(dir.windows("a|b.dll"));
    // The status for this name is NotFound, the same as for a missing file; the last error is what
    // shows that the name itself was invalid.
    EXPECT_EQ(plat::last_error(), plat::Error::InvalidName) << "the file layer's reason is kept";
}
