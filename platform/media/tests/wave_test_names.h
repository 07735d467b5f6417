#pragma once
// The wave services' names as the wave tests use them: using-declarations, not a directive,
// because the MIDI tests beside them name the same things.

#include "platform/media/wave/wave.h"

namespace wave_test {

using plat::wave::Backend;
using plat::wave::Buffering;
using plat::wave::Caps;
using plat::wave::Device;
using plat::wave::Dir;
using plat::wave::Format;
using plat::wave::Header;
using plat::wave::Health;
using plat::wave::Mm;
using plat::wave::Msg;
using plat::wave::Time;
using plat::wave::TimeType;
using plat::wave::check_format;
using plat::wave::count;
using plat::wave::current_backend;
using plat::wave::device_error_text;
using plat::wave::device_health;
using plat::wave::format_bit;
using plat::wave::header_flags;
using plat::wave::kDone;
using plat::wave::kInQueue;
using plat::wave::kPrepared;
using plat::wave::pcm_format;
using plat::wave::use_backend;
namespace Fmt = plat::wave::Fmt;
namespace test = plat::wave::test;

}  // namespace wave_test
