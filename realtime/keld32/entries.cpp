// The three service entries and the function tables.
//
// An entry reads its code as a signed 16-bit value, takes the code's arguments from the
// variable list (shorts passed as int and narrowed to 16 bits, ints, pointers), calls the
// service and returns its result unchanged. The tables hand out the same services as plain
// functions (the arguments without the code); a caller casts a slot back to the service's
// exact type.

#include <cstdarg>

#include "realtime/keld32/keld32.h"
#include "realtime/keld32/internal.h"
#include "realtime/keld32/timing.h"

namespace keld {
namespace {

// Turns numbered calls into typed service calls by two routes. IOM, MEM and TM start a variable
// list, wrap it in an Args and pass it to a dispatcher, which switches on the code and takes the
// arguments off in the order the caller passed them. The other route is five static arrays of
// function pointers, filled together by build_tables on the first request for one of them. Args
// holds a reference to the entry's list, so a copy of it reads on from the same place. Nothing
// ties the routes together: a service reachable by both has a case and a slot that must change
// together.
class Args {
public:
    explicit Args(va_list& list) : list_(list) {}
    // The read must name int, because a short is promoted to int in a variable call and reading it
    // back as int16_t would be undefined. The narrowing wraps: 40000 arrives as -25536.
    int16_t s() { return static_cast<int16_t>(va_arg(list_, int)); }
    int32_t i() { return va_arg(list_, int32_t); }
    template <class T>
    T* p() { return static_cast<T*>(va_arg(list_, void*)); }
    // A tempo-map argument: 0, -1 and -2 come as an int, a map as a pointer. An int's
    // register half above it is not defined, so a value whose upper half is all zeros or
    // all ones is read as the int.
    intptr_t map()
    {
        const auto v = reinterpret_cast<intptr_t>(va_arg(list_, void*));
        // The shift is done unsigned so that -1 gives 0xFFFFFFFF here; a signed shift would give a
        // 64-bit -1 and miss the comparison below.
        const auto high = static_cast<uint64_t>(v) >> 32;
        if (high == 0 || high == 0xFFFFFFFFu) {
            const auto small = static_cast<int32_t>(static_cast<uint32_t>(v));
            // An int -2 with a zeroed upper half comes in as 0x00000000FFFFFFFE and leaves as -2.
            // A positive low half is no special value, so it falls through and v is returned
            // whole.
            if (small <= 0) return small;
        }
        return v;
    }

private:
    va_list& list_;
};

// Stands in the unassigned slots of the memory, port and transport tables, so that a call through
// one does nothing. It gives no value, so a caller must not use a result from such a slot.
void empty_function() {}
intptr_t answer_zero() { return 0; }
intptr_t answer_zero_i(int32_t) { return 0; }
intptr_t answer_zero_s(int16_t) { return 0; }
intptr_t iom_table_itself();
intptr_t fast_send_itself() { return reinterpret_cast<intptr_t>(fast_send_table()); }
intptr_t iom_table_record() { return reinterpret_cast<intptr_t>(&iom_table()); }
intptr_t service_table() { return reinterpret_cast<intptr_t>(mem_table().services); }
intptr_t mem_table_record() { return reinterpret_cast<intptr_t>(&mem_table()); }
intptr_t time_record_address() { return reinterpret_cast<intptr_t>(&time_record()); }
intptr_t conversion_table_address() { return reinterpret_cast<intptr_t>(conversion_table()); }

struct DividePair {
    int32_t quotient;
    int32_t remainder;
};
DividePair g_divide{};
// Division truncates toward zero, so -7 by 2 gives -3 and -1. A zero divisor is answered with
// quotient 0 and the dividend as remainder (7 by 0 gives 0 and 7), so the machine division is not
// reached. The pair lives in g_divide and is overwritten by the next call; take both numbers out
// first.
DividePair* divide(int32_t dividend, int32_t divisor)
{
    if (divisor == 0) {
        g_divide = {0, dividend};
    } else {
        g_divide = {dividend / divisor, dividend % divisor};
    }
    return &g_divide;
}

template <class F>
TableFn fn(F* f) { return reinterpret_cast<TableFn>(f); }

// The first three sizes are the highest assigned slot plus one: 17, 27 and 50. The assignments in
// build_tables are not range-checked, so a service with a higher slot needs a larger array.
TableFn g_mem_fns[18];
TableFn g_iom_fns[28];
TableFn g_tm_fns[51];
TableFn g_fast_fns[2];
TableFn g_conversion_fns[10];

intptr_t iom_table_itself() { return reinterpret_cast<intptr_t>(iom_function_table()); }

bool g_tables_built = false;

// Fills all five tables whichever one was asked for. Later calls return at the flag, so a slot
// that a caller replaces through the returned pointer keeps its replacement.
void build_tables()
{
    if (g_tables_built) return;
    // The filler goes in before the services; the other way round it would wipe them.
    for (TableFn& f : g_mem_fns) f = empty_function;
    g_mem_fns[0] = fn(&mem_register);
    g_mem_fns[1] = fn(&mem_unregister);
    g_mem_fns[2] = fn(&mem_send);
    g_mem_fns[3] = fn(&mem_find);
    g_mem_fns[4] = fn(&service_table);
    g_mem_fns[6] = fn(&answer_zero_i);
    // Slot 16 answers 0, while MEM code 16 answers the address of this table. Slot 41 and code 41
    // of the transport services differ in the same way.
    g_mem_fns[16] = fn(&answer_zero);
    g_mem_fns[17] = fn(&mem_table_record);

    for (TableFn& f : g_iom_fns) f = empty_function;
    g_iom_fns[0] = fn(&iom_open);
    g_iom_fns[1] = fn(&iom_send_byte);
    g_iom_fns[2] = fn(&iom_send_message);
    g_iom_fns[3] = fn(&iom_send_block);
    g_iom_fns[4] = fn(&iom_output_state);
    g_iom_fns[5] = fn(&iom_read_byte);
    g_iom_fns[6] = fn(&iom_input_waiting);
    g_iom_fns[7] = fn(&iom_bytes_waiting);
    g_iom_fns[8] = fn(&iom_set_ring);
    g_iom_fns[9] = fn(&iom_default_ring);
    g_iom_fns[10] = fn(&iom_close);
    g_iom_fns[11] = fn(&iom_output_mode);
    g_iom_fns[15] = fn(&iom_port_record);
    g_iom_fns[16] = fn(&iom_add_client);
    g_iom_fns[17] = fn(&iom_remove_client);
    g_iom_fns[18] = fn(&iom_send_generated);
    g_iom_fns[20] = fn(&iom_register);
    g_iom_fns[21] = fn(&iom_input_bit);
    g_iom_fns[22] = fn(&iom_next_driver);
    g_iom_fns[23] = fn(&iom_driver);
    g_iom_fns[24] = fn(&iom_table_itself);
    g_iom_fns[25] = fn(&fast_send_itself);
    g_iom_fns[26] = fn(&iom_table_record);
    g_iom_fns[27] = fn(&iom_unregister);

    for (TableFn& f : g_tm_fns) f = empty_function;
    g_tm_fns[0] = fn(&tm_play_from_start);
    g_tm_fns[1] = fn(&tm_stop);
    g_tm_fns[2] = fn(&tm_continue);
    g_tm_fns[3] = fn(&tm_locate);
    g_tm_fns[4] = fn(&tm_step);
    g_tm_fns[5] = fn(&tm_set_locators);
    g_tm_fns[7] = fn(&tm_cycle);
    g_tm_fns[8] = fn(&tm_count_in);
    g_tm_fns[9] = fn(&tm_forward);
    g_tm_fns[10] = fn(&tm_back);
    g_tm_fns[16] = fn(&tm_time_text);
    g_tm_fns[17] = fn(&tm_current_time_text);
    g_tm_fns[18] = fn(&tm_bar_text);
    g_tm_fns[19] = fn(&tm_current_bar_text);
    g_tm_fns[20] = fn(&tm_tempo_text);
    g_tm_fns[21] = fn(&tm_signature_text);
    g_tm_fns[22] = fn(&tm_parse_time);
    g_tm_fns[23] = fn(&tm_parse_bar);
    g_tm_fns[24] = fn(&tm_frame_type);
    g_tm_fns[25] = fn(&tm_sync_sources);
    g_tm_fns[26] = fn(&tm_tempo);
    g_tm_fns[27] = fn(&tm_tempo_map);
    g_tm_fns[28] = fn(&tm_timecode_output);
    g_tm_fns[29] = fn(&tm_clock_output);
    g_tm_fns[30] = fn(&tm_midi_click);
    g_tm_fns[31] = fn(&tm_generator);
    g_tm_fns[32] = fn(&tm_add_task);
    g_tm_fns[33] = fn(&tm_remove_task);
    g_tm_fns[34] = fn(&tm_store_marker);
    g_tm_fns[35] = fn(&tm_marker);
    g_tm_fns[40] = fn(&time_record_address);
    g_tm_fns[41] = fn(&answer_zero);
    g_tm_fns[42] = fn(&conversion_table_address);
    g_tm_fns[43] = fn(&tm_timecode_offset);
    g_tm_fns[49] = fn(&answer_zero_s);
    g_tm_fns[50] = fn(&tm_keep_table);

    g_fast_fns[0] = fn(&send_packed);
    g_fast_fns[1] = fn(&iom_send_generated);

    // Gaps in this table are null, not the empty function, so a caller must test slots 4, 6 and 9
    // before calling them.
    for (TableFn& f : g_conversion_fns) f = nullptr;
    g_conversion_fns[0] = fn(&ticks_to_time);
    g_conversion_fns[1] = fn(&time_to_ticks);
    g_conversion_fns[2] = fn(&musical_fields_to_header);
    g_conversion_fns[3] = fn(&time_to_smpte);
    g_conversion_fns[5] = fn(&divide);
    g_conversion_fns[7] = fn(&tm_current_time_text);
    g_conversion_fns[8] = fn(&tm_current_bar_text);
    g_tables_built = true;
}

// C++ does not fix the order in which a call's arguments are evaluated, so two reads inside one
// call could swap slot and port. Each case therefore reads into named variables, whose
// initialisers run left to right, and leaves at most one read, the last, inside the call itself.
intptr_t dispatch_iom(int16_t code, Args a)
{
    switch (code) {
    case 0: return iom_open(a.s());
    // The result is cut to 16 bits and sign-extended, so a low half of 0xFFFF comes back as -1.
    // Code 18 does the same; the table slots for both hand out the service without this step.
    case 1: { const int16_t slot = a.s(), port = a.s(); return static_cast<int16_t>(iom_send_byte(slot, port, a.s())); }
    case 2: {
        const int16_t slot = a.s(), port = a.s(), status = a.s(), d1 = a.s();
        return iom_send_message(slot, port, status, d1, a.s());
    }
    case 3: {
        const int16_t slot = a.s(), port = a.s();
        const auto* data = a.p<const uint8_t>();
        const int16_t count = a.s();
        return iom_send_block(slot, port, data, count, a.s());
    }
    case 4: { const int16_t slot = a.s(); return iom_output_state(slot, a.s()); }
    case 5: { const int16_t slot = a.s(); return iom_read_byte(slot, a.s()); }
    case 6: { const int16_t slot = a.s(); return iom_input_waiting(slot, a.s()); }
    case 7: { const int16_t slot = a.s(), port = a.s(); return iom_bytes_waiting(slot, port, a.s()); }
    case 8: {
        const int16_t slot = a.s(), port = a.s(), direction = a.s();
        auto* buffer = a.p<uint8_t>();
        return iom_set_ring(slot, port, direction, buffer, a.s());
    }
    case 9: { const int16_t slot = a.s(), port = a.s(); return iom_default_ring(slot, port, a.s()); }
    case 10: return iom_close(a.s());
    case 11: { const int16_t slot = a.s(), port = a.s(); return iom_output_mode(slot, port, a.s()); }
    case 15: { const int16_t slot = a.s(), port = a.s(); return iom_port_record(slot, port, a.s()); }
    case 16: { auto* client = a.p<IomClient>(); return iom_add_client(client, a.s()); }
    case 17: return iom_remove_client(a.s());
    case 18: {
        const int16_t slot = a.s(), port = a.s();
        // The function pointer is taken off the list as an object pointer and cast back, which
        // relies on the platform giving both kinds the same representation.
        auto generator = reinterpret_cast<SendGeneratorFn>(a.p<void>());
        const void* data = a.p<const void>();
        const int32_t count = a.i();
        return static_cast<int16_t>(iom_send_generated(slot, port, generator, data, count, a.s()));
    }
    case 20: return iom_register(a.p<IomDriver>());
    case 21: { const int16_t slot = a.s(); return iom_input_bit(slot, a.s()); }
    case 22: { const int16_t kind = a.s(); return iom_next_driver(kind, a.s()); }
    case 23: { const int16_t index = a.s(); return iom_driver(index, a.p<const char>()); }
    case 24: return reinterpret_cast<intptr_t>(iom_function_table());
    case 25: return reinterpret_cast<intptr_t>(fast_send_table());
    case 26: return reinterpret_cast<intptr_t>(&iom_table());
    case 27: return iom_unregister(a.p<IomDriver>());
    // An unassigned code, such as 12 or 19, reads nothing from the list and answers -1.
    default: return -1;
    }
}

intptr_t dispatch_mem(int16_t code, Args a)
{
    switch (code) {
    case 0: return mem_register(a.p<MemClient>());
    case 1: return mem_unregister(a.s());
    case 2: {
        const int16_t id = a.s();
        const int32_t message = a.i(), first = a.i();
        // Four arguments of mixed width: a short, then three ints, the last read in the call.
        return mem_send(id, message, first, a.i());
    }
    case 3: { const char* name = a.p<const char>(); return mem_find(name, a.s()); }
    case 4: return reinterpret_cast<intptr_t>(mem_table().services);
    case 6: return 0;
    case 16: return reinterpret_cast<intptr_t>(mem_function_table());
    case 17: return reinterpret_cast<intptr_t>(&mem_table());
    default: return -1;
    }
}

intptr_t dispatch_tm(int16_t code, Args a)
{
    switch (code) {
    case 0: return tm_play_from_start();
    case 1: return tm_stop();
    case 2: return tm_continue();
    case 3: return tm_locate(a.i());
    case 4: return tm_step(a.i());
    case 5: { const int32_t left = a.i(); return tm_set_locators(left, a.i()); }
    case 7: return tm_cycle(a.s());
    case 8: {
        const int32_t tempo = a.i();
        const int16_t bars = a.s();
        return tm_count_in(tempo, bars, a.s());
    }
    case 9: return tm_forward(a.i());
    case 10: return tm_back(a.i());
    case 16: { const int32_t position = a.i(); return tm_time_text(position, a.p<char>()); }
    case 17: return tm_current_time_text(a.p<char>());
    case 18: { const int32_t position = a.i(); return tm_bar_text(position, a.p<char>()); }
    case 19: return tm_current_bar_text(a.p<char>());
    case 20: return tm_tempo_text(a.p<char>());
    case 21: return tm_signature_text(a.p<char>());
    case 22: return tm_parse_time(a.p<const char>());
    case 23: return tm_parse_bar(a.p<const char>());
    case 24: return tm_frame_type(a.s());
    case 25: {
        // Nine shorts are read by a loop over the array, which fixes their order; nine reads
        // written inside the call would not.
        int16_t v[9];
        for (int16_t& x : v) x = a.s();
        return tm_sync_sources(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
    }
    case 26: return tm_tempo(a.i());
    // The one code whose argument may be either an int or a pointer, hence map() in place of p().
    case 27: return tm_tempo_map(a.map());
    case 28: { const int16_t slot = a.s(), port = a.s(); return tm_timecode_output(slot, port, a.s()); }
    case 29: { const int16_t slot = a.s(), port = a.s(); return tm_clock_output(slot, port, a.s()); }
    // Both values travel as ints and are converted back to unsigned with their bits kept, so -1
    // arrives as 0xFFFFFFFF.
    case 30: { const auto beat = static_cast<uint32_t>(a.i()); return tm_midi_click(beat, static_cast<uint32_t>(a.i())); }
    case 31: { const int16_t slot = a.s(), command = a.s(); return tm_generator(slot, command, a.i()); }
    case 32: { auto* task = a.p<TmTask>(); return tm_add_task(task, a.s()); }
    case 33: return tm_remove_task(a.s());
    case 34: { const int16_t marker = a.s(); return tm_store_marker(marker, a.i()); }
    case 35: { const int16_t marker = a.s(); return tm_marker(marker, a.s()); }
    case 40: return reinterpret_cast<intptr_t>(&time_record());
    case 41: return reinterpret_cast<intptr_t>(tm_function_table());
    case 42: return reinterpret_cast<intptr_t>(conversion_table());
    case 43: return tm_timecode_offset(a.i());
    case 49: return 0;
    case 50: return tm_keep_table(a.p<const int16_t>());
    // Codes 51 and 52 are reached through TM alone: the function table ends at slot 50.
    case 51: return tm_sleep_time(a.i());
    case 52: return tm_rt_lock(a.i());
    default: return -1;   // unassigned
    }
}

}  // namespace

// Each getter builds before it returns, so no caller sees an unfilled table through it. The arrays
// are static: the pointer stays good for the whole run and must not be freed.
TableFn* mem_function_table() { build_tables(); return g_mem_fns; }
TableFn* iom_function_table() { build_tables(); return g_iom_fns; }
TableFn* tm_function_table() { build_tables(); return g_tm_fns; }
TableFn* fast_send_table() { build_tables(); return g_fast_fns; }
TableFn* conversion_table() { build_tables(); return g_conversion_fns; }

}  // namespace keld

// The code is declared as a 32-bit int because va_start is undefined after a parameter of a type
// that promotion changes, such as int16_t. It is narrowed afterwards, so 65539 selects code 3. The
// result is held in a variable so that va_end runs in the same function as va_start, after the
// dispatcher has finished reading.
intptr_t IOM(int32_t code, ...)
{
    va_list list;
    va_start(list, code);
    const intptr_t result = keld::dispatch_iom(static_cast<int16_t>(code), keld::Args(list));
    va_end(list);
    return result;
}

intptr_t MEM(int32_t code, ...)
{
    va_list list;
    va_start(list, code);
    const intptr_t result = keld::dispatch_mem(static_cast<int16_t>(code), keld::Args(list));
    va_end(list);
    return result;
}

intptr_t TM(int32_t code, ...)
{
    va_list list;
    va_start(list, code);
    const intptr_t result = keld::dispatch_tm(static_cast<int16_t>(code), keld::Args(list));
    va_end(list);
    return result;
}
