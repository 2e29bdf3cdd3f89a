// test_report.cpp: the system information report, byte for byte: a table of machines
// whose answers are injected through the report's own queries, and the answers the
// emulated PC gives of itself headless and in the window.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "pc/answers.h"
#include "pc/emulator.h"
#include "report/report.h"
#include "support.h"
#include "timeline/run.h"

namespace {

constexpr std::uint32_t bit31 = 0x80000000u;

// "GenuineIntel" and "AuthenticAMD" as leaf 0 gives them: EBX, EDX, ECX.
constexpr CpuVendor intel = {{0x756E6547, 0x49656E69, 0x6C65746E}};
constexpr CpuVendor amd = {{0x68747541, 0x69746E65, 0x444D4163}};
// Bytes above 127 and control bytes, printed as they are: 8Eh 'A' 80h FFh | 00h 'b' 0Ah 'c' | 'd' 'e' 'f' 81h.
constexpr CpuVendor raw = {{0xFF80418E, 0x630A6200, 0x81666564}};

pc::Answers machine(DosVersion dos, std::uint16_t status, std::int16_t buttons, MouseVersion mouse, bool cpuid,
                    CpuVendor vendor = {}, std::uint32_t features = 0, std::uint8_t xms = 0) {
    return {dos, 640, xms, {status, buttons}, mouse, cpuid, vendor, features};
}

struct Case {
    const char* what;
    pc::Answers answers;
    std::string expected;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.what;
}

const std::string msDos =
    "\nMS-DOS version 6.22\nTotal Conversional memory: 640KB\nNo XMS driver Detected!\n";
const std::string noMouse = "No Mouse driver detected!!!\n";

const Case cases[] = {
    {"Microsoft DOS 6.22, XMS, PS/2 mouse, Intel without 3DNow!",
     machine({6, 22, 0xFF}, 0xFFFF, 2, {8, 20, 4}, true, intel, 0x7FFFFFFF, 0x80),
     "\nMS-DOS version 6.22\nTotal Conversional memory: 640KB\nXMS Driver Detected.\n"
     "PS/2 Mouse driver 8.20 detected with 2 buttons.\n"
     "CPUID detected!\nCPU Vendor name: GenuineIntel\n"},
    {"another OEM, 5.00, mouse minor below 10, AMD with 3DNow!",
     machine({5, 0, 0x00}, 0xFFFF, 3, {7, 5, 1}, true, amd, bit31),
     "\nDOS version 5.00\nTotal Conversional memory: 640KB\nNo XMS driver Detected!\n"
     "Bus Mouse driver 7.05 detected with 3 buttons.\n"
     "CPUID detected!\nCPU Vendor name: AuthenticAMD\n3DNow! detected! But not used :)\n"},
    {"reset status 0", machine({6, 22, 0xFF}, 0x0000, 2, {}, false), msDos + noMouse},
    {"reset status 0xFFFE", machine({6, 22, 0xFF}, 0xFFFE, 2, {}, false), msDos + noMouse},
    {"reset status 1", machine({6, 22, 0xFF}, 0x0001, 2, {}, false), msDos + noMouse},
    {"mouse type 0", machine({6, 22, 0xFF}, 0xFFFF, 2, {6, 26, 0}, false),
     msDos + "Mouse driver 6.26 detected with 2 buttons.\n"},
    {"mouse type 2", machine({6, 22, 0xFF}, 0xFFFF, 2, {6, 26, 2}, false),
     msDos + "Serial Mouse driver 6.26 detected with 2 buttons.\n"},
    {"mouse type 3", machine({6, 22, 0xFF}, 0xFFFF, 2, {6, 26, 3}, false),
     msDos + "InPort Mouse driver 6.26 detected with 2 buttons.\n"},
    {"mouse type 5", machine({6, 22, 0xFF}, 0xFFFF, 2, {6, 26, 5}, false),
     msDos + "Hewlett Packard Mouse driver 6.26 detected with 2 buttons.\n"},
    {"mouse type 6", machine({6, 22, 0xFF}, 0xFFFF, 2, {6, 26, 6}, false),
     msDos + "Mouse driver 6.26 detected with 2 buttons.\n"},
    {"mouse type 255", machine({6, 22, 0xFF}, 0xFFFF, 2, {6, 26, 255}, false),
     msDos + "Mouse driver 6.26 detected with 2 buttons.\n"},
    {"version bytes of 128 or more and a button word of FFFFh print as negative numbers",
     machine({0x80, 0xFB, 0x7F}, 0xFFFF, -1, {0xFF, 0x85, 4}, false),
     "\nDOS version -128.-05\nTotal Conversional memory: 640KB\nNo XMS driver Detected!\n"
     "PS/2 Mouse driver -1.-123 detected with -1 buttons.\n"},
    {"identification, bit 31 clear", machine({6, 22, 0xFF}, 0x0000, 0, {}, true, intel, 0x7FFFFFFF),
     msDos + noMouse + "CPUID detected!\nCPU Vendor name: GenuineIntel\n"},
    {"identification, bit 31 set", machine({6, 22, 0xFF}, 0x0000, 0, {}, true, intel, bit31),
     msDos + noMouse + "CPUID detected!\nCPU Vendor name: GenuineIntel\n3DNow! detected! But not used :)\n"},
    {"a vendor with bytes above 127, zero and line feed",
     machine({6, 22, 0xFF}, 0x0000, 0, {}, true, raw, 0),
     msDos + noMouse + "CPUID detected!\nCPU Vendor name: " + std::string("\x8E" "A\x80\xFF", 4) +
         std::string("\0b\nc", 4) + "def\x81\n"},
    {"XMS answer other than 80h", machine({6, 22, 0xFF}, 0x0000, 0, {}, false, {}, 0, 0x81), msDos + noMouse},
};

class Report : public test::MachineTest, public testing::WithParamInterface<Case> {
protected:
    void TearDown() override {
        pc::injectAnswers(std::nullopt);
        test::MachineTest::TearDown();
    }
};

TEST_P(Report, PrintsExactlyTheseBytes) {
    const Case& c = GetParam();
    pc::injectAnswers(c.answers);
    reportSystem();
    EXPECT_EQ(pc::consoleLog(), c.expected);

    // The mouse version is asked only after a reset that found a driver; the processor
    // only when it can identify itself, and leaf 0x80000001 without a question before it.
    std::string asked = "dos memory xms reset ";
    if (c.answers.mouseReset.status == 0xFFFF) asked += "mouse ";
    asked += "cpuid ";
    if (c.answers.cpuid) asked += "vendor features ";
    EXPECT_EQ(pc::askedQueries(), asked);
}

// Each case is named by its description, letters and digits only.
std::string caseName(const testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char* p = info.param.what; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Machines, Report, testing::ValuesIn(cases), caseName);

// The emulated PC's own answers: a DOS of its own at the DOS 2.0 level, 640 KB, no XMS,
// a three-button pointer only in the window; then whatever the host processor says.
TEST(ReportOwnAnswers, HeadlessAndInTheWindow) {
    const std::string common = "\nDOS version 2.00\nTotal Conversional memory: 640KB\nNo XMS driver Detected!\n";
    for (bool pointer : {false, true}) {
        pc::Setup setup;
        setup.mirrorConsole = false;
        setup.pointingDevice = pointer;
        timeline::powerOn(setup);
        pc::injectAnswers(std::nullopt);
        reportSystem();
        std::string expected =
            common + (pointer ? "Mouse driver 6.26 detected with 3 buttons.\n" : "No Mouse driver detected!!!\n");
        const std::string& log = pc::consoleLog();
        ASSERT_EQ(log.substr(0, expected.size()), expected) << "pointer " << pointer;
        std::string processor = log.substr(expected.size());
#if defined(__x86_64__) || defined(__i386__)
        const std::string head = "CPUID detected!\nCPU Vendor name: ";
        ASSERT_EQ(processor.substr(0, head.size()), head);
        std::string rest = processor.substr(head.size() + 12);
        EXPECT_TRUE(rest == "\n" || rest == "\n3DNow! detected! But not used :)\n") << rest;
#else
        EXPECT_EQ(processor, "");
#endif
    }
}

}  // namespace
