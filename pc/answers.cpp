// answers.cpp: what the machine answers to the system report's queries.
//
// The emulated PC has no DOS kernel, BIOS, XMS driver or mouse driver to ask, so its
// answers are written down here, in one place, chosen to describe the machine the show
// really runs on. The processor is not emulated: its queries go to the host processor.
// The README says what each printed line then means.
#include "pc/answers.h"

#include "pc/emulator.h"

namespace pc {
namespace {

// DOS function 30h. The DOS services of the emulated PC are this port's own, not
// Microsoft's, so the OEM number is not 0xFF; 0x4E ('N') is a number of our own. The
// version is 2.00: every DOS service the show calls (console output, 0Bh, 30h,
// memory, time, exit with a code) exists from DOS 2.0 on, and nothing later is emulated.
constexpr DosVersion emulatedDos = {2, 0, 0x4E};

// BIOS interrupt 12h: the emulated PC has the full 640 KB below the video memory.
constexpr std::uint16_t emulatedConventionalKb = 640;

// Interrupt 2Fh function 4300h: there is no XMS driver, so AL comes back as it went in.
constexpr std::uint8_t emulatedXmsAnswer = 0x00;

// Interrupt 33h function 0. In the window the host's pointer is a mouse with left,
// middle and right buttons (the driver's answer for three buttons is 3); headless
// there is no pointing device and no driver answers (status 0).
constexpr MouseReset windowMouseReset = {0xFFFF, 3};
constexpr MouseReset noMouseReset = {0x0000, 0};

// Interrupt 33h function 24h, asked only when the reset found a driver. Version 6.26
// is the first driver version that has this function, and function 24h and the reset
// are all the emulated driver has. The host's pointer reaches the PC through the window,
// not through a bus, serial, InPort, PS/2 or HP port, so the type is 0: none of those.
constexpr MouseVersion windowMouseVersion = {6, 26, 0};

std::optional<Answers> injected;
std::string asked;

// Every query starts here: notes that it was asked, and gives the injected answers.
const Answers* ask(const char* query) {
    asked += query;
    asked += ' ';
    return injected ? &*injected : nullptr;
}

}  // namespace

void injectAnswers(std::optional<Answers> answers) {
    injected = answers;
    asked.clear();
}

const std::string& askedQueries() {
    return asked;
}

}  // namespace pc

DosVersion queryDosVersion() {
    const pc::Answers* a = pc::ask("dos");
    return a ? a->dos : pc::emulatedDos;
}

std::uint16_t queryConventionalMemory() {
    const pc::Answers* a = pc::ask("memory");
    return a ? a->conventionalKb : pc::emulatedConventionalKb;
}

std::uint8_t queryXmsDriver() {
    const pc::Answers* a = pc::ask("xms");
    return a ? a->xms : pc::emulatedXmsAnswer;
}

MouseReset resetMouseDriver() {
    const pc::Answers* a = pc::ask("reset");
    if (a) return a->mouseReset;
    return pc::currentSetup().pointingDevice ? pc::windowMouseReset : pc::noMouseReset;
}

MouseVersion queryMouseDriver() {
    const pc::Answers* a = pc::ask("mouse");
    return a ? a->mouse : pc::windowMouseVersion;
}

bool cpuidAvailable() {
    const pc::Answers* a = pc::ask("cpuid");
    return a ? a->cpuid : pc::hostCpuidAvailable();
}

CpuVendor queryCpuVendor() {
    const pc::Answers* a = pc::ask("vendor");
    return a ? a->vendor : pc::hostCpuVendor();
}

std::uint32_t queryExtendedCpuFeatures() {
    const pc::Answers* a = pc::ask("features");
    return a ? a->extendedFeatures : pc::hostExtendedCpuFeatures();
}
