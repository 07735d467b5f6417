#pragma once
// The programs of an instrument and the plug-in operations over them that every instrument
// answers alike: the parameters are stored in the current program, names and labels come
// from the program's parameter records, values print through floatToText, a program keeps
// a name of its own, and copies go into another program's records. An instrument derives
// from SynthProgramPlugin with its program record and applies the values itself in its
// setParameter, which starts with storeParameter.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "plugins/kit/orb_plugin2.h"
#include "plugins/kit/plug_text.h"
#include "plugins/kit/synth_parameter.h"

// A program record: the parameters in index order, then the name.
template <int32_t Parameters, int32_t NameSize>
struct SynthProgram {
    static constexpr int32_t kParameterCount = Parameters;
    static constexpr int32_t kNameSize = NameSize;  // the terminator included

    // Parameter i gets names[i] and labels[i]; the program is named initialName.
    SynthProgram(const char* const* names, const char* const* labels, const char* initialName) {
        for (int32_t i = 0; i < Parameters; ++i) {
            parameters[i].index = i;
            copy_text(parameters[i].name, names[i], sizeof parameters[i].name);
            copy_text(parameters[i].label, labels[i], sizeof parameters[i].label);
        }
        copy_text(name, initialName, NameSize);
    }

    SynthParameter parameters[Parameters];
    char name[NameSize];
};

// Program needs a default constructor, kParameterCount, kNameSize and kInitialName (the name
// of a new program).
template <class Program>
class SynthProgramPlugin : public OrbPlugin2 {
public:
    static constexpr int32_t kParameterCount = Program::kParameterCount;

    SynthProgramPlugin(OrbHostCallback host, int32_t programCount)
        : OrbPlugin2(host, programCount, kParameterCount), programs(new Program[size_t(programCount)]) {}
    ~SynthProgramPlugin() override { delete[] programs; }

    float getParameter(int32_t index) override {
        if (index < 0 || index >= kParameterCount) return 0.0f;
        return programs[curProgram].parameters[index].get();
    }
    // Makes the program current and sets every parameter from it through setParameter.
    void setProgram(int32_t program) override {
        if (program < 0 || program >= programCount) return;
        curProgram = program;
        for (int32_t i = 0; i < kParameterCount; ++i) setParameter(i, programs[program].parameters[i].get());
    }
    // A program still named as a new one shows its number too ("Init 5" for the fifth).
    void getProgramName(char* text) override {
        const Program& p = programs[curProgram];
        if (std::strcmp(p.name, Program::kInitialName) == 0)
            std::snprintf(text, Program::kNameSize, "%s %d", Program::kInitialName, curProgram + 1);
        else
            copy_text(text, p.name, Program::kNameSize);
    }
    void setProgramName(char* text) override { copy_text(programs[curProgram].name, text, Program::kNameSize); }
    void getParamName(int32_t index, char* text) override {
        copy_text(text, inRange(index) ? programs[curProgram].parameters[index].name : "", kOrbParamTextSize);
    }
    void getParamLabel(int32_t index, char* text) override {
        copy_text(text, inRange(index) ? programs[curProgram].parameters[index].label : "", kOrbParamTextSize);
    }
    void getParamDisplay(int32_t index, char* text) override { floatToText(getParameter(index), text); }
    // The stored name, never numbered.
    bool getProgramNameAt(int32_t, int32_t index, char* text) override {
        if (index < 0 || index >= programCount) return false;
        copy_text(text, programs[index].name, Program::kNameSize);
        return true;
    }
    bool copyProgram(int32_t destination) override {
        if (destination < 0 || destination >= programCount) return false;
        Program& to = programs[destination];
        const Program& from = programs[curProgram];
        for (int32_t i = 0; i < kParameterCount; ++i) to.parameters[i].set(from.parameters[i].get());
        if (&to != &from) std::memcpy(to.name, from.name, sizeof to.name);
        return true;
    }
    // The current program's value; the voices read the parameters through it.
    float spareQuery1(int32_t, int32_t index) override { return getParameter(index); }

protected:
    // Names each program and sets its values from the factory table (entries with `name` and
    // `values`) through setParameter, then makes the first program current.
    template <class Factory>
    void setFactoryPrograms(const Factory* factory) {
        for (int32_t p = 0; p < programCount; ++p) {
            setProgram(p);
            setProgramName(const_cast<char*>(factory[p].name));
            for (int32_t i = 0; i < kParameterCount; ++i) setParameter(i, factory[p].values[i]);
        }
        setProgram(0);
    }
    static bool inRange(int32_t index) { return index >= 0 && index < kParameterCount; }
    // Stores the value in the current program and asks the editor to refresh; false for an
    // index outside the parameters. Values outside 0 to 1 (and NaN) would give the sound
    // engines table indexes and lengths they cannot use: they are held to the range.
    bool storeParameter(int32_t index, float value) {
        if (!inRange(index)) return false;
        value = value >= 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
        programs[curProgram].parameters[index].set(value);
        if (editor) editor->postUpdate();
        return true;
    }

    Program* programs;  // programCount, owned
};
