#pragma once
// Program and bank files of plug-ins: a 28-byte header ("OrbK", size, variant, format
// version, unique id, plug-in version, count) and either values or an opaque chunk, every
// number big-endian. "OPrV" one program of values, "OPrC" one program as a chunk, "OBkV" a
// bank of "OPrV" records, "OBkC" a bank as a chunk; plug-ins with the chunk flag use the
// chunk variants. The same bank image travels inside songs and the plug-in's archive record.
//
// Reading checks the whole image before the plug-in hears of it: a file of another plug-in,
// variant or count, or one cut short anywhere, is refused and changes nothing. Writing a
// file goes through a temporary file beside it, so a failed write leaves no partial file.

#include <cstdint>

class FFileType;

inline constexpr int32_t kPresetMagic = 0x4F72624B;        // 'OrbK'
inline constexpr int32_t kProgramValues = 0x4F507256;      // 'OPrV'
inline constexpr int32_t kProgramChunk = 0x4F507243;       // 'OPrC'
inline constexpr int32_t kBankValues = 0x4F426B56;         // 'OBkV'
inline constexpr int32_t kBankChunk = 0x4F426B43;          // 'OBkC'
inline constexpr int32_t kPresetHeaderBytes = 28;
inline constexpr int32_t kPresetNameBytes = 28;
inline constexpr int32_t kBankReservedBytes = 128;

// 'AFxP' "fxp" "Effect Program" and 'AFxB' "fxb" "Effect Bank".
const FFileType& program_file_type();
const FFileType& bank_file_type();
