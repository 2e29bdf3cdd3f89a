// answers.h: where the system report's answers come from.
//
// The DOS, memory, XMS and mouse answers are the emulated PC's (answers.cpp); the
// processor answers are the host processor's own (cpuid.cpp). Tests replace
// all of them at once through injectAnswers; the report asks the same queries either way.
#pragma once

#include <optional>
#include <string>

#include "platform/machine.h"

namespace pc {

// One answer for each of the report's queries.
struct Answers {
    DosVersion dos;
    std::uint16_t conventionalKb;
    std::uint8_t xms;
    MouseReset mouseReset;
    MouseVersion mouse;
    bool cpuid;
    CpuVendor vendor;
    std::uint32_t extendedFeatures;
};

// From now on the queries return these answers; std::nullopt gives the machine's own
// back. Either way the record of queries asked starts afresh.
void injectAnswers(std::optional<Answers> answers);
// The queries asked since the last injectAnswers, each by a word and a blank, in order:
// "dos memory xms reset mouse cpuid vendor features ".
const std::string& askedQueries();

// The host processor (cpuid.cpp). hostCpuidAvailable: the identification
// instruction exists; the other two may be called only when it does.
bool hostCpuidAvailable();
CpuVendor hostCpuVendor();
std::uint32_t hostExtendedCpuFeatures();

}  // namespace pc
