#pragma once
// The library as an in-process COM server: its six registered classes, the class factory of
// the two engine filters, registration and the unload check.

#include <cstdint>
#include <string>

#include "dxwrapper/dx_base.h"
#include "platform/registry/registry.h"

// {5F1C0A00-7E42-4D19-9B6E-4F5242464800} + n: the library's classes.
constexpr Guid dx_class_id(uint8_t n) { return Guid{0x5F1C0A00u + n, 0x7E42, 0x4D19, {0x9B, 0x6E, 0x4F, 0x52, 0x42, 0x46, 0x48, n}}; }
inline constexpr Guid kClsidPluginWrapper = dx_class_id(1);
inline constexpr Guid kClsidPluginInterface = dx_class_id(2);
inline constexpr Guid kClsidEngineOutput = dx_class_id(3);
inline constexpr Guid kClsidEngineInput = dx_class_id(4);
inline constexpr Guid kIidEngineOutputPrivate = dx_class_id(5);
inline constexpr Guid kIidEngineInputPrivate = dx_class_id(6);

struct DxRegisteredClass {
    const Guid* id;
    const char* description;
    const char* progId;
};
inline constexpr int kDxRegisteredClasses = 6;
extern const DxRegisteredClass kDxClasses[kDxRegisteredClasses];

// Writes the ten keys of one class (full path of the library file given); failures of single
// keys are not reported.
void dx_register_class(const DxRegisteredClass& c, const std::string& library_path);
// Deletes a key and everything below it; the first failure is answered.
plat::Error dx_delete_key_tree(plat::reg::KeyRef parent, const std::string& path);
// Writes all six classes; the library path is this module's file unless given.
HResult dx_register_server(const std::string& library_path = {});
HResult dx_unregister_server();
HResult dx_get_class_object(const Guid& clsid, const Guid& iid, void** out);
HResult dx_can_unload_now();
int32_t dx_server_locks();
// This module's file path as the registry shows it (a Windows path).
std::string dx_library_path();
